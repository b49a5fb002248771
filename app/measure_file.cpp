#include "app/measure_file.h"

#include <cmath>

#include "app/file_texts.h"
#include "app/session.h"
#include "dsp/zy_blocks.h"
#include "files/file_snd.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"
#include "lib/zy_sys.h"

namespace zy {

namespace {

// The session without charts: it keeps the channels that it would plot.
class TMeasureSession : public TSession {
 public:
  struct TChan {
    std::u16string name;
    TSourceRef src;
    int chan;
  };
  std::vector<TChan> Chans;
  std::u16string Unit, Text;
  bool NoSignal = false;

 protected:
  void SetInfoText(const std::u16string& text) override { Text = text; }
  void ClearWorkerInput() override { NoSignal = true; }
  void PrepareCharts(TFileKind kind) override { Unit = kind == fkWfm ? u"V" : u""; }
  void SetScopeUnits(const std::u16string&, const std::u16string&, const std::u16string& all) override { Unit = all; }
  void PlotSmuSource(const TSourceRef& src) override { Chans.push_back({u"I/Q", src, 0}); }
  void PlotStdSource(const TSourceRef& src) override { Chans.push_back({u"I/Q", src, 0}); }
  void PlotWavSource(const TSourceRef& src) override {
    for (int c = 0; c < src->Chan(); ++c) Chans.push_back({FormatW(u"CH%d", {c + 1}), src, c});
  }
  void PlotScopeSource(int, const std::u16string& name, const TSourceRef& src, int chan, Real) override {
    Chans.push_back({name, src, chan});
  }
  // The figures read what they need; the info page's statistics are not wanted.
  void MeasureWhole(const std::vector<TSourceRef>&, const TStatsText&) override {}
};

// The types whose sources count their clipped samples.
bool CountsClipped(const std::u16string& path) {
  const std::string ext = LowerAscii(WideToAnsi(path.substr(FileBaseLen(path))));
  return ext == ".wav" || ext == ".wv" || ext == ".wfm" || TSndFile::Reads(ext);
}

// Frames of a source at rate within [from, to) seconds, the first limit frames at most.
void FramesOf(const TMeasureRequest& req, Real rate, si64 limit, si64& first, si64& end) {
  const auto frame = [&](Real s) { return si64(Clamp<Real>(std::ceil(s * rate), 0, Real(limit))); };
  first = frame(req.from);
  end = req.to ? Max(first, frame(*req.to)) : limit;
}

// The message of a file the session could not show: it follows the path and a blank line.
std::string FailureOf(const TMeasureSession& s) {
  const std::size_t gap = s.Text.find(u"\r\n\r\n");
  std::u16string m = gap == std::u16string::npos ? s.Text : s.Text.substr(gap + 4);
  while (!m.empty() && (m.back() == u'\n' || m.back() == u'\r')) m.pop_back();
  for (std::size_t at; (at = m.find(u"\r\n")) != std::u16string::npos;) m.replace(at, 2, u"; ");
  return WideToPath(m);
}

}  // namespace

TFileFigures MeasureFile(const std::u16string& path, const TMeasureRequest& req) {
  TMeasureSession s;
  s.Whole = true;
  if (req.rawRate > 0) s.RawRate = req.rawRate;
  try {
    s.OpenPath(path);
  } catch (const std::exception&) {
    // The session has put the message on its page.
  }
  if (s.NoSignal || s.Chans.empty()) throw NewError(s.NoSignal ? FailureOf(s) : "no channel to measure");
  TFileFigures r;
  r.rate = s.Chans[0].src->Rate();
  const bool clipped = CountsClipped(path);
  // The channels of one source in one job: interleaved frames are read once for all.
  for (std::size_t i = 0; i < s.Chans.size();) {
    const TSampleSource& src = *s.Chans[i].src;
    si64 first = 0, end = 0;
    FramesOf(req, src.Rate(), req.whole ? src.Frames() : Min<si64>(src.Frames(), LoadLimit), first, end);
    if (i == 0) r.from = Real(first) / r.rate, r.to = Real(end) / r.rate, r.frames = end - first;
    TMeasureJob job;
    job.first = first;
    job.n = end - first;
    job.clipped = clipped;
    const std::size_t from = i;
    for (; i < s.Chans.size() && s.Chans[i].src == s.Chans[from].src; ++i) job.chans.push_back(s.Chans[i].chan);
    // The time figures and each channel's tone at once: every pass has cores to spare.
    std::vector<TTimeFigures> time;
    std::vector<TToneFigures> tones(job.chans.size());
    std::vector<std::function<void()>> jobs{[&] { time = MeasureTime(src, job); }};
    for (std::size_t k = 0; k < job.chans.size(); ++k) {
      TToneJob tone;
      tone.chan = job.chans[k];
      tone.first = first;
      tone.n = job.n;
      tone.centre = s.XCtr;
      tone.wnd = req.wnd;
      jobs.push_back([&, tone, k] { tones[k] = MeasureTone(src, tone); });
    }
    RunTogether(jobs);
    for (std::size_t k = 0; k < time.size(); ++k) r.chans.push_back({s.Chans[from + k].name, s.Unit, time[k], tones[k]});
  }
  return r;
}

}  // namespace zy
