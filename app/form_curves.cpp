// The main window's part of the presentations: unit tags, the curves of the loaded signals on the
// time, clip and frequency charts, and the worker's input.
#include <algorithm>
#include <numeric>

#include "app/main_form.h"
#include "chart/ch_curve.h"
#include "dsp/zy_dsp.h"
#include "lib/zy_source_cache.h"
#include "lib/zy_source_view.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

void SetUnitTags(TFormChart* c, const char16_t* left, const char16_t* bottom, const char16_t* right,
                 const char16_t* top) {
  c->AxisLft()->SetUnitTag(left);
  c->AxisBtm()->SetUnitTag(bottom);
  c->AxisRgt()->SetUnitTag(right);
  c->AxisTop()->SetUnitTag(top);
}

// The colours of the channels of a WAV file, round and round.
constexpr TColor WavColors[5] = {clOrange, clGreen, clPurple, clRed, clAqua};

constexpr TAnTags PriTags{atPriX, atPriY};

// The most channels of a WAV file the charts draw: more are no longer told apart by colour or
// legend, and each costs its share of every frame.
constexpr int MaxWavCurves = 64;

// An array in memory as a curve's samples or the worker's input.
TTrack MemTrack(const RSig& x) { return TTrack{InMemory(x), 0}; }
XRec MemInput(const RSig& x) { return XRec{InMemory(x), 0}; }
XRec MemInput(const CSig& x) { return XRec{InMemory(x), 0}; }

}  // namespace

TRealCurve* TForm1::AddSignal(TFormChart* chart, const TTrack& data, Span spanX, const std::u16string& name,
                              const TColor& color, TAxPos axY, TAnTags tags) {
  TRealCurve* c = NewCurveSpan(data.src, data.chan, spanX, name, color, {}, chart, apBtm, axY, tags);
  if (chart == chClip) c->SetLocal(lmY);
  if (data.src->Access() != acMemory && chart == chTime) {
    FSourceCurves.push_back(c);
    c->SetOnSummary([this](TObject*) { UpdateProgress(); });
  }
  return c;
}

void TForm1::AddFreqCurve(const std::u16string& name, const TColor& color) {
  NewCurve(RSig(), name, color, {}, chFreq, apBtm, apLft, PriTags);
}

void TForm1::SetInput(const XSet& input) {
  WFFT->SetInp(input);
  FShownInp = input;
}

void TForm1::PrepareCharts(TFileKind kind) {
  FNoSignal = false;
  switch (kind) {
    case fkSmu:
    case fkWav:
      SetUnitTags(chTime, u"FS", u"s", u"", u"");
      SetUnitTags(chClip, u"FS", u"s", u"", u"s");
      break;
    case fkStd:
      SetUnitTags(chTime, u"FS", u"s", u"dB", u"");
      SetUnitTags(chClip, u"FS", u"s", u"", u"s");
      // The attenuation keeps its full span while the signal is zoomed.
      chTime->AxisRgt()->SetLocked(true);
      break;
    case fkWfm:
      SetUnitTags(chTime, u"V", u"s", u"V", u"");
      SetUnitTags(chClip, u"V", u"s", u"", u"s");
      FWfmInp = XSet();
      break;
  }
  SetUnitTags(chFreq, u"", u"Hz", u"", u"Hz");
}

void TForm1::PlotSmu(const CSig& x) { ShowSmuTracks(MemTrack(Magn(x)), MemInput(x)); }

void TForm1::PlotSmuSource(const TSourceRef& src) { ShowSmuTracks(SourceTrack(src, 0), SourceInput(src, 0)); }

void TForm1::ShowSmuTracks(const TTrack& m, const XRec& inp) {
  const Span sx = SpanOf(0, XLen);
  AddSignal(chTime, m, sx, u"Abs", clBlack, apLft, PriTags);
  AddSignal(chClip, m, sx, u"Abs", clBlack, apLft, PriTags);
  AddFreqCurve(u"Abs", clBlack);
  SetInput(XSet{inp});
}

void TForm1::PlotStd(const CSig& x, const RSig& att, const RSig& sql) {
  ShowStdTracks(MemTrack(Magn(x)), MemTrack(att), MemTrack(sql), MemInput(x));
}

void TForm1::PlotStdSource(const TSourceRef& src) {
  ShowStdTracks(SourceTrack(src, 0), SourceTrack(src, 1), SourceTrack(src, 2), SourceInput(src, 0));
}

void TForm1::ShowStdTracks(const TTrack& m, const TTrack& att, const TTrack& sql, const XRec& inp) {
  const Span sx = SpanOf(0, XLen);
  AddSignal(chTime, m, sx, u"Abs(DDC)", clBlack, apLft, PriTags);
  AddSignal(chTime, att, sx, u"Attenuation", clMaroon, apRgt, PriTags)->SetLocal(lmY);
  AddSignal(chTime, sql, sx, u"Squelch", clDarkGreen, apRgt, {atInfo})->SetNormY(true);
  AddSignal(chClip, m, sx, u"Abs(DDC)", clBlack, apLft, PriTags);
  AddSignal(chClip, sql, sx, u"Squelch", clDarkGreen, apRgt, {atInfo})->SetNormY(true);
  AddFreqCurve(u"Abs(DDC)", clBlack);
  SetInput(XSet{inp});
}

