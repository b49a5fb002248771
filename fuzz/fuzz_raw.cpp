// Reads an input as a raw sample stream: its first byte picks the sample type and the channel
// count, as a SigMF recording or a raw I/Q extension would; the whole input is the file.
#include "files/file_raw.h"
#include "fuzz/fuzz_input.h"

namespace {

// Every datatype a SigMF recording may name.
zy::TSampleType TypeOf(std::uint8_t pick) {
  using namespace zy;
  static const char* const kNames[] = {"cf32_le", "cf32_be", "cf64_le", "cf64_be", "ci32_le", "ci32_be", "ci16_le",
                                       "ci16_be", "ci8",     "cu32_le", "cu32_be", "cu16_le", "cu16_be", "cu8",
                                       "rf32_le", "rf32_be", "rf64_le", "rf64_be", "ri32_le", "ri32_be", "ri16_le",
                                       "ri16_be", "ri8",     "ru32_le", "ru32_be", "ru16_le", "ru16_be", "ru8"};
  TSampleType t;
  ParseSampleType(kNames[pick % std::size(kNames)], t);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zy;
  if (size == 0) return 0;
  const TSampleType type = TypeOf(data[0]);
  // Complex data have one channel; real ones up to four.
  const int chans = type.complex ? 1 : 1 + (data[0] >> 5) % 4;
  return fuzz::ReadInput(data, size, [&](const std::u16string& name) {
    TRawFile f(name, type, 1e6, chans);
    const int n = static_cast<int>(Min<si64>(f.Size(), fuzz::kMaxLoad));
    if (type.complex) {
      f.LoadCplx(n);
      f.LoadCplx(3);
    } else {
      f.LoadReal(n);
      f.LoadReal(3);
    }
  });
}
