#include "draw/d2d_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "draw/d2d_bmp.h"
#include "draw/d2d_brush.h"
#include "draw/d2d_font.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_stroke.h"
#include "draw/d2d_text.h"
#include "draw_test.h"
#include "platform/gui/pf_codec.h"
#include "platform/gui/pf_geom.h"
#include "platform/gui/pf_paint.h"
#include "platform/os/pf_thread.h"

namespace zy {
namespace {

// A canvas painting into an image of w x h pixels, white before every test.
struct ImageCanvas {
  QImage image;
  TCanvas* canvas;
  ImageCanvas(int w, int h, TPoint dpi = {96, 96}) : image(w, h, QImage::Format_ARGB32_Premultiplied) {
    image.fill(Qt::white);
    canvas = new TCanvas(&image);
    canvas->SetDPI(dpi);
    canvas->SetDrawAA(daAliased);
  }
  ~ImageCanvas() { delete canvas; }
  bool Black(int x, int y) const { return image.pixel(x, y) == qRgb(0, 0, 0); }
  bool White(int x, int y) const { return image.pixel(x, y) == qRgb(255, 255, 255); }
  // The pixels of row y that are black, as a string of '#' and '.'.
  std::string Row(int y) const {
    std::string s;
    for (int x = 0; x < image.width(); ++x) s += Black(x, y) ? '#' : '.';
    return s;
  }
};

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureGuiApp(); }
};

TEST_F(CanvasTest, FilledRectangleCoversItsPixelsAtTheTargetResolution) {
  struct Case {
    fl32 dpi;
    int x0, x1;  // covered pixel columns [x0, x1)
  } cases[] = {{96, 2, 6}, {192, 4, 12}};
  for (const Case& c : cases) {
    ImageCanvas t(16, 16, TPoint(c.dpi, c.dpi));
    t.canvas->Brush()->SetColor(clBlack);
    t.canvas->Paint([&] { t.canvas->Rect(TRectF(2, 2, 6, 6), true); });
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(t.Black(x, c.x0), x >= c.x0 && x < c.x1) << "dpi " << c.dpi << " x " << x;
    EXPECT_TRUE(t.White(c.x1, c.x1));
    EXPECT_EQ(t.canvas->DiSize(), TSizeF(16 * 96 / c.dpi, 16 * 96 / c.dpi));
  }
}

TEST_F(CanvasTest, ClipRectangleClipsAndPopsAway) {
  ImageCanvas t(12, 4);
  t.canvas->Brush()->SetColor(clBlack);
  t.canvas->Paint([&] {
    t.canvas->PushClip(TRectF(3, 0, 6, 2), daAliased);
    t.canvas->Rect(TRectF(0, 0, 12, 2), true);
    t.canvas->PopClip();
    t.canvas->Rect(TRectF(8, 2, 10, 4), true);
  });
  EXPECT_EQ(t.Row(0), "...###......");
  EXPECT_EQ(t.Row(3), "........##..");
}

TEST_F(CanvasTest, TransformMovesAndStaysAcrossAClip) {
  ImageCanvas t(12, 4);
  t.canvas->Brush()->SetColor(clBlack);
  t.canvas->Paint([&] {
    t.canvas->PushClip(TRectF(0, 0, 12, 4), daAliased);
    t.canvas->SetMatrix(TMtx32(1, 0, 0, 1, 5, 0));
    t.canvas->PopClip();
    t.canvas->Rect(TRectF(0, 0, 2, 4), true);
  });
  EXPECT_EQ(t.Row(1), ".....##.....");
  EXPECT_EQ(t.canvas->Matrix(), TMtx32(1, 0, 0, 1, 5, 0));
}

TEST_F(CanvasTest, DashPatternLeavesGaps) {
  ImageCanvas t(24, 4);
  auto* stroke = new TStroke();
  stroke->SetWidth(2);
  stroke->SetDashStyl(dsDash);  // 2 on, 2 off, in widths: 4 pixels each
  t.canvas->SetStroke(stroke);
  t.canvas->Brush()->SetColor(clBlack);
  t.canvas->Paint([&] { t.canvas->Line(TPoint(0, 2), TPoint(24, 2)); });
  EXPECT_EQ(t.Row(2), "####....####....####....");
  delete stroke;
}

