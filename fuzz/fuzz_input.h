// The readers open files by path: each input is handed to them as an in-memory file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/zy_lib.h"

namespace zy::fuzz {

// Path of a memory-backed file holding exactly the given bytes.
inline std::u16string InputFile(const std::uint8_t* data, std::size_t size) {
  static int fd = ::memfd_create("fuzz-input", 0);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  return AnsiToWide("/proc/self/fd/" + std::to_string(fd));
}

// Hands the input as a file to read(name); the readers' own errors are expected answers.
template <class Read>
int ReadInput(const std::uint8_t* data, std::size_t size, Read read) {
  try {
    read(InputFile(data, size));
  } catch (const Exception&) {
  }
  return 0;
}

// The viewer reads at most this many samples per channel; the harnesses read fewer, so that
// an input claiming millions of samples stays quick.
constexpr int kMaxLoad = 1 << 16;

}  // namespace zy::fuzz
