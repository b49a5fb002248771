// Fills by covered area: shapes whose coverage of every pixel is known.
#include "platform/gui/pf_coverage.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace zy::pf {
namespace {

using TPoly = std::vector<QPointF>;

TPoly Rect(qreal x0, qreal y0, qreal x1, qreal y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Polygons one after the other, each closed back to its start and joined there and back, as the
// painter hands several figures over.
TPoly Joined(const std::vector<TPoly>& figures) {
  TPoly out;
  for (const TPoly& f : figures) {
    out.insert(out.end(), f.begin(), f.end());
    out.push_back(f.front());
    if (&f != &figures.back()) out.push_back(figures.front().front());
  }
  return out;
}

// The area of pixel (x, y) within the rectangle.
qreal Overlap(qreal x0, qreal y0, qreal x1, qreal y1, int x, int y) {
  const qreal w = std::min<qreal>(x + 1, x1) - std::max<qreal>(x, x0);
  const qreal h = std::min<qreal>(y + 1, y1) - std::max<qreal>(y, y0);
  return w > 0 && h > 0 ? w * h : 0;
}

// Black filled onto white: a pixel's darkness is its coverage.
QImage Fill(const TPoly& poly, bool evenOdd, QSize size = {12, 10}, QRect clip = {0, 0, 1000, 1000}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  FillCoverage(image, clip, poly, evenOdd, qRgb(0, 0, 0));
  return image;
}

qreal Cover(const QImage& image, int x, int y) { return (255 - qRed(image.pixel(x, y))) / 255.0; }

TEST(FillCoverage, EveryPixelTakesTheAreaItHasOfTheShape) {
  struct Case {
    const char* what;
    TPoly poly;
    bool evenOdd;
    std::function<qreal(int x, int y)> area;
  } cases[] = {
      {"rectangle between pixel edges", Rect(1.25, 0.5, 7.75, 6.4), false,
       [](int x, int y) { return Overlap(1.25, 0.5, 7.75, 6.4, x, y); }},
      {"the same turned the other way", {{1.25, 0.5}, {1.25, 6.4}, {7.75, 6.4}, {7.75, 0.5}}, true,
       [](int x, int y) { return Overlap(1.25, 0.5, 7.75, 6.4, x, y); }},
      {"one pixel wide", Rect(3.5, 1, 4.5, 9), false, [](int x, int y) { return Overlap(3.5, 1, 4.5, 9, x, y); }},
      {"far beyond every side", Rect(-1e6, -5e5, 3e6, 2e6), false, [](int, int) { return 1.0; }},
      // Half of every pixel on the diagonal, all of those below it.
      {"triangle", {{0, 0}, {10, 10}, {0, 10}}, false,
       [](int x, int y) { return x < y ? 1.0 : x == y ? 0.5 : 0.0; }},
      // Two squares overlapping in 4..6 x 4..6: covered once under the even-odd rule's hole.
      {"overlap, nonzero", Joined({Rect(2, 2, 6, 6), Rect(4, 4, 8, 8)}), false,
       [](int x, int y) { return Overlap(2, 2, 6, 6, x, y) + Overlap(4, 4, 8, 8, x, y) > 0 ? 1.0 : 0.0; }},
      {"overlap, even-odd", Joined({Rect(2, 2, 6, 6), Rect(4, 4, 8, 8)}), true,
       [](int x, int y) { return Overlap(2, 2, 6, 6, x, y) + Overlap(4, 4, 8, 8, x, y) == 1 ? 1.0 : 0.0; }},
      // Both squares turn the same way: winding 2 in the inner one, a hole under even-odd.
      {"ring, even-odd", Joined({Rect(1, 1, 9, 9), Rect(3, 3, 7, 7)}), true,
       [](int x, int y) { return Overlap(1, 1, 9, 9, x, y) - Overlap(3, 3, 7, 7, x, y); }},
  };
  for (const Case& c : cases) {
    const QImage image = Fill(c.poly, c.evenOdd);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        ASSERT_NEAR(Cover(image, x, y), c.area(x, y), 1 / 255.0) << c.what << " at " << x << "," << y;
  }
}

// The area of pixel (x, y) that the simple polygon covers: the polygon cut to the pixel's square
// one side at a time, then measured.
qreal AreaIn(TPoly poly, int x, int y) {
  auto cut = [&](auto inside, auto cross) {
    TPoly out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const QPointF p = poly[(i + poly.size() - 1) % poly.size()], q = poly[i];
      if (inside(q)) {
        if (!inside(p)) out.push_back(cross(p, q));
        out.push_back(q);
      } else if (inside(p)) {
        out.push_back(cross(p, q));
      }
    }
    poly = out;
  };
  auto atX = [](qreal v) {
    return [v](QPointF p, QPointF q) { return p + (q - p) * ((v - p.x()) / (q.x() - p.x())); };
  };
  auto atY = [](qreal v) {
    return [v](QPointF p, QPointF q) { return p + (q - p) * ((v - p.y()) / (q.y() - p.y())); };
  };
  cut([x](QPointF p) { return p.x() >= x; }, atX(x));
  cut([x](QPointF p) { return p.x() <= x + 1; }, atX(x + 1));
  cut([y](QPointF p) { return p.y() >= y; }, atY(y));
  cut([y](QPointF p) { return p.y() <= y + 1; }, atY(y + 1));
  qreal twice = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const QPointF p = poly[i], q = poly[(i + 1) % poly.size()];
    twice += p.x() * q.y() - q.x() * p.y();
  }
  return std::fabs(twice) / 2;
}