TEST_F(CanvasTest, OutlinedAndFilledShapesUseTheCurrentBrush) {
  ImageCanvas t(20, 20);
  t.canvas->Brush()->SetColor(clRed);
  auto* ring = new TGeometry(TEllip(10, 10, 8, 8));
  ring->Combine(TEllip(10, 10, 4, 4), cmExclude);
  t.canvas->Paint([&] {
    t.canvas->Clear(clWhite);
    t.canvas->Draw(ring, true);
  });
  EXPECT_EQ(t.image.pixel(4, 10), qRgb(255, 0, 0));
  EXPECT_EQ(t.image.pixel(10, 10), qRgb(255, 255, 255));
  delete ring;
}

TEST_F(CanvasTest, ClearReplacesEveryPixelIgnoringTheTransform) {
  ImageCanvas t(4, 4);
  t.canvas->SetMatrix(TMtx32(1, 0, 0, 1, 100, 100));
  t.canvas->Paint([&] { t.canvas->Clear(TColor(0, 0, 1, 1)); });
  EXPECT_EQ(t.image.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(t.image.pixel(3, 3), qRgb(0, 0, 255));
}

TEST_F(CanvasTest, UnbalancedClipFailsTheEndOfThePass) {
  ImageCanvas t(4, 4);
  EXPECT_THROW(t.canvas->Paint([&] { t.canvas->PopClip(); }), Exception);
  try {
    t.canvas->Paint([&] { t.canvas->PushClip(TRectF(0, 0, 1, 1), daAliased); });
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Direct2D: The push and pop calls were unbalanced");
  }
  // The target is usable again.
  t.canvas->Paint([&] { t.canvas->Clear(clBlack); });
  EXPECT_TRUE(t.Black(0, 0));
}

TEST_F(CanvasTest, DeviceLossRepeatsThePassOnceOnANewTarget) {
  ImageCanvas t(4, 4);
  TBrush* brush = t.canvas->Brush();
  int passes = 0;
  pf::LoseDevice(1);
  t.canvas->Paint([&] {
    ++passes;
    t.canvas->Rect(TRectF(0, 0, 4, 4), true);
  });
  EXPECT_EQ(passes, 2);
  EXPECT_TRUE(t.canvas->HasI());
  EXPECT_EQ(t.canvas->Brush(), brush);
  EXPECT_TRUE(brush->HasI());

  // Two losses in a row: the second ends Paint quietly with the target dropped.
  passes = 0;
  pf::LoseDevice(2);
  t.canvas->Paint([&] {
    ++passes;
    t.canvas->Rect(TRectF(0, 0, 4, 4), true);
  });
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(t.canvas->HasI());
  EXPECT_FALSE(brush->HasI());
}

TEST_F(CanvasTest, PaintHandlerErrorPropagatesAndClosesThePass) {
  ImageCanvas t(4, 4);
  EXPECT_THROW(t.canvas->Paint([] { throw NewError("boom"); }), Exception);
  EXPECT_FALSE(t.canvas->I().Drawing());
  int passes = 0;
  t.canvas->Paint([&] { ++passes; });
  EXPECT_EQ(passes, 1);
}

// Keeps every thread of Qt's global pool that is free busy while it lives, so that no work can be
// handed to it. Standard locks, which the thread sanitizer sees, hand the state over.
class TBusyPool {
 public:
  TBusyPool() : FThreads(QThreadPool::globalInstance()->maxThreadCount()) {
    pf::HandOver(this);
    for (int i = 0; i < FThreads; ++i)
      QThreadPool::globalInstance()->start([this] {
        pf::TakeOver(this);
        std::unique_lock lock(FLock);
        ++FHeld;
        FChange.notify_all();
        FChange.wait(lock, [this] { return FFree; });
        ++FEnded;
        FChange.notify_all();
      });
    // The paint thread holds one place of the pool for good.
    std::unique_lock lock(FLock);
    FChange.wait_for(lock, std::chrono::seconds(5), [this] { return FHeld >= FThreads - 1; });
  }
  ~TBusyPool() {
    std::unique_lock lock(FLock);
    FFree = true;
    FChange.notify_all();
    FChange.wait(lock, [this] { return FEnded == FThreads; });
  }

 private:
  const int FThreads;
  std::mutex FLock;
  std::condition_variable FChange;
  int FHeld = 0, FEnded = 0;
  bool FFree = false;
};

TEST_F(CanvasTest, PaintInPoolRunsThePassOnOneLastingPoolThreadAndRaisesWhatItRaises) {
  auto onPool = [] { return QThreadPool::globalInstance()->contains(QThread::currentThread()); };
  ImageCanvas t(4, 4);
  t.canvas->Brush()->SetColor(clBlack);
  bool pooled = false;
  QThread* first = nullptr;
  t.canvas->PaintInPool([&] {
    pooled = onPool();
    first = QThread::currentThread();
    t.canvas->Rect(TRectF(0, 0, 4, 4), true);
  });
  EXPECT_TRUE(pooled);
  EXPECT_TRUE(t.Black(3, 3));
  EXPECT_EQ(test::ErrorOf([&] { t.canvas->PaintInPool([] { throw NewError("boom"); }); }), "boom");
  EXPECT_FALSE(t.canvas->I().Drawing());

  // The pool retires idle threads, but not the paint thread: what it shaped stays usable.
  QThreadPool* pool = QThreadPool::globalInstance();
  const int expiry = pool->expiryTimeout();
  pool->setExpiryTimeout(1);
  QThread::msleep(50);
  QThread* later = nullptr;
  t.canvas->PaintInPool([&] { later = QThread::currentThread(); });
  pool->setExpiryTimeout(expiry);
  EXPECT_EQ(later, first);

  // A pass already on the pool runs in place instead of waiting for a second thread.
  std::promise<std::pair<QThread*, QThread*>> threads;
  pf::HandOver(&threads);
  pool->start([&] {
    pf::TakeOver(&threads);
    QThread* inner = nullptr;
    t.canvas->PaintInPool([&] { inner = QThread::currentThread(); });
    threads.set_value({QThread::currentThread(), inner});
  });
  auto [outer, inner] = threads.get_future().get();
  EXPECT_EQ(inner, outer);

  // Other work filling the pool does not keep the paint thread from its passes.
  {
    TBusyPool busy;
    pooled = false;
    t.canvas->PaintInPool([&] { pooled = QThread::currentThread() == first; });
    EXPECT_TRUE(pooled);
  }

  // A window belongs to its paint event's thread.
  QImage window(4, 4, QImage::Format_ARGB32_Premultiplied);
  std::unique_ptr<TCanvas> w(TCanvas::CreateHWND());
  w->SetHwnd(&window);
  w->SetPxSize(TSizeU(4, 4));
  w->PaintInPool([&] { pooled = onPool(); });
  EXPECT_FALSE(pooled);
}

// A long jagged outline, as a noisy signal's envelope makes, is filled by covered area into an image
// of its own, and in strips of whole pixels where Qt must fill (here: under a clip): the picture
// must be the one a single fill of the outline gives, with no seam between strips.
TEST_F(CanvasTest, LongJaggedOutlineFillsLikeOneFill) {
  const int w = 100, h = 40;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jag(0, 6);
  // Two bands of 600 points each way, crossing each other and reaching beyond both sides; the
  // second is left open, as a fill closes it anyway.
  std::vector<std::vector<TPoint>> figures;
  for (int f = 0; f < 2; ++f) {
    std::vector<TPoint> lo, hi;
    for (int i = 0; i < 600; ++i) {
      const fl32 x = -5 + (w + 10) * fl32(i) / 599, c = f ? 12 + x * 0.2f : 28 - x * 0.15f;
      lo.push_back({x, c + 2 + jag(rng)});
      hi.push_back({x, c - 2 - jag(rng)});
    }
    figures.push_back(lo);
    // The open one stops halfway back: its closing edge crosses half the strips.
    figures.back().insert(figures.back().end(), hi.rbegin(), f ? hi.rend() - 300 : hi.rend());
  }
  struct Case {
    fl32 dpi;
    TFillMode mode;
    bool clipped;
  } cases[] = {{96, fmAlternate, false}, {96, fmWinding, false}, {192, fmAlternate, false},
               {144, fmWinding, false},  {96, fmWinding, true},   {144, fmAlternate, true}};
  for (const Case& c : cases) {
    TGeometry geom([&](TGeometry* g) {
      g->SetFillMode(c.mode);
      for (const auto& pts : figures) {
        g->BeginFigure(pts[0], fbFilled);
        g->Add(pts.data() + 1, int(pts.size()) - 1);
        g->EndFigure(&pts == &figures[0] ? feClosed : feOpen);
      }
    });
    const int pw = int(w * c.dpi / 96), ph = int(h * c.dpi / 96);
    ImageCanvas t(pw, ph, TPoint(c.dpi, c.dpi));
    t.canvas->SetDrawAA(daPerPrimitive);
    t.canvas->Brush()->SetColor(clBlack);
    t.canvas->Paint([&] {
      if (c.clipped) t.canvas->PushClip(TRectF(0, 0, w, h), daPerPrimitive);
      t.canvas->Draw(&geom, true);
      if (c.clipped) t.canvas->PopClip();
    });

    QImage ref(pw, ph, QImage::Format_ARGB32_Premultiplied);
    ref.fill(Qt::white);
    {
      QPainter p(&ref);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(c.dpi / 96, c.dpi / 96);
      p.fillPath(geom.I().path, Qt::black);
    }
    int worst = 0;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) worst = std::max(worst, std::abs(qRed(t.image.pixel(x, y)) - qRed(ref.pixel(x, y))));
    // Qt rounds the outline to 1/64 pixel, which the fill by covered area does not.
    EXPECT_LE(worst, 6) << "dpi " << c.dpi << " mode " << c.mode << " clipped " << c.clipped;
  }
}

