// Reads an input as SigMF metadata the way the viewer does: every field, every annotation.
#include <string_view>

#include "files/file_sigmf.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  try {
    const TSigmfMeta m = TSigmfFile::ParseMeta(std::string_view(reinterpret_cast<const char*>(data), size));
    // What the info page and the time chart take from it.
    volatile std::size_t used = m.type.Name().size() + m.marks.size() + m.datetime.size();
    for (const TSigmfMark& k : m.marks) used = used + k.label.size() + static_cast<std::size_t>(k.count.value_or(0) & 1);
  } catch (const Exception&) {
  }
  return 0;
}
