#include "files/file_npy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/files/npy_bytes.h"

namespace zy {
namespace {

using test::ByteBuf;
using test::ErrorOf;

using NpyTest = test::FileTest;
using namespace test;

TEST_F(NpyTest, ReadsEveryNumericTypeInEitherOrder) {
  for (const char* descr : {"|i1", "|u1", "<i2", ">i2", "<u2", ">u2", "<i4", ">i4", "<u4", "<i8", ">i8", "<u8",
                            "<f4", ">f4", "<f8", ">f8", "=f8"}) {
    const bool isFloat = descr[1] == 'f', isSigned = descr[1] != 'u';
    const double a = isSigned ? -100 : 100, b = isFloat ? 0.5 : 127;
    TNpyFile f(Write("a.npy", NpyFile(Dict(descr, "(3,)"), Elements(descr, {a, b, 0}))), 48000);
    EXPECT_EQ(f.Size(), 3) << descr;
    EXPECT_EQ(f.Chan(), 1);
    EXPECT_FALSE(f.Complex());
    EXPECT_EQ(f.Rate(), 48000);
    const RSet s = f.LoadReal(10);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].Length(), 3);
    EXPECT_EQ(s[0][0], a) << descr;
    EXPECT_EQ(s[0][1], b) << descr;
    EXPECT_EQ(s[0][2], 0) << descr;
  }
}

TEST_F(NpyTest, LargeIntegersKeepTheirSignAndWidth) {
  const struct {
    const char* descr;
    std::string bytes;
    double want;
  } cases[] = {
      {"<u4", std::string("\xFF\xFF\xFF\xFF", 4), 4294967295.0},
      {">i4", std::string("\x80\x00\x00\x00", 4), -2147483648.0},
      {"<u8", std::string("\x00\x00\x00\x00\x00\x00\x00\x80", 8), 9223372036854775808.0},
      {"|i1", std::string("\x80", 1), -128},
      {">u2", std::string("\xFF\x00", 2), 65280},
  };
  for (const auto& c : cases) {
    TNpyFile f(Write("w.npy", NpyFile(Dict(c.descr, "(1,)"), c.bytes)), 1);
    EXPECT_EQ(f.LoadReal(1)[0][0], c.want) << c.descr;
  }
}

TEST_F(NpyTest, HalfFloats) {
  // 1, -2, 0.5, the smallest subnormal, infinity, in both orders.
  ByteBuf le;
  le.U16(0x3C00).U16(0xC000).U16(0x3800).U16(0x0001).U16(0x7C00);
  std::string be = le.str();
  for (std::size_t i = 0; i < be.size(); i += 2) std::swap(be[i], be[i + 1]);
  for (const auto& [descr, data] : {std::pair{"<f2", le.str()}, std::pair{">f2", be}}) {
    TNpyFile f(Write("h.npy", NpyFile(Dict(descr, "(5,)"), data)), 1);
    const RSig x = f.LoadReal(5)[0];
    EXPECT_EQ(x[0], 1) << descr;
    EXPECT_EQ(x[1], -2);
    EXPECT_EQ(x[2], 0.5);
    EXPECT_EQ(x[3], std::ldexp(1.0, -24));
    EXPECT_EQ(x[4], HUGE_VAL);
  }
}

// Every format version, with a dict written the other ways Python writes it.
TEST_F(NpyTest, VersionsAndDictSpellings) {
  const struct {
    int major;
    const char* dict;
  } cases[] = {
      {1, "{'descr': '<i2', 'fortran_order': False, 'shape': (2,), }"},
      {2, "{\"shape\": (2L,), \"fortran_order\": False, \"descr\": \"<i2\"}"},
      {3, "{'descr':'<i2','fortran_order':False,'shape':(2,)}"},
  };
  for (const auto& c : cases) {
    TNpyFile f(Write("v.npy", NpyFile(c.dict, Elements("<i2", {5, -6}), c.major)), 1e6);
    EXPECT_EQ(f.Version(), std::to_string(c.major) + ".0");
    EXPECT_EQ(f.Size(), 2) << c.dict;
    EXPECT_EQ(f.LoadReal(2)[0][1], -6);
  }
}

