#include "files/file_wfm.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "files/mapped_source.h"
#include "files/rate_range.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

static_assert(std::endian::native == std::endian::little, "header fields are read in place");

constexpr int kHdrSize = 276;
constexpr int kCols = 5;
constexpr int kRows = 20;

// Header offsets.
constexpr int kMagic = 0;
constexpr int kCount = 28;
constexpr int kActive = 32;
constexpr int kChannel[2] = {36, 60};
constexpr int kTimeBase[2] = {84, 236};
constexpr int kTrigMode = 142;
constexpr int kTrigger[2] = {143, 183};
constexpr int kCount2 = 232;
constexpr int kAlternate = 4;

template <class T>
T Field(const ui08* p, int off) {
  T v;
  std::memcpy(&v, p + off, sizeof(T));
  return v;
}

// A value table: the texts of codes first, first + 1, ... and the message for other codes.
struct TValTable {
  const char* error;
  std::vector<const char*> texts;
  int first = 0;

  const char* Text(int code) const {
    if (code < first || code - first >= static_cast<int>(texts.size())) throw NewErrorFmt(error, {code});
    return texts[code - first];
  }
};

const TValTable TrigMode{"Unknown trigger mode (0x%.1x)", {"Edge", "Pulse", "Slope", "Video", "Alternate"}};
const TValTable TrigSource{"Unknown trigger source (0x%.1x)", {"CH1", "CH2", "EXT", "AC Line"}};
const TValTable TrigCoupling{"Unknown trigger coupling (0x%.1x)", {"DC", "LF Reject", "HF Reject", "AC"}};
const TValTable TrigSweep{"Unknown trigger sweep (0x%.1x)", {"Auto", "Normal", "Single"}};
const TValTable EdgeDirection{"Unknown edge direction (0x%.1x)", {"RISE", "FALL", "BOTH"}};
const TValTable PulseType{"Unknown pulse type (0x%.1x)", {"POS >", "POS <", "POS =", "NEG >", "NEG <", "NEG ="}};
const TValTable SlopeType{"Unknown slope type (0x%.1x)", {"RISE >", "RISE <", "RISE =", "FALL >", "FALL <", "FALL ="}};
const TValTable VideoPolarity{"Unknown video polarity (0x%.1x)", {"POS", "NEG"}};
const TValTable VideoSync{"Unknown video sync (0x%.1x)", {"All Lines", "Line Num", "Odd Field", "Even Field"}};
const TValTable VideoStandard{"Unknown video standard (0x%.1x)", {"NTSC", "PAL/SECAM"}};
const TValTable ActiveChannel{"Unknown active channel (0x%.1x)", {"CH1", "CH2", "REF", "MATH"}, 1};

const char* const RowLabels[kRows] = {
    "",         "Source/Mode",  "Couple/Sweep", "Sens/Holdoff",  "Level1/Level2", "Edge/Video",    "Pulse/Slope",
    "Time1/Time2", "Sync/Standard", "",          "Inverted",      "Attenuation",   "Vert Scaling",  "Vert Position",
    "Horz Scaling", "Horz Position", "SpRate/Points", "",          "Span",          "RMS/Clipped"};

// A sample byte in volts, by the channel's position, sign and scale.
Real SampleVolts(ui08 b, int pos, Real sgn, Real scl) { return (125 - b - pos) * sgn * scl; }
bool SampleClipped(ui08 b) { return b == 0 || b == 255; }

std::string Volts(Real v) { return SIToStr(v, 3, "V"); }
std::string Count(si64 n) { return Format("%,.d", {n}); }

// Columns are measured in characters: the micro sign is two bytes in UTF-8.
int TextLen(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Blanks(int n) { return std::string(Max(n, 0), ' '); }

}  // namespace

TWfmFile::TWfmFile(const std::u16string& Name) : FDump(std::make_unique<TFile>(Name, fmLoad)), FName(Name) {
  ui08 hdr[kHdrSize];
  FDump->LoadBuf(hdr, sizeof hdr);
  BuildInfo(hdr);
  SetUpChannels(hdr);
}

