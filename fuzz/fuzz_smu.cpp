// Reads an input as an SMU-WV file the way the viewer does, then once more round its loop.
#include "files/file_smu.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TSmuFile f(name, fmLoad);
    int len = static_cast<int>(Min<si64>(f.Size(), fuzz::kMaxLoad));
    f.Load(len);
    f.SetLoop(true);
    f.Load(len + 3);
  });
}
