// Headers of the binary file types for file fixtures.
#pragma once

#include <initializer_list>
#include <utility>

#include "lib/zy_lib.h"
#include "tests/files/byte_buf.h"

namespace zy::test {

// A WAV header with an exact 16-byte "fmt " chunk; `before` goes between "WAVE" and "fmt ",
// `between` between "fmt " and "data".
inline ByteBuf WavHead(unsigned tag, unsigned chans, unsigned bits, ui32 dataLen, ui32 rate = 8000,
                       const ByteBuf& before = {}, const ByteBuf& between = {}) {
  ByteBuf b;
  b.Str("RIFF").U32(0).Str("WAVE").Bytes(before);
  b.Str("fmt ").U32(16).U16(tag).U16(chans).U32(rate).U32(rate * chans * bits / 8);
  b.U16(chans * bits / 8).U16(bits).Bytes(between);
  return b.Str("data").U32(dataLen);
}

// A WAVE_FORMAT_EXTENSIBLE header of one channel whose sub-format is `sub`.
inline ByteBuf ExtHead(unsigned sub, unsigned bits, unsigned valid, unsigned chans = 1, ui32 dataLen = 0) {
  ByteBuf b;
  b.Str("RIFF").U32(0).Str("WAVE").Str("fmt ").U32(40).U16(0xFFFE).U16(chans).U32(8000);
  b.U32(8000 * chans * bits / 8).U16(chans * bits / 8).U16(bits).U16(22).U16(valid).U32(0);
  b.U16(sub).U16(0).U32(0x00100000).U32(0xAA000080).U32(0x719B3800);
  return b.Str("data").U32(dataLen);
}

// An RF64/BW64 header of 16-bit stereo with a data chunk of 64-bit length dataLen; the ds64
// table lists `table` (its entry count as `tableLen` says) and `before` goes before "fmt ".
inline ByteBuf Rf64Head(const char* magic, si64 dataLen, ui32 ds64Extra,
                        std::initializer_list<std::pair<const char*, si64>> table = {},
                        const ByteBuf& before = {}) {
  ByteBuf b;
  b.Str(magic).U32(0xFFFFFFFF).Str("WAVE").Str("ds64").U32(28 + ds64Extra);
  b.S64(0).S64(dataLen).S64(0).U32(static_cast<ui32>(table.size()));
  ByteBuf entries;
  for (const auto& [id, size] : table) entries.Str(id).S64(size);
  b.Bytes(entries).Zeros(ds64Extra > entries.size() ? ds64Extra - entries.size() : 0).Bytes(before);
  b.Str("fmt ").U32(16).U16(1).U16(2).U32(8000).U32(32000).U16(4).U16(16);
  return b.Str("data").U32(0xFFFFFFFF);
}

// A header with both channels enabled (scale 500000 µV, probe 10), 4 samples each, 1 MHz,
// an Edge trigger on CH1 and CH1 active.
struct WfmHead {
  ByteBuf b;
  WfmHead() {
    b.Zeros(276).Set<ui16>(0, 0xA5A5).Set<si32>(28, 4).Set<ui08>(32, 1);
    for (int off : {36, 60}) Channel(off, 500000, 10, 0);
    b.Set<fl32>(100, 1e6f).Set<si64>(104, 100000000).Set<si64>(84, 100000000);
  }
  WfmHead& Channel(int off, si32 uv, fl32 probe, si16 pos, bool inverted = false) {
    b.Set<si32>(off, uv).Set<si16>(off + 4, pos).Set<fl32>(off + 8, probe).Set<ui08>(off + 12, inverted);
    b.Set<ui08>(off + 13, 1).Set<ui08>(off + 14, inverted).Set<si32>(off + 16, uv).Set<si16>(off + 20, pos);
    return *this;
  }
  WfmHead& Disable(int off) {
    b.Set<ui08>(off + 13, 0);
    return *this;
  }
  template <class T>
  WfmHead& Set(int off, T v) {
    b.Set<T>(off, v);
    return *this;
  }
  ByteBuf With(const ByteBuf& samples) const {
    ByteBuf f = b;
    return f.Bytes(samples);
  }
};

}  // namespace zy::test
