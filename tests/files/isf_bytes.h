// Byte writers of Tektronix ISF captures for the fixtures of the reader's and the registration's tests.
#pragma once

#include <cmath>

#include "files/file_isf.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

// A capture: the preamble, then ":CURVE #<n><len>" and the bytes (curve replaces that header).
inline std::string Isf(const std::string& preamble, const std::string& data, const std::string& curve = "") {
  const std::string len = std::to_string(data.size());
  return preamble + (curve.empty() ? ":CURVE #" + std::to_string(len.size()) + len : curve) + data + "\n";
}

// The preamble of a TDS scope in its long spelling, with the given encoding fields.
inline std::string LongPreamble(const std::string& bytes = "2", const std::string& fmt = "RI", const std::string& order = "MSB",
                         const std::string& scales = "XINCR 1.0E-6;PT_OFF 100;XZERO -1.0E-3;XUNIT \"s\";"
                                                     "YMULT 1.0E-3;YZERO 5.0E-1;YOFF 1.0E1;YUNIT \"V\";") {
  return ":WFMPRE:BYT_NR " + bytes + ";BIT_NR " + std::to_string(8 * std::stoi(bytes)) + ";ENCDG BIN;BN_FMT " + fmt +
         ";BYT_OR " + order + ";NR_PT 5;WFID \"Ch1, DC coupling, 2.0E-1 V/div\";PT_FMT Y;" + scales;
}

inline std::string Words(std::initializer_list<int> codes, bool msb) {
  std::string s;
  for (int c : codes) {
    const char hi = char((c >> 8) & 0xFF), lo = char(c & 0xFF);
    s += msb ? std::string{hi, lo} : std::string{lo, hi};
  }
  return s;
}

}  // namespace zy::test
