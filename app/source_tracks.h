// A channel of a sample source as the charts and the spectrum worker take it in the whole-file
// mode: the curves read reals (a complex channel as its magnitude), the worker the window's
// segment as complex values.
#pragma once

#include <memory>

#include "chart/ch_source.h"
#include "dsp/wfft.h"
#include "files/sample_source.h"

namespace zy {

using TSourceRef = std::shared_ptr<const TSampleSource>;

class TChanSamples : public TSamples {
 public:
  TChanSamples(TSourceRef src, int chan) : FSrc(std::move(src)), FChan(chan) {}
  si64 Count() const override { return FSrc->Frames(); }
  void Read(si64 first, si64 n, Real* out) const override;

 private:
  TSourceRef FSrc;
  int FChan;
};

class TChanSegment : public TSegSource {
 public:
  TChanSegment(TSourceRef src, int chan) : FSrc(std::move(src)), FChan(chan) {}
  si64 Count() const override { return FSrc->Frames(); }
  bool Complex() const override { return FSrc->Complex(FChan); }
  void Read(si64 first, int n, Cplx* out) const override;

 private:
  TSourceRef FSrc;
  int FChan;
};

}  // namespace zy
