#include "dsp/zy_stft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "lib/zy_pool.h"
#include "lib/zy_sys_thread.h"

namespace zy {

namespace {

constexpr fl32 NaN = std::numeric_limits<fl32>::quiet_NaN();
// Power floor of the levels: −200 dB, as everywhere else in the viewer.
constexpr Real PowerFloor = 1e-20;
constexpr std::size_t DefaultCap = std::size_t(256) << 20;
// A tile holds at most this many transforms, and about this many bytes of levels.
constexpr int TileTransforms = 64;
constexpr int TileValues = 1 << 18;
constexpr int MaxLog = 40;

TStftSet Clamped(TStftSet s) {
  s.fft = Clamp(s.fft, StftMinFFT, StftMaxFFT);
  s.hop = Clamp(s.hop, 1, s.fft);
  if (s.wnd < wRect || s.wnd >= WndCount) s.wnd = wHann;
  const TWndInfo& info = WndInfo[s.wnd];
  if (!SpanOk(info.span))
    s.par = 0;
  else
    s.par = std::isnan(s.par) ? info.dflt : Clamp(s.par, info.span.min, info.span.max);
  return s;
}

TStftInput Checked(TStftInput in) {
  const bool valid = in.src && in.chan >= 0 && in.chan < in.src->Chan();
  in.count = valid ? in.src->Frames() : 0;
  in.complex = valid && in.src->Complex(in.chan);
  if (!(in.rate > 0) || !std::isfinite(in.rate)) in.rate = 1;
  if (!std::isfinite(in.centre) || !in.complex) in.centre = 0;
  return in;
}

// Frames first … first + n − 1 of the input as complex values; a real channel's reals land in
// the first half of out and spread from the back, so that none is overwritten before it moves.
void ReadInput(const TStftInput& in, si64 first, si64 n, Cplx* out) {
  if (in.complex) return in.src->ReadCplx(in.chan, first, n, out);
  Real* r = reinterpret_cast<Real*>(out);
  in.src->Read(in.chan, first, n, r);
  for (si64 i = n - 1; i >= 0; --i) out[i] = Cplx{r[i], 0};
}

si64 Nearest(Real x) { return Floor(x + 0.5); }

// floor(log2(x)) for x ≥ 1, 0 below, at most MaxLog.
int FloorLog2(Real x) {
  int l = 0;
  while (l < MaxLog && x >= 2) {
    x /= 2;
    ++l;
  }
  return l;
}

// Tiles are keyed by level (every 2^level-th transform), fold (2^fold bins per value) and index.
ui64 TileKey(int level, int fold, si64 index) {
  return ui64(level) << 58 | ui64(fold) << 52 | (ui64(index) & ((ui64(1) << 52) - 1));
}

// Everything one generation of input and settings computes from; immutable once made, except the
// window and the transform, built once by the first worker that needs them.
struct TStftPlan {
  TStftInput in;
  TStftSet set;
  si64 transforms = 0;  // transform k is centred on sample k·hop
  int bins = 0;         // levels per transform, in ascending frequency
  Real binWidth = 1;    // Hz
  Real firstBin = 0;    // Hz of level 0
  std::atomic<bool> stale{false};
  ui64 generation = 0;  // later plans have higher ones

  std::once_flag built;
  RSig window;  // unit sum, padded to the FFT length
  std::unique_ptr<TFFT> fft;       // of complex input
  std::unique_ptr<TRealFFT> rfft;  // of real input

  TStftPlan(const TStftInput& i, const TStftSet& s) : in(i), set(s) {
    transforms = in.count > 0 ? (in.count - 1) / set.hop + 1 : 0;
    binWidth = in.rate / set.fft;
    bins = in.complex ? set.fft : set.fft / 2 + 1;
    firstBin = in.complex ? in.centre - (set.fft / 2) * binWidth : 0;
  }

  void Build() {
    std::call_once(built, [this] {
      // Windows of one parity lose a sample to the padding.
      int len = set.fft;
      const TParity par = WndInfo[set.wnd].par;
      if ((par == pOdd && len % 2 == 0) || (par == pEvn && len % 2 == 1)) --len;
      RSig w = Window(len, set.wnd, true, set.par);
      w.SetLength(set.fft);
      window = w;
      if (in.complex)
        fft = std::make_unique<TFFT>(set.fft, false, &stale);
      else
        rfft = std::make_unique<TRealFFT>(set.fft, &stale);
    });
  }

