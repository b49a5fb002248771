#include "app/sample_export.h"

#include <cmath>
#include <ostream>

#include "app/cmd_line.h"
#include "app/session.h"
#include "files/file_sigmf.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"

namespace zy {

namespace {

// Channels of sources of equal length and rate side by side, as an oscilloscope's channels come.
class TJoinedSource : public TSampleSource {
 public:
  explicit TJoinedSource(std::vector<TSourceRef> parts) : FParts(std::move(parts)) {
    for (std::size_t p = 0; p < FParts.size(); ++p)
      for (int c = 0; c < FParts[p]->Chan(); ++c) FWhere.push_back({int(p), c});
  }
  int Chan() const override { return int(FWhere.size()); }
  si64 Frames() const override { return FParts[0]->Frames(); }
  Real Rate() const override { return FParts[0]->Rate(); }
  bool Complex(int chan) const override { return Part(chan).Complex(FWhere[chan].second); }
  void Read(int chan, si64 first, si64 n, Real* out) const override {
    CheckRange(chan, first, n);
    Part(chan).Read(FWhere[chan].second, first, n, out);
  }

 private:
  const TSampleSource& Part(int chan) const { return *FParts[FWhere[chan].first]; }
  std::vector<TSourceRef> FParts;
  std::vector<std::pair<int, int>> FWhere;  // part and its channel
};

// The whole-file session with no window: it keeps the sources it is given to plot and the names
// it is told, and measures nothing.
class TSourceSession : public TSession {
 public:
  std::vector<TSourceRef> Sources;
  std::vector<std::string> Names;
  std::string Unit;
  std::vector<TSigmfMark> Marks;
  std::u16string Text;
  bool NoSignal = false;

 protected:
  void SetInfoText(const std::u16string& text) override { Text = text; }
  void ClearWorkerInput() override { NoSignal = true; }
  void PlotSmuSource(const TSourceRef& src) override { Keep(src); }
  void PlotStdSource(const TSourceRef& src) override { Keep(src); }
  void PlotWavSource(const TSourceRef& src) override { Keep(src); }
  void PlotScopeSource(int, const std::u16string& name, const TSourceRef& src, int, Real) override {
    Keep(src);
    Names.push_back(WideToAnsi(name));
  }
  void SetScopeUnits(const std::u16string&, const std::u16string&, const std::u16string& all) override {
    Unit = WideToAnsi(all);
  }
  void PlotMarks(const std::vector<TSigmfMark>& marks) override { Marks = marks; }
  void MeasureWhole(const std::vector<TSourceRef>&, const TStatsText&) override {}

 private:
  void Keep(const TSourceRef& src) {
    if (Sources.empty() || Sources.back() != src) Sources.push_back(src);
  }
};

TSourceRef Joined(const std::vector<TSourceRef>& parts) {
  if (parts.size() == 1) return parts[0];
  for (const TSourceRef& p : parts)
    if (p->Frames() != parts[0]->Frames() || p->Rate() != parts[0]->Rate())
      throw NewError("the channels differ in length or rate: save them one file at a time");
  return std::make_shared<TJoinedSource>(parts);
}

}  // namespace

TPathSource OpenPathSource(const std::u16string& path, Real rawRate) {
  TSourceSession s;
  s.Whole = true;
  if (rawRate > 0) s.RawRate = rawRate;
  s.OpenByExt(path);
  if (s.NoSignal || s.Sources.empty()) {
    const std::size_t gap = s.Text.find(u"\r\n\r\n");
    throw NewError(WideToAnsi(gap == std::u16string::npos ? s.Text : s.Text.substr(gap + 4)));
  }
  TPathSource r;
  r.src = Joined(s.Sources);
  r.notes.source = path;
  r.notes.names = s.Names;
  r.notes.units.assign(s.Names.size(), s.Unit);
  r.notes.marks = s.Marks;
  if (s.XCtr != 0) r.notes.frequency = s.XCtr;
  if (TSigmfFile::IsPairExt(LowerAscii(WideToAnsi(path.substr(FileBaseLen(path)))))) {
    const TSigmfFile f(path);
    r.notes.frequency = f.Meta().frequency;
    r.notes.datetime = f.Meta().datetime;
    r.notes.author = f.Meta().author;
    r.notes.hw = f.Meta().hw;
  }
  return r;
}

bool RangeOfSeconds(const TSampleSource& src, std::optional<Real> from, std::optional<Real> to,
                    TSampleRange& range, std::string& error) {
  const Real rate = src.Rate(), length = Real(src.Frames()) / rate;
  const auto outside = [&](const char* what, Real s) {
    error = std::string(what) + " " + FltToStr(s, 9) + " s lies outside the file (0 to " + FltToStr(length, 9) + " s)";
    return false;
  };
  if (from && !(*from >= 0 && *from <= length)) return outside("--from", *from);
  if (to && !(*to >= 0 && *to <= length)) return outside("--to", *to);
  // A frame belongs to the range when its time does: first at or after from, last before to.
  const si64 first = from ? si64(std::ceil(*from * rate - 1e-9)) : 0;
  const si64 end = to ? Min<si64>(si64(std::ceil(*to * rate - 1e-9)), src.Frames()) : src.Frames();
  if (end <= first) {
    error = "the range from " + FltToStr(from.value_or(0), 9) + " s to " + FltToStr(to.value_or(length), 9) +
            " s holds no samples";
    return false;
  }
  range.first = first;
  range.n = end - first;
  return true;
}

int ExportSamples(const TCmdLine& cmd, std::ostream& err) {
  TPathSource file;
  try {
    file = OpenPathSource(cmd.file, cmd.rate);
  } catch (const std::exception& e) {
    err << "scopelet: " << e.what() << '\n';
    return ExitBadFile;
  }
  TSampleRange range;
  std::string error;
  if (!RangeOfSeconds(*file.src, cmd.from, cmd.to, range, error)) {
    err << "scopelet: " << error << '\n';
    return ExitBadArgs;
  }
  for (int c : cmd.chans)
    if (c >= file.src->Chan()) {
      err << "scopelet: --channels: there is no channel " << c + 1 << " (the file has " << file.src->Chan()
          << ")\n";
      return ExitBadArgs;
    }
  range.chans = cmd.chans;
  TProgressLine progress(err);
  try {
    WriteSamples(cmd.out, *file.src, range, file.notes, {[&](Real done) { progress.Show(done); }});
  } catch (const std::exception& e) {
    progress.End();
    err << "scopelet: " << e.what() << '\n';
    return ExitBadFile;
  }
  return ExitOk;
}

}  // namespace zy
