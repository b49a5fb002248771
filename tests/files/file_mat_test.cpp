#include "files/file_mat.h"

#include <matio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "files/files_fixture.h"

namespace zy {
namespace {

using test::ByteBuf;
using test::ErrorOf;

using MatTest = test::FileTest;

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
Var Doubles(const std::string& name, std::vector<size_t> dims, std::vector<double> v) {
  return Array(name, MAT_C_DOUBLE, MAT_T_DOUBLE, std::move(dims), std::move(v));
}

struct Version {
  const char* what;
  mat_ft ft;
  matio_compression compression;
};
const Version kVersions[] = {{"v5", MAT_FT_MAT5, MAT_COMPRESSION_NONE},
                             {"v5 compressed", MAT_FT_MAT5, MAT_COMPRESSION_ZLIB},
                             {"v7.3", MAT_FT_MAT73, MAT_COMPRESSION_NONE},
                             {"v4", MAT_FT_MAT4, MAT_COMPRESSION_NONE}};

// Writes the variables; false when this libmatio cannot write the version (v7.3 without HDF5).
bool WriteMat(const std::string& path, const Version& ver, std::vector<Var> vars) {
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
TEST_F(MatTest, ReadsArraysOfEachVersion) {
  for (const Version& ver : kVersions) {
    const std::vector<Var> vars = {
        Doubles("sig", {6, 2}, {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}),
        Array<si16>("rows", MAT_C_INT16, MAT_T_INT16, {2, 3}, {1, -1, 2, -2, 3, -3}),
        Array<fl32>("iq", MAT_C_SINGLE, MAT_T_SINGLE, {3, 1}, {1, 2, 3, -1, -2, -3}, true),
        Doubles("fs", {1, 1}, {2000})};
    const std::string path = Path("a.mat");
    // A libmatio built without HDF5 writes no v7.3 files: that row has nothing to read.
    if (!WriteMat(path, ver, vars)) continue;
    TMatFile f(WPath("a.mat"));
    EXPECT_EQ(f.Shown().name, "sig") << ver.what;
    EXPECT_EQ(f.Rate(), 2000) << ver.what;
    EXPECT_EQ(f.RateVar(), "fs");
    ASSERT_EQ(f.Chan(), 2) << ver.what;
    ASSERT_EQ(f.Size(), 6);
    const RSet s = f.LoadReal(6);
    EXPECT_EQ(s[0][5], 5) << ver.what;
    EXPECT_EQ(s[1][0], 10) << ver.what;
    // Two rows of three: the rows are the channels.
    TMatFile rows(WPath("a.mat"), "rows");
    ASSERT_EQ(rows.Chan(), 2) << ver.what;
    const RSet r = rows.LoadReal(3);
    EXPECT_EQ(r[0][2], 3) << ver.what;
    EXPECT_EQ(r[1][2], -3) << ver.what;
    TMatFile iq(WPath("a.mat"), "iq");
    ASSERT_TRUE(iq.Complex()) << ver.what;
    const std::vector<CSig> c = iq.LoadCplx(3);
    EXPECT_EQ(c[0][1], (Cplx{2, -2})) << ver.what;
    EXPECT_EQ(f.Details()[1], (TRecordProp{"Variable", "sig, double 6×2"})) << ver.what;
  }
}

TEST_F(MatTest, RateFromItsScalarElseTheCallers) {
  const struct {
    const char* name;
    Real rate;
  } cases[] = {{"fs", 48000}, {"Fs", 48000}, {"sample_rate", 48000}, {"rate", 48000}, {"fsample", 100}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteMat(Path("r.mat"), kVersions[0], {Doubles("x", {4, 1}, {1, 2, 3, 4}), Doubles(c.name, {1, 1}, {48000})}));
    TMatFile f(WPath("r.mat"), {}, 100);
    EXPECT_EQ(f.Rate(), c.rate) << c.name;
    EXPECT_EQ(f.Shown().name, "x") << c.name;
  }
}

TEST_F(MatTest, RefusesWhatItCannotShow) {
  const std::string p = "TMatFile.Create: ";
  const auto file = [&](std::vector<Var> vars) {
    EXPECT_TRUE(WriteMat(Path("bad.mat"), kVersions[0], std::move(vars)));
    return Read("bad.mat");
  };
  const std::string one = file({Doubles("x", {3, 1}, {1, 2, 3})});
  // The uncompressed array's first dimension follows the 128-byte header, its tag, its flags and
  // the tag of its dimensions.
  std::string huge = one;
  const si32 big = 0x40000000;
  std::memcpy(&huge[160], &big, 4);
  // A cell array of a billion cells in a variable of a few bytes.
  std::string cells = huge;
  cells[144] = 1;
  // The tag of the dimensions claims 4 GiB within a variable of a few bytes.
  std::string dimsTag = one;
  const ui32 claim = 0xFD000008;
  std::memcpy(&dimsTag[156], &claim, 4);
  // Dimensions of 3 bytes: no whole number of 4-byte sizes.
  std::string oddDims = one;
  oddDims[156] = 3;
  const struct {
    const char* what;
    std::string bytes;
    std::string var;
    std::string err;
  } cases[] = {
      {"not a mat file", std::string(300, 'x'), "", p + "not a MATLAB file that libmatio can read"},
      {"text only", file({Array<ui08>("t", MAT_C_CHAR, MAT_T_UINT8, {1, 3}, {'a', 'b', 'c'})}), "",
       p + "no numeric arrays in the file"},
      {"no such variable", one, "y", p + "no numeric variable \"y\""},
      {"three dimensions", file({Doubles("c", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8})}), "",
       p + "3-dimensional arrays are not supported (\"c\")"},
      {"empty", file({Doubles("e", {0, 1}, {})}), "", p + "variable \"e\" is empty"},
      {"rate zero", file({Doubles("x", {2, 1}, {1, 2}), Doubles("fs", {1, 1}, {0})}), "",
       p + "invalid sample rate in \"fs\""},
      {"odd dimensions", oddDims, "", p + "variable at byte 128 is malformed"},
      {"cells", cells, "", p + "variable at byte 128 is malformed"},
      {"dimensions tag", dimsTag, "", p + "variable at byte 128 is malformed"},
      {"variable cut", one.substr(0, one.size() - 4), "", p + "variable at byte 128 runs past the end of the file"},
      // libmatio reads a name's first variable: the listed second one is not what it gives.
      {"name twice", one + file({Doubles("x", {8, 1}, {1, 2, 3, 4, 5, 6, 7, 8})}).substr(128), "",
       p + "cannot read variable \"x\""},
      {"version 4 name", [] {
         ByteBuf b;
         b.U32(0).U32(1).U32(1).U32(0).U32(0x7FFFFFFF).Str("x");
         return b.str();
       }(), "", p + "variable at byte 0 runs past the end of the file"},
      {"name first of text", file({Array<ui08>("x", MAT_C_CHAR, MAT_T_UINT8, {1, 2}, {'a', 'b'})}) + one.substr(128), "",
       p + "cannot read variable \"x\""},
      {"version 4 sparse", [] {
         ByteBuf b;
         b.U32(2).U32(200000).U32(0).U32(0).U32(2).Str("s").Zeros(1);
         return b.str();
       }(), "", p + "sparse matrix at byte 0: not supported in version 4 files"},
      {"larger than the file", huge, "", p + "variable at byte 128 is malformed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { TMatFile(Write("bad.mat", c.bytes), c.var); }), c.err) << c.what;
}

}  // namespace
}  // namespace zy
