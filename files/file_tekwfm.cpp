#include "files/file_tekwfm.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "files/byte_fields.h"
#include "files/rate_range.h"
#include "lib/zy_str.h"
#include "lib/zy_sys.h"

namespace zy {

namespace {

constexpr si64 kHeadLen = 838;
constexpr char kVersion[] = ":WFM#003";

enum : int {
  kByteOrder = 0, kVersionText = 2, kBytesPerPoint = 15, kCurveOffset = 16, kLabel = 40, kFastFrames = 72,
  kSetType = 78, kWfmCount = 82, kAcqCounter = 86, kDataType = 122,
  kExpScale = 168, kExpOffset = 176, kExpUnits = 188, kExpFormat = 240, kExpStorage = 244,
  kImpScale = 488, kImpOffset = 496, kImpUnits = 508,
  kTrigOffset = 788, kFracSec = 796, kGmtSec = 804,
  kPrechargeStart = 818, kDataStart = 822, kPostchargeStart = 826, kPostchargeStop = 830, kCurveEnd = 834,
};

struct TFormat {
  TCodeKind kind;
  int bytes;
  const char* name;
};
const TFormat kFormats[] = {{ckSigned, 2, "int16"},   {ckSigned, 4, "int32"},   {ckUnsigned, 4, "uint32"},
                            {ckUnsigned, 8, "uint64"}, {ckFloat, 4, "float32"}, {ckFloat, 8, "float64"},
                            {ckUnsigned, 1, "uint8"},  {ckSigned, 1, "int8"}};

}  // namespace

// The header's fields in its byte order.
class TTekWfmFile::THead {
 public:
  THead(std::string bytes, bool big) : FBytes(std::move(bytes)), FBig(big) {}
  template <class T>
  T At(int off) const {
    return FieldAt<T>(FBytes, std::size_t(off), FBig);
  }
  std::string Text(int off, int len) const { return TextAt(FBytes, std::size_t(off), std::size_t(len)); }
  bool Big() const { return FBig; }

