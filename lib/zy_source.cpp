#include "lib/zy_source.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

namespace zy {

namespace {

static_assert(sizeof(Cplx) == 2 * sizeof(Real), "a complex channel is read as re, im pairs");

// Frames a step reads into its scratch buffer: small enough to stay in cache.
constexpr si64 kStepFrames = 4096;
// Frames of one unit of work of the two cores: a few a second, so that cancelling is quick.
constexpr si64 kJobFrames = si64(1) << 20;

// A scratch buffer of the calling thread, grown as needed.
Real* Scratch(std::size_t n) {
  thread_local std::vector<Real> buf;
  if (buf.size() < n) buf.resize(n);
  return buf.data();
}

void MeasureReal(const Real* v, si64 n, TChanStats& s) {
  for (si64 i = 0; i < n; ++i) {
    SpanInc(s.span, v[i]);
    s.sum2 += v[i] * v[i];
  }
  s.count += n;
}

void MeasureCplx(const Real* v, si64 n, TChanStats& s, Real& peak) {
  for (si64 i = 0; i < n; ++i, v += 2) {
    SpanInc(s.span, v[0]);
    SpanInc(s.span, v[1]);
    const Real p = v[0] * v[0] + v[1] * v[1];
    peak = Max(peak, std::sqrt(p));
    s.sum2 += p;
  }
  s.count += n;
}

}  // namespace

void TSourceStats::Join(const TSourceStats& later) {
  clipped += later.clipped;
  xorSum ^= later.xorSum;
  peak = Max(peak, later.peak);
  if (chans.size() < later.chans.size()) chans.resize(later.chans.size());
  for (std::size_t c = 0; c < later.chans.size(); ++c) {
    TChanStats& s = chans[c];
    const TChanStats& t = later.chans[c];
    SpanJoin(s.span, t.span);
    s.sum2 += t.sum2;
    s.count += t.count;
    s.clipped += t.clipped;
  }
}

// ---------------------------------------------------------------------------------------------
// Sources

void TSampleSource::CheckRange(int chan, si64 first, si64 n) const {
  if (chan < 0 || chan >= Chan()) throw NewErrorFmt("invalid channel (%d)", {chan}, this, "Read");
  if (first < 0 || n < 0 || first > Frames() - n)
    throw NewErrorFmt("frames %d … %d beyond the end (%d)", {first, first + n - 1, Frames()}, this, "Read");
}

void TSampleSource::ReadPart(int chan, int part, si64 first, si64 n, Real* out) const {
  if (!Complex(chan)) return Read(chan, first, n, out);
  Real* buf = Scratch(2 * kStepFrames);
  for (si64 done = 0; done < n;) {
    const si64 k = Min(kStepFrames, n - done);
    Read(chan, first + done, k, buf);
    for (si64 i = 0; i < k; ++i) out[done + i] = buf[2 * i + part];
    done += k;
  }
}

void TSampleSource::ReadCplx(int chan, si64 first, si64 n, Cplx* out) const {
  if (!Complex(chan)) throw NewError("not complex data", "ReadCplx", this);
  Read(chan, first, n, reinterpret_cast<Real*>(out));
}

void TSampleSource::ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const {
  for (std::size_t i = 0; i < chans.size(); ++i) Read(chans[i], first, n, out[i]);
}

void TSampleSource::Measure(si64 first, si64 n, TSourceStats& into) const {
  Real* buf = Scratch(2 * kStepFrames);
  for (int c = 0; c < Chan(); ++c) {
    TChanStats& s = into.chans[c];
    for (si64 done = 0; done < n;) {
      const si64 k = Min(kStepFrames, n - done);
      Read(c, first + done, k, buf);
      if (Complex(c)) MeasureCplx(buf, k, s, into.peak);
      else MeasureReal(buf, k, s);
      done += k;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Loaded arrays

TMemSource::TMemSource(const RSet& chans, Real rate) : FRate(rate) {
  for (const RSig& x : chans) Add(x);
}

TMemSource::TMemSource(const CSig& x, Real rate) : FRate(rate) { Add(x); }

void TMemSource::Fix(si64 frames) {
  if (!FChans.empty() && frames != FFrames) throw NewError("signal length mismatch", "Add", this);
  FFrames = frames;
}

void TMemSource::Add(const RSig& x) {
  Fix(si64(x.size()));
  FChans.push_back({x, {}});
  Changed();
}

void TMemSource::Add(const CSig& x) {
  Fix(si64(x.size()));
  FChans.push_back({{}, x});
  Changed();
}

TSourceRef InMemory(const RSig& x) { return std::make_shared<TMemSource>(RSet{x}, 1); }
TSourceRef InMemory(const CSig& x) { return std::make_shared<TMemSource>(x, 1); }

void TMemSource::Read(int chan, si64 first, si64 n, Real* out) const {
  CheckRange(chan, first, n);
  if (n == 0) return;
  const Entry& e = FChans[chan];
  if (e.c.empty()) std::memcpy(out, e.r.data() + first, std::size_t(n) * sizeof(Real));
  else std::memcpy(out, e.c.data() + first, std::size_t(n) * sizeof(Cplx));
}

// ---------------------------------------------------------------------------------------------
// Whole-file statistics

TSourceStats WholeStats(const TSampleSource& src, const TProgress& progress,
                        const std::atomic<bool>* cancel) {
  const si64 frames = src.Frames();
  const si64 jobs = (frames + kJobFrames - 1) / kJobFrames;
  // One result per unit, joined in order at the end: the sums do not depend on which core took
  // which unit.
  std::vector<TSourceStats> parts(static_cast<std::size_t>(jobs));
  std::atomic<si64> next{0}, done{0};
  std::atomic<bool> failed{false};
  const auto cancelled = [&] { return failed.load() || (cancel && cancel->load()); };
  const auto work = [&](bool report) {
    for (si64 j; !cancelled() && (j = next++) < jobs;) {
      TSourceStats& s = parts[std::size_t(j)];
      s.chans.resize(std::size_t(src.Chan()));
      const si64 first = j * kJobFrames;
      src.Measure(first, Min(kJobFrames, frames - first), s);
      const si64 finished = ++done;
      if (report && progress) progress(Real(finished) / Real(jobs));
    }
  };
  std::exception_ptr helperError;
  std::thread helper;
  if (jobs > 1)
    helper = std::thread([&] {
      try {
        work(false);
      } catch (...) {
        helperError = std::current_exception();
        failed = true;
      }
    });
  std::exception_ptr error;
  try {
    work(true);
  } catch (...) {
    error = std::current_exception();
    failed = true;
  }
  if (helper.joinable()) helper.join();
  if (error) std::rethrow_exception(error);
  if (helperError) std::rethrow_exception(helperError);
  if (cancel && cancel->load()) throw NewError("cancelled", "WholeStats");
  TSourceStats all;
  all.chans.resize(std::size_t(src.Chan()));
  for (const TSourceStats& s : parts) all.Join(s);
  if (progress) progress(1);
  return all;
}

}  // namespace zy