Real TWfmFile::HdrRate(const ui08* hdr) const {
  // The viewer divides by the rate, and the info table shows it.
  const Real rate = Field<fl32>(hdr, kTimeBase[0] + 16);
  if (!RateInRange(rate)) throw NewError("invalid sample rate", "Create", this);
  return rate;
}

void TWfmFile::CheckProbes(const ui08* hdr) const {
  // The volts of every sample are scaled by it, and the table shows it.
  for (int c = 0; c < 2; ++c)
    if (hdr[kChannel[c] + 13] && !std::isfinite(Field<fl32>(hdr + kChannel[c], 8)))
      throw NewError("invalid probe factor", "Create", this);
}

void TWfmFile::SetUpChannels(const ui08* hdr) {
  const Real rate = HdrRate(hdr);
  si64 off = kHdrSize;
  for (int c = 0; c < 2; ++c) {
    const ui08* rec = hdr + kChannel[c];
    if (rec[13]) {
      bool inverted = rec[14] != 0;
      ChPos[c] = inverted ? -Field<si16>(rec, 20) : Field<si16>(rec, 20);
      ChSgn[c] = inverted ? -0.04 : 0.04;
      ChScl[c] = Field<si32>(rec, 16) * 1e-6 * Field<fl32>(rec, 8);
      FRate[c] = rate;
      FSize[c] = Field<si32>(hdr, kCount);
      // A negative count would place channel 2 before the samples and size nothing sensible.
      if (FSize[c] < 0) throw NewErrorFmt("invalid sample count (%d)", {FSize[c]}, this, "Create");
    }
    ChOff[c] = off;
    off += FSize[c];
    FSpan[c] = SpanVoid;
  }
}

// ---------------------------------------------------------------------------------------------
// Samples

void TWfmFile::SetChan(int v) {
  FChan = Clamp(v, 0, 1);
  Reposition();
}

void TWfmFile::SetPos(si64 v) {
  FPos[FChan] = v;
  Reposition();
  FClip[FChan] = 0;
  FSpan[FChan] = SpanVoid;
  FSum2[FChan] = 0;
  FNum2[FChan] = 0;
}

void TWfmFile::Reposition() { FDump->SetPos(ChOff[FChan] + Clamp<si64>(FPos[FChan], 0, FSize[FChan])); }

Real TWfmFile::ARms() const { return FNum2[FChan] < 1 ? -1 : std::sqrt(FSum2[FChan] / FNum2[FChan]); }

RSig TWfmFile::Load(int Len) {
  if (Len < 0) throw NewError("invalid length", "Load", this);
  int c = FChan;
  si64 n = Clamp<si64>(FSize[c] - FPos[c], 0, Len);
  SigCheck(ui64(Len) * sizeof(Real) + n, "Load", this);
  // Positioned at every read, so that a failed read cannot shift the next one.
  Reposition();
  auto raw = DynArray<ui08>::Uninit(n);
  FDump->LoadBuf(raw.data(), n);
  RSig r = RSig::Uninit(Len);
  for (si64 i = 0; i < n; ++i) {
    ui08 b = raw[i];
    if (SampleClipped(b)) ++FClip[c];
    Real v = SampleVolts(b, ChPos[c], ChSgn[c], ChScl[c]);
    SpanInc(FSpan[c], v);
    FSum2[c] += v * v;
    r[i] = v;
  }
  FNum2[c] += n;
  for (si64 i = n; i < Len; ++i) r[i] = 0;
  FPos[c] += Len;
  return r;
}

TSourcePtr TWfmFile::Source() const {
  const int c = FChan;
  const TFrameLayout lay{ChOff[c], 1, FSize[c], FRate[c], {false}};
  const int pos = ChPos[c];
  const Real sgn = ChSgn[c], scl = ChScl[c];
  auto decode = [=](const ui08* raw, si64 frames, int, Real* out) {
    for (si64 i = 0; i < frames; ++i) out[i] = SampleVolts(raw[i], pos, sgn, scl);
  };
  auto measure = [=](const ui08* raw, si64 frames, TSourceStats& into) {
    TChanStats& s = into.chans[0];
    for (si64 i = 0; i < frames; ++i) {
      s.clipped += SampleClipped(raw[i]);
      const Real v = SampleVolts(raw[i], pos, sgn, scl);
      SpanInc(s.span, v);
      s.sum2 += v * v;
    }
    s.count += frames;
  };
  return std::make_unique<TMappedSource>(FName, int(FDump->Handle()), lay, decode, measure);
}

