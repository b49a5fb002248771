// Reads an input as an oscilloscope table the way the viewer does: the .txt probe, then the
// whole table, then every row again through the row source of whole-file mode.
#include <vector>

#include "files/file_csv.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TCsvFile::IsTable(name);
    TCsvFile f(name, fuzz::kMaxLoad);
    for (int c = 0; c < f.Chan(); ++c)
      if (f.Chn(c).data.Length() != f.Rows()) __builtin_trap();
    const TSourcePtr src = f.Source();
    if (src->Frames() != f.Size()) __builtin_trap();
    std::vector<int> chans;
    std::vector<std::vector<Real>> got;
    std::vector<Real*> out;
    for (int c = 0; c < f.Chan(); ++c) chans.push_back(c), got.emplace_back(std::size_t(f.Size()));
    for (auto& g : got) out.push_back(g.data());
    if (f.Size() > 0) src->ReadChans(chans, 0, f.Size(), out.data());
  });
}