// A matrix is frames × channels whichever order stores it.
TEST_F(NpyTest, MatricesInCAndFortranOrder) {
  const std::string c = Elements("<f4", {1, 2, 3, 4, 5, 6}), fortran = Elements("<f4", {1, 3, 5, 2, 4, 6});
  for (const auto& [data, isFortran] : {std::pair{c, false}, std::pair{fortran, true}}) {
    TNpyFile f(Write("m.npy", NpyFile(Dict("<f4", "(3, 2)", isFortran), data)), 100);
    EXPECT_EQ(f.Size(), 3);
    EXPECT_EQ(f.Chan(), 2);
    const RSet s = f.LoadReal(2);
    EXPECT_EQ(s[0][0], 1) << isFortran;
    EXPECT_EQ(s[0][1], 3);
    EXPECT_EQ(s[1][0], 2);
    EXPECT_EQ(s[1][1], 4);
    const RSet rest = f.LoadReal(5);
    ASSERT_EQ(rest[1].Length(), 1);
    EXPECT_EQ(rest[0][0], 5);
    EXPECT_EQ(rest[1][0], 6);
    EXPECT_EQ(f.Pos(), 3);

    const TSourcePtr src = f.Source();
    EXPECT_EQ(src->Chan(), 2);
    EXPECT_EQ(src->Frames(), 3);
    EXPECT_EQ(src->Rate(), 100);
    Real x[3];
    src->Read(1, 0, 3, x);
    EXPECT_EQ(x[2], 6) << isFortran;
    Span lo[1], hi[1];
    Span* out[] = {lo, hi};
    ASSERT_TRUE(src->BlockExtremes({0, 1}, 0, 1, 3, out));
    EXPECT_EQ(lo[0], (Span{1, 5}));
    EXPECT_EQ(hi[0], (Span{2, 6}));
  }
}

// A file cut short after it was opened: the source gives the frames that every channel still has.
TEST_F(NpyTest, SourceOfAFileCutShort) {
  const std::string c = Elements("<f4", {1, 2, 3, 4, 5, 6}), fortran = Elements("<f4", {1, 3, 5, 2, 4, 6});
  for (const auto& [data, isFortran] : {std::pair{c, false}, std::pair{fortran, true}}) {
    const std::string bytes = NpyFile(Dict("<f4", "(3, 2)", isFortran), data);
    TNpyFile f(Write("cut.npy", bytes), 1);
    std::filesystem::resize_file(Path("cut.npy"), bytes.size() - 4);
    const TSourcePtr src = f.Source();
    ASSERT_EQ(src->Frames(), 2) << isFortran;
    Real x[2];
    src->Read(1, 0, 2, x);
    EXPECT_EQ(x[0], 2) << isFortran;
    EXPECT_EQ(x[1], 4) << isFortran;
  }
}