// Points that are not numbers or infinite leave the fill to Qt, which copes with them.
TEST_F(CanvasTest, LongOutlineWithPointsBeyondNumbersStillPaints) {
  std::vector<TPoint> pts;
  for (int i = 0; i < 700; ++i) pts.push_back({fl32(i % 100), fl32(i % 7 * 5)});
  pts[100].x = NAN;
  pts[300].y = INFINITY;
  pts[500].x = -INFINITY;
  TGeometry geom([&](TGeometry* g) {
    g->BeginFigure(pts[0], fbFilled);
    g->Add(pts.data() + 1, int(pts.size()) - 1);
    g->EndFigure(feClosed);
  });
  ImageCanvas t(100, 40);
  t.canvas->SetDrawAA(daPerPrimitive);
  t.canvas->Brush()->SetColor(clBlack);
  EXPECT_NO_THROW(t.canvas->Paint([&] { t.canvas->Draw(&geom, true); }));
}

// A long jagged line stroked wider than a device pixel is drawn in pieces: the picture must be the
// one a single stroke gives, but for edge pixels where two pieces meet (taken twice).
TEST_F(CanvasTest, LongWideRoundStrokeLooksLikeOneStroke) {
  const int w = 100, h = 40;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> jag(-8, 8);
  std::vector<TPoint> open, closed;
  for (int i = 0; i < 700; ++i) open.push_back({2 + 96 * fl32(i) / 699, 20 + jag(rng)});
  for (int i = 0; i < 300; ++i) {
    const fl32 a = fl32(i) / 300 * 6.2832f, r = 12 + jag(rng) / 4;
    closed.push_back({50 + r * std::cos(a), 20 + r * std::sin(a)});
  }
  TGeometry geom([&](TGeometry* g) {
    g->BeginFigure(open[0], fbHollow);
    g->Add(open.data() + 1, int(open.size()) - 1);
    g->EndFigure(feOpen);
    g->BeginFigure(closed[0], fbHollow);
    g->Add(closed.data() + 1, int(closed.size()) - 1);
    g->EndFigure(feClosed);
  });
  TStroke round;
  round.SetStartCap(csRound);
  round.SetEndCap(csRound);
  round.SetLineJoin(ljRound);
  for (fl32 dpi : {144.f, 192.f}) {
    const int pw = int(w * dpi / 96), ph = int(h * dpi / 96);
    ImageCanvas t(pw, ph, TPoint(dpi, dpi));
    t.canvas->SetDrawAA(daPerPrimitive);
    t.canvas->Brush()->SetColor(clBlack);
    t.canvas->SetStroke(&round);
    t.canvas->Paint([&] { t.canvas->Draw(&geom, false); });

    QImage ref(pw, ph, QImage::Format_ARGB32_Premultiplied);
    ref.fill(Qt::white);
    {
      QPainter p(&ref);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(dpi / 96, dpi / 96);
      p.strokePath(geom.I().path, QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    int worst = 0, differ = 0, inked = 0;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int d = std::abs(qRed(t.image.pixel(x, y)) - qRed(ref.pixel(x, y)));
        worst = std::max(worst, d);
        differ += d > 8;
        inked += qRed(ref.pixel(x, y)) < 128;
      }
    // An edge pixel taken twice darkens by at most a quarter; a gap or a missing piece would
    // leave whole pixels white.
    EXPECT_LE(worst, 80) << "dpi " << dpi;
    EXPECT_LT(differ, inked / 20) << "dpi " << dpi;
  }
}

// Solid lines along an axis are filled as rectangles: the picture must be the one Qt's stroke
// of the line gives, at pixel centres (where the chart puts grid lines) and between them.
TEST_F(CanvasTest, AxisParallelLinesLookLikeTheirStrokes) {
  struct Case {
    fl32 dpi;
    TCapStyle cap;
    TPoint a, b;
  } cases[] = {
      {96, csFlat, {10.5f, 3}, {10.5f, 30}},   {96, csFlat, {3, 20.5f}, {40, 20.5f}},
      {96, csSquare, {10.5f, 30}, {10.5f, 3}}, {96, csFlat, {10.3f, 3.2f}, {10.3f, 30.7f}},
      {144, csFlat, {12, 4}, {12, 30}},        {192, csSquare, {40, 9.25f}, {5, 9.25f}},
      {192, csFlat, {7.1f, 2}, {7.1f, 33}},
  };
  for (const Case& c : cases) {
    const int pw = int(48 * c.dpi / 96), ph = int(36 * c.dpi / 96);
    TStroke stroke;
    stroke.SetStartCap(c.cap);
    stroke.SetEndCap(c.cap);
    ImageCanvas t(pw, ph, TPoint(c.dpi, c.dpi));
    t.canvas->SetDrawAA(daPerPrimitive);
    t.canvas->Brush()->SetColor(clBlack);
    t.canvas->SetStroke(&stroke);
    t.canvas->Paint([&] { t.canvas->Line(c.a, c.b); });

    QImage ref(pw, ph, QImage::Format_ARGB32_Premultiplied);
    ref.fill(Qt::white);
    {
      QPainter p(&ref);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(c.dpi / 96, c.dpi / 96);
      p.setPen(QPen(Qt::black, 1, Qt::SolidLine, c.cap == csSquare ? Qt::SquareCap : Qt::FlatCap));
      p.drawLine(QPointF(c.a.x, c.a.y), QPointF(c.b.x, c.b.y));
    }
    int worst = 0, ink = 0, refInk = 0;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        worst = std::max(worst, std::abs(qRed(t.image.pixel(x, y)) - qRed(ref.pixel(x, y))));
        ink += 255 - qRed(t.image.pixel(x, y));
        refInk += 255 - qRed(ref.pixel(x, y));
      }
    // Qt antialiases a thin line off the pixel centres a little differently from the area it covers.
    EXPECT_LE(worst, 12) << "dpi " << c.dpi << " at " << c.a.x << "," << c.a.y;
    EXPECT_NEAR(ink, refInk, refInk / 50) << "dpi " << c.dpi << " at " << c.a.x << "," << c.a.y;
  }
}

