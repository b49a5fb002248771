#include "chart_test.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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

std::string UseTwoScreens() {
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return {};
  // One file per process: test programs of several builds may start at once.
  std::string name = "zy_chart_screens_" + std::to_string(getpid()) + ".json";
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream f(path);
  // The platform makes the screen whose name sorts first the primary one; a resolution above its
  // base of 96 becomes a device pixel ratio.
  f << R"({"screens": [
    {"name": "a-plain", "x": 0, "y": 0, "width": 2000, "height": 1200, "logicalDpi": 96},
    {"name": "b-fine", "x": )"
    << SecondScreenX << R"(, "y": 0, "width": 2000, "height": 1200, "logicalDpi": )" << SecondScreenDpi
    << R"(}]})";
  f.close();
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + path.c_str());
  return path;
}

std::string PictureDir() {
  const char* dir = std::getenv("ZY_PICTURES");
  return dir && *dir ? dir : std::filesystem::temp_directory_path().string();
}

}  // namespace zy::test
