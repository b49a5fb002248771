// Reads an input as a NumPy array the way the viewer would: the loaded frames of every channel,
// then the whole-file source's first frames and block extremes.
#include "files/file_npy.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TNpyFile f(name, 1e6);
    const int n = static_cast<int>(Min<si64>(f.Size(), fuzz::kMaxLoad));
    if (f.Complex()) f.LoadCplx(n);
    else f.LoadReal(n);
    f.Details();
    fuzz::ReadSource(*f.Source());
  });
}
