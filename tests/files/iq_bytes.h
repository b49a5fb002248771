// Sample streams and SigMF metadata for file fixtures (tests and fuzzing seeds).
#pragma once

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "lib/zy_lib.h"

namespace zy::test {

// A sample type as SigMF names it, taken apart by hand: complex, kind letter, bits, big endian.
struct IqType {
  std::string name;
  bool complex;
  char kind;  // 'f', 'i' or 'u'
  int bits;
  bool big;
};

inline IqType IqTypeOf(const std::string& name) {
  IqType t{name, name[0] == 'c', name[1], std::stoi(name.substr(2)), name.ends_with("_be")};
  return t;
}

// The values (fractions of full scale for integers) in the type's encoding, in order.
inline std::string IqBytes(const IqType& t, const std::vector<Real>& values) {
  std::string out;
  for (Real v : values) {
    ui64 code;
    if (t.kind == 'f') code = t.bits == 32 ? std::bit_cast<ui32>(static_cast<float>(v)) : std::bit_cast<ui64>(v);
    else if (t.kind == 'i') code = static_cast<ui64>(static_cast<si64>(std::ldexp(v, t.bits - 1)));
    else code = static_cast<ui64>(std::ldexp(v + 1, t.bits - 1));
    const int n = t.bits / 8;
    for (int i = 0; i < n; ++i) {
      const int shift = 8 * (t.big ? n - 1 - i : i);
      out += static_cast<char>((code >> shift) & 0xFF);
    }
  }
  return out;
}

// Metadata of a recording: `global` and `rest` are JSON members (without the braces).
inline std::string SigmfJson(const std::string& datatype, const std::string& global = "",
                             const std::string& rest = "") {
  std::string g = "\"core:datatype\": \"" + datatype + "\", \"core:version\": \"1.0.0\"";
  if (!global.empty()) g += ", " + global;
  return "{\"global\": {" + g + "}" + (rest.empty() ? "" : ", " + rest) + "}";
}

}  // namespace zy::test
