#include "files/file_trc.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/byte_fields.h"
#include "files/rate_range.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"

namespace zy {

namespace {

constexpr si64 kDescLen = 346;
// "#9" and nine digits is what the scopes write; any "#<n>" prefix fits here.
constexpr si64 kPrefixMax = 11;
constexpr char kDescName[] = "WAVEDESC";
constexpr char kTemplate[] = "LECROY_2_3";

// Field offsets within the block.
enum : int {
  kTemplateName = 16,
  kCommType = 32,
  kCommOrder = 34,
  kWaveDescriptor = 36,
  kUserText = 40,
  kResDesc1 = 44,
  kTrigTimeArray = 48,
  kRisTimeArray = 52,
  kResArray1 = 56,
  kWaveArray1 = 60,
  kInstrumentName = 76,
  kInstrumentNumber = 92,
  kTraceLabel = 96,
  kWaveArrayCount = 116,
  kFirstValidPnt = 124,
  kLastValidPnt = 128,
  kSubarrayCount = 144,
  kVerticalGain = 156,
  kVerticalOffset = 160,
  kNominalBits = 172,
  kHorizInterval = 176,
  kHorizOffset = 180,
  kVertUnit = 196,
  kHorUnit = 244,
  kTriggerTime = 296,
  kRecordType = 316,
  kVertCoupling = 326,
  kProbeAtt = 328,
  kWaveSource = 344,
};

const char* const kRecordTypes[] = {"single sweep", "interleaved", "histogram",  "graph",        "filter coefficient",
                                    "complex",      "extrema",     "sequence",   "centered RIS", "peak detect"};
const char* const kCouplings[] = {"DC 50 Ω", "ground", "DC 1 MΩ", "ground", "AC 1 MΩ"};

template <class T>
const char* NameOf(const T& names, int code) {
  return code >= 0 && code < int(std::size(names)) ? names[code] : "unknown";
}

}  // namespace

// The block's fields in its byte order.
class TTrcFile::TDesc {
 public:
  TDesc(const ui08* p, bool big) : FP(p), FBig(big) {}

  int Word(int off) const { return static_cast<si16>(Get<ui16>(off)); }
  si32 Long(int off) const { return static_cast<si32>(Get<ui32>(off)); }
  Real Float(int off) const { return std::bit_cast<fl32>(Get<ui32>(off)); }
  Real Double(int off) const { return std::bit_cast<double>(Get<ui64>(off)); }
  // A NUL-ended text of at most len bytes, without trailing blanks.
  std::string Text(int off, int len) const {
    const char* s = reinterpret_cast<const char*>(FP + off);
    return TrimSet(std::string(s, strnlen(s, std::size_t(len))), BlankSet);
  }
  ui08 Byte(int off) const { return FP[off]; }
  bool Big() const { return FBig; }

