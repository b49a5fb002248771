// Labelled time spans painted over a chart's plot (a SigMF recording's annotations on the time
// chart): a translucent band per span with its label at the top, shown or hidden as a whole.
#pragma once

#include <string>
#include <vector>

#include "lib/zy_lib.h"

namespace zy {

class TCanvas;
class TChUser;
struct TSigmfMark;

struct TTimeMark {
  Real t0 = 0, t1 = 0;  // seconds on the bottom axis
  std::u16string label;
};

class TTimeMarks {
 public:
  // The marks of annotations at rate samples per second; one without a count runs to end seconds.
  void SetFrom(const std::vector<TSigmfMark>& marks, Real rate, Real end);
  void Clear() { FMarks.clear(); }
  const std::vector<TTimeMark>& Marks() const { return FMarks; }
  bool Shown() const { return FShown; }
  void SetShown(bool v) { FShown = v; }
  // Paints the visible part of every mark into chart's plot rectangle.
  void Paint(TChUser& chart, TCanvas& canvas) const;

 private:
  std::vector<TTimeMark> FMarks;
  bool FShown = true;
};

}  // namespace zy