  int Fold(int fold) const { return (bins + (1 << fold) - 1) >> fold; }
  int PerTile(int fold) const { return Clamp(TileValues / Fold(fold), 1, TileTransforms); }
};

struct TTile {
  std::vector<fl32> v;  // per transform, Fold(fold) values
  int width = 0;
  ui64 lastUse = 0;
};

struct TJob {
  int level, fold;
  si64 index;
  ui64 key;
};

// The transforms of one tile: windowed segments, FFT, levels, folded into maxima of 2^fold bins.
class TTileMaker {
 public:
  TTileMaker(TStftPlan& p, const TJob& j) : plan(p), job(j), n(p.set.fft) {
    if (plan.in.complex)
      seg.resize(n);
    else
      realSeg.resize(n);
    out.resize(n);
    power.resize(plan.bins);
  }

  bool Make(TTile& tile) {
    plan.Build();
    const int per = plan.PerTile(job.fold);
    const si64 step = si64(1) << job.level;
    const si64 first = job.index * per * step;
    tile.width = plan.Fold(job.fold);
    tile.v.assign(std::size_t(per) * tile.width, NaN);
    for (int m = 0; m < per; ++m) {
      const si64 k = first + m * step;
      if (k >= plan.transforms) break;
      Segment(k);
      if (!Transform()) return false;
      if (plan.in.complex)
        ComplexPower();
      else
        RealPowers();
      Store(power, tile.v.data() + std::size_t(m) * tile.width);
    }
    return !plan.stale.load(std::memory_order_relaxed);
  }

 private:
  // The windowed samples around transform k, into seg or, of real input, realSeg; zeros beyond
  // the signal and in place of non-finite samples.
  void Segment(si64 k) {
    const si64 start = k * plan.set.hop - n / 2;
    const si64 a = std::max<si64>(0, start), b = std::min<si64>(plan.in.count, start + n);
    std::fill(seg.begin(), seg.end(), Cplx{});
    std::fill(realSeg.begin(), realSeg.end(), Real{});
    if (a >= b) return;
    raw.resize(std::size_t(b - a));
    ReadInput(plan.in, a, b - a, raw.data());
    const Real* w = plan.window.data();
    for (si64 s = a; s < b; ++s) {
      const int i = int(s - start);
      Cplx v = raw[std::size_t(s - a)];
      if (!std::isfinite(v.re)) v.re = 0;
      if (!std::isfinite(v.im) || !plan.in.complex) v.im = 0;
      if (plan.in.complex)
        seg[i] = Cplx{v.re * w[i], v.im * w[i]};
      else
        realSeg[i] = v.re * w[i];
    }
  }

  bool Transform() {
    if (plan.stale.load(std::memory_order_relaxed)) return false;
    if (plan.in.complex)
      plan.fft->exec(seg.data(), out.data());
    else
      plan.rfft->exec(realSeg.data(), out.data());
    return !plan.stale.load(std::memory_order_relaxed);
  }

  // Two-sided, in ascending frequency: the negative half first.
  void ComplexPower() {
    const int h = n / 2;
    for (int a = 0; a < n; ++a) {
      const Cplx& x = out[(a - h + n) % n];
      power[a] = x.re * x.re + x.im * x.im;
    }
  }

  // One-sided bins count twice, except zero and half the rate, which have no mirror image.
  void RealPowers() {
    for (int a = 0; a < plan.bins; ++a) {
      const Cplx& x = out[a];
      const Real twice = a == 0 || 2 * a == n ? 1 : 2;
      power[a] = (x.re * x.re + x.im * x.im) * (twice * twice);
    }
  }

  void Store(const std::vector<Real>& p, fl32* dst) const {
    const int g = 1 << job.fold;
    for (int j = 0, a = 0; a < plan.bins; ++j) {
      Real top = 0;
      for (const int e = std::min(plan.bins, a + g); a < e; ++a) top = std::max(top, p[a]);
      dst[j] = static_cast<fl32>(10 * std::log10(std::max(top, PowerFloor)));
    }
  }

  TStftPlan& plan;
  const TJob job;
  const int n;
  LineVector<Cplx> seg, out;
  LineVector<Real> realSeg;
  std::vector<Cplx> raw;
  std::vector<Real> power;
};

}  // namespace

struct TStftEngine::TImpl {
  std::function<void()> tileReady;
  mutable std::mutex mu;
  std::condition_variable idle;
  bool quit = false;
  // The tiles are made by units of a pass of the shared pool, one tile a unit, queued while tiles
  // wait for it.
  struct TTilePass : TPass {
    explicit TTilePass(TImpl& owner) : impl(owner) {}
    bool Step() override { return impl.MakeOne(); }
    void Ended() override { impl.PassEnded(); }
    TImpl& impl;
  };
  std::shared_ptr<TPass> pass;
  bool passQueued = false;

