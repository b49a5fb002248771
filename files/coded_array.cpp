/*
 * Turns stored integer or float codes into values, code · gain + offset, straight from a mapped
 * file. WithType picks the C++ type of a code once a call, and the loops below it are templates on
 * that type, so the kind is not tested again for each sample. CodedSource checks the layout first,
 * then builds one mapped source for interleaved frames, or for planar data a wrapper that reads
 * all channels as a single long channel. The two loaders work on a sample source of either sort:
 * they clamp the length, check the memory, then allocate and read.
 */
#include "files/coded_array.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "files/mapped_source.h"

namespace zy {

namespace {

// Half precision, decoded by hand: it has no C++ type here.
struct Half {
  ui16 bits;
};

// A normal number has a hidden leading bit worth 0x400, and the exponent is biased by 15 over a
// 10-bit fraction, hence 25. For 0x3C00 exp is 15 and frac 0, so the result is 1024 · 2^-10 = 1.
Real HalfValue(ui16 h) {
  const int exp = (h >> 10) & 0x1F, frac = h & 0x3FF;
  const Real sign = h & 0x8000 ? -1 : 1;
  // Zero and subnormals have no hidden bit: 0x0001 gives 2^-24, and 0x8000 gives negative zero.
  if (exp == 0) return sign * std::ldexp(Real(frac), -24);
  if (exp == 31) return frac ? Real(NAN) : sign * HUGE_VAL;
  return sign * std::ldexp(Real(frac | 0x400), exp - 25);
}

// The unsigned word as wide as T, so that bytes are swapped on plain bits, without sign extension
// or float rules.
template <class T>
using WordOf = std::conditional_t<sizeof(T) == 1, ui08,
                                  std::conditional_t<sizeof(T) == 2, ui16, std::conditional_t<sizeof(T) == 4, ui32, ui64>>>;

template <class T>
T CodeAt(const ui08* p, bool swap) {
  using U = WordOf<T>;
  U u;
  // Copied rather than read through a cast pointer: a code may lie at any byte offset in the file,
  // so p need not be aligned.
  std::memcpy(&u, p, sizeof u);
  if (swap) {
    if constexpr (sizeof(U) == 2) u = __builtin_bswap16(u);
    else if constexpr (sizeof(U) == 4) u = __builtin_bswap32(u);
    else if constexpr (sizeof(U) == 8) u = __builtin_bswap64(u);
  }
  if constexpr (std::is_same_v<T, Half>) return Half{u};
  else return std::bit_cast<T>(u);
}

template <class T>
Real CodeReal(T c) {
  if constexpr (std::is_same_v<T, Half>) return HalfValue(c.bits);
  else return Real(c);
}

// Calls f with a value of the C++ type of the code.
template <class F>
void WithType(const TCode& c, F&& f) {
  // The value passed to f serves only for its type, which callers take with decltype. A size
  // without a line of its own falls to the eight-byte type, so c has to be Valid() before it comes
  // here, or codes would be read at the wrong width.
  switch (c.kind) {
    case ckFloat:
      if (c.bytes == 2) return f(Half{});
      if (c.bytes == 4) return f(fl32{});
      return f(double{});
    case ckSigned:
      if (c.bytes == 1) return f(std::int8_t{});
      if (c.bytes == 2) return f(std::int16_t{});
      if (c.bytes == 4) return f(std::int32_t{});
      return f(std::int64_t{});
    case ckUnsigned:
      if (c.bytes == 1) return f(std::uint8_t{});
      if (c.bytes == 2) return f(std::uint16_t{});
      if (c.bytes == 4) return f(std::uint32_t{});
      return f(std::uint64_t{});
  }
}

// Where one channel's codes lie within a frame.
struct TStride {
  // Three interleaved real channels of two-byte codes give frame 6, and channel 1 has first 2.
  si64 frame;  // bytes from one frame to the next
  si64 first;  // bytes from the frame's start to the channel's first code
};

// Writes frames · values numbers to out. For a complex channel values is 2: the two codes of a
// pair lie side by side, and gain and offset apply to each of them.
template <class T>
void DecodeCodes(const TCode& c, TStride s, int values, const ui08* raw, si64 frames, Real* out) {
  const bool swap = c.bigEndian;
  raw += s.first;
  for (si64 i = 0; i < frames; ++i, raw += s.frame)
    for (int v = 0; v < values; ++v) *out++ = CodeReal(CodeAt<T>(raw + v * c.bytes, swap)) * c.gain + c.offset;
}

// An inverted range, the neutral start for min and max: the first value compared replaces both
// ends. It is also the answer for zero frames.
constexpr Span kNoExtremes{HUGE_VAL, -HUGE_VAL};

// Extremes of n contiguous integer codes, 16 bytes at a time: comparing raw codes costs far less
// than converting each, and a big-endian run is swapped lane by lane with shifts.
template <class T, bool Swap>
void LaneExtremes(const ui08* raw, si64 n, T& lo, T& hi) {
  // The first load reads 16 bytes unconditionally, so n must be at least kLanes. lo and hi must
  // come in holding a code of the run, since they are only widened here.
  constexpr int kLanes = 16 / sizeof(T);
  typedef T V __attribute__((vector_size(16)));
  typedef WordOf<T> U __attribute__((vector_size(16)));
  const auto load = [](const ui08* p) {
    U u;
    std::memcpy(&u, p, sizeof u);
    // The lanes are unsigned, so the right shift brings in zeros: 0x1234 becomes 0x3400 | 0x12 =
    // 0x3412. One-byte codes need no swap and take neither line.
    if constexpr (Swap && sizeof(T) == 2) u = u << 8 | u >> 8;
    if constexpr (Swap && sizeof(T) == 4) u = u << 24 | (u & 0xFF00) << 8 | (u >> 8 & 0xFF00) | u >> 24;
    V v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  };
  V mn = load(raw), mx = mn;
  si64 i = kLanes;
  for (; i + kLanes <= n; i += kLanes) {
    const V v = load(raw + i * sizeof(T));
    mn = v < mn ? v : mn;
    mx = v > mx ? v : mx;
  }
  for (int l = 0; l < kLanes; ++l) {
    lo = std::min(lo, mn[l]);
    hi = std::max(hi, mx[l]);
  }
  // The codes that fill no whole vector: with 19 two-byte codes, vectors cover 0 to 15 and this
  // loop takes 16 to 18.
  for (; i < n; ++i) {
    const T v = CodeAt<T>(raw + i * sizeof(T), Swap);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

// The plain path, for codes interleaved with others, runs shorter than one vector and big-endian
// eight-byte codes. Like LaneExtremes it widens lo and hi, which the caller sets from the first
// code.
template <class T>
void StridedExtremes(const ui08* raw, si64 step, si64 n, bool swap, T& lo, T& hi) {
  for (si64 i = 0; i < n; ++i) {
    const T v = CodeAt<T>(raw + i * step, swap);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

// Extremes of len frames of a real channel: integers compared as codes and scaled once, floats
// as values, NaN counting as +infinity.
template <class T>
Span CodeExtremes(const TCode& c, TStride s, const ui08* raw, si64 len) {
  raw += s.first;
  if constexpr (std::is_integral_v<T>) {
    // Has to come before the first code is read below, as an empty range may have no byte behind
    // it.
    if (len < 1) return kNoExtremes;
    T lo = CodeAt<T>(raw, c.bigEndian), hi = lo;
    // Eight-byte codes have no lane swap here.
    const bool lanes = s.frame == sizeof(T) && len >= si64(16 / sizeof(T)) && (sizeof(T) < 8 || !c.bigEndian);
    if (lanes && c.bigEndian) LaneExtremes<T, true>(raw, len, lo, hi);
    else if (lanes) LaneExtremes<T, false>(raw, len, lo, hi);
    else StridedExtremes(raw, s.frame, len, c.bigEndian, lo, hi);
    Real a = Real(lo) * c.gain + c.offset, b = Real(hi) * c.gain + c.offset;
    // A negative gain reverses the order: codes −2 and 5 with gain −1 give 2 and −5, which become
    // −5 … 2.
    if (a > b) std::swap(a, b);
    return Span{a, b};
  } else {
    Span r = kNoExtremes;
    for (si64 i = 0; i < len; ++i) {
      Real v = CodeReal(CodeAt<T>(raw + i * s.frame, c.bigEndian)) * c.gain + c.offset;
      // Comparisons with NaN are false, so std::min and std::max would pass over it and the block
      // would look as if it had no gap.
      if (v != v) v = HUGE_VAL;
      r.min = std::min(r.min, v);
      r.max = std::max(r.max, v);
    }
    return r;
  }
}

// The mapped source of frames of `chans` interleaved channels starting at offset.
TSourcePtr InterleavedSource(const std::u16string& name, int fd, const TCodedArray& a, si64 offset, int chans) {
  const int values = a.complex ? 2 : 1;
  const si64 frameBytes = si64(chans) * values * a.code.bytes;
  const TFrameLayout lay{offset, frameBytes, a.frames, a.rate, std::vector<bool>(chans, a.complex)};
  const TCode code = a.code;
  // These functions are handed to the source, which outlives this call, so they capture by value;
  // a reference to a local here would dangle.
  const auto strideOf = [=](int chan) { return TStride{frameBytes, si64(chan) * values * code.bytes}; };
  auto decode = [=](const ui08* raw, si64 frames, int chan, Real* out) {
    WithType(code, [&](auto t) { DecodeCodes<decltype(t)>(code, strideOf(chan), values, raw, frames, out); });
  };
  // Block b starts b · len frames after raw. Results go by a channel's position in `which`, not by
  // its number, and start at index `at` of that channel's array.
  auto extremes = [=](const ui08* raw, si64 blocks, si64 len, const std::vector<int>& which, Span* const* out,
                      si64 at) {
    WithType(code, [&](auto t) {
      for (std::size_t i = 0; i < which.size(); ++i)
        for (si64 b = 0; b < blocks; ++b)
          out[i][at + b] = CodeExtremes<decltype(t)>(code, strideOf(which[i]), raw + b * len * frameBytes, len);
    });
  };
  return std::make_unique<TMappedSource>(name, fd, lay, decode, TMeasureRaw{}, extremes);
}

// Channels stored one after the other: one mapped run of every channel's codes, channel c's frames
// at c · frames on.
class TPlanarSource : public TSampleSource {
 public:
  ZY_CLASS(TPlanarSource)

  TPlanarSource(const std::u16string& name, int fd, const TCodedArray& a) : FStride(a.frames) {
    TCodedArray run = a;
    // With a single channel of frames · chans frames, the planar layout becomes an ordinary
    // interleaved one. CodedSource has checked through Bytes() that this product does not
    // overflow.
    run.frames = a.frames * a.chans;
    FRun = InterleavedSource(name, fd, run, a.offset, 1);
    // A short file cuts every channel to the frames that the last one holds.
    FFrames = Clamp<si64>(FRun->Frames() - (a.chans - 1) * a.frames, 0, a.frames);
    FChans = a.chans;
  }

  int Chan() const override { return FChans; }
  si64 Frames() const override { return FFrames; }
  Real Rate() const override { return FRun->Rate(); }
  bool Complex(int) const override { return FRun->Complex(0); }
  void Read(int chan, si64 first, si64 n, Real* out) const override {
    // Needed before the call below: a range past this channel's end may still lie within the run,
    // where it would yield the next channel's codes.
    CheckRange(chan, first, n);
    FRun->Read(0, chan * FStride + first, n, out);
  }
  bool BlockExtremes(const std::vector<int>& chans, si64 first, si64 blocks, si64 len,
                     Span* const* out) const override {
    for (int c : chans) CheckRange(c, first, blocks * len);
    // The run knows only channel 0, so each channel is a call of its own at its own start. When
    // one call answers false, the spans of earlier channels may already be written.
    for (std::size_t i = 0; i < chans.size(); ++i)
      if (!FRun->BlockExtremes({0}, chans[i] * FStride + first, blocks, len, out + i)) return false;
    return true;
  }

 private:
  TSourcePtr FRun;
  // Frames from one channel's start to the next, as the array declares them. It stays so when a
  // short file lowers FFrames, because the codes do not move.
  si64 FStride;
  // The same for every channel: with three channels of 100 frames and a run of 250, it is 250 − 2
  // · 100 = 50.
  si64 FFrames = 0;
  int FChans = 1;
};

// How many of Len frames from pos the source still holds, once the machine is known to hold them.
int CheckLoad(const TSampleSource& src, si64 pos, int Len, const TObject* obj) {
  if (Len < 0) throw NewError("invalid length", "Load", obj);
  // A position at or past the end gives 0, and the upper bound Len keeps the result within int.
  const int n = static_cast<int>(Clamp<si64>(src.Frames() - pos, 0, Len));
  ui64 bytes = 0;
  for (int c = 0; c < src.Chan(); ++c) bytes += ui64(n) * src.Values(c) * sizeof(Real);
  SigCheck(bytes, "Load", obj);
  return n;
}

}  // namespace

bool TCode::Valid() const {
  if (kind == ckFloat) return bytes == 2 || bytes == 4 || bytes == 8;
  return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8;
}

si64 TCodedArray::Bytes() const {
  const ui64 values = ui64(chans) * (complex ? 2 : 1) * code.bytes;
  // Compared by division, since the product itself could overflow. Zero frames skip the division
  // and give 0 bytes.
  if (frames < 0 || chans < 1 || (frames > 0 && values > ui64(INT64_MAX) / ui64(frames))) return -1;
  return si64(values * ui64(frames));
}

// Treats the codes as one channel of frames stride bytes wide. raw already points at the first
// code, so nothing is added to it. The code must be Valid(), as it goes to WithType unchecked.
void DecodeStrided(const TCode& code, const ui08* raw, si64 stride, si64 n, Real* out) {
  WithType(code, [&](auto t) { DecodeCodes<decltype(t)>(code, TStride{stride, 0}, 1, raw, n, out); });
}

// A file shorter than max gives a shorter string, so parsers must go by its size. The file
// position is not put back.
std::string LoadHead(TFile& file, si64 max) {
  std::string head(std::size_t(Clamp<si64>(file.Size(), 0, max)), '\0');
  file.SetPos(0);
  file.LoadBuf(head.data(), si64(head.size()));
  return head;
}

TSourcePtr CodedSource(const std::u16string& name, int fd, const TCodedArray& array) {
  if (!array.code.Valid() || array.Bytes() < 0) throw NewError("invalid sample layout", "CodedSource");
  // A single planar channel lies just as an interleaved one does, so it goes without the wrapper.
  if (array.planar && array.chans > 1) return std::make_unique<TPlanarSource>(name, fd, array);
  return InterleavedSource(name, fd, array, array.offset, array.chans);
}

RSet LoadRealChans(const TSampleSource& src, si64& pos, int Len, const TObject* obj) {
  const int n = CheckLoad(src, pos, Len, obj);
  RSet r(src.Chan());
  std::vector<Real*> out;
  std::vector<int> chans;
  for (int c = 0; c < src.Chan(); ++c) {
    if (src.Complex(c)) throw NewError("not real data", "Load", obj);
    r[c] = RSig::Uninit(n);
    out.push_back(r[c].data());
    chans.push_back(c);
  }
  // The arrays are uninitialised until this call fills them. pos moves only afterwards, so an
  // exception leaves it where it was.
  src.ReadChans(chans, pos, n, out.data());
  pos += n;
  return r;
}

std::vector<CSig> LoadCplxChans(const TSampleSource& src, si64& pos, int Len, const TObject* obj) {
  const int n = CheckLoad(src, pos, Len, obj);
  std::vector<CSig> r;
  for (int c = 0; c < src.Chan(); ++c) {
    if (!src.Complex(c)) throw NewError("not complex data", "Load", obj);
    r.push_back(CSig::Uninit(n));
    // Read channel by channel, each into the array just added. If a later channel turns out to be
    // real, the exception drops what was loaded and pos is unchanged.
    src.ReadCplx(c, pos, n, r.back().data());
  }
  pos += n;
  return r;
}

}  // namespace zy
