// Comparing renderings of one picture by different renderers (our raster canvas, librsvg).
#pragma once

#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace zy::test {

// The image averaged over 3 x 3 pixels, so that where anti-aliasing spreads an edge or a thin line
// (one full pixel or two half ones) no longer matters, while a missing or miscoloured shape does.
inline QImage Blurred(const QImage& a) {
  QImage x = a.convertToFormat(QImage::Format_RGB32), out = x;
  for (int y = 0; y < x.height(); ++y) {
    for (int i = 0; i < x.width(); ++i) {
      int sum[3] = {0, 0, 0}, n = 0;
      for (int j = std::max(0, y - 1); j <= std::min(x.height() - 1, y + 1); ++j)
        for (int k = std::max(0, i - 1); k <= std::min(x.width() - 1, i + 1); ++k, ++n) {
          QRgb p = x.pixel(k, j);
          sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
        }
      out.setPixel(i, y, qRgb(sum[0] / n, sum[1] / n, sum[2] / n));
    }
  }
  return out;
}

// Share of pixels whose channels differ by more than 48 once both images are blurred.
inline double Mismatch(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1;
  QImage x = Blurred(a), y = Blurred(b);
  int bad = 0;
  for (int j = 0; j < x.height(); ++j) {
    for (int i = 0; i < x.width(); ++i) {
      QRgb p = x.pixel(i, j), q = y.pixel(i, j);
      if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 48)
        ++bad;
    }
  }
  return static_cast<double>(bad) / (x.width() * x.height());
}

}  // namespace zy::test