  TStftInput input;
  TStftSet settings = Clamped(TStftSet{});
  std::shared_ptr<TStftPlan> plan;
  ui64 generations = 0;
  // The generation of each worker's plan while it computes; a plan replaced meanwhile stays here.
  std::multiset<ui64> computing;
  std::unordered_map<ui64, TTile> tiles;
  std::unordered_set<ui64> running;
  std::deque<TJob> queue;
  std::size_t used = 0, cap = DefaultCap;
  std::u16string error;
  ui64 stamp = 0;

  // Geometry of one view, worked out under the lock.
  struct TGeometry {
    int level, fold, per;
    std::vector<int> rowLo, rowHi;  // folded value range of each row, −1 outside the spectrum
  };

  void Renew() {
    if (plan) plan->stale = true;
    plan = std::make_shared<TStftPlan>(input, settings);
    plan->generation = ++generations;
    tiles.clear();
    queue.clear();
    used = 0;
    error.clear();
  }

  // Abandons the work and waits for the tiles under way.
  void Stop() {
    {
      std::lock_guard lock(mu);
      quit = true;
      plan->stale = true;
    }
    if (pass) TWorkPool::Shared().Cancel(pass.get());
  }

  // Under mu: has the pool make the queued tiles.
  void Kick() {
    if (passQueued || quit || queue.empty()) return;
    passQueued = true;
    TWorkPool::Shared().Add(pass, ppVisible);
  }

  // A unit of the pass: makes the next queued tile; false when none is left.
  bool MakeOne() {
    std::unique_lock lock(mu);
    if (quit || queue.empty()) return false;
    const TJob job = queue.front();
    queue.pop_front();
    std::shared_ptr<TStftPlan> p = plan;
    running.insert(job.key);
    const auto mine = computing.insert(p->generation);
    lock.unlock();
    TTile tile;
    bool done = false;
    std::u16string failure;
    try {
      done = TTileMaker(*p, job).Make(tile);
    } catch (const Exception& e) {
      failure = e.Message();
    } catch (const std::exception& e) {
      failure = AnsiToWide(e.what());
    }
    if (!failure.empty()) {
      // An unreadable stretch stays blank instead of being asked for again and again.
      done = !p->stale;
      tile.width = p->Fold(job.fold);
      tile.v.assign(std::size_t(p->PerTile(job.fold)) * tile.width, NaN);
    }
    lock.lock();
    if (p == plan && error.empty()) error = failure;
    computing.erase(mine);
    running.erase(job.key);
    idle.notify_all();
    if (!done || p != plan) return true;
    tile.lastUse = stamp;
    used += tile.v.size() * sizeof(fl32);
    tiles[job.key] = std::move(tile);
    Evict();
    lock.unlock();
    if (tileReady) tileReady();
    return true;
  }

  // The pass has drained: queued again for the tiles wanted meanwhile.
  void PassEnded() {
    std::lock_guard lock(mu);
    passQueued = false;
    Kick();
  }

  // Drops the tiles unused for longest until the levels fit the cap; the latest view's stay.
  void Evict() {
    while (used > cap) {
      auto oldest = tiles.end();
      for (auto it = tiles.begin(); it != tiles.end(); ++it)
        if (it->second.lastUse < stamp && (oldest == tiles.end() || it->second.lastUse < oldest->second.lastUse))
          oldest = it;
      if (oldest == tiles.end()) return;
      used -= oldest->second.v.size() * sizeof(fl32);
      tiles.erase(oldest);
    }
  }

  // The tile of a level that holds transform k (a multiple of 2^level), and k's slot in it.
  TTile* At(int level, int fold, si64 k, int& slot) {
    const si64 span = si64(plan->PerTile(fold)) << level;
    auto it = tiles.find(TileKey(level, fold, k / span));
    if (it == tiles.end()) return nullptr;
    slot = int((k % span) >> level);
    return &it->second;
  }

  // A finer level holds every transform of a coarser one.
  TTile* Find(int level, int fold, si64 k, int& slot) {
    for (int l = level; l >= 0; --l)
      if (TTile* t = At(l, fold, k, slot)) return t;
    return nullptr;
  }

