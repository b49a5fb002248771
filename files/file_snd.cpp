#include "files/file_snd.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace zy {

namespace {

constexpr Real kFloatLimit = 3.4e38;
// Samples converted per call: the interleaved buffer stays small whatever the load or the
// channel count.
constexpr int kBlockSamples = 1 << 16;

int BlockFrames(int chans) { return Max(1, kBlockSamples / chans); }

struct Container {
  const char* ext;
  int major;
  const char* name;
};
constexpr Container kContainers[] = {
    {".flac", SF_FORMAT_FLAC, "FLAC"}, {".aif", SF_FORMAT_AIFF, "AIFF"}, {".aiff", SF_FORMAT_AIFF, "AIFF"},
    {".aifc", SF_FORMAT_AIFF, "AIFF"}, {".ogg", SF_FORMAT_OGG, "Ogg"},   {".oga", SF_FORMAT_OGG, "Ogg"},
    {".opus", SF_FORMAT_OGG, "Ogg"},   {".caf", SF_FORMAT_CAF, "CAF"},   {".w64", SF_FORMAT_W64, "W64"},
    {".mp3", SF_FORMAT_MPEG, "MPEG"},
};

struct Encoding {
  int subtype;
  const char* name;
};
constexpr Encoding kEncodings[] = {
    {SF_FORMAT_PCM_S8, "8-bit"},         {SF_FORMAT_PCM_U8, "8-bit"},
    {SF_FORMAT_PCM_16, "16-bit"},        {SF_FORMAT_PCM_24, "24-bit"},
    {SF_FORMAT_PCM_32, "32-bit"},        {SF_FORMAT_FLOAT, "32-bit float"},
    {SF_FORMAT_DOUBLE, "64-bit float"},  {SF_FORMAT_ULAW, "mu-law"},
    {SF_FORMAT_ALAW, "A-law"},           {SF_FORMAT_VORBIS, "Vorbis"},
    {SF_FORMAT_OPUS, "Opus"},            {SF_FORMAT_ALAC_16, "ALAC, 16-bit"},
    {SF_FORMAT_ALAC_20, "ALAC, 20-bit"}, {SF_FORMAT_ALAC_24, "ALAC, 24-bit"},
    {SF_FORMAT_ALAC_32, "ALAC, 32-bit"}, {SF_FORMAT_MPEG_LAYER_I, "Layer I"},
    {SF_FORMAT_MPEG_LAYER_II, "Layer II"}, {SF_FORMAT_MPEG_LAYER_III, "Layer III"},
};

// Bits of the integer encodings, whose extreme codes count as clipped.
int IntegerBits(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32: return 32;
    default: return 0;
  }
}

// The coding that libsndfile's reals give back exactly: linear PCM and floats (the lossy codecs
// and the G.711 laws have none).
TSampleCoding CodingOf(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8: return {true, skUnsigned, 8, false};
    case SF_FORMAT_PCM_S8: return {true, skSigned, 8, false};
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16: return {true, skSigned, 16, false};
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24: return {true, skSigned, 24, false};
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32: return {true, skSigned, 32, false};
    case SF_FORMAT_FLOAT: return {true, skFloat, 32, false};
    case SF_FORMAT_DOUBLE: return {true, skFloat, 64, false};
    default: return {};
  }
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool MajorAvailable(int major) {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.format == major) return true;
  }
  return false;
}

// libsndfile's own name of a format it lists, or "".
std::string ListedName(int format, int countCmd, int itemCmd) {
  int count = 0;
  sf_command(nullptr, countCmd, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, itemCmd, &info, sizeof info) == 0 && info.format == format && info.name) return info.name;
  }
  return "";
}

std::string FormatName(int format) {
  const int major = format & SF_FORMAT_TYPEMASK, subtype = format & SF_FORMAT_SUBMASK;
  auto c = std::find_if(std::begin(kContainers), std::end(kContainers), [&](const Container& k) { return k.major == major; });
  auto e = std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const Encoding& k) { return k.subtype == subtype; });
  const std::string container = c != std::end(kContainers)
                                    ? c->name
                                    : ListedName(major, SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR);
  const std::string encoding = e != std::end(kEncodings)
                                   ? e->name
                                   : ListedName(subtype, SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE);
  return encoding.empty() ? container : container + ", " + encoding;
}

