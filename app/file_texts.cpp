#include "app/file_texts.h"

#include "dsp/zy_dsp.h"
#include "files/file_csv.h"
#include "files/file_raw.h"
#include "files/file_sigmf.h"
#include "files/file_smu.h"
#include "files/file_snd.h"
#include "files/file_std.h"
#include "files/file_wav.h"
#include "files/file_wfm.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

constexpr const char16_t* None = u"(none)";

// An offset below full scale as a positive number of dB.
std::u16string LevelOffset(Real off) {
  return off > 0 ? AnsiToWide(Format("%.2f dB", {-dB20(-200, off)})) : None;
}

std::u16string ClipText(si64 clip) { return clip ? FormatW(u"%,.d", {clip}) : None; }

// Name, length, samples and rate: the first lines of every recording's text.
std::u16string HeadText(const std::u16string& name, si64 size, Real rate) {
  return FormatW(u"%s\r\n\r\nLength       %.6Qs\r\nSamples      %,.d\r\nSample Rate  %.12QHz\r\n",
                 {name, Real(size) / rate, size, rate});
}

}  // namespace

namespace {

std::u16string DurationText(Real seconds) {
  if (seconds < 600) return FormatW(u"%.4Qs", {seconds});
  if (seconds < 7200) return FormatW(u"%.3g min", {seconds / 60});
  return FormatW(u"%.3g h", {seconds / 3600});
}

}  // namespace

std::u16string CutText(const TLoadCut& cut) {
  return FormatW(u"first %s of %s shown", {DurationText(cut.shown), DurationText(cut.total)});
}

int LoadCount(si64 size) { return static_cast<int>(Clamp<si64>(size, 0, LoadLimit)); }

Real TimeSpan(si64 n, Real frq) { return Real(n - 1) / frq; }

std::u16string SmuText(const TSmuFile& f) {
  return HeadText(f.Name(), f.Size(), f.Rate()) +
         FormatW(
             u"RMS  Offset  %s\r\nPeak Offset  %s\r\nComment      %s\r\nChecksum     %s\r\n"
             u"Clipped      %s\r\nSignal RMS   %.2f dB\r\nSignal Peak  %.2f dB\r\n",
             {LevelOffset(f.LOff()), LevelOffset(f.POff()),
              f.Info().empty() ? std::u16string(None) : AnsiToWide(f.Info()),
              f.CSum() ? AnsiToWide(Format("0x%.8x", {f.CSum()})) : std::u16string(u"OK"), ClipText(f.Clip()),
              dB20(-200, f.ARms()), dB20(-200, f.Peak())});
}

std::u16string StdText(const TStdFile& f) { return HeadText(f.Name(), f.Size(), f.Rate()); }

std::u16string ScopeText(const std::u16string& name, si64 size, Real rate, const TRecordProps& details) {
  std::u16string out = HeadText(name, size, rate);
  for (const TRecordProp& p : details)
    out += FormatW(u"%-12s %s\r\n", {AnsiToWide(p.label), AnsiToWide(p.text)});
  return out;
}

std::u16string WfmText(TWfmFile& f) { return FormatW(u"%s\r\n\r\n%s", {f.Name(), f.Info()}); }

namespace {

// The audio text: `coding` is its line between the rate and the channels.
template <class File>
std::u16string AudioText(const File& f, const std::u16string& coding) {
  return HeadText(f.Name(), f.Size(), f.Rate()) +
         FormatW(u"%s\r\nChannels     %.d\r\nClipped      %s\r\n", {coding, f.Chan(), ClipText(f.Clip())});
}

}  // namespace

std::u16string WavText(const TWavFile& f) { return AudioText(f, FormatW(u"Bits/Sample  %.d", {f.Bits()})); }

std::u16string SndText(const TSndFile& f) { return AudioText(f, u"Format       " + AnsiToWide(f.Format())); }

namespace {

// Name, length, samples and rate of a raw sample stream, then its sample type.
std::u16string StreamText(const std::u16string& name, const TRawFile& d, Real rate) {
  return HeadText(name, d.Size(), rate) + FormatW(u"Datatype     %s\r\n", {d.Type().Name()});
}

// A recording's own text on one line of the page.
std::u16string TextOrNone(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return s.empty() ? std::u16string(None) : AnsiToWide(s);
}

}  // namespace

std::u16string SigmfText(const TSigmfFile& f) {
  const TSigmfMeta& m = f.Meta();
  const std::u16string frequency = m.frequency ? FormatW(u"%.12QHz", {*m.frequency}) : std::u16string(None);
  return StreamText(f.Name(), f.Data(), f.Rate()) +
         FormatW(
             u"Channels     %.d\r\nFrequency    %s\r\nDate/Time    %s\r\nDescription  %s\r\n"
             u"Author       %s\r\nHardware     %s\r\nRecorder     %s\r\nAnnotations  %,.d\r\n",
             {m.chans, frequency, TextOrNone(m.datetime), TextOrNone(m.description), TextOrNone(m.author),
              TextOrNone(m.hw), TextOrNone(m.recorder), si64(m.marks.size())});
}

std::u16string RawText(const TRawFile& f) { return StreamText(f.Name(), f, f.Rate()); }

std::u16string CsvUnit(const TCsvFile& f, TCsvAxis axis) {
  const std::string* unit = nullptr;
  for (int c = 0; c < f.Chan(); ++c) {
    if ((axis == cuLeft && c == 1) || (axis == cuRight && c != 1)) continue;
    if (unit && *unit != f.Chn(c).unit) return u"";
    unit = &f.Chn(c).unit;
  }
  return unit ? AnsiToWide(*unit) : u"";
}

namespace {

std::u16string CsvTime(const TCsvFile& f) {
  if (f.ImplicitTime()) return FormatW(u"from the \"%s\" line", {AnsiToWide(f.TimeSource())});
  return FormatW(u"column \"%s\", steps within %.2f %% of their mean",
                 {AnsiToWide(f.TimeSource()), f.Jitter() * 100});
}

std::u16string CsvChannel(const TCsvFile::Channel& c) {
  const std::string range = c.rms < 0
                                ? std::string("n/a")
                                : SIToStr(c.span.min, 3, c.unit) + " .. " + SIToStr(c.span.max, 3, c.unit) +
                                      ", RMS " + SIToStr(c.rms, 3, c.unit);
  return FormatW(u"%-12s %s\r\n", {AnsiToWide(c.name), AnsiToWide(range)});
}

}  // namespace

std::u16string CsvText(const TCsvFile& f) {
  std::u16string out = HeadText(f.Name(), f.Size(), f.Rate()) +
                       FormatW(u"Channels     %.d%s\r\nFormat       CSV, %s\r\nTime         %s\r\n",
                               {f.Chan() + f.Skipped(),
                                f.Skipped() ? FormatW(u" (the first %d read)", {f.Chan()}) : std::u16string(),
                                AnsiToWide(f.Dialect()), CsvTime(f)});
  if (f.CutLine() > 0)
    out += FormatW(u"Incomplete   the last line (line %d) ends inside its row: not shown\r\n", {f.CutLine()});
  for (int c = 0; c < f.Chan(); ++c) out += CsvChannel(f.Chn(c));
  return out;
}

}  // namespace zy