void TForm1::PlotWfmChannel(int c, const RSig& d, Real e) {
  PlotScopeChannel(c, c == 0 ? u"CH1" : u"CH2", MemTrack(d), MemInput(d), e);
}

void TForm1::PlotCsvChannel(int c, const std::u16string& name, const RSig& d, Real e) {
  PlotScopeChannel(c, name, MemTrack(d), MemInput(d), e);
}

void TForm1::PlotScopeSource(int c, const std::u16string& name, const TSourceRef& src, int chan, Real e) {
  PlotScopeChannel(c, name, SourceTrack(src, chan), SourceInput(src, chan), e);
}

void TForm1::SetScopeUnits(const std::u16string& left, const std::u16string& right,
                           const std::u16string& all) {
  chTime->AxisLft()->SetUnitTag(left);
  chTime->AxisRgt()->SetUnitTag(right);
  chClip->AxisLft()->SetUnitTag(all);
}

void TForm1::PlotScopeChannel(int c, const std::u16string& name, const TTrack& d, const XRec& in, Real e) {
  // Channels 1 and 2 in the oscilloscope's orange and green; further ones as WAV channels.
  const TColor& color = WavColors[c % 5];
  const Span sx = SpanOf(0, e);
  AddSignal(chTime, d, sx, name, color, c == 1 ? apRgt : apLft, PriTags);
  AddSignal(chClip, d, sx, name, color, apLft, PriTags);
  AddFreqCurve(name, color);
  const int n = FWfmInp.Length();
  XSet inp(n + 1);
  for (int i = 0; i < n; ++i) inp[i] = FWfmInp[i];
  inp[n] = in;
  FWfmInp = inp;
}

void TForm1::FinishWfm(int shown) {
  if (shown == 1) {
    for (TFormChart* chart : {chTime, chClip, chFreq})
      static_cast<TRealCurve*>(chart->GetCurve(0))->SetColor(clBlack);
  } else if (shown >= 2) {
    for (int i = 0; i < shown; ++i) chClip->GetCurve(i)->SetNormY(true);
  }
  SetInput(FWfmInp);
  FWfmInp = XSet();
}

void TForm1::PlotWav(const RSet& s) {
  // Loaded arrays take the path of a recording read from its file: the charts and the worker
  // share one source of them.
  PlotWavSource(std::make_shared<TMemSource>(s, XFrq));
}

void TForm1::PlotWavSource(const TSourceRef& src) {
  const int shown = Min(src->Chan(), MaxWavCurves);
  std::vector<TTrack> tracks(shown);
  XSet inp(shown);
  for (int i = 0; i < shown; ++i) {
    tracks[i] = SourceTrack(src, i);
    inp[i] = SourceInput(src, i);
  }
  ShowWavTracks(tracks, inp);
}

void TForm1::ShowWavTracks(const std::vector<TTrack>& tracks, const XSet& inp) {
  // A header may claim up to 65,535 channels: the charts draw the first ones (the info page
  // still describes all), and the spectra are those of the channels drawn.
  TChBatch batch{chTime, chClip, chFreq};
  for (int i = 0; i < int(tracks.size()); ++i) {
    const std::u16string name = FormatW(u"CH%d", {i + 1});
    const TColor& color = WavColors[i % 5];
    const TTrack& t = tracks[i];
    AddSignal(chTime, t, SpanOf(0, XLen), name, color, apLft, PriTags);
    AddSignal(chClip, t, SpanOf(0, XLen), name, color, apLft, PriTags);
    AddFreqCurve(name, color);
  }
  SetInput(inp);
}

namespace {

// A source whose reads are dear behind a cache of its decoded blocks, for the short reads of a
// view (the raw samples of a zoom, the annotation's search).
TSourceRef Cached(const TSourceRef& src) {
  return src->Access() == acDecoded ? std::make_shared<TCachedSource>(src) : src;
}

}  // namespace

TTrack TForm1::SourceTrack(const TSourceRef& src, int chan) {
  // One pass over the file for the channels the charts can draw; a channel beyond them alone.
  const int drawn = Min(src->Chan(), MaxWavCurves);
  if (chan >= drawn) return TTrack{RealChannels(Cached(src), {chan}), 0};
  auto known = std::find_if(FDrawn.begin(), FDrawn.end(), [&](const auto& s) { return s.first == src; });
  if (known == FDrawn.end()) {
    std::vector<int> chans(static_cast<std::size_t>(drawn));
    std::iota(chans.begin(), chans.end(), 0);
    known = FDrawn.insert(FDrawn.end(), {src, RealChannels(Cached(src), std::move(chans))});
  }
  return TTrack{known->second, chan};
}

XRec TForm1::SourceInput(const TSourceRef& src, int chan) { return XRec{src, chan}; }

}  // namespace zy
