#include "files/file_raw.h"

#include <cstdint>

#include "files/files_fixture.h"
#include "tests/files/iq_bytes.h"

namespace zy {
namespace {

using test::ErrorOf;
using test::IqBytes;
using test::IqTypeOf;

using RawTest = test::FileTest;

TEST(SampleType, NamesEveryTypeAndRefusesOthers) {
  for (const char* name : {"cf32_le", "cf64_be", "ci32_le", "ci16_be", "ci8", "cu8", "cu16_le", "cu32_be", "rf32_le",
                           "rf64_le", "ri8", "ru8", "ri16_le", "ru32_be"}) {
    TSampleType t;
    ASSERT_TRUE(ParseSampleType(name, t)) << name;
    EXPECT_EQ(t.Name(), name);
    const test::IqType want = IqTypeOf(name);
    EXPECT_EQ(t.complex, want.complex) << name;
    EXPECT_EQ(t.bits, want.bits) << name;
    EXPECT_EQ(t.bigEndian, want.big) << name;
  }
  // Floats of 8 or 16 bits, 64-bit integers, 8-bit types with a byte order, a missing order.
  for (const char* name : {"cf8", "rf16_le", "ci64_le", "cu8_le", "ci16", "CF32_LE", "cf32_le ", "", "xf32_le"}) {
    TSampleType t;
    EXPECT_FALSE(ParseSampleType(name, t)) << name;
  }
}

// Each extension reads its type: the first sample is (-1, 0.5) of full scale in that encoding.
TEST_F(RawTest, ExtensionsOfSdrTools) {
  const struct Case {
    const char* ext;
    const char* type;
  } cases[] = {{".cf32", "cf32_le"}, {".CFILE", "cf32_le"}, {".cs16", "ci16_le"}, {".cs8", "ci8"}, {".cu8", "cu8"}};
  for (const Case& c : cases) {
    TSampleType t;
    ASSERT_TRUE(RawTypeOfExt(c.ext, t)) << c.ext;
    EXPECT_EQ(t.Name(), c.type);
    TRawFile f(Write(std::string("x") + c.ext, IqBytes(IqTypeOf(c.type), {-1, 0.5, 0.25, -0.75})), t, 2.5e6);
    EXPECT_EQ(f.Size(), 2);
    EXPECT_EQ(f.Rate(), 2.5e6);
    const CSig x = f.LoadCplx(10);
    ASSERT_EQ(x.Length(), 2);
    EXPECT_EQ(x[0], CplxOf(-1, 0.5)) << c.ext;
    EXPECT_EQ(x[1], CplxOf(0.25, -0.75)) << c.ext;
  }
  TSampleType t;
  for (const char* ext : {".cs32", ".iq", ".raw", ".sigmf-data", ""}) EXPECT_FALSE(RawTypeOfExt(ext, t)) << ext;
}

TEST_F(RawTest, SizeMustBeWholeSamples) {
  TSampleType t;
  ParseSampleType("cf32_le", t);
  EXPECT_EQ(ErrorOf([&] { TRawFile(Write("odd.cf32", std::string(12, '\0')), t, 1); }),
            "TRawFile.Create: odd.cf32 is 12 bytes, not a whole number of cf32_le samples (8 bytes each)");
  ParseSampleType("ri16_le", t);
  EXPECT_EQ(ErrorOf([&] { TRawFile(Write("odd.sigmf-data", std::string(6, '\0')), t, 1, 2); }),
            "TRawFile.Create: odd.sigmf-data is 6 bytes, not a whole number of ri16_le x 2 samples (4 bytes each)");
  EXPECT_EQ(TRawFile(Write("empty.cf32", ""), t, 1).Size(), 0);
}

// Loads cross the reader's block size and continue where the last one ended.
TEST_F(RawTest, LoadsInPiecesAcrossBlocks) {
  TSampleType t;
  ParseSampleType("ci16_le", t);
  const int n = 300000;
  std::vector<Real> v;
  for (int i = 0; i < n; ++i) v.insert(v.end(), {(i % 1000) / 1024.0, -(i % 777) / 1024.0});
  TRawFile f(Write("long.cs16", IqBytes(IqTypeOf("ci16_le"), v)), t, 1);
  const CSig a = f.LoadCplx(n - 5);
  const CSig b = f.LoadCplx(100);
  ASSERT_EQ(a.Length(), n - 5);
  ASSERT_EQ(b.Length(), 5);
  EXPECT_EQ(a[299994], CplxOf(994 / 1024.0, -(299994 % 777) / 1024.0));
  EXPECT_EQ(b[4], CplxOf(999 / 1024.0, -(299999 % 777) / 1024.0));
  EXPECT_EQ(f.Pos(), n);
  EXPECT_EQ(f.LoadCplx(3).Length(), 0);
}

// Every channel of a wide stream read at once: each channel gets its own samples (its speed is
// bench_whole_file's to show, not a test's).
TEST_F(RawTest, ReadsEachChannelOfAWideStreamAlone) {
  constexpr int chans = 4096, frames = 256;
  TSampleType t;
  ASSERT_TRUE(ParseSampleType("ri16_le", t));
  const auto code = [](int c, int i) { return std::int16_t((c * 7 + i * 3) % 30011 - 15000); };
  std::string bytes;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < chans; ++c) {
      const std::int16_t v = code(c, i);
      bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
  const TRawFile f(Write("wide.sigmf-data", bytes), t, 1000, chans);
  const TSourcePtr src = f.Source();
  std::vector<std::vector<Real>> got(chans, std::vector<Real>(frames));
  std::vector<Real*> out;
  std::vector<int> all;
  for (int c = 0; c < chans; ++c) out.push_back(got[c].data()), all.push_back(c);
  src->ReadChans(all, 0, frames, out.data());
  int wrong = 0;
  for (int c = 0; c < chans; ++c)
    for (int i = 0; i < frames; ++i) wrong += got[c][i] != code(c, i) / 32768.0;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zy
