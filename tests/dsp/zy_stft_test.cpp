#include "dsp/zy_stft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "dsp/zy_colormap.h"
#include "dsp/zy_dsp.h"
#include "lib/zy_pool.h"
#include "lib/zy_sys_thread.h"

namespace zy {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr Real Pi = std::numbers::pi;

// Samples held by the reader it makes; reads are counted.
struct TSignal {
  std::vector<Cplx> s;
  std::atomic<int> reads{0};
};

// The signal as a source of one channel, real (the real parts) or complex; before runs ahead of
// each read (to hold or fail it).
class TSignalSource : public TSampleSource {
 public:
  TSignalSource(std::shared_ptr<TSignal> sig, bool complex) : FSig(std::move(sig)), FComplex(complex) {}
  int Chan() const override { return 1; }
  si64 Frames() const override { return si64(FSig->s.size()); }
  Real Rate() const override { return 1; }
  bool Complex(int) const override { return FComplex; }
  void Read(int chan, si64 first, si64 n, Real* out) const override {
    CheckRange(chan, first, n);
    if (before) before(first, n);
    ++FSig->reads;
    for (si64 i = 0; i < n; ++i) {
      const Cplx& v = FSig->s[std::size_t(first + i)];
      if (FComplex) {
        out[2 * i] = v.re;
        out[2 * i + 1] = v.im;
      } else {
        out[i] = v.re;
      }
    }
  }
  std::function<void(si64 first, si64 n)> before;

