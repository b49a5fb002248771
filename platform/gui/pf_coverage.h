// Antialiased polygon fills by the area each pixel covers, for long jagged outlines (a noisy
// signal's envelope) that Qt's rasteriser fills slowly: it walks the outline's cells in sorted
// lists and sets up every call anew, where this costs about the outline's length plus the pixels.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <vector>

namespace zy::pf {

// The part of the closed polygon `poly` over a ≤ x ≤ b, into `strip`: every point is moved onto
// the nearer side where it lies beyond, after the points where an edge crosses a side. The
// pushed-aside edges keep their rise, so inside the strip every pixel has the winding number it
// had; of a run of points on one side only the first and last are kept, as the run's edges add
// up to the edge between those two.
// `poly` must not be empty.
void StripOf(const std::vector<QPointF>& poly, qreal a, qreal b, std::vector<QPointF>& strip);

// Blends the premultiplied colour `color` source-over into the pixels of `image` (premultiplied
// ARGB32 or RGB32) within `clip`, each by the share of its area that the closed polygon `poly`
// (image pixels, all finite) covers under the fill rule. Edges may lie anywhere, also far outside.
void FillCoverage(QImage& image, const QRect& clip, const std::vector<QPointF>& poly, bool evenOdd,
                  QRgb color);

}  // namespace zy::pf
