// The benchmarks' long WAV files, written on the fly, and the memory they measure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/zy_lib.h"

namespace bench {

using zy::si16;
using zy::ui32;
using zy::ui64;

inline void PutU32(std::string& s, std::size_t at, ui32 v) { std::memcpy(&s[at], &v, 4); }

// The two tones of the benchmarks' recordings: channel c at frame.
inline si16 Tone(ui64 frame, int c) {
  return c == 0 ? si16(12000 * std::sin(frame * 0.13))
                : si16(9000 * std::sin(frame * 0.0071) + (frame % 48000 == 0 ? 20000 : 0));
}

// A two-tone 48 kHz stereo WAV of `bytes` bytes of samples, written a few MiB at a time; past
// what RIFF's 32-bit sizes hold, an RF64 file whose ds64 chunk gives the sizes.
inline bool MakeWav(const char* path, ui64 bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string fmt("fmt \x10\0\0\0\x01\0\x02\0\x80\xbb\0\0\0\xee\x02\0\x04\0\x10\0", 24);
  std::string hdr;
  if (bytes <= 0xFFFFFFFFull - 36) {
    hdr = std::string("RIFF\0\0\0\0WAVE", 12) + fmt + std::string("data\0\0\0\0", 8);
    PutU32(hdr, 4, ui32(36 + bytes));
    PutU32(hdr, 40, ui32(bytes));
  } else {
    // ds64: RIFF size, data size, sample count (8 bytes each), an empty table.
    hdr = std::string("RF64\xff\xff\xff\xffWAVEds64\x1c\0\0\0", 20) + std::string(28, '\0') + fmt +
          std::string("data\xff\xff\xff\xff", 8);
    const ui64 riff = hdr.size() - 8 + bytes, frames = bytes / 4;
    std::memcpy(&hdr[20], &riff, 8);
    std::memcpy(&hdr[28], &bytes, 8);
    std::memcpy(&hdr[36], &frames, 8);
  }
  out.write(hdr.data(), std::streamsize(hdr.size()));
  constexpr ui64 Frames = 1 << 20;  // per block
  std::vector<si16> block(2 * Frames);
  for (ui64 done = 0, frame = 0; done < bytes; done += 4 * Frames) {
    for (ui64 i = 0; i < Frames; ++i, ++frame) {
      block[2 * i] = Tone(frame, 0);
      block[2 * i + 1] = Tone(frame, 1);
    }
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(std::min<ui64>(4 * Frames, bytes - done)));
  }
  return bool(out.flush());
}

// RssAnon of /proc/self/status in MiB.
inline double RssAnonMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024;
  return 0;
}

}  // namespace bench