// Records the calls it gets as text.
class TLogRecorder : public TSVGRecorder {
 public:
  std::vector<std::string> log;
  TSizeF size;
  TMtx32 matrix;
  TBrush* brush = nullptr;
  void SetSize(TSizeF s) override { size = s; }
  void SetFont(TFont*) override {}
  void SetBrush(TBrush* b) override { brush = b; }
  void SetStroke(TStroke*) override {}
  void SetMatrix(const TMtx32& m) override { matrix = m; }
  void Init() override { log.push_back("Init"); }
  void Done() override { log.push_back("Done"); }
  void Clear(const TColor&) override { log.push_back("Clear"); }
  void Line(TPoint, TPoint) override { log.push_back("Line"); }
  void Rect(const TRRect& r, bool fill, bool edge) override {
    log.push_back("Rect " + std::to_string(int(r.rx)) + " " + std::to_string(fill) + std::to_string(edge));
  }
  void Ellip(const TEllip&, bool fill, bool edge) override {
    log.push_back("Ellip " + std::to_string(fill) + std::to_string(edge));
  }
  void Draw(TGeometry*, bool fill, bool edge) override {
    log.push_back("Geom " + std::to_string(fill) + std::to_string(edge));
  }
  void Draw(TBitmap*, const TRectF&, const TRectF&, fl32) override { log.push_back("Bitmap"); }
  void Mask(TBitmap*, const TRectF&, const TRectF&) override { log.push_back("Mask"); }
  void Write(TText*, TPoint, bool, bool) override { log.push_back("Text"); }
  void Write(const std::u16string&, const TRectF&, bool, bool) override { log.push_back("Text"); }
  void PushClip(const TRectF&) override { log.push_back("PushClip"); }
  void PopClip() override { log.push_back("PopClip"); }
};

