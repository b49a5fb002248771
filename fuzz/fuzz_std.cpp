// Reads an input as an STD I/Q file the way the viewer does, past its end as well.
#include "files/file_std.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TStdFile f(name);
    RSig att, sql;
    f.Load(Min(f.Size(), fuzz::kMaxLoad), att, sql);
    f.Load(3, att, sql);
  });
}
