// The viewer's session: the folder of the current file, the files of the same type beside it and
// which of them is shown; opening, stepping, reloading, the titles, the texts of the empty, the
// unknown and the failed state, the presentations of the four file types and the time scale of
// the shown signal. It knows no widget: every view operation is a virtual hook, so that the main
// window, the headless command line and the tests derive from it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_texts.h"
#include "dsp/wfft.h"
#include "lib/zy_source.h"
#include "lib/zy_lib.h"

namespace zy {

class TSmuFile;
class TStdFile;
class TWfmFile;
class TWavFile;
class TSndFile;
class TSigmfFile;
class TRawFile;
struct TSigmfMark;
class TCsvFile;

enum TFileKind { fkSmu, fkStd, fkWfm, fkWav };

extern const char16_t* const AppTitle;    // "Scopelet"
extern const char16_t* const AppVersion;  // "1.0.0"

class TSession {
 public:
  virtual ~TSession() = default;

  // Opens path, or asks for one when it is empty; false when the user cancelled the dialog.
  bool OpenPath(std::u16string path);
  // Moves Index by step (0 reloads) within Files, then loads and shows that file. A load error is
  // shown on the info page and raised again.
  void LoadIndex(int step);
  // Shows text on the info page with no signal loaded.
  void ShowText(const std::u16string& text);
  // Hands path to the presentation that its extension chooses; unknown types show a text.
  void OpenByExt(const std::u16string& path);

  void ShowSmu(TSmuFile& file);
  void ShowStd(TStdFile& file);
  void ShowWfm(TWfmFile& file);
  void ShowWav(TWavFile& file);
  // Audio containers of libsndfile, shown as WAV files are.
  void ShowSnd(TSndFile& file);
  // Loaded audio channels at rate, of a file of size frames, described by text, on charts
  // prepared for them.
  void ShowAudio(const RSet& s, Real rate, si64 size, const std::u16string& text);
  // SigMF pairs and raw I/Q: complex samples as I/Q recordings, real ones as WAV channels.
  void ShowSigmf(TSigmfFile& file);
  void ShowRaw(TRawFile& file);
  // Oscilloscope and data-logger tables, shown as oscilloscope channels are.
  void ShowCsv(TCsvFile& file);

  std::u16string Root;  // folder of the current file with its trailing separator, or ""
  Wides Files;          // names in Root with the current extension, in natural order
  int Index = -1;       // the shown entry of Files, -1 for none
  Real XFrq = 1;        // samples per second of the shown signal
  Real XLen = 0;        // seconds from its first to its last sample
  Real XCtr = 0;        // frequency in Hz at the spectrum's zero (a SigMF capture's centre)
  Real RawRate = 1e6;   // samples per second of raw I/Q files, which do not say
  // Every sample of the file, read from it as needed, instead of the first LoadLimit per channel.
  bool Whole = false;
  // Set while the shown load stopped at the load limit before the file's end.
  std::optional<TLoadCut> Cut;

  // The info page's text from the statistics of every source of the whole-file mode.
  using TStatsText = std::function<std::u16string(const std::vector<TSourceStats>&)>;

 protected:
  // True and a full path when the user chose a file; false leaves path alone.
  virtual bool AskFileName(std::u16string& /*path*/) { return false; }
  // All signal curves and unit tags go; the window curves are taken off, not destroyed.
  virtual void ResetCharts() {}
  virtual void EnableNavigation(bool /*prev*/, bool /*next*/) {}
  virtual void UnlockTimeAxes() {}
  virtual void SetTitles(const std::u16string& /*application*/, const std::u16string& /*caption*/) {}
  virtual void SetInfoText(const std::u16string& text) = 0;
  virtual void ClearWorkerInput() {}
  // Unit tags (and for STD the locked right axis of the time chart), before the samples load.
  virtual void PrepareCharts(TFileKind /*kind*/) {}
  // The curves of the loaded samples and the worker input, once the time scale is set.
  virtual void PlotSmu(const CSig& /*x*/) {}
  virtual void PlotStd(const CSig& /*x*/, const RSig& /*att*/, const RSig& /*sql*/) {}
  // Enabled channel c (0 or 1) with its volts d spanning (0, e) seconds.
  virtual void PlotWfmChannel(int /*c*/, const RSig& /*d*/, Real /*e*/) {}
  // After the channels, with the number of channels shown.
  virtual void FinishWfm(int /*shown*/) {}
  virtual void PlotWav(const RSet& /*s*/) {}
  // A SigMF recording's annotations, after its samples.
  virtual void PlotMarks(const std::vector<TSigmfMark>& /*marks*/) {}
  // Whether the shown file is raw I/Q, whose rate the user gives.
  virtual void ShowRateBox(bool /*shown*/) {}
  // After PrepareCharts(fkWfm) for a table: the units of the time chart's left and right axes and
  // of all channels together ("" for none or for differing ones).
  virtual void SetScopeUnits(const std::u16string& /*left*/, const std::u16string& /*right*/,
                             const std::u16string& /*all*/) {}
  // Channel c of a table, as PlotWfmChannel with the channel's own name; FinishWfm follows.
  virtual void PlotCsvChannel(int /*c*/, const std::u16string& /*name*/, const RSig& /*d*/, Real /*e*/) {}
  // Brings the spectrum page up to date for XFrq and XLen; runs after every load, also a failed one.
  virtual void AfterLoad() {}

  // The whole-file mode's presentations, as the ones above over arrays: channel 0 of an I/Q
  // source; an STD source (the samples, the attenuation, the squelch); the real channels of an
  // audio source; channel chan of an oscilloscope source as channel c.
  virtual void PlotSmuSource(const TSourceRef& /*src*/) {}
  virtual void PlotStdSource(const TSourceRef& /*src*/) {}
  virtual void PlotWavSource(const TSourceRef& /*src*/) {}
  virtual void PlotScopeSource(int /*c*/, const std::u16string& /*name*/, const TSourceRef& /*src*/,
                               int /*chan*/, Real /*e*/) {}
  // Gathers the statistics and shows the text; here at once, telling the progress to
  // ShowProgress. The window does it in the background.
  virtual void MeasureWhole(const std::vector<TSourceRef>& srcs, const TStatsText& text);
  // Progress 0 … 1 of a pass over the whole file.
  virtual void ShowProgress(Real /*done*/) {}

 private:
  // Titles and the file at Index, or the empty state.
  void ShowIndex();
  void FinishLoad();
  // Empty charts and the error on the info page.
  void ShowFailure(const std::u16string& name, const std::u16string& message);
  // The whole-file mode's counterparts of ShowSmu … ShowCsv.
  void OpenWhole(const std::u16string& path, const std::string& ext);
  void ShowSmuWhole(const TSourceRef& src, const TStatsText& text);
  void ShowStdWhole(TStdFile& file);
  void ShowWfmWhole(const std::shared_ptr<TWfmFile>& file);
  // WAV files and the audio containers of libsndfile.
  void ShowAudioWhole(const TSourceRef& src, const TStatsText& text);
  void ShowSigmfWhole(TSigmfFile& file);
  void ShowRawWhole(TRawFile& file);
  void ShowCsvWhole(const std::shared_ptr<TCsvFile>& file);
  // Notes a load of loaded of size samples per channel at rate that stopped before the end.
  void NoteCut(si64 size, si64 loaded, Real rate);
  // XFrq and XLen of a source's frames.
  void ScaleTo(const TSampleSource& src);
};

}  // namespace zy
