#include "platform/gui/pf_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/os/pf_thread.h"

namespace zy::pf {

void StripOf(const std::vector<QPointF>& poly, qreal a, qreal b, std::vector<QPointF>& strip) {
  strip.clear();
  // Whether the last point is on a side after another one on the same side.
  bool inRun = false;
  auto add = [&](QPointF q) {
    const qreal x = q.x() < a ? a : q.x() > b ? b : q.x();
    q.setX(x);
    const bool side = x == a || x == b;
    if (side && !strip.empty() && strip.back().x() == x) {
      if (inRun)
        strip.back() = q;
      else
        strip.push_back(q);
      inRun = true;
      return;
    }
    inRun = false;
    strip.push_back(q);
  };
  QPointF p = poly.back();
  for (const QPointF& q : poly) {
    // The edge p → q, cut where it crosses the sides, in the order it meets them.
    const qreal dx = q.x() - p.x();
    qreal t[2];
    int n = 0;
    for (qreal side : {a, b})
      if ((p.x() < side) != (q.x() < side)) t[n++] = (side - p.x()) / dx;
    if (n == 2 && t[1] < t[0]) std::swap(t[0], t[1]);
    for (int k = 0; k < n; ++k) add(p + (q - p) * t[k]);
    add(q);
    p = q;
  }
}

namespace {

// Rows accumulated at a time, so that the buffer stays small for big images.
constexpr int BandRows = 128;

// Signed area deltas of the cells of one band of rows, one spare cell on the right of each row
// (an edge on the right side of the box adds there), and a bit for each cell given one; both
// kept zero between uses.
struct TCells {
  int w = 0, rows = 0, words = 0;
  std::vector<float> cells;
  std::vector<std::uint64_t> given;
  void Start(int width, int height) {
    w = width + 2;
    words = (w + 63) / 64;
    rows = height;
    if (cells.size() < std::size_t(w) * std::size_t(rows))
      cells.assign(std::size_t(w) * std::size_t(rows), 0);
    if (given.size() < std::size_t(words) * std::size_t(rows))
      given.assign(std::size_t(words) * std::size_t(rows), 0);
  }
  // Row y, its cells a … b to be given deltas.
  float* Row(int y, int a, int b) {
    std::uint64_t* bits = Given(y);
    for (int i = a; i <= b; ++i) bits[i >> 6] |= std::uint64_t(1) << (i & 63);
    return cells.data() + std::size_t(y) * std::size_t(w);
  }
  std::uint64_t* Given(int y) { return given.data() + std::size_t(y) * std::size_t(words); }
};

// v rounded up, for v ≥ 0 (a library call is most of the cost of a row otherwise).
int Up(double v) {
  const int i = int(v);
  return i < v ? i + 1 : i;
}

// Adds what the edge p → q (box coordinates, 0 ≤ x ≤ box width, y ≥ 0) contributes to the band's rows
// y0 … y0 + rows − 1: in each row it crosses, the area of each cell right of the edge's piece there
// (signed by the edge's direction), given as differences along the row.
void AddEdge(TCells& c, int y0, QPointF p, QPointF q) {
  if (p.y() == q.y()) return;
  float dir = 1;
  if (p.y() > q.y()) {
    std::swap(p, q);
    dir = -1;
  }
  const double top = std::max(p.y(), double(y0)), bottom = std::min(q.y(), double(y0 + c.rows));
  if (!(top < bottom)) return;
  const double dxdy = (q.x() - p.x()) / (q.y() - p.y());
  // Kept within the box's columns against rounding.
  const double right = c.w - 2;
  auto inBox = [right](double v) { return v > 0 ? (v < right ? v : right) : 0; };
  double x = inBox(p.x() + (top - p.y()) * dxdy);
  const int yEnd = Up(bottom);
  for (int y = int(top); y < yEnd; ++y) {
    const double dy = std::min(double(y + 1), bottom) - std::max(double(y), top);
    const double next = inBox(x + dxdy * dy);
    const double d = dy * dir;
    const double x0 = std::min(x, next), x1 = std::max(x, next);
    const int i0 = int(x0), i1 = Up(x1);
    const double f0 = i0, c1 = i1;
    if (i1 <= i0 + 1) {
      // Within one cell: the part of the cell right of the piece's middle.
      const double mid = 0.5 * (x + next) - f0;
      float* row = c.Row(y - y0, i0, i0 + 1);
      row[i0] += float(d * (1 - mid));
      row[i0 + 1] += float(d * mid);
    } else {
      // Across cells: a triangle in the first, trapezoids through the middle, a triangle in the
      // last.
      const double s = 1 / (x1 - x0), e0 = x0 - f0, e1 = x1 - c1 + 1;
      const double a0 = 0.5 * s * (1 - e0) * (1 - e0), am = 0.5 * s * e1 * e1;
      float* row = c.Row(y - y0, i0, i1);
      row[i0] += float(d * a0);
      if (i1 == i0 + 2) {
        row[i0 + 1] += float(d * (1 - a0 - am));
      } else {
        const double a1 = s * (1.5 - e0);
        row[i0 + 1] += float(d * (a1 - a0));
        for (int i = i0 + 2; i < i1 - 1; ++i) row[i] += float(d * s);
        const double a2 = a1 + (i1 - i0 - 3) * s;
        row[i1 - 1] += float(d * (1 - a2 - am));
      }
      row[i1] += float(d * am);
    }
    x = next;
  }
}

// x · a / 255 for each byte of x (a ≤ 255), rounded as Qt's raster engine does.
inline QRgb ByteMul(QRgb x, unsigned a) {
  unsigned t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = x + ((x >> 8) & 0xff00ff) + 0x800080;
  x &= 0xff00ff00;
  return x | t;
}

// The share of a pixel covered, 0 … 255, from its summed winding area.
unsigned Coverage(float sum, bool evenOdd) {
  float cover = std::fabs(sum);
  if (evenOdd) {
    if (cover > 2) cover -= 2 * float(int(cover / 2));
    if (cover > 1) cover = 2 - cover;
  } else if (cover > 1) {
    cover = 1;
  }
  return unsigned(cover * 255 + 0.5f);
}

// Blends the colour by coverage k (1 … 255) into n pixels.
void BlendRun(QRgb* px, int n, QRgb color, unsigned k) {
  const QRgb src = k == 255 ? color : ByteMul(color, k);
  const unsigned keep = 255 - qAlpha(src);
  if (keep == 0) {
    std::fill(px, px + n, src);
    return;
  }
  int i = 0;
#ifdef __SSE2__
  // Four pixels at a time, each byte times keep / 255 rounded as ByteMul does.
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
  const __m128i by = _mm_set1_epi16(short(keep)), add = _mm_set1_epi32(int(src));
  auto mul = [&](__m128i v) {
    v = _mm_mullo_epi16(v, by);
    v = _mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half);
    return _mm_srli_epi16(v, 8);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
    const __m128i lo = mul(_mm_unpacklo_epi8(d, zero)), hi = mul(_mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), add));
  }
