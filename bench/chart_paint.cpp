// Painting a chart of an 8,388,608-sample curve (noise plus a sine) into a 1000 x 400 image,
// beside QCustomPlot with the same data in the same run: the first view after setting the data,
// a repaint of the full view after a change, and view changes to 1/2, 1/4, 1/16 and 1/1024 of
// the span (each frame a new position at that zoom, cycling through eight). Beside the full view
// and the zoom to 1/1024, the same onto a curve of 2^28 samples read on demand from a source that
// computes them, once its summary is complete.
//
// Our chart paints as its window does: its paint routine draws into a window target on an image
// that lives across frames, through the chart's own cache canvas, after the view changed. The
// cache is painted on a thread of Qt's pool while the caller waits, so every row is timed by the
// wall clock (the CPU column is the calling thread's alone).
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <memory>
#include <random>

#include <QBuffer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "chart/ch_base.h"
#include "chart/ch_curve.h"
#include "lib/zy_source.h"
#include "chart/zy_chart.h"
#include "draw/wic_bmp.h"

namespace {

using namespace zy;

constexpr int Samples = 8388608;
constexpr int Width = 1000, Height = 400;

const RSig& Signal() {
  static const RSig x = [] {
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0, 0.2);
    RSig r = RSig::Uninit(Samples);
    for (int i = 0; i < Samples; ++i) r[i] = std::sin(i * (2 * M_PI * 5 / Samples)) + noise(rng);
    return r;
  }();
  return x;
}

// The relative view of frame `frame` at zoom 1/zoom: eight positions across the data. The full
// view alternates with itself moved by one sample, so that every frame is a change to draw anew.
Span ViewOf(int zoom, int frame) {
  if (zoom == 1) {
    const Real a = (frame % 2) / Real(Samples);
    return {a, a + 1};
  }
  const Real w = 1.0 / zoom, a = (frame % 8) / 7.0 * (1 - w);
  return {a, a + w};
}

// ---------------------------------------------------------------------------------------------
// Our chart

// The chart with its window target on `window` instead of a widget on screen, painted the way
// its paint event does.
class TWindowChart : public TChBase {
 public:
  explicit TWindowChart(QImage* window) {
    resize(Width, Height);
    Chart->SetHwnd(window);
    Chart->SetPxSize(TSizeU(Width, Height));
    SetDPI(TPoint(96, 96));
  }
  void PaintWindow() {
    Chart->Paint([this] { DoPaint(); });
  }
};

struct TOurs {
  QImage window{Width, Height, QImage::Format_ARGB32_Premultiplied};
  TWindowChart chart{&window};
  TOurs() { Signal(); }
  ~TOurs() { chart.Clear(false); }
  void SetData() {
    chart.Clear(false);
    NewCurve(Signal(), u"signal", clBlue, {}, &chart, apBtm, apLft, {atPriX, atPriY});
  }
  void Frame() { chart.PaintWindow(); }
};

// 2^28 samples of noise over a triangle wave, computed from their index as they are read.
class TComputed : public TSampleSource {
 public:
  static constexpr si64 N = si64(1) << 28;
  int Chan() const override { return 1; }
  si64 Frames() const override { return N; }
  Real Rate() const override { return 1; }
  bool Complex(int) const override { return false; }
  TAccess Access() const override { return acMapped; }
  void Read(int, si64 first, si64 n, Real* out) const override {
    for (si64 k = 0; k < n; ++k) {
      // As cheap as converting a sample of a mapped file: a multiplication, shifts and masks.
      const si64 i = first + k;
      ui64 h = ui64(i) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 31;
      const Real wave = Real(i & (N / 4 - 1)) * (4.0 / Real(N));
      out[k] = 2 * std::abs(wave - 0.5) + Real(h >> 11) * 0x1p-53 * 0.4;
    }
  }
};

struct TOursRead : TOurs {
  TRealCurve* curve;
  TOursRead() {
    curve = NewCurveSpan(std::make_shared<TComputed>(), 0, Span{}, u"signal", clBlue, {}, &chart, apBtm, apLft,
                         {atPriX, atPriY});
    curve->WaitSummary();
    QCoreApplication::processEvents();
  }
};

void BM_Chart_first(benchmark::State& state) {
  TOurs ours;
  for (auto _ : state) {
    ours.SetData();
    ours.Frame();
  }
}

void BM_Chart_zoom(benchmark::State& state, int zoom) {
  TOurs ours;
  ours.SetData();
  ours.Frame();
  int frame = 0;
  for (auto _ : state) {
    ours.chart.SetViewX(ViewOf(zoom, frame++));
    ours.Frame();
  }
}

void BM_Chart_read_zoom(benchmark::State& state, int zoom) {
  TOursRead ours;
  ours.Frame();
  int frame = 0;
  for (auto _ : state) {
    ours.chart.SetViewX(ViewOf(zoom, frame++));
    ours.Frame();
  }
  state.counters["samples"] = double(TComputed::N);
}

// ---------------------------------------------------------------------------------------------
// Our chart as a shown window: frames painted by the window's paint event after a mouse move or
// a wheel notch, and exports of that window's chart.

