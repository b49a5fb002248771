// Reads an input as a Rigol WFM file the way the viewer does: both channels, then the info table.
#include "files/file_wfm.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TWfmFile f(name);
    f.Info();
    for (int c = 0; c < 2; ++c) {
      f.SetChan(c);
      f.Load(Min(f.Size(), fuzz::kMaxLoad));
    }
    f.Info();
  });
}
