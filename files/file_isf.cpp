#include "files/file_isf.h"

#include <cmath>
#include <map>

#include "files/rate_range.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"

namespace zy {

namespace {

// The preamble ends long before this; the curve's bytes follow it.
constexpr si64 kPreambleMax = 64 << 10;

// The preamble's keys: the long form and the documented abbreviation.
struct TKeyName {
  const char* full;
  const char* brief;
};
constexpr TKeyName kKeys[] = {
    {"BYT_NR", "BYT_N"}, {"BIT_NR", "BIT_N"}, {"ENCDG", "ENC"},  {"BN_FMT", "BN_F"}, {"BYT_OR", "BYT_O"},
    {"NR_PT", "NR_P"},   {"WFID", "WFI"},     {"PT_FMT", "PT_F"}, {"XINCR", "XIN"},  {"PT_OFF", "PT_O"},
    {"XZERO", "XZE"},    {"XUNIT", "XUN"},    {"YMULT", "YMU"},  {"YZERO", "YZE"},  {"YOFF", "YOF"},
    {"YUNIT", "YUN"},    {"CURVE", "CURV"},
};

// The long form of a key in either spelling; empty for keys the reader has no use for.
std::string FullKey(const std::string& key) {
  const std::string k = UpperAscii(key);
  for (const TKeyName& n : kKeys)
    if (k == n.full || k == n.brief) return n.full;
  return {};
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The preamble's values by the long form of their key, and where the curve's bytes lie.
struct TIsfFile::TPreamble {
  std::map<std::string, std::string> values;
  si64 curveAt = 0;
  si64 curveLen = 0;
  const TIsfFile* file = nullptr;

  const std::string& Text(const char* key) const {
    const auto it = values.find(key);
    if (it == values.end()) throw NewErrorFmt("missing %s", {key}, file, "Create");
    return it->second;
  }
  std::string Word(const char* key) const { return UpperAscii(Text(key)); }
  std::string Optional(const char* key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
  Real Number(const char* key) const {
    std::string t = Text(key);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    Real v;
    if (!TryStrToFlt(t, v) || !std::isfinite(v)) throw NewErrorFmt("invalid %s (%s)", {key, Text(key)}, file, "Create");
    return v;
  }
};

namespace {

// Reads the preamble's entries, one "key value" between semicolons, up to the curve's block.
class TPreambleScan {
 public:
  TPreambleScan(const std::string& s, const TObject* file) : FText(s), FFile(file) {}

  // Stores each entry by its long key; false when the text ends before the curve.
  bool Entries(std::map<std::string, std::string>& values) {
    while (NextKey()) {
      const std::string key = FullKey(KeyName());
      if (key == "CURVE") return true;
      const std::string value = Value();
      if (!key.empty()) values[key] = value;
    }
    return false;
  }
  // The "#<n><len>" header of the curve's block: len, and the position of its first byte.
  si64 Block(si64& at) {
    SkipBlanks();
    if (Get() != '#') throw Fault("no binary block after CURVE");
    const char n = Get();
    if (n == '0') throw Fault("indefinite-length CURVE block");
    if (n < '1' || n > '9') throw Fault("invalid CURVE block header");
    si64 len = 0;
    for (int i = 0; i < n - '0'; ++i) {
      const char d = Get();
      if (d < '0' || d > '9') throw Fault("invalid CURVE block header");
      len = len * 10 + (d - '0');
    }
    at = si64(FPos);
    return len;
  }

 private:
  Exception Fault(const char* what) const { return NewError(what, "Create", FFile); }
  char Get() { return FPos < FText.size() ? FText[FPos++] : '\0'; }
  void SkipBlanks() {
    while (FPos < FText.size() && Blank(FText[FPos])) ++FPos;
  }
  // Past blanks and separators to the next key; false at the end.
  bool NextKey() {
    while (FPos < FText.size() && (Blank(FText[FPos]) || FText[FPos] == ';')) ++FPos;
    FKeyAt = FPos;
    while (FPos < FText.size() && !Blank(FText[FPos]) && FText[FPos] != ';' && FText[FPos] != '#') ++FPos;
    return FPos > FKeyAt;
  }
  // The key without its colons and header prefix (":WFMPRE:BYT_NR" is BYT_NR).
  std::string KeyName() const {
    const std::string token = FText.substr(FKeyAt, FPos - FKeyAt);
    const std::size_t colon = token.rfind(':');
    return colon == std::string::npos ? token : token.substr(colon + 1);
  }
  // A quoted string (a doubled quote stands for one), or the text up to the next separator.
  std::string Value() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
    std::string v;
    const char quote = FPos < FText.size() ? FText[FPos] : '\0';
    if (quote == '"' || quote == '\'') {
      for (++FPos; FPos < FText.size(); ++FPos) {
        if (FText[FPos] != quote) v += FText[FPos];
        else if (FPos + 1 < FText.size() && FText[FPos + 1] == quote) v += FText[++FPos];
        else break;
      }
      if (FPos >= FText.size()) throw Fault("unterminated string in the preamble");
      ++FPos;
      return v;
    }
    while (FPos < FText.size() && FText[FPos] != ';' && FText[FPos] != ':' && FText[FPos] != '\n') v += FText[FPos++];
    return TrimSet(v, BlankSet);
  }

  const std::string& FText;
  const TObject* FFile;
  std::size_t FPos = 0;
  std::size_t FKeyAt = 0;
};

}  // namespace

TIsfFile::TIsfFile(const std::u16string& Name) : TScopeTrace(Name) {
  TFile& file = *FDump;
  Parse(LoadHead(file, kPreambleMax), file.Size());
  MapCodes();
}

void TIsfFile::Parse(const std::string& head, si64 fileSize) {
  TPreamble p;
  p.file = this;
  TPreambleScan scan(head, this);
  if (!scan.Entries(p.values)) throw NewError("no CURVE in the preamble", "Create", this);
  p.curveLen = scan.Block(p.curveAt);
  const std::string coding = SetCode(p);
  SetScales(p);
  if (p.curveLen > fileSize - p.curveAt)
    throw NewErrorFmt("the curve of %d bytes runs past the end of the file (%d bytes after its header)",
                      {p.curveLen, fileSize - p.curveAt}, this, "Create");
  if (p.curveLen % FArray.code.bytes != 0)
    throw NewErrorFmt("the curve of %d bytes is no whole number of %d-byte points", {p.curveLen, FArray.code.bytes},
                      this, "Create");
  FArray.offset = p.curveAt;
  FArray.frames = p.curveLen / FArray.code.bytes;
  SetDetails(p, coding);
}

std::string TIsfFile::SetCode(const TPreamble& p) {
  const std::string enc = p.Word("ENCDG"), fmt = p.Word("BN_FMT"), order = p.Word("BYT_OR"),
                    width = p.Text("BYT_NR");
  if (enc != "BIN" && enc != "BINARY") throw NewErrorFmt("unsupported encoding %s", {p.Text("ENCDG")}, this, "Create");
  if (fmt != "RI" && fmt != "RP") throw NewErrorFmt("unsupported BN_FMT %s", {p.Text("BN_FMT")}, this, "Create");
  if (order != "MSB" && order != "LSB") throw NewErrorFmt("unsupported BYT_OR %s", {p.Text("BYT_OR")}, this, "Create");
  if (width != "1" && width != "2") throw NewErrorFmt("unsupported BYT_NR %s", {width}, this, "Create");
  const std::string points = UpperAscii(p.Optional("PT_FMT"));
  if (!points.empty() && points != "Y") throw NewErrorFmt("unsupported PT_FMT %s", {p.Optional("PT_FMT")}, this, "Create");
  FArray.code.kind = fmt == "RI" ? ckSigned : ckUnsigned;
  FArray.code.bytes = width == "1" ? 1 : 2;
  FArray.code.bigEndian = order == "MSB";
  return Format("%s, %d-byte %s, %s first", {enc, FArray.code.bytes, fmt, order});
}

void TIsfFile::SetScales(const TPreamble& p) {
  const Real xincr = p.Number("XINCR"), ymult = p.Number("YMULT");
  if (!(xincr > 0) || !RateInRange(1 / xincr)) throw NewErrorFmt("invalid XINCR (%s)", {p.Text("XINCR")}, this, "Create");
  if (ymult == 0) throw NewErrorFmt("invalid YMULT (%s)", {p.Text("YMULT")}, this, "Create");
  const Real yoff = p.Number("YOFF"), yzero = p.Number("YZERO");
  FArray.code.gain = ymult;
  FArray.code.offset = yzero - yoff * ymult;
  if (!std::isfinite(FArray.code.offset)) throw NewErrorFmt("invalid YOFF (%s)", {p.Text("YOFF")}, this, "Create");
  FArray.rate = 1 / xincr;
  FTime0 = p.Number("XZERO") - xincr * p.Number("PT_OFF");
  if (!std::isfinite(FTime0)) throw NewErrorFmt("invalid PT_OFF (%s)", {p.Text("PT_OFF")}, this, "Create");
  FTimeUnit = p.Optional("XUNIT");
  FValueUnit = p.Optional("YUNIT");
  FWfid = p.Optional("WFID");
}

void TIsfFile::SetDetails(const TPreamble& p, const std::string& coding) {
  const std::string points = p.Optional("NR_PT");
  si64 n = 0;
  if (!points.empty() && !TryStrToInt(points, n)) throw NewErrorFmt("invalid NR_PT (%s)", {points}, this, "Create");
  FDetails = {{"Format", "Tektronix ISF"},
              {"Waveform", FWfid.empty() ? "(none)" : FWfid},
              {"Encoding", coding},
              {"Points", points.empty() ? "(none)" : Format("%,.d", {n})},
              {"X Increment", SIToStr(1 / FArray.rate, 6, FTimeUnit)},
              {"First Point", SIToStr(FTime0, 6, FTimeUnit)},
              {"Y Scale", SIToStr(FArray.code.gain, 6, FValueUnit) + " per code"},
              {"Y Offset", SIToStr(FArray.code.offset, 6, FValueUnit)}};
}

}  // namespace zy