// The frames of a file whose header leaves its length open (a cut stream, for example), found
// by decoding it; the file is then read again from its start. -1 when that fails.
sf_count_t CountFrames(SNDFILE* snd, int chans) {
  if (chans <= 0) return -1;
  std::vector<double> buf(static_cast<std::size_t>(BlockFrames(chans)) * chans);
  sf_count_t frames = 0;
  for (sf_count_t got; (got = sf_readf_double(snd, buf.data(), BlockFrames(chans))) > 0;) frames += got;
  return sf_seek(snd, 0, SEEK_SET) == 0 ? frames : -1;
}

bool ClipsAt(double v, Real lo, Real hi) { return !(v > lo && v < hi); }

// An open handle of a source: libsndfile's handles keep a position, so a reader takes one of its
// own for each read.
struct TSndHandle {
  std::unique_ptr<TFile> file;
  SNDFILE* snd = nullptr;
  ~TSndHandle() {
    if (snd) sf_close(snd);
  }
};

class TSndSource : public TSampleSource {
 public:
  ZY_CLASS(TSndSource)

  TSndSource(const std::u16string& name, int chans, si64 frames, Real rate, Real lo, Real hi, TSampleCoding coding)
      : FName(name), FChans(chans), FFrames(frames), FRate(rate), FLo(lo), FHi(hi), FCoding(coding) {
    Return(Open());
  }
  TSampleCoding Coding() const override { return FCoding; }

  int Chan() const override { return FChans; }
  si64 Frames() const override { return FFrames; }
  Real Rate() const override { return FRate; }
  bool Complex(int) const override { return false; }

  void Read(int chan, si64 first, si64 n, Real* out) const override {
    CheckRange(chan, first, n);
    Decoded(first, n, [&](const double* p, si64 done, si64 k) {
      for (si64 i = 0; i < k; ++i) out[done + i] = p[i * FChans + chan];
    });
  }

  void Measure(si64 first, si64 n, TSourceStats& into) const override {
    CheckRange(0, first, n);
    Decoded(first, n, [&](const double* p, si64, si64 k) {
      for (si64 i = 0; i < k; ++i) {
        bool any = false;
        for (int j = 0; j < FChans; ++j, ++p) any |= ClipsAt(*p, FLo, FHi);
        into.clipped += any;
      }
    });
  }

 private:
  std::unique_ptr<TSndHandle> Open() const {
    auto h = std::make_unique<TSndHandle>();
    h->file = std::make_unique<TFile>(FName, fmLoad);
    SF_INFO info{};
    h->snd = sf_open_fd(static_cast<int>(h->file->Handle()), SFM_READ, &info, SF_FALSE);
    if (!h->snd) throw NewErrorFmt("unsupported format (%s)", {sf_strerror(nullptr)}, this, "Read");
    return h;
  }
  std::unique_ptr<TSndHandle> Take() const {
    {
      std::lock_guard<std::mutex> l(FLock);
      if (!FIdle.empty()) {
        auto h = std::move(FIdle.back());
        FIdle.pop_back();
        return h;
      }
    }
    return Open();
  }
  void Return(std::unique_ptr<TSndHandle> h) const {
    std::lock_guard<std::mutex> l(FLock);
    FIdle.push_back(std::move(h));
  }

  // Decodes frames first ... first + n - 1 a block at a time and hands each to take, interleaved.
  // Frames past the decoder's end read as 0.
  void Decoded(si64 first, si64 n, const std::function<void(const double*, si64 done, si64 k)>& take) const {
    if (n == 0) return;
    auto h = Take();
    if (sf_seek(h->snd, first, SEEK_SET) != first)
      throw NewErrorFmt("cannot seek to frame %d (%s)", {first, sf_strerror(h->snd)}, this, "Read");
    const si64 block = BlockFrames(FChans);
    thread_local std::vector<double> buf;
    buf.resize(std::size_t(block * FChans));
    for (si64 done = 0; done < n;) {
      const sf_count_t want = Min(block, n - done);
      sf_count_t got = sf_readf_double(h->snd, buf.data(), want);
      if (sf_error(h->snd) != SF_ERR_NO_ERROR) throw NewError(sf_strerror(h->snd), "Read", this);
      if (got < want)
        std::fill(buf.begin() + std::max<sf_count_t>(got, 0) * FChans, buf.begin() + want * FChans, 0.0);
      take(buf.data(), done, want);
      done += want;
    }
    Return(std::move(h));
  }