void TWfmFile::SetStats(const TSourceStats& s) {
  const int c = FChan;
  const TChanStats t = s.chans.empty() ? TChanStats{} : s.chans[0];
  FClip[c] = t.clipped;
  FSpan[c] = t.span;
  FSum2[c] = t.sum2;
  FNum2[c] = t.count;
}

// ---------------------------------------------------------------------------------------------
// Info table

void TWfmFile::BuildInfo(const ui08* hdr) {
  if (Field<ui16>(hdr, kMagic) != 0xA5A5) throw NewError("Wfm.Magic");
  HdrRate(hdr);
  CheckProbes(hdr);
  FInfo.assign(kCols, std::vector<std::string>(kRows));
  for (int r = 0; r < kRows; ++r) Cell(0, r) = RowLabels[r];
  bool alt = hdr[kTrigMode] == kAlternate;
  Cell(0, 0) = TrigMode.Text(hdr[kTrigMode]);
  Cell(1, 0) = "Trigger 1";
  Cell(3, 0) = "Trigger 2";
  InfoTrigger(hdr, 0, alt);
  if (alt) InfoTrigger(hdr, 1, alt);
  Cell(0, 9) = ActiveChannel.Text(hdr[kActive]);
  Cell(1, 9) = "Channel 1";
  Cell(3, 9) = "Channel 2";
  for (int c = 0; c < 2; ++c)
    if (hdr[kChannel[c] + 13]) InfoChannel(hdr, c);
  InfoTimeBase(hdr, 0);
  if (alt) InfoTimeBase(hdr, 1);
}

void TWfmFile::InfoTrigger(const ui08* hdr, int t, bool alt) {
  const ui08* rec = hdr + kTrigger[t];
  int a = 2 * t + 1, b = a + 1;
  int mode = rec[0];
  if (!alt) Cell(a, 1) = TrigSource.Text(rec[1]);
  Cell(b, 1) = TrigMode.Text(mode);
  Cell(a, 2) = TrigCoupling.Text(rec[2]);
  Cell(b, 2) = TrigSweep.Text(rec[3]);
  Cell(a, 3) = SIToStr(Field<fl32>(rec, 5), 3, "DIV");
  Cell(b, 3) = SIToStr(Field<fl32>(rec, 9), 3, "s");
  if (mode < 4) Cell(a, 4) = Volts(Field<fl32>(rec, 13));
  if (mode == 2) Cell(b, 4) = Volts(Field<fl32>(rec, 29));
  if (mode == 0) Cell(a, 5) = EdgeDirection.Text(rec[17]);
  if (mode == 3) Cell(b, 5) = VideoPolarity.Text(rec[37]);
  if (mode == 1) Cell(a, 6) = PulseType.Text(rec[18]);
  if (mode == 2) Cell(b, 6) = SlopeType.Text(rec[25]);
  if (mode == 1 || (mode == 2 && alt)) Cell(a, 7) = SIToStr(Field<fl32>(rec, 21), 3, "s");
  if (mode == 2 && alt) Cell(b, 7) = SIToStr(Field<fl32>(rec, 33), 3, "s");
  if (mode == 3) {
    Cell(a, 8) = VideoSync.Text(rec[38]);
    Cell(b, 8) = VideoStandard.Text(rec[39]);
  }
}