// Shallow and steep edges of simple polygons, under both rules, against the exact area. (Where
// edges cross within a pixel, the area is summed with its winding numbers, as Qt does: the
// comparison with Qt's fill covers that.)
TEST(FillCoverage, ShallowAndSteepEdgesCoverTheirExactArea) {
  const TPoly cases[] = {
      {{0.3, 2.2}, {11.7, 3.9}, {11.2, 7.6}, {0.8, 4.1}},
      {{0.5, 9.5}, {2, 0.7}, {3.5, 8}, {5, 1.3}, {6.5, 8.8}, {8, 0.4}, {9.5, 7.7}, {11.5, 9.2}},  // a comb
      {{-4, 8.5}, {15, 0.5}, {15, 1.5}, {-4, 9.7}},  // beyond both sides
  };
  for (const TPoly& poly : cases)
    for (bool evenOdd : {false, true}) {
      const QImage image = Fill(poly, evenOdd);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          ASSERT_NEAR(Cover(image, x, y), AreaIn(poly, x, y), 1 / 255.0)
              << "polygon " << &poly - cases << " even-odd " << evenOdd << " at " << x << "," << y;
    }
}

TEST(FillCoverage, StaysInsideTheClipAndTheImage) {
  const QImage image = Fill(Rect(-3, -3, 20, 20), false, {12, 10}, QRect(2, 3, 5, 4));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      EXPECT_EQ(Cover(image, x, y), QRect(2, 3, 5, 4).contains(x, y) ? 1 : 0) << x << "," << y;
  // Nothing to fill: no points, a line, a clip beside the image.
  for (const TPoly& p : {TPoly{}, TPoly{{1, 1}, {5, 5}}}) EXPECT_EQ(Fill(p, false), Fill({}, false));
  EXPECT_EQ(Fill(Rect(0, 0, 12, 10), false, {12, 10}, QRect(50, 50, 5, 5)), Fill({}, false));
}

// A translucent colour blends as Qt blends it, over an opaque and over a translucent background.
TEST(FillCoverage, BlendsATranslucentColourAsQtDoes) {
  const QRgb blue = qPremultiply(qRgba(0, 0, 255, 51));
  for (QRgb back : {qRgb(200, 120, 40), qPremultiply(qRgba(10, 200, 90, 128))}) {
    QImage ours(8, 8, QImage::Format_ARGB32_Premultiplied), qt(8, 8, QImage::Format_ARGB32_Premultiplied);
    ours.fill(back);
    qt.fill(back);
    FillCoverage(ours, ours.rect(), Rect(1, 1, 7, 7), false, blue);
    QPainter(&qt).fillRect(QRect(1, 1, 6, 6), QColor::fromRgba(qUnpremultiply(blue)));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        for (int shift : {0, 8, 16, 24})
          EXPECT_NEAR(int(ours.pixel(x, y) >> shift & 255), int(qt.pixel(x, y) >> shift & 255), 1) << x << "," << y;
  }
}

// Images taller than one band of rows and edges through several bands; a long outline also has
// its rows shared out between two cores.
TEST(FillCoverage, TallImagesAreFilledInBandsWithoutSeams) {
  const int h = 700;
  for (int pieces : {1, 400}) {
    QImage image(40, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // A band narrowing downward: between x = 5 + y/70 and x = 30 - y/70, its slanted sides cut
    // into pieces.
    std::vector<QPointF> poly;
    for (int k = 0; k <= pieces; ++k) poly.emplace_back(30 - 10.0 * k / pieces, qreal(h) * k / pieces);
    for (int k = pieces; k >= 0; --k) poly.emplace_back(5 + 10.0 * k / pieces, qreal(h) * k / pieces);
    FillCoverage(image, image.rect(), poly, false, qRgb(0, 0, 0));
    for (int y = 0; y < h; ++y) {
      qreal sum = 0;
      for (int x = 0; x < 40; ++x) sum += Cover(image, x, y);
      ASSERT_NEAR(sum, 25 - (y + 0.5) / 35, 0.01) << pieces << " pieces, row " << y;
    }
  }
}

}  // namespace
}  // namespace zy::pf