  // The transform level that gives about one transform per column, and the fold that gives
  // about one value per row, raised while the view's levels would not fit half the cap.
  TGeometry Plan(Real t0, Real t1, Real f0, Real f1, int cols, int rows) const {
    const TStftPlan& p = *plan;
    TGeometry g;
    const Real perCol = (t1 - t0) * p.in.rate / p.set.hop / cols;
    g.level = FloorLog2(perCol);
    g.fold = std::min(FloorLog2((f1 - f0) / p.binWidth / rows), FloorLog2(p.bins));
    g.per = p.PerTile(g.fold);
    auto bytes = [&] {
      const Real shown = std::min<Real>(p.transforms, (t1 - t0) * p.in.rate / p.set.hop) / Real(si64(1) << g.level);
      return (shown + 2.0 * g.per) * p.Fold(g.fold) * sizeof(fl32);
    };
    while (g.level < MaxLog && bytes() > cap / 2) ++g.level;
    Rows(g, f0, f1, rows);
    return g;
  }

  // Each row takes the maximum of the bins whose centres it holds, or the nearest bin.
  void Rows(TGeometry& g, Real f0, Real f1, int rows) const {
    const TStftPlan& p = *plan;
    g.rowLo.assign(rows, -1);
    g.rowHi.assign(rows, -1);
    const Real df = (f1 - f0) / rows;
    for (int r = 0; r < rows; ++r) {
      const Real lo = (f1 - (r + 1) * df - p.firstBin) / p.binWidth;
      const Real hi = (f1 - r * df - p.firstBin) / p.binWidth;
      const Real mid = (lo + hi) / 2;
      if (!(mid >= -0.5 && mid <= p.bins - 0.5)) continue;
      si64 a = Ceil(lo), b = Ceil(hi) - 1;
      if (a > b) a = b = Nearest(mid);
      a = Clamp<si64>(a, 0, p.bins - 1);
      b = Clamp<si64>(b, 0, p.bins - 1);
      g.rowLo[r] = int(a >> g.fold);
      g.rowHi[r] = int(b >> g.fold);
    }
  }

  // The transform a column shows at a level, or −1 outside the signal.
  si64 ColumnTransform(Real t, int level) const {
    const TStftPlan& p = *plan;
    const Real x = t * p.in.rate / p.set.hop;
    // The last transform also stands for the samples after its centre.
    if (!(x >= -0.5 && x <= Real(p.in.count - 1) / p.set.hop + 0.5)) return -1;
    const si64 step = si64(1) << level;
    const si64 last = (p.transforms - 1) / step * step;
    return Clamp<si64>(Nearest(x / Real(step)) * step, 0, last);
  }

