#include "files/file_npy.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "files/rate_range.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

constexpr char kMagic[] = "\x93NUMPY";
constexpr int kMagicLen = 6;
// A header of more has no place in an array file; the version 2 length field allows 4 GiB.
constexpr si64 kHeaderMax = 1 << 20;
// A matrix wider than this is not channels of a recording (most likely a transposed one).
constexpr si64 kChanMax = 4096;

// Marks a header text that is not the dict literal; what names the fault.
struct BadDict {
  std::string what;
};

// The Python literal of the header, read token by token.
class TDictScan {
 public:
  explicit TDictScan(std::string_view s) : FText(s) {}

  void Blanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' || FText[FPos] == '\r'))
      ++FPos;
  }
  // Skips blanks; true (and past it) when c comes next.
  bool Take(char c) {
    Blanks();
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }
  void Expect(char c, const char* what) {
    if (!Take(c)) throw BadDict{std::string("expected ") + what};
  }
  char Peek() {
    Blanks();
    return FPos < FText.size() ? FText[FPos] : '\0';
  }
  std::string String() {
    const char quote = Peek();
    if (quote != '\'' && quote != '"') throw BadDict{"expected a string"};
    const std::size_t end = FText.find(quote, ++FPos);
    if (end == std::string_view::npos) throw BadDict{"unterminated string"};
    std::string s(FText.substr(FPos, end - FPos));
    if (s.find('\\') != std::string::npos) throw BadDict{"escape in a string"};
    FPos = end + 1;
    return s;
  }
  bool Bool() {
    Blanks();
    for (const auto& [word, value] : {std::pair{"True", true}, std::pair{"False", false}})
      if (FText.substr(FPos, std::strlen(word)) == word) {
        FPos += std::strlen(word);
        return value;
      }
    throw BadDict{"fortran_order is not True or False"};
  }
  si64 Int() {
    Blanks();
    si64 v = 0;
    const std::size_t from = FPos;
    for (; FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9'; ++FPos) {
      if (v > (std::numeric_limits<si64>::max() - 9) / 10) throw BadDict{"dimension too large"};
      v = v * 10 + (FText[FPos] - '0');
    }
    if (FPos == from) throw BadDict{"expected a dimension"};
    // Python 2 wrote long integers with a suffix.
    if (FPos < FText.size() && FText[FPos] == 'L') ++FPos;
    return v;
  }
  // "()", "(n,)", "(n, m)", "(n, m,)": a one-element tuple needs its comma.
  std::vector<si64> Tuple() {
    if (!Take('(')) throw BadDict{"shape is not a tuple"};
    std::vector<si64> dims;
    while (!Take(')')) {
      dims.push_back(Int());
      if (Take(')')) {
        if (dims.size() == 1) throw BadDict{"shape is not a tuple"};
        break;
      }
      Expect(',', "',' in the shape");
    }
    return dims;
  }
  bool AtEnd() {
    Blanks();
    return FPos == FText.size();
  }

 private:
  std::string_view FText;
  std::size_t FPos = 0;
};

void ParseValue(TDictScan& scan, const std::string& key, TNpyHeader& h) {
  if (key == "descr") {
    if (scan.Peek() == '[') throw BadDict{"structured element types are not supported"};
    h.descr = scan.String();
  } else if (key == "fortran_order") {
    h.fortranOrder = scan.Bool();
  } else if (key == "shape") {
    h.shape = scan.Tuple();
  } else {
    throw BadDict{"unknown key '" + key + "'"};
  }
}

// The code of an element type such as "<i2", ">f8" or "|u1"; raises for the others with what they
// are.
TCode CodeOfDescr(const std::string& d) {
  if (d.size() < 2) throw BadDict{"unknown element type '" + d + "'"};
  const char order = d[0], kind = d[1];
  switch (kind) {
    case 'O': throw BadDict{"object arrays are not supported"};
    case 'S': case 'a': case 'U': throw BadDict{"string arrays are not supported"};
    case 'V': throw BadDict{"structured element types are not supported"};
    case 'M': case 'm': throw BadDict{"date and time arrays are not supported"};
    case '?': case 'b': throw BadDict{"boolean arrays are not supported"};
    default: break;
  }
  const std::string size = d.substr(2);
  const bool digits = !size.empty() && size.size() <= 2 && size.find_first_not_of("0123456789") == std::string::npos;
  TCode c;
  c.bytes = digits ? std::stoi(size) : 0;
  if (kind == 'c') {
    // Both parts of the pair share the element's size.
    c.kind = ckFloat;
    c.bytes = c.bytes == 8 || c.bytes == 16 ? c.bytes / 2 : 0;
  } else {
    c.kind = kind == 'i' ? ckSigned : kind == 'u' ? ckUnsigned : kind == 'f' ? ckFloat : TCodeKind(0xFF);
  }
  const bool known = (c.kind == ckSigned || c.kind == ckUnsigned || c.kind == ckFloat) && c.Valid();
  const bool ordered = order == '<' || order == '>' || order == '=' || (order == '|' && c.bytes == 1);
  if (!known || !ordered || (kind == 'c' && c.bytes == 2)) throw BadDict{"unknown element type '" + d + "'"};
  c.bigEndian = order == '>';
  return c;
}

