// Reads an input as a MATLAB file the way the viewer would: the largest array's loaded frames,
// the details, then the source's first frames.
#include "files/file_mat.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TMatFile f(name, {}, 1e3);
    const int n = static_cast<int>(Min<si64>(f.Size(), fuzz::kMaxLoad));
    if (f.Complex()) f.LoadCplx(n);
    else f.LoadReal(n);
    f.Details();
    fuzz::ReadSource(*f.Source());
  });
}
