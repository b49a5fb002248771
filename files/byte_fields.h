// Fixed-size fields of a header read from its bytes in either byte order, and its texts.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/zy_lib.h"

namespace zy {

// The field of type T at off of bytes p, stored big- or little-endian.
template <class T>
T FieldAt(const void* p, bool big = false) {
  using U = std::conditional_t<sizeof(T) == 1, ui08,
                               std::conditional_t<sizeof(T) == 2, ui16, std::conditional_t<sizeof(T) == 4, ui32, ui64>>>;
  U u;
  std::memcpy(&u, p, sizeof u);
  if (big) {
    if constexpr (sizeof(U) == 2) u = __builtin_bswap16(u);
    else if constexpr (sizeof(U) == 4) u = __builtin_bswap32(u);
    else if constexpr (sizeof(U) == 8) u = __builtin_bswap64(u);
  }
  return std::bit_cast<T>(u);
}

template <class T>
T FieldAt(std::string_view s, std::size_t off, bool big = false) {
  return FieldAt<T>(s.data() + off, big);
}

// A NUL-ended text of at most len bytes from off, without trailing blanks and NULs.
inline std::string TextAt(std::string_view s, std::size_t off, std::size_t len) {
  std::string t(s.substr(off, len));
  t.resize(strnlen(t.c_str(), t.size()));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

// A number for a message or a detail: Format raises for infinities.
std::string NumText(Real v);

}  // namespace zy