TEST_F(CanvasTest, RecordsEveryDrawingCallInStepWithTheCanvas) {
  ImageCanvas t(8, 4, {192, 192});
  TLogRecorder svg;
  t.canvas->SetSVG(&svg);
  TGeometry geom(TRectF(0, 0, 1, 1));
  t.canvas->Paint([&] {
    t.canvas->Clear(clWhite);
    t.canvas->SetMatrix(TMtx32(2, 0, 0, 2, 0, 0));
    t.canvas->Rect(TRectF(0, 0, 1, 1), false);
    t.canvas->Rect(TPoint(0, 0), TPoint(2, 2), TPoint(3, 3), true);
    t.canvas->Ellip(TPoint(1, 1), TPoint(1, 1), true);
    t.canvas->Line(TPoint(0, 0), TPoint(1, 1));
    t.canvas->Draw(&geom, false);
    t.canvas->PushClip(TRectF(0, 0, 1, 1), daPerPrimitive);
    t.canvas->PopClip();
  });
  EXPECT_EQ(svg.log, (std::vector<std::string>{"Init", "Clear", "Rect 0 01", "Rect 3 10", "Ellip 10",
                                                "Line", "Geom 01", "PushClip", "PopClip", "Done"}));
  EXPECT_EQ(svg.size, TSizeF(4, 2));
  EXPECT_EQ(svg.matrix, TMtx32(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(svg.brush, t.canvas->Brush());
}

}  // namespace
}  // namespace zy