std::string ShapeText(const std::vector<si64>& shape) {
  std::string s = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + (shape.size() == 1 ? ",)" : ")");
}

// The dict literal, strictly: the three keys once each and nothing else.
TNpyHeader DictOf(std::string_view text) {
  TNpyHeader h;
  {
    TDictScan scan(text);
    scan.Expect('{', "'{'");
    std::vector<std::string> seen;
    while (!scan.Take('}')) {
      const std::string key = scan.String();
      for (const std::string& k : seen)
        if (k == key) throw BadDict{"key '" + key + "' twice"};
      seen.push_back(key);
      scan.Expect(':', "':'");
      ParseValue(scan, key, h);
      if (scan.Take('}')) break;
      scan.Expect(',', "',' or '}'");
    }
    if (!scan.AtEnd()) throw BadDict{"text after the dict"};
    for (const char* key : {"descr", "fortran_order", "shape"})
      if (std::find(seen.begin(), seen.end(), key) == seen.end()) throw BadDict{std::string("no '") + key + "'"};
  }
  return h;
}

}  // namespace

TNpyFile::TNpyFile(const std::u16string& Name, Real rate) : FName(Name) {
  if (!RateInRange(rate)) throw NewError("invalid sample rate", "Create", this);
  FArray.rate = rate;
  FDump = std::make_unique<TFile>(Name, fmLoad);
  ParseFile(*FDump);
  FSource = Source();
}

void TNpyFile::ParseFile(TFile& file) {
  const si64 size = file.Size();
  const std::string lead = LoadHead(file, 12);
  if (lead.size() < 10 || std::memcmp(lead.data(), kMagic, kMagicLen) != 0)
    throw NewError("not a NumPy array file", "Create", this);
  const int major = static_cast<ui08>(lead[6]), minor = static_cast<ui08>(lead[7]);
  if (major < 1 || major > 3 || minor != 0)
    throw NewErrorFmt("unknown format version %d.%d", {major, minor}, this, "Create");
  FVersion = std::to_string(major) + ".0";
  // Version 1.0 has a 2-byte header length, the later ones 4 bytes; both little-endian.
  const int lenBytes = major == 1 ? 2 : 4;
  if (si64(lead.size()) < 8 + lenBytes) throw NewError("file too short for its header", "Create", this);
  si64 headerLen = 0;
  for (int i = lenBytes - 1; i >= 0; --i) headerLen = headerLen << 8 | static_cast<ui08>(lead[8 + i]);
  const si64 dataOffset = 8 + lenBytes + headerLen;
  if (headerLen > kHeaderMax || dataOffset > size) throw NewError("file too short for its header", "Create", this);
  const std::string head = LoadHead(file, dataOffset);
  try {
    FHeader = DictOf(std::string_view(head).substr(8 + lenBytes));
  } catch (const BadDict& e) {
    throw NewError("unable to parse header: " + e.what, "Create", this);
  }
  try {
    FArray.code = CodeOfDescr(FHeader.descr);
  } catch (const BadDict& e) {
    throw NewError(e.what, "Create", this);
  }
  FArray.complex = FHeader.descr[1] == 'c';
  SetLayout(dataOffset, size);
}

void TNpyFile::SetLayout(si64 dataOffset, si64 fileSize) {
  const std::vector<si64>& shape = FHeader.shape;
  if (shape.size() > 2) throw NewErrorFmt("%d-dimensional arrays are not supported", {int(shape.size())}, this, "Create");
  // A scalar is one frame.
  FArray.frames = shape.empty() ? 1 : shape[0];
  const si64 chans = shape.size() == 2 ? shape[1] : 1;
  if (chans < 1 || chans > kChanMax)
    throw NewErrorFmt("unsupported channel count (%d)", {chans}, this, "Create");
  FArray.chans = static_cast<int>(chans);
  FArray.planar = FHeader.fortranOrder;
  FArray.offset = dataOffset;
  const si64 need = FArray.Bytes();
  if (need < 0 || need > fileSize - dataOffset)
    throw NewErrorFmt("the array %s of %s needs %d bytes, the file holds %d after its header",
                      {ShapeText(shape), FHeader.descr, need < 0 ? std::numeric_limits<si64>::max() : need,
                       fileSize - dataOffset},
                      this, "Create");
}

RSet TNpyFile::LoadReal(int Len) {
  if (FArray.complex) throw NewError("not real data", "Load", this);
  return LoadRealChans(*FSource, FPos, Len, this);
}

std::vector<CSig> TNpyFile::LoadCplx(int Len) {
  if (!FArray.complex) throw NewError("not complex data", "Load", this);
  return LoadCplxChans(*FSource, FPos, Len, this);
}

TSourcePtr TNpyFile::Source() const { return CodedSource(FName, int(FDump->Handle()), FArray); }

TRecordProps TNpyFile::Details() const {
  return {{"Format", "NumPy " + FVersion},
          {"Datatype", FHeader.descr},
          {"Shape", ShapeText(FHeader.shape)},
          {"Order", FHeader.fortranOrder ? "Fortran (column-major)" : "C (row-major)"}};
}

}  // namespace zy
