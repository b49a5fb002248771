// Little-endian byte strings for file fixtures (tests and fuzzing seeds).
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "lib/zy_lib.h"

namespace zy::test {

// Overwrites sizeof(T) bytes of s at off with v, most significant byte first when big.
template <class T>
void PutAt(std::string& s, std::size_t off, T v, bool big) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  if (big)
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  std::memcpy(&s[off], b, sizeof(T));
}

// Little-endian byte strings, built field by field.
class ByteBuf {
 public:
  // Appends the characters alone, with neither a terminator nor a length, so "RIFF" adds four
  // bytes.
  ByteBuf& Str(std::string_view s) {
    FBytes.append(s);
    return *this;
  }
  ByteBuf& U8(unsigned v) { return Raw<ui08>(static_cast<ui08>(v)); }
  ByteBuf& U16(unsigned v) { return Raw<ui16>(static_cast<ui16>(v)); }
  ByteBuf& S16(int v) { return Raw<si16>(static_cast<si16>(v)); }
  ByteBuf& U32(ui32 v) { return Raw<ui32>(v); }
  // Low byte first; the top byte of v is dropped, so only values that fit 24 bits survive: -2
  // becomes FE FF FF.
  ByteBuf& S24(si32 v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF).U8((v >> 16) & 0xFF); }
  ByteBuf& S32(si32 v) { return Raw<si32>(v); }
  ByteBuf& S64(si64 v) { return Raw<si64>(v); }
  ByteBuf& F32(fl32 v) { return Raw<fl32>(v); }
  ByteBuf& F64(double v) { return Raw<double>(v); }
  ByteBuf& Zeros(std::size_t n) {
    FBytes.append(n, '\0');
    return *this;
  }
  ByteBuf& Bytes(const ByteBuf& b) { return Str(b.FBytes); }
  // Overwrites sizeof(T) bytes at off with v.
  template <class T>
  ByteBuf& Set(std::size_t off, T v) {
    // Never grows the string: off + sizeof(T) must not exceed size(), so lay the bytes down first,
    // as with Zeros. T sets the width written; name it where a literal would deduce int.
    std::memcpy(&FBytes[off], &v, sizeof(T));
    return *this;
  }
  const std::string& str() const { return FBytes; }
  std::size_t size() const { return FBytes.size(); }
  char& operator[](std::size_t i) { return FBytes[i]; }

 private:
  template <class T>
  ByteBuf& Raw(T v) {
    char b[sizeof(T)];
    // Copies the value as the host stores it, so the little-endian order is that of the host.
    std::memcpy(b, &v, sizeof(T));
    FBytes.append(b, sizeof(T));
    return *this;
  }
  std::string FBytes;
};

}  // namespace zy::test
