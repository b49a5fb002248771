// Byte writers of MATLAB files for the fixtures of the reader's and the registration's tests.
#pragma once

#include <matio.h>
#include <algorithm>
#include <cstring>
#include <memory>

#include "files/file_mat.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

// A variable as libmatio writes it: its class, dimensions and column-major data (re then im
// halves when complex).
struct Var {
  std::string name;
  matio_classes cls = MAT_C_DOUBLE;
  matio_types type = MAT_T_DOUBLE;
  std::vector<size_t> dims;
  std::vector<char> bytes;
  bool complex = false;
};

template <class T>
Var Array(const std::string& name, matio_classes cls, matio_types type, std::vector<size_t> dims, std::vector<T> v,
          bool complex = false) {
  Var x{name, cls, type, std::move(dims), std::vector<char>(v.size() * sizeof(T)), complex};
  if (!v.empty()) std::memcpy(x.bytes.data(), v.data(), x.bytes.size());
  return x;
}
inline Var Doubles(const std::string& name, std::vector<size_t> dims, std::vector<double> v) {
  return Array(name, MAT_C_DOUBLE, MAT_T_DOUBLE, std::move(dims), std::move(v));
}

struct Version {
  const char* what;
  mat_ft ft;
  matio_compression compression;
};
inline const Version kVersions[] = {{"v5", MAT_FT_MAT5, MAT_COMPRESSION_NONE},
                             {"v5 compressed", MAT_FT_MAT5, MAT_COMPRESSION_ZLIB},
                             {"v7.3", MAT_FT_MAT73, MAT_COMPRESSION_NONE},
                             {"v4", MAT_FT_MAT4, MAT_COMPRESSION_NONE}};

// Writes the variables; false when this libmatio cannot write the version (v7.3 without HDF5).
inline bool WriteMat(const std::string& path, const Version& ver, std::vector<Var> vars) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, ver.ft);
  if (!mat) return false;
  for (Var& v : vars) {
    const std::size_t half = v.bytes.size() / 2;
    mat_complex_split_t split{v.bytes.data(), v.bytes.data() + half};
    matvar_t* m = Mat_VarCreate(v.name.c_str(), v.cls, v.type, int(v.dims.size()), v.dims.data(),
                                v.complex ? static_cast<void*>(&split) : v.bytes.data(), v.complex ? MAT_F_COMPLEX : 0);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(Mat_VarWrite(mat, m, ver.compression), 0) << v.name;
    Mat_VarFree(m);
  }
  Mat_Close(mat);
  return true;
}

// In every version: the largest array by default, a matrix's longer side as frames, the rate from
// its scalar, other arrays by name, complex ones as I/Q.

}  // namespace zy::test