struct TWindow {
  TZyChart chart;
  int frame = 0;
  TWindow() {
    chart.resize(Width, Height);
    chart.show();
    // Frames are painted only once the window system shows the window.
    for (int i = 0; i < 1000 && !(chart.windowHandle() && chart.windowHandle()->isExposed()); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    chart.SetDPI(TPoint(96, 96));
    NewCurve(Signal(), u"signal", clBlue, {}, &chart, apBtm, apLft, {atPriX, atPriY, atInfo});
    chart.repaint();
  }
  ~TWindow() { chart.Clear(false); }
  // A widget position inside the plot, one of 64 across it.
  QPointF Mouse() {
    const TRectF& c = chart.PlotRect();
    Real t = (frame++ % 64 + 0.5) / 64;
    return QPointF(c.x0 + (c.x1 - c.x0) * t, (c.y0 + c.y1) / 2);
  }
};

void BM_Chart_annot(benchmark::State& state) {
  TWindow w;
  w.chart.SetAnnotate(true);
  for (auto _ : state) {
    QPointF p = w.Mouse();
    QMouseEvent move(QEvent::MouseMove, p, w.chart.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w.chart, &move);
    w.chart.repaint();
  }
  state.counters["found"] = w.chart.Annotation().val;
}

void BM_Chart_wheel(benchmark::State& state) {
  TWindow w;
  for (auto _ : state) {
    QPointF p = w.Mouse();
    // Four notches in, four out, so the zoom stays around the whole view.
    int delta = (w.frame / 4) % 2 ? -120 : 120;
    QWheelEvent wheel(p, w.chart.mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w.chart, &wheel);
    w.chart.repaint();
  }
}

void BM_Chart_export_png300(benchmark::State& state) {
  TWindow w;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<TWICBitmap> bmp(w.chart.ExportBmp(TPoint(300, 300), false));
    bytes = bmp->Dump(GUID_ContainerFormatPng).size();
  }
  state.counters["png_bytes"] = double(bytes);
}

void BM_Chart_export_svg(benchmark::State& state) {
  TWindow w;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = WideToAnsi(w.chart.ExportSvg(TPoint(96, 96), false, u"UTF-8")).size();
  state.counters["svg_bytes"] = double(bytes);
}

// ---------------------------------------------------------------------------------------------
// QCustomPlot

struct TPeer {
  QCustomPlot plot;
  QImage image{Width, Height, QImage::Format_ARGB32_Premultiplied};
  QVector<double> keys, values;
  TPeer() {
    plot.resize(Width, Height);
    plot.addGraph();
    plot.graph(0)->setPen(QPen(Qt::blue));
    keys.resize(Samples);
    values.resize(Samples);
    for (int i = 0; i < Samples; ++i) {
      keys[i] = i;
      values[i] = Signal()[i];
    }
  }
  void SetData() {
    plot.graph(0)->setData(keys, values, true);
    plot.rescaleAxes();
  }
  void Frame() {
    QCPPainter painter(&image);
    plot.toPainter(&painter, Width, Height);
  }
};

void BM_QCustomPlot_first(benchmark::State& state) {
  TPeer peer;
  for (auto _ : state) {
    peer.SetData();
    peer.Frame();
  }
}

void BM_QCustomPlot_zoom(benchmark::State& state, int zoom) {
  TPeer peer;
  peer.SetData();
  peer.Frame();
  int frame = 0;
  for (auto _ : state) {
    const Span v = ViewOf(zoom, frame++);
    peer.plot.xAxis->setRange(v.min * (Samples - 1), v.max * (Samples - 1));
    peer.Frame();
  }
}

void BM_QCustomPlot_export_png300(benchmark::State& state) {
  TPeer peer;
  peer.SetData();
  peer.Frame();
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    peer.plot.toPixmap(Width, Height, 300.0 / 96).save(&out, "PNG");
    bytes = out.size();
  }
  state.counters["png_bytes"] = double(bytes);
}

}  // namespace

// Pairs line up: BM_Chart/<case> beside BM_QCustomPlot/<case>.
BENCHMARK(BM_Chart_first)->Name("BM_Chart/first")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QCustomPlot_first)->Name("BM_QCustomPlot/first")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chart_zoom, full, 1)->Name("BM_Chart/full")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_QCustomPlot_zoom, full, 1)->Name("BM_QCustomPlot/full")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chart_zoom, zoom2, 2)->Name("BM_Chart/zoom2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_QCustomPlot_zoom, zoom2, 2)->Name("BM_QCustomPlot/zoom2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chart_zoom, zoom4, 4)->Name("BM_Chart/zoom4")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_QCustomPlot_zoom, zoom4, 4)->Name("BM_QCustomPlot/zoom4")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chart_zoom, zoom16, 16)->Name("BM_Chart/zoom16")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_QCustomPlot_zoom, zoom16, 16)->Name("BM_QCustomPlot/zoom16")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chart_zoom, zoom1024, 1024)->Name("BM_Chart/zoom1024")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_QCustomPlot_zoom, zoom1024, 1024)->Name("BM_QCustomPlot/zoom1024")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chart_read_zoom, read_full, 1)->Name("BM_Chart/read_full")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chart_read_zoom, read_zoom1024, 1024)
    ->Name("BM_Chart/read_zoom1024")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Chart_annot)->Name("BM_Chart/annot")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chart_wheel)->Name("BM_Chart/wheel")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chart_export_png300)->Name("BM_Chart/export_png300")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QCustomPlot_export_png300)->Name("BM_QCustomPlot/export_png300")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chart_export_svg)->Name("BM_Chart/export_svg")->Unit(benchmark::kMillisecond)->UseRealTime();

// Charts are widgets: the benchmark runs inside an application (offscreen when no display).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