// The extremes of long blocks are taken from the codes many at a time: every width and order,
// with a block's extreme at its first code, in the middle and in the last few that no full
// vector covers.
TEST_F(NpyTest, BlockExtremesOfEveryType) {
  const struct {
    const char* descr;
    double lo, hi;
  } types[] = {{"|i1", -128, 127},          {"|u1", 0, 255},           {"<i2", -32768, 32767}, {">i2", -32768, 32767},
               {"<u2", 0, 65535},           {">u2", 0, 65535},         {"<i4", -2147483648.0, 2147483647},
               {">i4", -2147483648.0, 2147483647}, {">u4", 0, 4294967295.0}, {"<i8", -1e15, 1e15},
               {">i8", -1e15, 1e15},        {"<f4", -1e6, 1e6},        {">f8", -1e9, 1e9}};
  const si64 first = 3, len = 37, blocks = 3;
  for (const auto& t : types) {
    std::vector<double> v(std::size_t(first + len * blocks + 2));
    ui32 seed = 12345;
    for (double& x : v) {
      seed = seed * 1664525 + 1013904223;
      x = std::floor(t.lo / 2 + (t.hi - t.lo) / 2 * ((seed >> 8) / 16777216.0));
    }
    v[first + len - 1] = t.hi;      // block 0: its last code
    v[first + len] = t.lo;          // block 1: its first code
    v[first + 2 * len + 20] = t.hi;  // block 2: within a vector
    std::string data;
    for (double x : v) data += Element(t.descr, x);
    TNpyFile f(Write("x.npy", NpyFile(Dict(t.descr, "(" + std::to_string(v.size()) + ",)"), data)), 1);
    const TSourcePtr src = f.Source();
    Span got[blocks];
    Span* out[] = {got};
    ASSERT_TRUE(src->BlockExtremes({0}, first, blocks, len, out)) << t.descr;
    for (si64 b = 0; b < blocks; ++b) {
      const auto from = v.begin() + first + b * len;
      const Span want{*std::min_element(from, from + len), *std::max_element(from, from + len)};
      EXPECT_EQ(got[b], want) << t.descr << " block " << b;
    }
  }
}

TEST_F(NpyTest, ComplexArraysAreIq) {
  const std::string c8 = Elements("<f4", {0.5, -1, 2, 0.25});
  const std::string c16 = Elements("<f8", {0.5, -1, 2, 0.25});
  for (const auto& [descr, data] : {std::pair{"<c8", c8}, std::pair{"<c16", c16}}) {
    TNpyFile f(Write("c.npy", NpyFile(Dict(descr, "(2,)"), data)), 2.5e6);
    EXPECT_TRUE(f.Complex());
    EXPECT_EQ(f.Size(), 2);
    const std::vector<CSig> x = f.LoadCplx(2);
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0][0], CplxOf(0.5, -1)) << descr;
    EXPECT_EQ(x[0][1], CplxOf(2, 0.25));
    EXPECT_TRUE(f.Source()->Complex(0));
    EXPECT_EQ(ErrorOf([&] { f.LoadReal(1); }), "TNpyFile.Load: not real data");
  }
  // Two complex channels stored column after column.
  TNpyFile f(Write("c2.npy", NpyFile(Dict(">c16", "(2, 2)", true), Elements(">f8", {1, 2, 3, 4, 5, 6, 7, 8}))), 1);
  const std::vector<CSig> x = f.LoadCplx(2);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0][1], CplxOf(3, 4));
  EXPECT_EQ(x[1][0], CplxOf(5, 6));
}

TEST_F(NpyTest, ScalarsAndEmptyArrays) {
  TNpyFile scalar(Write("s.npy", NpyFile(Dict("<f8", "()"), Elements("<f8", {2.5}))), 1);
  EXPECT_EQ(scalar.Size(), 1);
  EXPECT_EQ(scalar.LoadReal(1)[0][0], 2.5);
  TNpyFile empty(Write("e.npy", NpyFile(Dict("<i2", "(0,)"), "")), 1);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.LoadReal(8)[0].Length(), 0);
  EXPECT_EQ(empty.Source()->Frames(), 0);
}

TEST_F(NpyTest, DetailsNameTheArray) {
  TNpyFile f(Write("d.npy", NpyFile(Dict(">i4", "(2, 1)", true), Elements(">i4", {1, 2}), 2)), 1);
  const TRecordProps want = {{"Format", "NumPy 2.0"},
                             {"Datatype", ">i4"},
                             {"Shape", "(2, 1)"},
                             {"Order", "Fortran (column-major)"}};
  EXPECT_EQ(f.Details(), want);
}