namespace zy {
namespace {

// A 2 x 2 bitmap (red, green / blue, black) at the given resolution.
TBitmap* Checker(TTarget* owner, fl32 dpi) {
  return new TBitmap(owner, [dpi](TSizeU& size, si32& stride, TPixelFormat& pixf, TAlphaMode& alpha, TPoint& res) {
    size = TSizeU(2, 2);
    stride = 8;
    pixf = pfB8G8R8A8_UNORM;
    alpha = amPremultiplied;
    res = TPoint(dpi, dpi);
    return Bytes{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255};
  });
}

TEST_F(CanvasTest, BitmapsAreDrawnAtTheirDeviceIndependentSize) {
  ImageCanvas t(8, 4);
  TBitmap* bmp = Checker(t.canvas, 48);  // 2 pixels at 48 dpi are 4 DIPs
  TLogRecorder svg;
  t.canvas->SetSVG(&svg);
  t.canvas->Paint([&] {
    t.canvas->Draw(bmp, 0, 0, 1, imNearest);
    t.canvas->Draw(bmp, TRectF(2, 0, 4, 2), TRectF(6, 0, 8, 2), 1, imNearest);  // the green pixel
  });
  EXPECT_EQ(t.image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(t.image.pixel(3, 1), qRgb(0, 255, 0));
  EXPECT_EQ(t.image.pixel(1, 3), qRgb(0, 0, 255));
  EXPECT_EQ(t.image.pixel(7, 1), qRgb(0, 255, 0));
  EXPECT_EQ(t.image.pixel(5, 1), qRgb(255, 255, 255));
  EXPECT_EQ(svg.log, (std::vector<std::string>{"Init", "Bitmap", "Bitmap", "Done"}));
}

TEST_F(CanvasTest, MaskPaintsTheBrushWhereTheBitmapIsOpaque) {
  ImageCanvas t(4, 2);
  auto* mask = new TBitmap(t.canvas, [](TSizeU& size, si32& stride, TPixelFormat& pixf, TAlphaMode& alpha, TPoint& res) {
    size = TSizeU(2, 1);
    stride = 8;
    pixf = pfB8G8R8A8_UNORM;
    alpha = amPremultiplied;
    res = TPoint(96, 96);
    return Bytes{0, 0, 0, 255, 0, 0, 0, 0};
  });
  t.canvas->Brush()->SetColor(clBlack);
  t.canvas->Paint([&] {
    t.canvas->Mask(mask, 0, 0);
    t.canvas->Mask(mask, std::nullopt, TRectF(2, 1, 4, 2));
  });
  EXPECT_EQ(t.Row(0), "#...");
  EXPECT_EQ(t.Row(1), "..#.");
}

TEST_F(CanvasTest, BitmapBrushRepeatsOrMirrors) {
  ImageCanvas t(8, 1);
  TBitmap* bmp = Checker(t.canvas, 96);
  auto* brush = new TBrush(bmp);
  t.canvas->SetBrush(brush);
  brush->SetExtendX(emWrap);
  EXPECT_EQ(brush->Bitmap(), bmp);
  t.canvas->Paint([&] { t.canvas->Rect(TRectF(0, 0, 8, 1), true); });
  std::string wrap;
  for (int x = 0; x < 8; ++x) wrap += qGreen(t.image.pixel(x, 0)) ? 'g' : 'r';
  EXPECT_EQ(wrap, "rgrgrgrg");
  brush->SetExtendX(emMirror);
  t.canvas->Paint([&] { t.canvas->Rect(TRectF(0, 0, 8, 1), true); });
  std::string mirror;
  for (int x = 0; x < 8; ++x) mirror += qGreen(t.image.pixel(x, 0)) ? 'g' : 'r';
  EXPECT_EQ(mirror, "rggrrggr");
  t.canvas->SetBrush(nullptr);
}

TEST_F(CanvasTest, TextIsDrawnInsideTheBoxItsLayoutTakes) {
  ImageCanvas t(120, 40);
  auto* font = new TFont(u"DejaVu Sans", 16, u"");
  t.canvas->SetFont(font);
  t.canvas->Brush()->SetColor(clBlack);
  auto* text = new TText(font, u"Hello");
  TRectF box = text->TextRect();
  t.canvas->Paint([&] { t.canvas->Write(text, 10, 5); });
  QRect ink;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x)
      if (qRed(t.image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GE(ink.left(), 10 + int(box.x0) - 1);
  EXPECT_LE(ink.right(), 10 + int(std::ceil(box.x1)) + 1);
  EXPECT_GE(ink.top(), 5 + int(box.y0) - 1);
  EXPECT_LE(ink.bottom(), 5 + int(std::ceil(box.y1)) + 1);
  delete font;
}

TEST_F(CanvasTest, TextClippedToItsRectangleWithTheClipOption) {
  ImageCanvas t(120, 40);
  auto* font = new TFont(u"DejaVu Sans", 20, u"");
  font->SetDrawOpt(toClip);
  t.canvas->SetFont(font);
  t.canvas->Brush()->SetColor(clBlack);
  t.canvas->Paint([&] { t.canvas->Write(u"WWWWWWWWWW", TRectF(0, 0, 30, 40)); });
  for (int y = 0; y < 40; ++y)
    for (int x = 31; x < 120; ++x) ASSERT_EQ(t.image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
  delete font;
}

TEST_F(CanvasTest, ImagingBitmapTargetKeepsTheBitmapsResolution) {
  pf::WicBitmapRef wic;
  ASSERT_EQ(pf::NewBitmap(4, 4, QImage::Format_ARGB32_Premultiplied, wic), 0u);
  auto* canvas = new TCanvas(wic);
  canvas->SetDPI(TPoint(192, 192));
  canvas->Paint([&] { canvas->Clear(clRed); });
  EXPECT_EQ(wic->DpiX, 192);
  EXPECT_EQ(wic->Image.pixel(3, 3), qRgb(255, 0, 0));
  EXPECT_EQ(canvas->DiSize(), TSizeF(2, 2));
  EXPECT_EQ(canvas->Font()->Size(), 10);
  delete canvas;
}

}  // namespace
}  // namespace zy
