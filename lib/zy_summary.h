// The min/max summary of a source's channels: a pyramid of block extremes that answers the
// extremes of any run of frames in time proportional to the run's logarithm. It belongs to the
// source it summarises (SummaryOf), so that every curve of a channel, on any chart, shares it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "lib/zy_lib.h"
#include "lib/zy_source.h"

namespace zy {

// Adds samples x[a] … x[b − 1] to s as MinMaxInc does, four at a time.
void AddExtremes(Span& s, const Real* x, si64 a, si64 b);
// The extremes of `blocks` blocks of len samples each of x, into out[0 …].
void BlockExtremesOf(const Real* x, si64 blocks, si64 len, Span* out);

// Exact minimum and maximum of any run of samples of one channel: blocks of Block samples, then
// of 8 blocks each, about 3.6 % of the data's size as doubles (0.9 % with SourceBlock). Samples
// in memory are summarised at once; samples read from a source in the background, on several
// threads, in chunks: Get then answers for the summarised part 0 … Ready() − 1, which grows from
// the start, and a replaced or destroyed summary stops its build. NaN counts as +infinity.
class TMinMax {
 public:
  // Blocks of samples in memory; of samples read on demand, four times longer: a quarter of the
  // memory, for reads of up to a block at either end of a run.
  static constexpr si64 Block = 64;
  static constexpr si64 SourceBlock = 256;
  static constexpr si64 Fan = 8;
  static_assert((Block & (Block - 1)) == 0 && (SourceBlock & (SourceBlock - 1)) == 0, "blocks are powers of two");
  // Called on a builder thread as the summarised part grows (at most every 40 ms, the first chunk
  // at once) and once more when the build completes or fails; not after it was stopped.
  using TOnGrow = std::function<void()>;

  TMinMax();
  // Shares data by reference.
  explicit TMinMax(const RSig& data);
  ~TMinMax();
  TMinMax(const TMinMax&) = delete;
  TMinMax& operator=(const TMinMax&) = delete;

  void Build(const RSig& data);
  // The n samples at x, which outlive the summary.
  void Build(const Real* x, si64 n);
  // Starts summarising real channel 0 of the source in the background, a visible pass of the
  // shared pool on at most `threads` of its threads (0: all).
  void Start(TSourceRef source, TOnGrow onGrow = {}, int threads = 0);
  // Starts summarising real channels chans[i] of src into sums[i] in one background pass, each
  // frame read once for all. The summaries share the build: clearing one stops it for all, and
  // onGrow is told once for all.
  static void StartAll(const std::vector<TMinMax*>& sums, TSourceRef src, std::vector<int> chans,
                       TOnGrow onGrow = {}, int threads = 0);
  // Stops a build and forgets the data.
  void Clear();
  si64 Count() const { return FCount; }
  // Samples 0 … Ready() − 1 are summarised.
  si64 Ready() const { return FReady.load(std::memory_order_acquire); }
  // Ready() / Count(), 1 without samples.
  Real Progress() const;
  // The build ended: complete, failed or stopped.
  bool Done() const;
  // Blocks until the build ended.
  void Wait() const;
  // The message of the read error that ended the build; empty without.
  std::u16string Error() const;
  si64 BlockLen() const { return FBlock; }
  // Minimum and maximum of samples i..j (inclusive, clamped to the summarised part); SpanVoid
  // when empty.
  Span Get(si64 i, si64 j) const { return Extremes<false>(i, j); }
  // The same over the finite samples only.
  Span GetFinite(si64 i, si64 j) const { return Extremes<true>(i, j); }
  // Asks the memory for the raw samples that Get(i, …) or Get(…, i − 1) reads around i, so that
  // they arrive while other bins are computed.
  void Prefetch(si64 i) const;
  // Calls f(i, value) for samples i0 … i1 in order, but for no sample of a run a … b within one
  // block when skip(a, b, extremes of the whole block) says so.
  void Scan(si64 i0, si64 i1, const std::function<bool(si64 a, si64 b, const Span& e)>& skip,
            const std::function<void(si64 i, Real v)>& f) const;

