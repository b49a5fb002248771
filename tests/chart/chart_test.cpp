#include "chart_test.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace zy::test {

std::vector<TChItem*> TTestCurve::Painted;

Span TTestCurve::MeasureY(const Span& rel) {
  ++MeasuresY;
  if (!SpanOk(rel) || FData.empty()) return SpanVoid;
  Real n = Real(FData.size()) - 1;
  si64 i0 = Max<si64>(0, si64(std::nearbyint(n * rel.min))), i1 = Min<si64>(si64(n), si64(std::nearbyint(n * rel.max)));
  Span s = SpanVoid;
  for (si64 i = i0; i <= i1; ++i) SpanInc(s, FData[size_t(i)]);
  return s;
}

std::string PictureDir() {
  const char* dir = std::getenv("ZY_PICTURES");
  return dir && *dir ? dir : std::filesystem::temp_directory_path().string();
}

}  // namespace zy::test