void TWfmFile::InfoChannel(const ui08* hdr, int c) {
  const ui08* rec = hdr + kChannel[c];
  int a = 2 * c + 1, b = a + 1;
  Real probe = Field<fl32>(rec, 8);
  bool inverted = rec[14] != 0, altInverted = rec[12] != 0;
  Cell(a, 10) = BoolText[inverted];
  if (altInverted != inverted) Cell(b, 10) = BoolText[altInverted];
  Cell(a, 11) = SIToStr(probe, 3, "");
  si32 scale = Field<si32>(rec, 16), altScale = Field<si32>(rec, 0);
  Real volts = scale * 1e-6 * probe, altVolts = altScale * 1e-6 * probe;
  Cell(a, 12) = SIToStr(volts, 3, "V/DIV");
  if (altScale != scale) Cell(b, 12) = SIToStr(altVolts, 3, "V/DIV");
  Real pos = Field<si16>(rec, 20) * 0.04 * volts, altPos = Field<si16>(rec, 4) * 0.04 * altVolts;
  Cell(a, 13) = Volts(pos);
  if (altPos != pos) Cell(b, 13) = Volts(altPos);
}

void TWfmFile::InfoTimeBase(const ui08* hdr, int t) {
  const ui08* rec = hdr + kTimeBase[t];
  int a = 2 * t + 1, b = a + 1;
  si64 scale = Field<si64>(rec, 20), altScale = Field<si64>(rec, 0);
  si64 delay = Field<si64>(rec, 28), altDelay = Field<si64>(rec, 8);
  Cell(a, 14) = SIToStr(scale * 1e-12, 5, "s/DIV");
  if (altScale != scale) Cell(b, 14) = SIToStr(altScale * 1e-12, 5, "s/DIV");
  Cell(a, 15) = SIToStr(delay * 1e-12, 5, "s");
  if (altDelay != delay) Cell(b, 15) = SIToStr(altDelay * 1e-12, 5, "s");
  Cell(a, 16) = SIToStr(Field<fl32>(rec, 16), 5, "Hz");
  Cell(b, 16) = Count(Field<si32>(hdr, t ? kCount2 : kCount));
}

void TWfmFile::InfoStats() {
  for (int c = 0; c < 2; ++c) {
    if (FSize[c] <= 0) continue;
    int a = 2 * c + 1, b = a + 1;
    if (FNum2[c] < 1) {
      Cell(a, 18) = Cell(b, 18) = Cell(a, 19) = Cell(b, 19) = "n/a";
      continue;
    }
    Cell(a, 18) = Volts(FSpan[c].min);
    Cell(b, 18) = Volts(FSpan[c].max);
    Cell(a, 19) = Volts(std::sqrt(FSum2[c] / FNum2[c]));
    Cell(b, 19) = Count(FClip[c]);
  }
}

std::string TWfmFile::Info() {
  InfoStats();
  int w[kCols] = {};
  for (int i = 0; i < kCols; ++i)
    for (int r = 0; r < kRows; ++r)
      if (r != 0 && r != 9) w[i] = Max(w[i], TextLen(Cell(i, r)));
  // The header texts of rows 0 and 9 span two columns.
  for (int i = 1; i < kCols; i += 2)
    w[i] = Max(w[i], Max(TextLen(Cell(i, 0)), TextLen(Cell(i, 9))) - w[i + 1] - 2);
  const std::string rule = " " + std::string(w[0] + w[1] + w[2] + w[3] + w[4] + 12, '=');
  std::string out;
  auto line = [&out](const std::string& s) { out.append(s).append("\r\n"); };
  for (int r = 0; r < kRows; ++r) {
    bool head = r == 0 || r == 9;
    if (r == 9) line("");
    if (head) line(rule);
    std::string row = "|";
    for (int i = 0; i < kCols; ++i) {
      const std::string& cell = Cell(i, r);
      if (!head || i == 0) row += " " + cell + Blanks(w[i] - TextLen(cell) + 1);
      else if (i % 2 == 1) row += " " + cell + Blanks(w[i] + w[i + 1] - TextLen(cell) + 3);
      if (i % 2 == 0) row += "|";
    }
    line(row);
    if (r == 0 || r == 8 || r == 9 || r == 19) line(rule);
  }
  return out;
}

}  // namespace zy