 private:
  std::string FBytes;
  bool FBig;
};

bool TTekWfmFile::Sniff(std::string_view bytes) {
  if (bytes.size() < 7) return false;
  const ui16 order = FieldAt<ui16>(bytes, 0);
  return (order == 0x0F0F || order == 0xF0F0) && bytes.substr(2, 5) == ":WFM#";
}

TTekWfmFile::TTekWfmFile(const std::u16string& Name) : TScopeTrace(Name) {
  TFile& file = *FDump;
  std::string head = LoadHead(file, kHeadLen);
  if (!Sniff(head)) throw NewError("not a Tektronix waveform file", "Create", this);
  const std::string version = TextAt(head, kVersionText, 8);
  if (version != kVersion) throw NewErrorFmt("unsupported file format \"%s\"", {version}, this, "Create");
  if (si64(head.size()) < kHeadLen) throw NewError("file too short for its header", "Create", this);
  const bool big = FieldAt<ui16>(head, kByteOrder) == 0xF0F0;
  const THead h(std::move(head), big);
  SetCode(h);
  SetScales(h);
  SetLayout(h, file.Size());
  SetDetails(h);
  MapCodes();
}

void TTekWfmFile::SetCode(const THead& h) {
  const si32 format = h.At<si32>(kExpFormat), storage = h.At<si32>(kExpStorage);
  if (format < 0 || format >= si32(std::size(kFormats)))
    throw NewErrorFmt("unknown curve format (%d)", {format}, this, "Create");
  if (storage != 0) throw NewErrorFmt("unsupported storage type (%d)", {storage}, this, "Create");
  const TFormat& f = kFormats[format];
  const int bytes = h.At<ui08>(kBytesPerPoint);
  if (bytes != f.bytes)
    throw NewErrorFmt("%d bytes a point in a %s curve", {bytes, f.name}, this, "Create");
  FArray.code.kind = f.kind;
  FArray.code.bytes = f.bytes;
  FArray.code.bigEndian = h.Big();
}

void TTekWfmFile::SetScales(const THead& h) {
  const Real gain = h.At<double>(kExpScale), offset = h.At<double>(kExpOffset);
  const Real interval = h.At<double>(kImpScale), time0 = h.At<double>(kImpOffset);
  if (!std::isfinite(gain) || gain == 0) throw NewErrorFmt("invalid vertical scale (%s)", {NumText(gain)}, this, "Create");
  if (!std::isfinite(offset)) throw NewErrorFmt("invalid vertical offset (%s)", {NumText(offset)}, this, "Create");
  if (!(interval > 0) || !RateInRange(1 / interval))
    throw NewErrorFmt("invalid horizontal scale (%s)", {NumText(interval)}, this, "Create");
  if (!std::isfinite(time0)) throw NewErrorFmt("invalid horizontal offset (%s)", {NumText(time0)}, this, "Create");
  FArray.code.gain = gain;
  FArray.code.offset = offset;
  FArray.rate = 1 / interval;
  FTime0 = time0;
  FValueUnit = h.Text(kExpUnits, 20);
  FTimeUnit = h.Text(kImpUnits, 20);
}

void TTekWfmFile::SetLayout(const THead& h, si64 fileSize) {
  const si64 curve = h.At<si32>(kCurveOffset);
  const si64 pre = h.At<ui32>(kPrechargeStart), data = h.At<ui32>(kDataStart), post = h.At<ui32>(kPostchargeStart),
             stop = h.At<ui32>(kPostchargeStop), end = h.At<ui32>(kCurveEnd);
  if (!(pre <= data && data <= post && post <= stop && stop <= end))
    throw NewErrorFmt("curve offsets out of order (%d, %d, %d, %d, %d)", {pre, data, post, stop, end}, this, "Create");
  if (curve < kHeadLen || curve > fileSize)
    throw NewErrorFmt("invalid curve buffer offset (%d)", {curve}, this, "Create");
  if (post > fileSize - curve)
    throw NewErrorFmt("curve of %d bytes runs past the end of the file (%d bytes from its start)",
                      {post, fileSize - curve}, this, "Create");
  const int bytes = FArray.code.bytes;
  if ((post - data) % bytes != 0 || (data - pre) % bytes != 0)
    throw NewErrorFmt("curve offsets (%d, %d) are no whole number of %d-byte points", {data, post, bytes}, this, "Create");
  FArray.offset = curve + data;
  FArray.frames = (post - data) / bytes;
  FFrames = int(Min<ui64>(ui64(h.At<ui32>(kFastFrames)) + 1, INT32_MAX));
}

void TTekWfmFile::SetDetails(const THead& h) {
  FLabel = h.Text(kLabel, 32);
  const int bytes = FArray.code.bytes;
  const si64 pre = (h.At<ui32>(kDataStart) - h.At<ui32>(kPrechargeStart)) / bytes;
  const si64 post = (h.At<ui32>(kPostchargeStop) - h.At<ui32>(kPostchargeStart)) / bytes;
  char stamp[64];
  const std::time_t secs = h.At<si32>(kGmtSec);
  std::tm t{};
  gmtime_r(&secs, &t);
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  FDetails = {
      {"Format", std::string("Tektronix WFM (") + kVersion + ")"},
      {"Label", FLabel.empty() ? "(none)" : FLabel},
      {"Byte Order", h.Big() ? "big-endian" : "little-endian"},
      {"Curve Format", kFormats[h.At<si32>(kExpFormat)].name},
      {"Frames", FFrames > 1 ? Format("%d FastFrames, the first shown", {FFrames}) : std::string("1")},
      {"Acquisitions", Format("%d", {si64(Min<ui64>(h.At<ui64>(kAcqCounter), INT64_MAX))})},
      {"Charge Points", Format("%d before, %d after", {pre, post})},
      {"Trigger Time", stamp + Format(" + %s", {SIToStr(Clamp(h.At<double>(kFracSec), 0.0, 1.0), 6, "s")})},
      {"Vertical Scale", SIToStr(FArray.code.gain, 6, FValueUnit) + " per code"},
      {"Vertical Offset", SIToStr(FArray.code.offset, 6, FValueUnit)},
      {"Horizontal Scale", SIToStr(1 / FArray.rate, 6, FTimeUnit)},
      {"Horizontal Offset", SIToStr(FTime0, 6, FTimeUnit)},
  };
}

}  // namespace zy
