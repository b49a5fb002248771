#include "files/file_wav.h"

#include <bit>
#include <cstring>
#include <exception>
#include <vector>

namespace zy {

namespace {

static_assert(std::endian::native == std::endian::little, "samples and header fields are read in place");

constexpr int kHdrSize = 44;
constexpr Real kFloatLimit = 3.4e38;

ui16 Le16(const ui08* p) {
  ui16 v;
  std::memcpy(&v, p, 2);
  return v;
}
ui32 Le32(const ui08* p) {
  ui32 v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put16(ui08* p, ui32 v) {
  ui16 w = static_cast<ui16>(v);
  std::memcpy(p, &w, 2);
}
void Put32(ui08* p, ui32 v) { std::memcpy(p, &v, 4); }

// The three sample formats: a sample's real value, and whether it is clipped.
struct Pcm8 {
  static constexpr int kBytes = 1;
  static Real Value(const ui08* p, bool& clip) {
    ui08 b = *p;
    clip = b == 0 || b == 255;
    return Real(b) / 128 - 1;
  }
};
struct Pcm16 {
  static constexpr int kBytes = 2;
  static Real Value(const ui08* p, bool& clip) {
    si16 s;
    std::memcpy(&s, p, 2);
    clip = s == -32768 || s == 32767;
    return Real(s) / 32768;
  }
};
struct Float32 {
  static constexpr int kBytes = 4;
  static Real Value(const ui08* p, bool& clip) {
    fl32 f;
    std::memcpy(&f, p, 4);
    Real v = f;
    clip = !(v > -kFloatLimit && v < kFloatLimit);
    return v;
  }
};

// Converts `frames` interleaved frames of `chans` samples; store(i, j, v) keeps frame i,
// channel j. Returns the number of frames with a clipped sample.
template <class Fmt, class Store>
si64 Convert(const ui08* raw, si64 frames, int chans, Store store) {
  si64 clipped = 0;
  for (si64 i = 0; i < frames; ++i) {
    bool any = false;
    for (int j = 0; j < chans; ++j, raw += Fmt::kBytes) {
      bool clip;
      store(i, j, Fmt::Value(raw, clip));
      any |= clip;
    }
    clipped += any;
  }
  return clipped;
}

template <class Store>
si64 ConvertAny(int splF, const ui08* raw, si64 frames, int chans, Store store) {
  switch (splF) {
    case 1: return Convert<Pcm8>(raw, frames, chans, store);
    case 2: return Convert<Pcm16>(raw, frames, chans, store);
    default: return Convert<Float32>(raw, frames, chans, store);
  }
}

// A real as a 32-bit float sample; out-of-range values and NaN are limited and flagged.
fl32 FloatSample(Real x, bool& clip) {
  if (x < -kFloatLimit) {
    clip = true;
    return static_cast<fl32>(-kFloatLimit);
  }
  if (x > kFloatLimit || IsNaN(x)) {
    clip = true;
    return static_cast<fl32>(kFloatLimit);
  }
  return static_cast<fl32>(x);
}

// Reads chunk headers from the current position, skipping every other chunk by its exact
// length, until the chunk `id`; returns its length.
ui32 SeekChunk(TFile& f, const char* id) {
  for (;;) {
    ui08 hdr[8];
    f.LoadBuf(hdr, sizeof hdr);
    ui32 len = Le32(hdr + 4);
    if (std::memcmp(hdr, id, 4) == 0) return len;
    f.SetPos(f.Pos() + len);
  }
}

// Marks a header failure, replaced by "unsupported format".
struct BadHeader {};

void Require(bool ok) {
  if (!ok) throw BadHeader();
}

}  // namespace

TWavFile::TWavFile(const std::u16string& Name, TFileMode Mode)
    : FDump(std::make_unique<TFile>(Name, Mode)), FName(Name), FMode(Mode) {
  if (FMode == fmLoad) {
    LoadHdr();
    return;
  }
  FSplF = 4;
  FDump->SetSize(0);
  HdrSize = kHdrSize;
  FDump->SetPos(kHdrSize);
}

TWavFile::~TWavFile() {
  try {
    Close();
  } catch (...) {
    // Best effort: Close is the call that reports.
  }
}

void TWavFile::Close() {
  // The file goes in every case, so that a failed Close is not tried again.
  std::unique_ptr<TFile> dump = std::move(FDump);
  if (!dump) return;
  if (FMode == fmSave) Complete(*dump);
  dump->Close();
}

void TWavFile::CheckOpen(const char* routine) const {
  if (!FDump) throw NewError("file closed", routine, this);
}

void TWavFile::LoadHdr() {
  try {
    ui08 riff[12];
    FDump->LoadBuf(riff, sizeof riff);
    Require(std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0);
    ui32 fmtLen = SeekChunk(*FDump, "fmt ");
    Require(fmtLen >= 16);
    ui08 fmt[16];
    FDump->LoadBuf(fmt, sizeof fmt);
    FDump->SetPos(FDump->Pos() + (fmtLen - 16));
    ui32 dataLen = SeekChunk(*FDump, "data");
    ui16 tag = Le16(fmt), chans = Le16(fmt + 2), bits = Le16(fmt + 14);
    ui32 rate = Le32(fmt + 4);
    Require((tag == 1 && (bits == 8 || bits == 16)) || (tag == 3 && bits == 32));
    // The viewer divides by the rate.
    Require(chans > 0 && rate > 0 && rate < 0x80000000u);
    FChan = chans;
    FRate = static_cast<int>(rate);
    FSplF = static_cast<ui08>(bits / 8);
    FSize = dataLen / FrameBytes();
    HdrSize = FDump->Pos();
  } catch (const Exception&) {
    throw NewError("unsupported format", "LoadHdr", this);
  } catch (const BadHeader&) {
    throw NewError("unsupported format", "LoadHdr", this);
  }
}

void TWavFile::CheckLen(int Len, const char* routine) const {
  if (Len < 0) throw NewError("invalid length", routine, this);
  if (FSize - FPos < Len) throw NewError("end of file", routine, this);
  // The raw block and the reals made from it.
  SigCheck(ui64(Len) * FChan * (FSplF + sizeof(Real)), routine, this);
}

DynArray<ui08> TWavFile::ReadRaw(int Len) {
  CheckOpen("Load");
  si64 bytes = Len * FrameBytes();
  auto raw = DynArray<ui08>::Uninit(bytes);
  // Positioned at every read, so that a failed read cannot shift the next one.
  FDump->SetPos(HdrSize + FPos * FrameBytes());
  FDump->LoadBuf(raw.data(), bytes);
  return raw;
}

template <class Store>
void TWavFile::Convert(const DynArray<ui08>& raw, int Len, Store store) {
  FClip += ConvertAny(FSplF, raw.data(), Len, FChan, store);
  FPos += Len;
}

RSet TWavFile::Load(int Len) {
  CheckLen(Len, "Load");
  // The samples are read before the arrays are made: a file that holds fewer than its header
  // claims fails before any big array exists.
  auto raw = ReadRaw(Len);
  RSet r(FChan);
  std::vector<Real*> out(FChan);
  for (int j = 0; j < FChan; ++j) {
    r[j] = RSig::Uninit(Len);
    out[j] = r[j].data();
  }
  Real* const* o = out.data();
  Convert(raw, Len, [o](si64 i, int j, Real v) { o[j][i] = v; });
  return r;
}

RSig TWavFile::LoadR(int Len) {
  if (FChan != 1) throw NewError("channel count mismatch", "LoadR", this);
  CheckLen(Len, "LoadR");
  auto raw = ReadRaw(Len);
  RSig r = RSig::Uninit(Len);
  Real* o = r.data();
  Convert(raw, Len, [o](si64 i, int, Real v) { o[i] = v; });
  return r;
}

CSig TWavFile::LoadC(int Len) {
  if (FChan != 2) throw NewError("channel count mismatch", "LoadC", this);
  CheckLen(Len, "LoadC");
  auto raw = ReadRaw(Len);
  CSig r = CSig::Uninit(Len);
  Cplx* o = r.data();
  Convert(raw, Len, [o](si64 i, int j, Real v) { (j ? o[i].im : o[i].re) = v; });
  return r;
}

template <class Sample>
void TWavFile::SaveFrames(si64 frames, Sample sample) {
  CheckOpen("Save");
  if (frames == 0) return;
  std::vector<fl32> buf(static_cast<std::size_t>(frames * FChan));
  fl32* out = buf.data();
  si64 clipped = 0;
  for (si64 i = 0; i < frames; ++i) {
    bool any = false;
    for (int j = 0; j < FChan; ++j) *out++ = FloatSample(sample(i, j), any);
    clipped += any;
  }
  FDump->SaveBuf(buf.data(), frames * FrameBytes());
  FClip += clipped;
  FPos += frames;
  FSize = Max(FSize, FPos);
}

void TWavFile::FixChan(int chan) {
  if (FChan == 0) FChan = chan;
  if (FChan != chan) throw NewError("channel count mismatch", "Save", this);
}

void TWavFile::Save(const RSet& Buf) {
  int n = Buf.Length();
  if (FChan != 0 && n != FChan) throw NewError("channel count mismatch", "Save", this);
  if (n == 0) return;
  std::size_t len = Buf[0].size();
  for (const RSig& s : Buf)
    if (s.size() != len) throw NewError("signal length mismatch", "Save", this);
  FChan = n;
  SaveFrames(static_cast<si64>(len), [&Buf](si64 i, int j) { return Buf[j][i]; });
}

void TWavFile::Save(const RSig& Buf) {
  FixChan(1);
  SaveFrames(static_cast<si64>(Buf.size()), [&Buf](si64 i, int) { return Buf[i]; });
}

void TWavFile::Save(const CSig& Buf) {
  FixChan(2);
  SaveFrames(static_cast<si64>(Buf.size()), [&Buf](si64 i, int j) { return j ? Buf[i].im : Buf[i].re; });
}

void TWavFile::SetChan(int v) {
  if (FMode != fmSave) throw NewError("invalid file mode", "SetChan", this);
  if (FSize > 0) throw NewError("property already fixed", "SetChan", this);
  FChan = v;
}

void TWavFile::SetRate(int v) {
  if (FMode != fmSave) throw NewError("invalid file mode", "SetRate", this);
  FRate = v;
}

void TWavFile::SetPos(si64 v) {
  if (FMode != fmLoad) throw NewError("invalid file mode", "SetPos", this);
  if (v == FPos) return;
  CheckOpen("SetPos");
  FDump->SetPos(HdrSize + v * FrameBytes());
  FPos = v;
  FClip = 0;
}

void TWavFile::Complete(TFile& dump) {
  if (IsOdd(FrameBytes() * FSize)) {
    ui08 pad = 0;
    dump.SaveBuf(&pad, 1);
  }
  SaveHdr(dump);
}

void TWavFile::SaveHdr(TFile& dump) {
  if (FRate == 0) throw NewError("sample rate not set", "SaveHdr", this);
  if (FChan == 0) throw NewError("channel count not set", "SaveHdr", this);
  constexpr si64 kMax32 = 0x7FFFFFFF;
  si64 align = FrameBytes(), byteRate = align * FRate, data = align * FSize;
  if (FChan < 0 || align > 0xFFFF || FRate < 0 || byteRate > kMax32 || data > kMax32)
    throw NewError("header value out of range", "SaveHdr", this);
  si64 end = dump.Pos();
  ui08 h[kHdrSize];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<ui32>(end - 8));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, FSplF == 4 ? 3 : 1);
  Put16(h + 22, static_cast<ui32>(FChan));
  Put32(h + 24, static_cast<ui32>(FRate));
  Put32(h + 28, static_cast<ui32>(byteRate));
  Put16(h + 32, static_cast<ui32>(align));
  Put16(h + 34, 8u * FSplF);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, static_cast<ui32>(data));
  dump.SetPos(0);
  dump.SaveBuf(h, sizeof h);
}

}  // namespace zy