 private:
  std::shared_ptr<TSignal> FSig;
  bool FComplex;
};

TStftInput InputOf(std::shared_ptr<TSignal> sig, Real rate, bool complex = false, Real centre = 0,
                   std::function<void(si64 first, si64 n)> before = {}) {
  auto src = std::make_shared<TSignalSource>(std::move(sig), complex);
  src->before = std::move(before);
  TStftInput in;
  in.src = src;
  in.rate = rate;
  in.centre = centre;
  return in;
}

std::shared_ptr<TSignal> Generated(si64 n, const std::function<Cplx(si64)>& f) {
  auto sig = std::make_shared<TSignal>();
  sig->s.resize(std::size_t(n));
  for (si64 i = 0; i < n; ++i) sig->s[std::size_t(i)] = f(i);
  return sig;
}

struct TView {
  Real t0, t1, f0, f1;
  int cols, rows;
};

// Asks for the view until it is complete (false when that takes longer than the limit).
bool Finish(TStftEngine& e, const TView& v, std::vector<fl32>& levels, std::chrono::seconds limit = 60s) {
  const auto end = Clock::now() + limit;
  while (!e.View(v.t0, v.t1, v.f0, v.f1, v.cols, v.rows, levels))
    if (Clock::now() > end) return false;
    else std::this_thread::sleep_for(1ms);
  return true;
}

// The row with the highest level in a column, and the frequency at its centre.
int PeakRow(const std::vector<fl32>& levels, const TView& v, int col) {
  int best = 0;
  for (int r = 1; r < v.rows; ++r)
    if (levels[std::size_t(r) * v.cols + col] > levels[std::size_t(best) * v.cols + col]) best = r;
  return best;
}
Real RowFreq(const TView& v, int row) { return v.f1 - (row + 0.5) * (v.f1 - v.f0) / v.rows; }

TStftSet Set(int fft, int hop, TWnd wnd = wHann, Real par = 0) { return TStftSet{fft, hop, wnd, par}; }

// ---------------------------------------------------------------------------------------------
// Where the energy shows

TEST(Stft, TonesAndChirpPeakAtTheirFrequencies) {
  constexpr Real rate = 8000;
  constexpr si64 n = 32768;  // 4.096 s
  struct TCase {
    const char* name;
    int fft, rows;
    std::function<Real(Real)> freq;  // instantaneous frequency at time t
  };
  const TCase cases[] = {
      {"two tones in turn", 1024, 200, [](Real t) { return t < 2.048 ? 1000.0 : 3000.0; }},
      {"chirp", 512, 100, [](Real t) { return 200 + 3600 * t / 4.096; }},
      // Far more bins than rows: each row must keep the maximum of its bins.
      {"narrow tone, coarse rows", 8192, 50, [](Real) { return 1234.5; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Real phase = 0;
    auto sig = Generated(n, [&](si64 i) {
      phase += 2 * Pi * c.freq(i / rate) / rate;
      return Cplx{0.5 * std::sin(phase), 0};
    });
    TStftEngine e(nullptr);
    e.SetSettings(Set(c.fft, c.fft / 2));
    e.SetInput(InputOf(sig, rate));
    const TView v{0, n / rate, 0, rate / 2, 64, c.rows};
    std::vector<fl32> levels;
    ASSERT_TRUE(Finish(e, v, levels));
    // Rows gather whole groups of bins when there are many per row, so a peak may show one row off.
    const Real rowHz = rate / 2 / c.rows, binHz = rate / c.fft;
    for (int col = 2; col < v.cols - 2; ++col) {
      const Real t = (col + 0.5) * (v.t1 - v.t0) / v.cols;
      if (std::abs(t - 2.048) < 0.2) continue;  // the switch between the tones
      EXPECT_NEAR(RowFreq(v, PeakRow(levels, v, col)), c.freq(t), 1.5 * rowHz + 2 * binHz) << "column " << col;
    }
  }
}

// A tone at a bin's centre reads 20·log10 of its amplitude: full scale is 0 dB for real sines,
// complex tones and a constant alike.
TEST(Stft, LevelsAreDecibelsOfFullScale) {
  constexpr Real rate = 1024;
  constexpr int fft = 256;  // 4 Hz bins
  struct TTone {
    Real amp, hz;
  };
  struct TCase {
    const char* name;
    bool complex;
    std::vector<TTone> tones;
    Real probeHz, db;
  };
  const TCase cases[] = {
      {"full-scale sine", false, {{1, 100}, {0.1, 300}}, 100, 0},
      {"weaker sine beside it", false, {{1, 100}, {0.1, 300}}, 300, -20},
      {"between the tones", false, {{1, 100}, {0.1, 300}}, 200, -200},
      {"constant", false, {{1, 0}}, 0, 0},
      {"complex tone", true, {{0.5, -200}}, -200, -6.0206},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = Generated(8192, [&](si64 i) {
      Cplx x;
      for (const TTone& t : c.tones) {
        const Real ph = 2 * Pi * t.hz * i / rate;
        x.re += t.amp * std::cos(ph);
        if (c.complex) x.im += t.amp * std::sin(ph);
      }
      return x;
    });
    TStftEngine e(nullptr);
    e.SetSettings(Set(fft, fft / 2, wRect));
    e.SetInput(InputOf(sig, rate, c.complex));
    const Span f = e.Freqs();
    std::vector<fl32> levels;
    ASSERT_TRUE(Finish(e, TView{0, 8, f.min, f.max, 32, fft}, levels));
    fl32 db = 0;
    ASSERT_TRUE(e.LevelAt(4, c.probeHz, db));
    // The floor is met only where the rectangular window leaks nothing: bins between tones.
    EXPECT_NEAR(db, c.db, c.db == -200 ? 60 : 0.01);
  }
}

TEST(Stft, ComplexInputShowsItsNegativeFrequencies) {
  constexpr Real rate = 8000;
  struct TCase {
    Real centre, peakHz;
  };
  for (const TCase c : {TCase{0, -1000}, TCase{1e6, 1e6 - 1000}}) {
    SCOPED_TRACE(c.centre);
    auto sig = Generated(16384, [&](si64 i) {
      const Real ph = -2 * Pi * 1000 * i / rate;
      return Cplx{std::cos(ph), std::sin(ph)};
    });
    TStftEngine e(nullptr);
    e.SetInput(InputOf(sig, rate, true, c.centre));
    const Span f = e.Freqs();
    EXPECT_EQ(f.min, c.centre - rate / 2);
    EXPECT_EQ(f.max, c.centre + rate / 2);
    const TView v{0, 2, f.min, f.max, 16, 160};  // 50 Hz rows
    std::vector<fl32> levels;
    ASSERT_TRUE(Finish(e, v, levels));
    for (int col = 1; col < v.cols - 1; ++col) EXPECT_NEAR(RowFreq(v, PeakRow(levels, v, col)), c.peakHz, 25);
  }
}

// ---------------------------------------------------------------------------------------------
// Exactness against a plain loop over the FFT

// Levels of transform k, bins in ascending frequency, computed the obvious way.
std::vector<Real> DirectTransform(const TSignal& sig, bool complex, const TStftSet& s, si64 k) {
  CSig x(sig.s.size());
  for (std::size_t i = 0; i < sig.s.size(); ++i) x[i] = complex ? sig.s[i] : Cplx{sig.s[i].re, 0};
  RSig w = Window(s.fft, s.wnd, true, s.par);
  const CSig X = CFFT(WndSegC(x, w, int(k * s.hop - s.fft / 2), 1), ffNop);
  std::vector<Real> db;
  const int n = s.fft;
  if (complex) {
    for (int a = 0; a < n; ++a) {
      const Cplx& v = X[std::size_t((a - n / 2 + n) % n)];
      db.push_back(10 * std::log10(std::max(1e-20, v.re * v.re + v.im * v.im)));
    }
  } else {
    for (int a = 0; a <= n / 2; ++a) {
      const Real twice = a == 0 || 2 * a == n ? 1 : 2;
      db.push_back(10 * std::log10(std::max(1e-20, twice * twice * (X[a].re * X[a].re + X[a].im * X[a].im))));
    }
  }
  return db;
}

TEST(Stft, TilesEqualADirectTransform) {
  constexpr Real rate = 1000;
  struct TCase {
    const char* name;
    TStftSet set;
    bool complex;
  };
  const TCase cases[] = {
      {"Hann, real", Set(256, 128), false},
      {"Kaiser, length of no power of two, short hop", Set(200, 30, wKais, 3), false},
      {"Chebyshev at its odd length", Set(255, 255, wCheb, 4), false},
      {"flat top, complex", Set(128, 100, wFlat), true},
  };
  std::mt19937 rng(7);
  std::normal_distribution<Real> noise(0, 0.1);
  auto sig = Generated(3001, [&](si64 i) {
    return Cplx{0.5 * std::sin(0.3 * i) + noise(rng), 0.25 * std::cos(0.7 * i) + noise(rng)};
  });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStftEngine e(nullptr);
    e.SetSettings(c.set);
    e.SetInput(InputOf(sig, rate, c.complex));
    const si64 transforms = (3001 - 1) / c.set.hop + 1;
    const int bins = c.complex ? c.set.fft : c.set.fft / 2 + 1;
    const Real hopS = c.set.hop / rate, binHz = rate / c.set.fft;
    const Real firstHz = c.complex ? -(c.set.fft / 2) * binHz : 0;
    // One column per transform, one row per bin.
    const TView v{-hopS / 2, (transforms - 0.5) * hopS, firstHz - binHz / 2, firstHz + (bins - 0.5) * binHz,
                  int(transforms), bins};
    std::vector<fl32> levels;
    ASSERT_TRUE(Finish(e, v, levels));
    Real worst = 0;
    for (si64 k = 0; k < transforms; ++k) {
      const std::vector<Real> direct = DirectTransform(*sig, c.complex, c.set, k);
      for (int b = 0; b < bins; ++b)
        worst = std::max(worst, std::abs(levels[std::size_t(bins - 1 - b) * v.cols + k] - direct[b]));
    }
    EXPECT_LT(worst, 1e-3);
  }
}

// ---------------------------------------------------------------------------------------------
// Scheduling

TEST(Stft, ComputesAboutOneTransformPerColumnAndKeepsWhatItComputed) {
  constexpr Real rate = 48000;
  auto sig = Generated(4096 * 512, [](si64 i) { return Cplx{std::sin(0.01 * i), 0}; });
  TStftEngine e(nullptr);
  e.SetInput(InputOf(sig, rate));  // 1024-point transforms every 512 samples: 4096 of them
  const Real len = 4096 * 512 / rate;
  std::vector<fl32> levels;
  ASSERT_TRUE(Finish(e, TView{0, len, 0, rate / 2, 100, 50}, levels));
  const int overview = sig->reads;
  EXPECT_LT(overview, 4096 / 10);

  // The same view with another colour scale asks for nothing new.
  ASSERT_TRUE(e.View(0, len, 0, rate / 2, 100, 50, levels));
  EXPECT_EQ(sig->reads, overview);

  // Zoomed in to 1/64 of the time, every transform of the stretch is shown.
  ASSERT_TRUE(Finish(e, TView{len / 2, len / 2 + len / 64, 0, rate / 2, 200, 50}, levels));
  EXPECT_GE(sig->reads - overview, 4096 / 64);
  for (fl32 v : levels) EXPECT_FALSE(std::isnan(v));
}

// A reader that blocks until the gate opens.
struct TGate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> waiting{0};
  void Pass() {
    std::unique_lock l(m);
    ++waiting;
    cv.wait(l, [&] { return open; });
  }
  void Open() {
    {
      std::lock_guard l(m);
      open = true;
    }
    cv.notify_all();
  }
  bool AwaitReaders() {
    const auto end = Clock::now() + 10s;
    while (waiting == 0 && Clock::now() < end) std::this_thread::sleep_for(1ms);
    return waiting > 0;
  }
};

TStftInput GatedInput(std::shared_ptr<TSignal> sig, std::shared_ptr<TGate> gate) {
  return InputOf(sig, 1000, false, 0, [gate](si64, si64) { gate->Pass(); });
}

TEST(Stft, SettingsChangeAbandonsTheTilesUnderWay) {
  auto sig = Generated(1 << 20, [](si64 i) { return Cplx{std::sin(0.1 * i), 0}; });
  auto gate = std::make_shared<TGate>();
  TStftEngine e(nullptr);
  e.SetSettings(Set(256, 128));
  e.SetInput(GatedInput(sig, gate));
  std::vector<fl32> levels;
  EXPECT_FALSE(e.View(0, 1048.576, 0, 500, 1000, 100, levels));
  ASSERT_TRUE(gate->AwaitReaders());
  e.SetSettings(Set(512, 256));
  gate->Open();
  std::this_thread::sleep_for(300ms);
  // Each worker ends with the pair of transforms it was reading: nothing more is read and none of
  // the old tiles is kept.
  EXPECT_LE(sig->reads, 2 * int(std::thread::hardware_concurrency()));
  EXPECT_EQ(e.MemoryUsed(), 0u);
  ASSERT_TRUE(Finish(e, TView{0, 1 << 10, 0, 500, 50, 100}, levels));
  EXPECT_EQ(e.Settings().fft, 512);
}

// Whether or not a settings change replaced the old reader's plan meanwhile, a new input waits
// until no worker is inside the old reader, which is not called again once it has returned.
TEST(Stft, NewInputWaitsUntilTheOldReaderIsLeft) {
  for (bool settingsFirst : {false, true}) {
    SCOPED_TRACE(settingsFirst);
    auto old = Generated(1 << 16, [](si64 i) { return Cplx{std::sin(0.1 * i), 0}; });
    auto gate = std::make_shared<TGate>();
    std::atomic<bool> replaced{false};
    std::atomic<int> lateReads{0};
    // Counted inside the read, after the gate: a read that starts once SetInput has returned.
    TStftInput in = InputOf(old, 1000, false, 0, [gate, &replaced, &lateReads](si64, si64) {
      gate->Pass();
      if (replaced) ++lateReads;
    });
    TStftEngine e(nullptr);
    e.SetInput(in);
    std::vector<fl32> levels;
    e.View(0, 65.536, 0, 500, 100, 50, levels);
    ASSERT_TRUE(gate->AwaitReaders());
    // A tile under way is still missing.
    EXPECT_FALSE(e.View(0, 65.536, 0, 500, 100, 50, levels));
    EXPECT_TRUE(e.Busy());
    if (settingsFirst) e.SetSettings(Set(512, 256));
    auto fresh = Generated(1 << 16, [](si64) { return Cplx{0.5, 0}; });
    std::thread t([&] {
      e.SetInput(InputOf(fresh, 1000));
      replaced = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(replaced);  // a worker is still inside the old reader
    gate->Open();
    t.join();
    const int oldReads = old->reads;
    ASSERT_TRUE(Finish(e, TView{0, 65.536, 0, 500, 100, 50}, levels));
    EXPECT_EQ(old->reads, oldReads);
    EXPECT_EQ(lateReads, 0);
    EXPECT_GT(fresh->reads, 0);
  }
}

// The tiles are made on the shared pool's threads, which a failed start leaves as they were (as
// the pool's own tests check): an engine made where no thread can be started works as usual.
TEST(Stft, AnEngineStartsNoThreadsOfItsOwn) {
  TWorkPool::Shared();
  TThreadStartLimit limit(0);
  auto sig = Generated(1 << 12, [](si64) { return Cplx{0.5, 0}; });
  TStftEngine e(nullptr);
  e.SetInput(InputOf(sig, 1000));
  std::vector<fl32> levels;
  EXPECT_TRUE(Finish(e, TView{0, 4.096, 0, 500, 10, 10}, levels));
}

TEST(Stft, MemoryStaysUnderTheCap) {
  constexpr Real rate = 1000;
  auto sig = Generated(1 << 21, [](si64 i) { return Cplx{std::sin(0.2 * i), 0}; });
  TStftEngine e(nullptr);
  e.SetSettings(Set(256, 128));
  e.SetInput(InputOf(sig, rate));
  constexpr std::size_t cap = 1 << 20;
  e.SetMemoryCap(cap);
  std::vector<fl32> levels;
  // Zoomed views all along the signal: each fits, together they would not.
  for (int i = 0; i < 40; ++i) {
    const Real t0 = i * 50.0;
    ASSERT_TRUE(Finish(e, TView{t0, t0 + 20, 0, 500, 150, 100}, levels));
    EXPECT_LE(e.MemoryUsed(), cap) << "view " << i;
  }
  EXPECT_GT(e.MemoryUsed(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Odd input and odd views

TEST(Stft, OddInputsAndViewsGiveBlankCells) {
  constexpr Real nan = std::numeric_limits<Real>::quiet_NaN();
  struct TCase {
    const char* name;
    si64 count;
    TView view;
    bool blank;  // every cell outside the signal
  };
  const TCase cases[] = {
      {"no samples", 0, {0, 1, 0, 500, 10, 10}, true},
      {"one sample", 1, {-1e-4, 1e-4, 0, 500, 10, 10}, false},
      {"NaN samples", 5000, {0, 5, 0, 500, 10, 10}, false},
      {"after the end", 5000, {6, 9, 0, 500, 10, 10}, true},
      {"above half the rate", 5000, {0, 5, 600, 900, 10, 10}, true},
      {"no width", 5000, {1, 1, 0, 500, 10, 10}, true},
      {"reversed", 5000, {5, 0, 500, 0, 10, 10}, true},
      {"NaN bounds", 5000, {nan, 5, 0, 500, 10, 10}, true},
      {"no columns", 5000, {0, 5, 0, 500, 0, 10}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = Generated(c.count, [](si64 i) { return Cplx{i % 3 ? nan : 0.5, 0}; });
    TStftEngine e(nullptr);
    e.SetInput(InputOf(sig, 1000));
    std::vector<fl32> levels;
    ASSERT_TRUE(Finish(e, c.view, levels));
    ASSERT_EQ(levels.size(), std::size_t(c.view.cols) * c.view.rows);
    for (fl32 v : levels) EXPECT_EQ(std::isnan(v), c.blank);
    fl32 db = 0;
    EXPECT_EQ(e.LevelAt(c.view.t0 + 1e-3, 100, db), !c.blank && c.count);
  }
}

TEST(Stft, UnreadableStretchStaysBlankWithItsMessage) {
  auto sig = Generated(1 << 16, [](si64 i) { return Cplx{std::sin(0.1 * i), 0}; });
  TStftInput in = InputOf(sig, 1000, false, 0, [](si64 first, si64 n) {
    if (first + n > 40000) throw NewError("file truncated", "Read");
  });
  TStftEngine e(nullptr);
  e.SetInput(in);
  const TView v{0, 65.536, 0, 500, 256, 10};  // two tiles of 64 transforms
  std::vector<fl32> levels;
  ASSERT_TRUE(Finish(e, v, levels));
  EXPECT_FALSE(std::isnan(levels[0]));
  EXPECT_TRUE(std::isnan(levels[v.cols - 1]));
  EXPECT_EQ(WideToAnsi(e.Error()), "Read: file truncated");
  // Asked again, the blank tiles are not read again.
  const int reads = sig->reads;
  ASSERT_TRUE(e.View(v.t0, v.t1, v.f0, v.f1, v.cols, v.rows, levels));
  EXPECT_EQ(sig->reads, reads);
  e.SetInput(InputOf(sig, 1000));
  EXPECT_TRUE(e.Error().empty());
}

// ---------------------------------------------------------------------------------------------
// Colour maps

// CIE L* of an sRGB pixel.
Real Lightness(ui32 argb) {
  auto lin = [](ui32 c) {
    const Real v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const Real y = 0.2126 * lin(argb >> 16 & 255) + 0.7152 * lin(argb >> 8 & 255) + 0.0722 * lin(argb & 255);
  return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389.0 / 27;
}

TEST(ColorMap, EndpointsAndRisingLightness) {
  struct TCase {
    TColorMapKind map;
    ui32 first, last;
  };
  for (const TCase c : {TCase{cmViridis, 0xFF440154, 0xFFFDE725}, TCase{cmGrey, 0xFF000000, 0xFFFFFFFF},
                        TCase{cmHot, 0xFF000000, 0xFFFFFFFF}}) {
    SCOPED_TRACE(ColorMapName(c.map));
    const ui32* t = ColorMapTable(c.map);
    EXPECT_EQ(t[0], c.first);
    EXPECT_EQ(t[255], c.last);
    // Rounding to 8 bits may cost an entry a trace of the rise, never a visible step back.
    for (int i = 1; i < 256; ++i) EXPECT_GT(Lightness(t[i]), Lightness(t[i - 1]) - 0.1) << "entry " << i;
    for (int i = 8; i < 256; ++i) EXPECT_GT(Lightness(t[i]), Lightness(t[i - 8])) << "entry " << i;
  }
}

TEST(ColorMap, LevelsToEntries) {
  const fl32 nan = std::numeric_limits<fl32>::quiet_NaN();
  const fl32 levels[] = {-100, -80, -40, 0, 20, nan};
  ui32 argb[6];
  Colorize(levels, 6, -80, 0, cmGrey, argb);
  const ui32* grey = ColorMapTable(cmGrey);
  EXPECT_EQ(argb[0], grey[0]);
  EXPECT_EQ(argb[1], grey[0]);
  EXPECT_EQ(argb[2], grey[128]);
  EXPECT_EQ(argb[3], grey[255]);
  EXPECT_EQ(argb[4], grey[255]);
  EXPECT_EQ(argb[5], 0u);  // transparent
  // An empty range splits at its value instead of dividing by zero.
  Colorize(levels, 6, -40, -40, cmViridis, argb);
  EXPECT_EQ(argb[1], ColorMapTable(cmViridis)[0]);
  EXPECT_EQ(argb[3], ColorMapTable(cmViridis)[255]);
}

}  // namespace
}  // namespace zy
