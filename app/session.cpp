#include "app/session.h"

#include <memory>

#include "app/file_texts.h"
#include "files/file_raw.h"
#include "files/file_sigmf.h"
#include "files/file_csv.h"
#include "files/file_smu.h"
#include "files/file_snd.h"
#include "files/file_std.h"
#include "files/file_wav.h"
#include "files/file_wfm.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"
#include "lib/zy_sys.h"

namespace zy {

const char16_t* const AppTitle = u"Scopelet";
const char16_t* const AppVersion = u"1.0.0";

namespace {

constexpr const char16_t* CrLf2 = u"\r\n\r\n";

// The info page's text of file once the statistics of its one source are in.
template <class F, class T>
TSession::TStatsText StatsText(const std::shared_ptr<F>& file, T text) {
  return [file, text](const std::vector<TSourceStats>& s) {
    file->SetStats(s[0]);
    return text(*file);
  };
}

// The text from the last "." on, unless that "." starts the text.
std::u16string ExtOf(std::u16string_view name) { return std::u16string(name.substr(FileBaseLen(name))); }

}  // namespace

bool TSession::OpenPath(std::u16string path) {
  if (path.empty() && !AskFileName(path)) return false;
  // A SigMF pair is listed by its metadata files; a data file without one stays, to say so.
  path = TSigmfFile::ListedPath(path);
  const int dir = FileDirLen(path);
  Root = path.substr(0, dir);
  const std::u16string name = path.substr(dir);
  ListFiles(Root, u"*" + ExtOf(name), false, Files);
  Files.Sort(true);
  Index = name.empty() ? -1 : Files.Find(name, true);
  if (Index < 0 && !name.empty()) Index = Files.Find(name, false);
  if (Index < 0 && Files.Count() > 0) Index = 0;
  LoadIndex(0);
  return true;
}

void TSession::LoadIndex(int step) {
  ResetCharts();
  Cut.reset();
  if (step != 0) Index = Clamp(Index + step, 0, Files.Count() - 1);
  XCtr = 0;
  EnableNavigation(Index > 0, Index < Files.Count() - 1);
  UnlockTimeAxes();
  try {
    ShowIndex();
  } catch (...) {
    try {
      FinishLoad();
    } catch (...) {
      // The load error is the one to report.
    }
    throw;
  }
  FinishLoad();
}

void TSession::ShowIndex() {
  if (Index < 0) {
    SetTitles(AppTitle, FormatW(u"%s %s", {AppTitle, AppVersion}));
    ShowRateBox(false);
    ShowText(u"(no file)");
    return;
  }
  const std::u16string name = Files[Index];
  TSampleType raw;
  ShowRateBox(RawTypeOfExt(WideToAnsi(ExtOf(name)), raw));
  SetTitles(FormatW(u"%s - %s", {name, AppTitle}), FormatW(u"%s - %s %s", {name, AppTitle, AppVersion}));
  // Errors of the standard library (such as bad_alloc) are shown the same way: otherwise the page
  // would keep the previous file's text under this file's title.
  try {
    OpenByExt(Root + name);
  } catch (const Exception& e) {
    ShowFailure(name, e.Message());
    throw;
  } catch (const std::exception& e) {
    ShowFailure(name, AnsiToWide(e.what()));
    throw;
  }
}

void TSession::NoteCut(si64 size, si64 loaded, Real rate) {
  if (loaded >= LoadLimit && size > loaded) Cut = TLoadCut{TimeSpan(loaded, rate), TimeSpan(size, rate)};
}

void TSession::ShowFailure(const std::u16string& name, const std::u16string& message) {
  ResetCharts();
  ShowText(Root + name + CrLf2 + message);
}

void TSession::FinishLoad() {
  XLen = Max(XLen, 11 / XFrq);
  AfterLoad();
}

void TSession::ShowText(const std::u16string& text) {
  XFrq = 1;
  XLen = 4095 / XFrq;
  ClearWorkerInput();
  SetInfoText(text);
}

void TSession::OpenByExt(const std::u16string& path) {
  const std::string ext = LowerAscii(WideToAnsi(ExtOf(path)));
  if (Whole) {
    OpenWhole(path, ext);
  } else if (ext == ".wv") {
    TSmuFile f(path, fmLoad);
    ShowSmu(f);
  } else if (ext == ".std") {
    TStdFile f(path);
    ShowStd(f);
  } else if (ext == ".wfm") {
    TWfmFile f(path);
    ShowWfm(f);
  } else if (ext == ".wav") {
    TWavFile f(path, fmLoad);
    ShowWav(f);
  } else if (TSigmfFile::IsPairExt(ext)) {
    TSigmfFile f(path);
    ShowSigmf(f);
  } else if (TSampleType raw; RawTypeOfExt(ext, raw)) {
    TRawFile f(path, raw, RawRate);
    ShowRaw(f);
  } else if (TSndFile::Reads(ext)) {
    TSndFile f(path);
    ShowSnd(f);
  } else if (ext == ".csv" || (ext == ".txt" && TCsvFile::IsTable(path))) {
    TCsvFile f(path, LoadLimit);
    ShowCsv(f);
  } else {
    ShowText(path + CrLf2 + u"Unknown file type (" + AnsiToWide(ext) + u")");
  }
}

void TSession::ShowSmu(TSmuFile& file) {
  PrepareCharts(fkSmu);
  const CSig x = file.Load(LoadCount(file.Size()));
  XFrq = file.Rate();
  XLen = TimeSpan(x.Length(), XFrq);
  NoteCut(file.Size(), x.Length(), XFrq);
  PlotSmu(x);
  SetInfoText(SmuText(file));
}

void TSession::ShowStd(TStdFile& file) {
  PrepareCharts(fkStd);
  RSig att, sql;
  const CSig x = file.Load(LoadCount(file.Size()), att, sql);
  XFrq = file.Rate();
  XLen = TimeSpan(x.Length(), XFrq);
  NoteCut(file.Size(), x.Length(), XFrq);
  PlotStd(x, att, sql);
  SetInfoText(StdText(file));
}

void TSession::ShowWfm(TWfmFile& file) {
  PrepareCharts(fkWfm);
  XFrq = 1;
  XLen = 0;
  int shown = 0;
  for (int c = 0; c < 2; ++c) {
    file.SetChan(c);
    if (file.Size() <= 0) continue;
    const RSig d = file.Load(LoadCount(file.Size()));
    const Real e = TimeSpan(d.Length(), file.Rate());
    XFrq = Max(XFrq, file.Rate());
    XLen = Max(XLen, e);
    NoteCut(file.Size(), d.Length(), file.Rate());
    PlotWfmChannel(c, d, e);
    ++shown;
  }
  FinishWfm(shown);
  SetInfoText(WfmText(file));
}

void TSession::ShowAudio(const RSet& s, Real rate, si64 size, const std::u16string& text) {
  XFrq = rate;
  XLen = TimeSpan(s.Length() ? s[0].Length() : 0, XFrq);
  NoteCut(size, s.Length() ? s[0].Length() : 0, XFrq);
  PlotWav(s);
  SetInfoText(text);
}

void TSession::ShowWav(TWavFile& file) {
  PrepareCharts(fkWav);
  // The text after the load, which counts what it met.
  const RSet s = file.Load(LoadCount(file.Size()));
  ShowAudio(s, file.Rate(), file.Size(), WavText(file));
}

void TSession::ShowSnd(TSndFile& file) {
  PrepareCharts(fkWav);
  const RSet s = file.Load(LoadCount(file.Size()));
  ShowAudio(s, file.Rate(), file.Size(), SndText(file));
}

void TSession::ShowSigmf(TSigmfFile& file) {
  TRawFile& data = file.Data();
  const int n = LoadCount(data.Size());
  XFrq = file.Rate();
  XLen = TimeSpan(n, XFrq);
  NoteCut(data.Size(), n, XFrq);
  XCtr = file.Meta().frequency.value_or(0);
  if (data.Type().complex) {
    PrepareCharts(fkSmu);
    PlotSmu(data.LoadCplx(n));
  } else {
    PrepareCharts(fkWav);
    PlotWav(data.LoadReal(n));
  }
  PlotMarks(file.Meta().marks);
  SetInfoText(SigmfText(file));
}

void TSession::ShowRaw(TRawFile& file) {
  PrepareCharts(fkSmu);
  const CSig x = file.LoadCplx(LoadCount(file.Size()));
  XFrq = file.Rate();
  XLen = TimeSpan(x.Length(), XFrq);
  NoteCut(file.Size(), x.Length(), XFrq);
  PlotSmu(x);
  SetInfoText(RawText(file));
}

void TSession::ShowCsv(TCsvFile& file) {
  PrepareCharts(fkWfm);
  SetScopeUnits(CsvUnit(file, cuLeft), CsvUnit(file, cuRight), CsvUnit(file, cuAll));
  XFrq = file.Rate();
  XLen = TimeSpan(file.Rows(), XFrq);
  NoteCut(file.Size(), file.Rows(), XFrq);
  for (int c = 0; c < file.Chan(); ++c)
    PlotCsvChannel(c, AnsiToWide(file.Chn(c).name), file.Chn(c).data, XLen);
  FinishWfm(file.Chan());
  SetInfoText(CsvText(file));
}

// ---------------------------------------------------------------------------------------------
// Whole-file mode

void TSession::OpenWhole(const std::u16string& path, const std::string& ext) {
  if (ext == ".wv") {
    const auto f = std::make_shared<TSmuFile>(path, fmLoad);
    ShowSmuWhole(f->Source(), StatsText(f, SmuText));
  } else if (ext == ".std") {
    TStdFile f(path);
    ShowStdWhole(f);
  } else if (ext == ".wfm") {
    ShowWfmWhole(std::make_shared<TWfmFile>(path));
  } else if (ext == ".wav") {
    const auto f = std::make_shared<TWavFile>(path, fmLoad);
    ShowAudioWhole(f->Source(), StatsText(f, WavText));
  } else if (TSigmfFile::IsPairExt(ext)) {
    TSigmfFile f(path);
    ShowSigmfWhole(f);
  } else if (TSampleType raw; RawTypeOfExt(ext, raw)) {
    TRawFile f(path, raw, RawRate);
    ShowRawWhole(f);
  } else if (TSndFile::Reads(ext)) {
    const auto f = std::make_shared<TSndFile>(path);
    ShowAudioWhole(f->Source(), StatsText(f, SndText));
  } else if (ext == ".csv" || (ext == ".txt" && TCsvFile::IsTable(path))) {
    ShowCsvWhole(TCsvFile::ForSource(path, LoadLimit));
  } else {
    ShowText(path + CrLf2 + u"Unknown file type (" + AnsiToWide(ext) + u")");
  }
}

void TSession::ScaleTo(const TSampleSource& src) {
  XFrq = src.Rate();
  XLen = TimeSpan(src.Frames(), XFrq);
}

void TSession::MeasureWhole(const std::vector<TSourceRef>& srcs, const TStatsText& text) {
  std::vector<TSourceStats> stats;
  const Real n = Real(srcs.size());
  for (const TSourceRef& src : srcs) {
    const Real before = Real(stats.size());
    stats.push_back(WholeStats(*src, [&](Real done) { ShowProgress((before + done) / n); }));
  }
  SetInfoText(text(stats));
}

void TSession::ShowSmuWhole(const TSourceRef& src, const TStatsText& text) {
  PrepareCharts(fkSmu);
  ScaleTo(*src);
  PlotSmuSource(src);
  MeasureWhole({src}, text);
}

void TSession::ShowStdWhole(TStdFile& file) {
  PrepareCharts(fkStd);
  const TSourceRef src = file.Source();
  ScaleTo(*src);
  PlotStdSource(src);
  SetInfoText(StdText(file));
}

void TSession::ShowWfmWhole(const std::shared_ptr<TWfmFile>& file) {
  PrepareCharts(fkWfm);
  XFrq = 1;
  XLen = 0;
  std::vector<TSourceRef> srcs;
  std::vector<int> chans;
  for (int c = 0; c < 2; ++c) {
    file->SetChan(c);
    if (file->Size() <= 0) continue;
    const TSourceRef src = file->Source();
    const Real e = TimeSpan(src->Frames(), file->Rate());
    XFrq = Max(XFrq, file->Rate());
    XLen = Max(XLen, e);
    PlotScopeSource(c, c == 0 ? u"CH1" : u"CH2", src, 0, e);
    srcs.push_back(src);
    chans.push_back(c);
  }
  FinishWfm(int(srcs.size()));
  MeasureWhole(srcs, [file, chans](const std::vector<TSourceStats>& s) {
    for (std::size_t i = 0; i < chans.size(); ++i) {
      file->SetChan(chans[i]);
      file->SetStats(s[i]);
    }
    return WfmText(*file);
  });
}

void TSession::ShowAudioWhole(const TSourceRef& src, const TStatsText& text) {
  PrepareCharts(fkWav);
  ScaleTo(*src);
  PlotWavSource(src);
  MeasureWhole({src}, text);
}

void TSession::ShowSigmfWhole(TSigmfFile& file) {
  const TSourceRef src = file.Data().Source();
  XFrq = file.Rate();
  XLen = TimeSpan(src->Frames(), XFrq);
  XCtr = file.Meta().frequency.value_or(0);
  if (file.Data().Type().complex) {
    PrepareCharts(fkSmu);
    PlotSmuSource(src);
  } else {
    PrepareCharts(fkWav);
    PlotWavSource(src);
  }
  PlotMarks(file.Meta().marks);
  SetInfoText(SigmfText(file));
}

void TSession::ShowRawWhole(TRawFile& file) {
  PrepareCharts(fkSmu);
  const TSourceRef src = file.Source();
  ScaleTo(*src);
  PlotSmuSource(src);
  SetInfoText(RawText(file));
}

void TSession::ShowCsvWhole(const std::shared_ptr<TCsvFile>& file) {
  PrepareCharts(fkWfm);
  SetScopeUnits(CsvUnit(*file, cuLeft), CsvUnit(*file, cuRight), CsvUnit(*file, cuAll));
  const TSourceRef src = file->Source();
  ScaleTo(*src);
  for (int c = 0; c < file->Chan(); ++c) PlotScopeSource(c, AnsiToWide(file->Chn(c).name), src, c, XLen);
  FinishWfm(file->Chan());
  MeasureWhole({src}, StatsText(file, CsvText));
}

}  // namespace zy
