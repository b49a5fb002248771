// Byte writers of NumPy arrays for the fixtures of the reader's and the registration's tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/file_npy.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

// An array file as NumPy writes it: the header dict padded with blanks and a line feed so that
// the data start on a multiple of 64 bytes.
inline std::string NpyFile(const std::string& dict, const std::string& data, int major = 1) {
  const int lenBytes = major == 1 ? 2 : 4;
  std::string header = dict;
  const std::size_t lead = 8 + lenBytes;
  header.append(63 - (lead + header.size()) % 64, ' ');
  header += '\n';
  std::string f = "\x93NUMPY";
  f += char(major);
  f += '\0';
  for (int i = 0; i < lenBytes; ++i) f += char((header.size() >> (8 * i)) & 0xFF);
  return f + header + data;
}

inline std::string Dict(const std::string& descr, const std::string& shape, bool fortran = false) {
  return "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': " + shape +
         ", }";
}

// v in the element type descr ("<i2", ">f8", "|u1", ...), its bytes in its order.
inline std::string Element(const std::string& descr, double v) {
  const char kind = descr[1];
  const int bytes = std::stoi(descr.substr(2));
  char b[8];
  if (kind == 'f' && bytes == 4) {
    const float f = static_cast<float>(v);
    std::memcpy(b, &f, 4);
  } else if (kind == 'f') {
    std::memcpy(b, &v, 8);
  } else {
    const si64 i = static_cast<si64>(v);
    std::memcpy(b, &i, 8);  // little-endian: the low bytes first, in two's complement
  }
  std::string s(b, bytes);
  if (descr[0] == '>') std::reverse(s.begin(), s.end());
  return s;
}

inline std::string Elements(const std::string& descr, std::initializer_list<double> values) {
  std::string s;
  for (double v : values) s += Element(descr, v);
  return s;
}

}  // namespace zy::test
