// Reads an input as an oscilloscope table the way the viewer does: the .txt probe, then the
// whole table.
#include "files/file_csv.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TCsvFile::IsTable(name);
    TCsvFile f(name, fuzz::kMaxLoad);
    for (int c = 0; c < f.Chan(); ++c)
      if (f.Chn(c).data.Length() != f.Rows()) __builtin_trap();
  });
}
