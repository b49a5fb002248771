// The channels of a sample source as the charts and the spectrum worker take them in the whole-file
// mode: the curves' summaries read reals (a complex channel as its magnitude), every frame once for
// all channels; the worker reads the window's segment as complex values.
#pragma once

#include <memory>
#include <vector>

#include "chart/ch_source.h"
#include "dsp/wfft.h"
#include "lib/zy_source.h"

namespace zy {

using TSourceRef = std::shared_ptr<const TSampleSource>;

// Channels chans of src, channel c of this being chans[c].
class TSourceChannels : public TChannelSamples {
 public:
  TSourceChannels(TSourceRef src, std::vector<int> chans);
  int Channels() const override { return int(FChans.size()); }
  si64 Count() const override { return FSrc->Frames(); }
  void Read(int chan, si64 first, si64 n, Real* out) const override;
  void ReadAll(si64 first, si64 n, Real* const* out) const override;
  void BlockExtremes(si64 first, si64 blocks, si64 len, Span* const* out) const override;

 private:
  TSourceRef FSrc;
  std::vector<int> FChans;
  bool FComplex = false;  // some channel is
};

class TChanSegment : public TSegSource {
 public:
  TChanSegment(TSourceRef src, int chan) : FSrc(std::move(src)), FChan(chan) {}
  si64 Count() const override { return FSrc->Frames(); }
  bool Complex() const override { return FSrc->Complex(FChan); }
  void Read(si64 first, int n, Cplx* out) const override;
  // A real channel's reals straight from the source, without complex values between.
  void ReadReal(si64 first, int n, Real* out) const override;

 private:
  TSourceRef FSrc;
  int FChan;
};

}  // namespace zy