 private:
  template <class U>
  U Get(int off) const {
    U u;
    std::memcpy(&u, FP + off, sizeof u);
    if (!FBig) return u;
    if constexpr (sizeof(U) == 2) return __builtin_bswap16(u);
    else if constexpr (sizeof(U) == 4) return __builtin_bswap32(u);
    else return __builtin_bswap64(u);
  }
  const ui08* FP;
  bool FBig;
};

TTrcFile::TTrcFile(const std::u16string& Name) : TScopeTrace(Name) {
  TFile& file = *FDump;
  const std::string head = LoadHead(file, kPrefixMax + kDescLen);
  const si64 at = DescOffset(head);
  if (si64(head.size()) < at + kDescLen) throw NewError("file too short for its WAVEDESC block", "Create", this);
  const ui08* p = reinterpret_cast<const ui08*>(head.data()) + at;
  // COMM_ORDER in its own order: 1 (low byte first) reads 01 00, 0 reads 00 00.
  const int order = p[kCommOrder] | p[kCommOrder + 1] << 8;
  if (order != 0 && order != 1) throw NewErrorFmt("unknown COMM_ORDER (%d)", {order}, this, "Create");
  const TDesc d(p, order == 0);
  const std::string tmpl = d.Text(kTemplateName, 16);
  if (tmpl != kTemplate) throw NewErrorFmt("unsupported template \"%s\"", {tmpl}, this, "Create");
  SetCode(d);
  SetScales(d);
  SetLayout(d, at, file.Size());
  SetDetails(d);
  MapCodes();
}

si64 TTrcFile::DescOffset(const std::string& head) const {
  si64 at = 0;
  if (!head.empty() && head[0] == '#') {
    const int digits = head.size() > 1 ? head[1] - '0' : -1;
    if (digits < 1 || digits > 9) throw NewError("invalid block length before WAVEDESC", "Create", this);
    at = 2 + digits;
    for (si64 i = 2; i < at; ++i)
      if (si64(head.size()) <= i || head[i] < '0' || head[i] > '9')
        throw NewError("invalid block length before WAVEDESC", "Create", this);
  }
  if (head.compare(std::size_t(Min<si64>(at, si64(head.size()))), 8, kDescName) != 0)
    throw NewError("no WAVEDESC block", "Create", this);
  return at;
}

void TTrcFile::SetCode(const TDesc& d) {
  const int type = d.Word(kCommType);
  if (type != 0 && type != 1) throw NewErrorFmt("unknown COMM_TYPE (%d)", {type}, this, "Create");
  FArray.code.kind = ckSigned;
  FArray.code.bytes = type == 0 ? 1 : 2;
  FArray.code.bigEndian = d.Big();
}

void TTrcFile::SetScales(const TDesc& d) {
  const Real gain = d.Float(kVerticalGain), offset = d.Float(kVerticalOffset);
  const Real interval = d.Float(kHorizInterval), time0 = d.Double(kHorizOffset);
  if (!std::isfinite(gain) || gain == 0) throw NewErrorFmt("invalid VERTICAL_GAIN (%s)", {NumText(gain)}, this, "Create");
  if (!std::isfinite(offset)) throw NewErrorFmt("invalid VERTICAL_OFFSET (%s)", {NumText(offset)}, this, "Create");
  if (!(interval > 0) || !RateInRange(1 / interval))
    throw NewErrorFmt("invalid HORIZ_INTERVAL (%s)", {NumText(interval)}, this, "Create");
  if (!std::isfinite(time0)) throw NewErrorFmt("invalid HORIZ_OFFSET (%s)", {NumText(time0)}, this, "Create");
  FArray.code.gain = gain;
  FArray.code.offset = -offset;
  FArray.rate = 1 / interval;
  FTime0 = time0;
  FValueUnit = d.Text(kVertUnit, 48);
  FTimeUnit = d.Text(kHorUnit, 48);
}

void TTrcFile::SetLayout(const TDesc& d, si64 desc, si64 fileSize) {
  // The blocks before the first data array, in their order in the file.
  static const struct {
    int off;
    const char* name;
  } kBlocks[] = {{kWaveDescriptor, "WAVE_DESCRIPTOR"}, {kUserText, "USER_TEXT"},         {kResDesc1, "RES_DESC1"},
                 {kTrigTimeArray, "TRIGTIME_ARRAY"},   {kRisTimeArray, "RIS_TIME_ARRAY"}, {kResArray1, "RES_ARRAY1"},
                 {kWaveArray1, "WAVE_ARRAY_1"}};
  si64 at = desc;
  for (const auto& b : kBlocks) {
    const si32 len = d.Long(b.off);
    if (len < 0 || (b.off == kWaveDescriptor && len < kDescLen))
      throw NewErrorFmt("invalid %s (%d)", {b.name, len}, this, "Create");
    if (b.off != kWaveArray1) at += len;
  }
  const si64 bytes = d.Long(kWaveArray1);
  if (bytes > fileSize - at)
    throw NewErrorFmt("WAVE_ARRAY_1 of %d bytes runs past the end of the file (%d bytes from its start)",
                      {bytes, Max<si64>(0, fileSize - at)}, this, "Create");
  if (bytes % FArray.code.bytes != 0)
    throw NewErrorFmt("WAVE_ARRAY_1 of %d bytes is no whole number of %d-byte points", {bytes, FArray.code.bytes}, this,
                      "Create");
  const si64 count = d.Long(kWaveArrayCount);
  if (count != bytes / FArray.code.bytes)
    throw NewErrorFmt("WAVE_ARRAY_COUNT (%d) does not match WAVE_ARRAY_1 (%d points)",
                      {count, bytes / FArray.code.bytes}, this, "Create");
  FArray.offset = at;
  FArray.frames = count;
}

void TTrcFile::SetDetails(const TDesc& d) {
  FInstrument = d.Text(kInstrumentName, 16);
  const int source = d.Word(kWaveSource);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%06.3f", d.Word(kTriggerTime + 12),
                d.Byte(kTriggerTime + 11), d.Byte(kTriggerTime + 10), d.Byte(kTriggerTime + 9), d.Byte(kTriggerTime + 8),
                Clamp(d.Double(kTriggerTime), 0.0, 99.999));
  const std::string label = d.Text(kTraceLabel, 16);
  FDetails = {
      {"Format", std::string("LeCroy TRC (") + kTemplate + ")"},
      {"Instrument", Format("%s #%d", {FInstrument.empty() ? std::string("(none)") : FInstrument,
                                       d.Long(kInstrumentNumber)})},
      {"Source", source >= 0 && source <= 3 ? "C" + std::to_string(source + 1) : std::string("unknown")},
      {"Trace Label", label.empty() ? "(none)" : label},
      {"Record Type", NameOf(kRecordTypes, d.Word(kRecordType))},
      {"Segments", Format("%d", {d.Long(kSubarrayCount)})},
      {"Coding", Format("%d-bit, %s, %d nominal bits",
                        {8 * FArray.code.bytes, d.Big() ? "big-endian" : "little-endian", d.Word(kNominalBits)})},
      {"Coupling", NameOf(kCouplings, d.Word(kVertCoupling))},
      {"Probe", Format("%gx", {d.Float(kProbeAtt)})},
      {"Valid Points", Format("%d … %d", {d.Long(kFirstValidPnt), d.Long(kLastValidPnt)})},
      {"Trigger Time", stamp},
      {"Vertical Gain", SIToStr(FArray.code.gain, 6, FValueUnit) + " per code"},
      {"Vertical Offset", SIToStr(-FArray.code.offset, 6, FValueUnit)},
      {"Horiz Interval", SIToStr(1 / FArray.rate, 6, FTimeUnit)},
      {"Horiz Offset", SIToStr(FTime0, 6, FTimeUnit)},
  };
}

}  // namespace zy
