// Reads an input as a Tektronix WFM waveform the way the viewer would, once the content has told
// it from a Rigol one: the loaded samples, the details, then the whole-file source.
#include <string>

#include "files/file_tekwfm.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  TTekWfmFile::Sniff(std::string_view(reinterpret_cast<const char*>(data), size));
  return fuzz::ReadInput(data, size, [](const std::u16string& name) {
    TTekWfmFile f(name);
    fuzz::ReadTrace(f);
  });
}