  void Want(std::vector<TJob>& wanted, int level, int fold, si64 index) {
    if (index < 0 || (index * plan->PerTile(fold) << level) >= plan->transforms) return;
    const ui64 key = TileKey(level, fold, index);
    if (tiles.count(key) || running.count(key)) return;
    for (const TJob& j : wanted)
      if (j.key == key) return;
    wanted.push_back(TJob{level, fold, index, key});
  }
};

TStftEngine::TStftEngine(std::function<void()> tileReady) : FImpl(std::make_unique<TImpl>()) {
  FImpl->tileReady = std::move(tileReady);
  FImpl->Renew();
  FImpl->pass = std::make_shared<TImpl::TTilePass>(*FImpl);
}

TStftEngine::~TStftEngine() { FImpl->Stop(); }

void TStftEngine::SetInput(TStftInput in) {
  std::unique_lock lock(FImpl->mu);
  FImpl->input = Checked(std::move(in));
  FImpl->Renew();
  // The caller may free what the old reader reads as soon as this returns: no worker may still
  // compute for an earlier plan, including those that settings changes replaced.
  const ui64 fresh = FImpl->plan->generation;
  const std::multiset<ui64>& computing = FImpl->computing;
  FImpl->idle.wait(lock, [&] { return computing.empty() || *computing.begin() >= fresh; });
}

void TStftEngine::SetSettings(const TStftSet& s) {
  std::lock_guard lock(FImpl->mu);
  const TStftSet c = Clamped(s);
  if (c == FImpl->settings) return;
  FImpl->settings = c;
  FImpl->Renew();
}

TStftSet TStftEngine::Settings() const {
  std::lock_guard lock(FImpl->mu);
  return FImpl->settings;
}

bool TStftEngine::View(Real t0, Real t1, Real f0, Real f1, int cols, int rows, std::vector<fl32>& levels) {
  cols = std::max(cols, 0);
  rows = std::max(rows, 0);
  levels.assign(std::size_t(cols) * rows, NaN);
  std::lock_guard lock(FImpl->mu);
  TImpl& e = *FImpl;
  const bool sane = std::isfinite(t0) && std::isfinite(t1) && std::isfinite(f0) && std::isfinite(f1);
  if (!cols || !rows || !sane || !(t1 > t0) || !(f1 > f0) || e.plan->transforms == 0) return true;
  ++e.stamp;
  const TImpl::TGeometry g = e.Plan(t0, t1, f0, f1, cols, rows);
  if (std::all_of(g.rowLo.begin(), g.rowLo.end(), [](int lo) { return lo < 0; })) return true;
  std::vector<TJob> wanted;
  si64 firstK = -1, lastK = -1;
  bool missing = false;
  const Real dt = (t1 - t0) / cols;
  for (int c = 0; c < cols; ++c) {
    const si64 k = e.ColumnTransform(t0 + (c + 0.5) * dt, g.level);
    if (k < 0) continue;
    if (firstK < 0) firstK = k;
    lastK = k;
    int slot = 0;
    TTile* tile = e.Find(g.level, g.fold, k, slot);
    if (!tile) {
      missing = true;
      e.Want(wanted, g.level, g.fold, k / (si64(g.per) << g.level));
      continue;
    }
    tile->lastUse = e.stamp;
    const fl32* v = tile->v.data() + std::size_t(slot) * tile->width;
    for (int r = 0; r < rows; ++r) {
      if (g.rowLo[r] < 0) continue;
      fl32 top = v[g.rowLo[r]];
      for (int j = g.rowLo[r] + 1; j <= g.rowHi[r]; ++j) top = std::max(top, v[j]);
      levels[std::size_t(r) * cols + c] = top;
    }
  }
  // The visible tiles from the middle outwards, then one on either side for a pan.
  const si64 mid = wanted.empty() ? 0 : (wanted.front().index + wanted.back().index) / 2;
  std::stable_sort(wanted.begin(), wanted.end(), [&](const TJob& a, const TJob& b) {
    return std::abs(a.index - mid) < std::abs(b.index - mid);
  });
  if (firstK >= 0) {
    const si64 span = si64(g.per) << g.level;
    e.Want(wanted, g.level, g.fold, firstK / span - 1);
    e.Want(wanted, g.level, g.fold, lastK / span + 1);
  }
  e.queue.assign(wanted.begin(), wanted.end());
  e.Kick();
  return !missing;
}

bool TStftEngine::Busy() const {
  std::lock_guard lock(FImpl->mu);
  return !FImpl->queue.empty() || !FImpl->running.empty();
}

std::u16string TStftEngine::Error() const {
  std::lock_guard lock(FImpl->mu);
  return FImpl->error;
}

bool TStftEngine::LevelAt(Real t, Real f, fl32& db) const {
  std::lock_guard lock(FImpl->mu);
  TImpl& e = *FImpl;
  const TStftPlan& p = *e.plan;
  if (!std::isfinite(t) || !std::isfinite(f) || p.transforms == 0) return false;
  const Real bin = (f - p.firstBin) / p.binWidth;
  if (!(bin >= -0.5 && bin <= p.bins - 0.5)) return false;
  const int b = int(Clamp<si64>(Nearest(bin), 0, p.bins - 1));
  // The finest transform and bin computed so far.
  for (int fold = 0; fold <= FloorLog2(p.bins); ++fold)
    for (int level = 0; level <= MaxLog && (si64(1) << level) <= p.transforms * 2; ++level) {
      const si64 k = e.ColumnTransform(t, level);
      if (k < 0) return false;
      int slot = 0;
      const TTile* tile = e.At(level, fold, k, slot);
      if (!tile || std::isnan(tile->v[std::size_t(slot) * tile->width + (b >> fold)])) continue;
      db = tile->v[std::size_t(slot) * tile->width + (b >> fold)];
      return true;
    }
  return false;
}

Span TStftEngine::Freqs() const {
  std::lock_guard lock(FImpl->mu);
  const TStftInput& in = FImpl->plan->in;
  return in.complex ? Span{in.centre - in.rate / 2, in.centre + in.rate / 2} : Span{0, in.rate / 2};
}

Span TStftEngine::Times() const {
  std::lock_guard lock(FImpl->mu);
  const TStftInput& in = FImpl->plan->in;
  return Span{0, in.count > 0 ? (in.count - 1) / in.rate : 0};
}

void TStftEngine::SetMemoryCap(std::size_t bytes) {
  std::lock_guard lock(FImpl->mu);
  FImpl->cap = bytes;
  FImpl->Evict();
}

std::size_t TStftEngine::MemoryUsed() const {
  std::lock_guard lock(FImpl->mu);
  return FImpl->used;
}

}  // namespace zy
