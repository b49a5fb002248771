// Reads an input as a WAV file the way the viewer does, then through the other shapes and the
// whole-file mode's source.
#include <vector>

#include "files/file_wav.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TWavFile w(name, fmLoad);
    int len = static_cast<int>(Min<si64>(w.Size(), fuzz::kMaxLoad));
    w.Load(len);
    w.SetPos(0);
    if (w.Chan() == 1) w.LoadR(len);
    if (w.Chan() == 2) w.LoadC(len);
    const TSourcePtr src = w.Source();
    const si64 n = Min<si64>(src->Frames(), fuzz::kMaxLoad / w.Chan());
    std::vector<std::vector<Real>> bufs(std::size_t(w.Chan()), std::vector<Real>(std::size_t(n)));
    std::vector<Real*> out;
    std::vector<int> chans;
    for (int c = 0; c < w.Chan(); ++c) {
      out.push_back(bufs[std::size_t(c)].data());
      chans.push_back(c);
    }
    src->ReadChans(chans, 0, n, out.data());
    TSourceStats stats;
    stats.chans.resize(std::size_t(w.Chan()));
    src->Measure(0, n, stats);
  });
}