  std::u16string FName;
  int FChans;
  si64 FFrames;
  Real FRate, FLo, FHi;
  TSampleCoding FCoding;
  mutable std::mutex FLock;
  mutable std::vector<std::unique_ptr<TSndHandle>> FIdle;
};

}  // namespace

TSourcePtr TSndFile::Source() const {
  return std::make_unique<TSndSource>(FName, FChan, FSize, Real(FRate), FRange.lo, FRange.hi, FCoding);
}

bool TSndFile::Reads(std::string_view ext) {
  const std::string e = Lower(ext);
  for (const Container& c : kContainers)
    if (e == c.ext) return MajorAvailable(c.major);
  return false;
}

TSndFile::Range TSndFile::ClipRange(int subtype) {
  if (int bits = IntegerBits(subtype)) {
    const Real full = std::ldexp(1.0, bits - 1);
    return {-1, (full - 1) / full};
  }
  switch (subtype) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return {-kFloatLimit, kFloatLimit};
    // The largest magnitudes of G.711.
    case SF_FORMAT_ULAW: return {-32124 / 32768.0, 32124 / 32768.0};
    case SF_FORMAT_ALAW: return {-32256 / 32768.0, 32256 / 32768.0};
    // Decoders of lossy codecs give floats: full scale is the limit.
    default: return {-1, 1};
  }
}

TSndFile::TSndFile(const std::u16string& Name)
    : FName(Name), FDump(std::make_unique<TFile>(Name, fmLoad)) {
  SF_INFO info{};
  FSnd = sf_open_fd(static_cast<int>(FDump->Handle()), SFM_READ, &info, SF_FALSE);
  if (!FSnd) throw NewErrorFmt("unsupported format (%s)", {sf_strerror(nullptr)}, this, "Create");
  if (info.frames == SF_COUNT_MAX) info.frames = CountFrames(FSnd, info.channels);
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    sf_close(FSnd);
    FSnd = nullptr;
    throw NewError("unsupported format", "Create", this);
  }
  FChan = info.channels;
  FRate = info.samplerate;
  FSize = info.frames;
  FFormat = FormatName(info.format);
  FRange = ClipRange(info.format & SF_FORMAT_SUBMASK);
  FCoding = CodingOf(info.format & SF_FORMAT_SUBMASK);
}

TSndFile::~TSndFile() {
  if (FSnd) sf_close(FSnd);
}

RSet TSndFile::Load(int Len) {
  if (Len < 0) throw NewError("invalid length", "Load", this);
  if (FSize - FPos < Len) throw NewError("end of file", "Load", this);
  SigCheck(ui64(Len) * FChan * sizeof(Real) + ui64(BlockFrames(FChan)) * FChan * sizeof(double), "Load", this);
  RSet r(FChan);
  for (RSig& s : r) s = RSig::Uninit(Len);
  ReadFrames(r, Len);
  return r;
}

void TSndFile::ReadFrames(RSet& out, int Len) {
  const int block = BlockFrames(FChan);
  std::vector<double> buf(static_cast<std::size_t>(block) * FChan);
  si64 clipped = 0;
  int done = 0;
  while (done < Len) {
    const sf_count_t want = std::min(block, Len - done);
    const sf_count_t got = sf_readf_double(FSnd, buf.data(), want);
    if (got <= 0) break;
    const double* p = buf.data();
    for (sf_count_t i = 0; i < got; ++i) {
      bool any = false;
      for (int j = 0; j < FChan; ++j, ++p) {
        out[j][done + i] = *p;
        any |= ClipsAt(*p, FRange.lo, FRange.hi);
      }
      clipped += any;
    }
    done += static_cast<int>(got);
  }
  if (sf_error(FSnd) != SF_ERR_NO_ERROR) throw NewError(sf_strerror(FSnd), "Load", this);
  // Decoders of compressed data may end a little before the count in the header.
  if (done < Len)
    for (RSig& s : out) s.SetLength(done);
  FClip += clipped;
  FPos += done;
}

}  // namespace zy