#endif
  for (; i < n; ++i) px[i] = src + ByteMul(px[i], keep);
}

// The first cell from `from` on that was given a delta, or `end` when none before it.
int NextGiven(const std::uint64_t* bits, int from, int end) {
  int word = from >> 6;
  std::uint64_t b = from < end ? bits[word] & (~std::uint64_t(0) << (from & 63)) : 0;
  while (b == 0) {
    if (++word << 6 >= end) return end;
    b = bits[word];
  }
  return std::min(end, (word << 6) + __builtin_ctzll(b));
}

// Sums one row's deltas into coverage and blends the colour by it; leaves the row zero. Between
// cells given deltas the coverage stays the same, so the pixels there blend as one run.
void BlendRow(TCells& c, int y, QRgb* px, int width, bool evenOdd, QRgb color) {
  std::uint64_t* bits = c.Given(y);
  float* row = c.cells.data() + std::size_t(y) * std::size_t(c.w);
  float sum = 0;
  for (int x = NextGiven(bits, 0, c.w); x < c.w;) {
    sum += row[x];
    row[x] = 0;
    const int end = NextGiven(bits, x + 1, c.w);
    const unsigned k = Coverage(sum, evenOdd);
    if (k != 0 && x < width) BlendRun(px + x, std::min(end, width) - x, color, k);
    x = end;
  }
  std::fill(bits, bits + c.words, 0);
}

}  // namespace

void FillCoverage(QImage& image, const QRect& clip, const std::vector<QPointF>& poly, bool evenOdd,
                  QRgb color) {
  if (poly.size() < 3) return;
  qreal x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (const QPointF& p : poly) {
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    y0 = std::min(y0, p.y());
    y1 = std::max(y1, p.y());
  }
  const QRect room = clip & image.rect();
  if (!(x0 <= x1 && y0 <= y1) || room.isEmpty()) return;
  // The box of the polygon within the room, in whole pixels.
  const int bx0 = std::max(room.left(), int(std::floor(std::max(x0, qreal(room.left())))));
  const int bx1 = std::min(room.right() + 1, int(std::ceil(std::min(x1, qreal(room.right() + 1)))));
  const int by0 = std::max(room.top(), int(std::floor(std::max(y0, qreal(room.top())))));
  const int by1 = std::min(room.bottom() + 1, int(std::ceil(std::min(y1, qreal(room.bottom() + 1)))));
  if (bx0 >= bx1 || by0 >= by1) return;
  // Points beyond the box's sides are moved onto them, which keeps every winding number within.
  std::vector<QPointF> shape;
  StripOf(poly, bx0, bx1, shape);
  for (QPointF& p : shape) p -= QPointF(bx0, by0);
  const int width = bx1 - bx0, height = by1 - by0;
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  // Rows from … to − 1 of the box, in bands.
  auto fill = [&](int from, int to) {
    thread_local TCells cells;
    for (int band = from; band < to; band += BandRows) {
      cells.Start(width, std::min(BandRows, to - band));
      QPointF p = shape.back();
      for (const QPointF& q : shape) {
        AddEdge(cells, band, p, q);
        p = q;
      }
      for (int y = 0; y < cells.rows; ++y)
        BlendRow(cells, y, reinterpret_cast<QRgb*>(bits + (by0 + band + y) * stride) + bx0, width, evenOdd,
                 color);
    }
  };
  // A long outline over many rows is worth a second core: each half of the rows takes every edge,
  // but crosses and blends only its own rows.
  constexpr std::size_t ForkPoints = 512;
  constexpr int ForkRows = 64;
  if (shape.size() < ForkPoints || height < ForkRows) {
    fill(0, height);
    return;
  }
  ForkJoin([&] { fill(0, height / 2); }, [&] { fill(height / 2, height); });
}

}  // namespace zy::pf
