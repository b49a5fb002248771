// Reads an input as a Tektronix ISF capture the way the viewer would: the loaded samples, the
// details, then the whole-file source's first samples and block extremes.
#include "files/file_isf.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TIsfFile f(name);
    fuzz::ReadTrace(f);
  });
}
