// Reads an input as a Keysight or Rigol .bin capture the way the viewer would: the loaded frames
// of every channel, the details, then the whole-file source's first frames.
#include "files/file_scopebin.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TScopeBinFile f(name);
    f.Load(static_cast<int>(Min<si64>(f.Size(), fuzz::kMaxLoad)));
    f.Details();
    fuzz::ReadSource(*f.Source());
  });
}
