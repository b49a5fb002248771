// Reads an input as a WAV file the way the viewer does, then through the other shapes.
#include "files/file_wav.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TWavFile w(name, fmLoad);
    int len = static_cast<int>(Min<si64>(w.Size(), fuzz::kMaxLoad));
    w.Load(len);
    w.SetPos(0);
    if (w.Chan() == 1) w.LoadR(len);
    if (w.Chan() == 2) w.LoadC(len);
  });
}
