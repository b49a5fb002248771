// Samples of a recording read on demand: every file type hands out its channels through this
// interface, converting from the file's own encoding block by block, so that a recording far
// larger than memory is never copied as a whole. The loaded arrays of the default mode stand
// behind the same interface.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "lib/zy_lib.h"

namespace zy {

// What the info page reports of the samples, gathered block by block: the statistics that the
// readers keep while they load, over any span of frames.
struct TChanStats {
  Span span = SpanVoid;
  Real sum2 = 0;
  si64 count = 0;
  // Samples at the ends of their coding's range.
  si64 clipped = 0;
};

struct TSourceStats {
  // Frames with a clipped sample in any channel (the audio types).
  si64 clipped = 0;
  // XOR of the raw sample words (SMU-WV).
  ui32 xorSum = 0;
  // The largest magnitude of a sample (complex channels).
  Real peak = 0;
  std::vector<TChanStats> chans;

  // Adds the statistics of the frames that follow.
  void Join(const TSourceStats& later);
};

enum TSampleKind : ui08 { skFloat, skSigned, skUnsigned };

// How the samples lie in the file, where the type can tell: a writer that keeps the coding gives
// them back bit for bit. Integers read as fractions of full scale (unsigned ones as offset
// binary), so that v · 2^(bits − 1) is the integer again.
struct TSampleCoding {
  bool known = false;
  TSampleKind kind = skFloat;
  int bits = 32;
  bool bigEndian = false;
};

class TSampleSource : public TObject {
 public:
  ZY_CLASS(TSampleSource)

  virtual int Chan() const = 0;
  // Frames per channel.
  virtual si64 Frames() const = 0;
  virtual Real Rate() const = 0;
  // A complex channel gives re, im pairs.
  virtual bool Complex(int chan) const = 0;
  int Values(int chan) const { return Complex(chan) ? 2 : 1; }

  // Frames first … first + n − 1 (within 0 … Frames() − 1) of channel chan into out,
  // Values(chan) reals a frame. Safe from several threads at once; raises Exception when the
  // file can no longer be read (for example "file changed while open: NAME").
  virtual void Read(int chan, si64 first, si64 n, Real* out) const = 0;
  // One part of a frame of a complex channel (0 re, 1 im), or the values of a real one.
  void ReadPart(int chan, int part, si64 first, si64 n, Real* out) const;
  // A complex channel as complex numbers.
  void ReadCplx(int chan, si64 first, si64 n, Cplx* out) const;
  // Frames first … first + n − 1 of channel chans[i] into out[i] (Values(chans[i]) reals a frame),
  // for every i. Types that interleave their channels read each frame once for all; here: channel
  // by channel.
  virtual void ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const;
  // Extremes of the real channels chans[i] in blocks of len frames from first on, into
  // out[i][b] for frames first + b · len … first + (b + 1) · len − 1, NaN counting as +infinity.
  // Types that can take them from their encoding without converting every sample do and answer
  // true; here: false, and the caller reads the samples.
  virtual bool BlockExtremes(const std::vector<int>& /*chans*/, si64 /*first*/, si64 /*blocks*/, si64 /*len*/,
                             Span* const* /*out*/) const {
    return false;
  }

  // The statistics of frames first … first + n − 1, added to into (whose chans has Chan()
  // entries). The default gathers span, sum of squares and count per value; types that count
  // clipping or keep a checksum measure their raw samples.
  virtual void Measure(si64 first, si64 n, TSourceStats& into) const;
  // The file's coding of every channel; unknown here.
  virtual TSampleCoding Coding() const { return {}; }

 protected:
  // Raises unless first … first + n − 1 lie within the frames and chan is a channel.
  void CheckRange(int chan, si64 first, si64 n) const;
};

using TSourcePtr = std::unique_ptr<TSampleSource>;

// Loaded arrays behind the interface: real channels, or complex ones, of equal length.
class TMemSource : public TSampleSource {
 public:
  ZY_CLASS(TMemSource)

  explicit TMemSource(Real rate) : FRate(rate) {}
  TMemSource(const RSet& chans, Real rate);
  TMemSource(const CSig& x, Real rate);
  // Raises "signal length mismatch" when the length differs from the first channel's.
  void Add(const RSig& x);
  void Add(const CSig& x);

  int Chan() const override { return static_cast<int>(FChans.size()); }
  si64 Frames() const override { return FFrames; }
  Real Rate() const override { return FRate; }
  bool Complex(int chan) const override { return !FChans[chan].c.empty(); }
  void Read(int chan, si64 first, si64 n, Real* out) const override;

 private:
  struct Entry {
    RSig r;
    CSig c;
  };
  void Fix(si64 frames);

  std::vector<Entry> FChans;
  si64 FFrames = 0;
  Real FRate;
};

// Progress of a long pass, 0 … 1; called from the thread that started the pass.
using TProgress = std::function<void(Real done)>;

// The statistics of every frame of a source, in blocks on two cores. Polls cancel between
// blocks and then raises "cancelled"; what the source raises passes through.
TSourceStats WholeStats(const TSampleSource& src, const TProgress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace zy
