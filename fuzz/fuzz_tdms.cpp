// Reads an input as a TDMS file the way the viewer would: the first group's loaded frames, the
// details, then the whole-file source's first frames; the second group too where there is one.
#include "files/file_tdms.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    for (int group = 0;; ++group) {
      TTdmsFile f(name, group, 1e3);
      f.Load(static_cast<int>(Min<si64>(f.Size(), fuzz::kMaxLoad)));
      f.Details();
      fuzz::ReadSource(*f.Source());
      if (group + 1 >= int(f.Groups().size()) || group == 1) break;
    }
  });
}
