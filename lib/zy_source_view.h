// Sources made of a source: some of its channels, with a complex channel seen as its magnitude,
// as the curves draw and summarise them.
#pragma once

#include <vector>

#include "lib/zy_source.h"

namespace zy {

// Channels chans of src (channel i of the view is chans[i]), all real: a complex channel gives
// its magnitudes. Reads of several channels read each frame of src once for all.
class TRealView : public TSampleSource {
 public:
  ZY_CLASS(TRealView)
  TRealView(TSourceRef src, std::vector<int> chans);

  int Chan() const override { return int(FChans.size()); }
  si64 Frames() const override { return FSrc->Frames(); }
  Real Rate() const override { return FSrc->Rate(); }
  bool Complex(int) const override { return false; }
  TAccess Access() const override { return FSrc->Access(); }
  const Real* Direct(int chan) const override;
  void Read(int chan, si64 first, si64 n, Real* out) const override;
  void ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const override;
  bool BlockExtremes(const std::vector<int>& chans, si64 first, si64 blocks, si64 len,
                     Span* const* out) const override;

 private:
  // The channels of src behind chans of the view; whether any of them is complex.
  std::vector<int> Under(const std::vector<int>& chans, bool& complex) const;

  TSourceRef FSrc;
  std::vector<int> FChans;
};

// Channels chans of src as real ones: src itself when they are all of its channels, in order,
// and real.
TSourceRef RealChannels(const TSourceRef& src, std::vector<int> chans);

}  // namespace zy