 private:
  struct TBuild;
  template <bool Finite>
  Span Extremes(si64 i, si64 j) const;
  template <bool Finite>
  void Join(Span& s, std::size_t level, si64 b) const;
  template <bool Finite>
  void AddSamples(Span& s, si64 a, si64 b) const;
  // Samples a … a + n − 1 (within one block's reach) where they lie, or read into buf.
  const Real* Samples(si64 a, si64 n, Real* buf) const;
  // Prepares the empty levels of count samples in blocks of block.
  void Reset(si64 count, si64 block);
  si64 ChunkLen() const;
  si64 Chunks() const;
  // Levels 0 … ChunkLevels of the chunk's samples x.
  void SummariseChunk(si64 c, const Real* x);
  // Levels 1 … ChunkLevels of the chunk, from its blocks of level 0.
  void SummariseChunkLevels(si64 c);
  // The levels above those of chunks whose blocks lie within the first `ready` samples.
  void SummariseAbove(si64 ready, std::vector<si64>& done);

  // Samples in memory (FHold keeps an array given), or channel FChan of FSource.
  const Real* FData = nullptr;
  RSig FHold;
  TSourceRef FSource;
  int FChan = 0;
  si64 FCount = 0, FBlock = Block;
  int FShift = 6;
  std::atomic<si64> FReady{0};
  // The entries of a level, left unwritten until summarised: the levels of a large recording are
  // not cleared on the GUI thread before the first picture, and each worker faults in the pages
  // it writes.
  class TLevel {
   public:
    explicit TLevel(std::size_t n) : FData(static_cast<Span*>(::operator new(n * sizeof(Span)))), FSize(n) {}
    std::size_t size() const { return FSize; }
    Span& operator[](std::size_t i) { return FData.get()[i]; }
    const Span& operator[](std::size_t i) const { return FData.get()[i]; }

   private:
    struct TFree {
      void operator()(Span* p) const { ::operator delete(p); }
    };
    std::unique_ptr<Span, TFree> FData;
    std::size_t FSize;
  };
  // FLevels[l][b]: extremes of samples b · FBlock · Fan^l … (b + 1) · FBlock · Fan^l − 1, full
  // blocks only.
  std::vector<TLevel> FLevels;
  std::shared_ptr<TBuild> FBuild;
};

// The summaries of the real channels of a source (a complex channel's is empty: summarise a view
// of its magnitudes). Channels whose reals lie in memory are summarised when first asked for;
// the others in one background pass from the start, each frame read once for all channels.
// Dropping the set stops its build. It holds its source.
class TSummarySet {
 public:
  // threads: as TMinMax::Start.
  explicit TSummarySet(TSourceRef src, int threads = 0);
  ~TSummarySet();
  TSummarySet(const TSummarySet&) = delete;
  TSummarySet& operator=(const TSummarySet&) = delete;

  const TSourceRef& Source() const { return FSource; }
  int Channels() const { return int(FSums.size()); }
  const TMinMax& Summary(int chan) const;
  // f runs on a builder thread as the summaries grow and when they end (see TMinMax::TOnGrow),
  // and here at once when they grew before; once Unlisten(id) has returned it runs no more.
  int Listen(std::function<void()> f);
  void Unlisten(int id);

 private:
  void Tell();

  TSourceRef FSource;
  std::vector<std::unique_ptr<TMinMax>> FSums;
  // Per channel in memory: summarised once, on first use.
  std::unique_ptr<std::once_flag[]> FMade;
  // The first summary built in the background.
  TMinMax* FFirst = nullptr;
  std::mutex FLock;
  std::vector<std::pair<int, std::function<void()>>> FListeners;
  int FNextId = 0;
};

// The summary of src: the one its curves share while any of them holds it, else a new one (which
// starts its background pass). A change of the samples (Revision) makes a new one.
std::shared_ptr<TSummarySet> SummaryOf(const TSourceRef& src);

}  // namespace zy