TEST_F(NpyTest, RefusesMalformedFiles) {
  const std::string two = Elements("<i2", {1, 2});
  const std::string p = "TNpyFile.Create: ";
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"magic", "\x93NUMPZ\x01\x00\x10\x00" + std::string(16, ' '), p + "not a NumPy array file"},
      {"short", "\x93NUMPY\x01", p + "not a NumPy array file"},
      {"version", NpyFile(Dict("<i2", "(2,)"), two, 4), p + "unknown format version 4.0"},
      {"header past the end", std::string("\x93NUMPY\x01\x00\xFF\x7F{}", 12), p + "file too short for its header"},
      {"no dict", NpyFile("'descr'", two), p + "unable to parse header: expected '{'"},
      {"missing key", NpyFile("{'descr': '<i2', 'shape': (2,)}", two), p + "unable to parse header: no 'fortran_order'"},
      {"key twice", NpyFile("{'descr': '<i2', 'descr': '<i2', 'fortran_order': False, 'shape': (2,)}", two),
       p + "unable to parse header: key 'descr' twice"},
      {"unknown key", NpyFile("{'descr': '<i2', 'fortran_order': False, 'shape': (2,), 'x': 1}", two),
       p + "unable to parse header: unknown key 'x'"},
      {"shape not a tuple", NpyFile(Dict("<i2", "(2)"), two), p + "unable to parse header: shape is not a tuple"},
      {"negative dimension", NpyFile(Dict("<i2", "(-2,)"), two), p + "unable to parse header: expected a dimension"},
      {"order word", NpyFile("{'descr': '<i2', 'fortran_order': 0, 'shape': (2,)}", two),
       p + "unable to parse header: fortran_order is not True or False"},
      {"text after", NpyFile(Dict("<i2", "(2,)") + " x", two), p + "unable to parse header: text after the dict"},
      {"unterminated", NpyFile("{'descr: (2,)", two), p + "unable to parse header: unterminated string"},
      {"structured", NpyFile("{'descr': [('a', '<i2')], 'fortran_order': False, 'shape': (2,)}", two),
       p + "unable to parse header: structured element types are not supported"},
      {"object", NpyFile(Dict("|O", "(2,)"), two), p + "object arrays are not supported"},
      {"unicode", NpyFile(Dict("<U1", "(1,)"), two + two), p + "string arrays are not supported"},
      {"bytes", NpyFile(Dict("|S4", "(1,)"), two + two), p + "string arrays are not supported"},
      {"void", NpyFile(Dict("|V4", "(1,)"), two + two), p + "structured element types are not supported"},
      {"boolean", NpyFile(Dict("|b1", "(2,)"), two), p + "boolean arrays are not supported"},
      {"odd size", NpyFile(Dict("<i3", "(2,)"), two), p + "unknown element type '<i3'"},
      {"complex half", NpyFile(Dict("<c4", "(2,)"), two), p + "unknown element type '<c4'"},
      {"wide without order", NpyFile(Dict("|i2", "(2,)"), two), p + "unknown element type '|i2'"},
      {"no order", NpyFile(Dict("i2", "(2,)"), two), p + "unknown element type 'i2'"},
      {"3-D", NpyFile(Dict("<i2", "(1, 1, 2)"), two), p + "3-dimensional arrays are not supported"},
      {"no channels", NpyFile(Dict("<i2", "(2, 0)"), ""), p + "unsupported channel count (0)"},
      {"too many channels", NpyFile(Dict("<i2", "(0, 100000)"), ""), p + "unsupported channel count (100000)"},
      {"data short", NpyFile(Dict("<i2", "(3,)"), two),
       p + "the array (3,) of <i2 needs 6 bytes, the file holds 4 after its header"},
      {"count overflows", NpyFile(Dict("<f8", "(4611686018427387904, 2)"), two),
       p + "the array (4611686018427387904, 2) of <f8 needs 9223372036854775807 bytes, the file holds 4 after its "
           "header"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { TNpyFile(Write("bad.npy", c.bytes), 1); }), c.err) << c.what;
  const std::u16string good = Write("good.npy", NpyFile(Dict("<i2", "(2,)"), two));
  for (Real rate : {0.0, -1.0, Real(NAN), 1e300})
    EXPECT_EQ(ErrorOf([&] { TNpyFile(good, rate); }), p + "invalid sample rate") << rate;
}

}  // namespace
}  // namespace zy
