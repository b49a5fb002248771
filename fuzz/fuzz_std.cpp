// Reads an input as an STD I/Q file the way the viewer does, past its end as well.
#include "files/file_std.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  try {
    TStdFile f(fuzz::InputFile(data, size));
    RSig att, sql;
    f.Load(Min(f.Size(), fuzz::kMaxLoad), att, sql);
    f.Load(3, att, sql);
  } catch (const Exception&) {
  }
  return 0;
}
