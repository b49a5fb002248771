#include "files/file_std.h"

#include "files/files_fixture.h"

namespace zy {
namespace {

using test::ByteBuf;
using test::ErrorOf;

ByteBuf Records(int n, int syncAt = -1, unsigned badSync = 0) {
  ByteBuf b;
  for (int i = 0; i < n; ++i) b.S16(i * 100).S16(-i * 100).U8(i).U8(i == syncAt ? badSync : 0xAA);
  return b;
}

using StdTest = test::FileTest;

TEST_F(StdTest, ChecksSizeAndSyncMarkers) {
  TStdFile ok(Write("ok.std", Records(10)));
  EXPECT_EQ(ok.Size(), 10);
  EXPECT_EQ(ok.Rate(), 32000);
  EXPECT_EQ(ok.Pos(), 0);
  // Only the first ten records are checked.
  EXPECT_EQ(TStdFile(Write("late.std", Records(11, 10, 0))).Size(), 11);

  struct Case {
    ByteBuf bytes;
    const char* err;
  } cases[] = {
      {Records(9), "TStdFile.Create: invalid file size (54 bytes)"},
      {Records(10).Zeros(1), "TStdFile.Create: invalid file size (61 bytes)"},
      {ByteBuf(), "TStdFile.Create: invalid file size (0 bytes)"},
      {Records(12, 3, 0xAB), "TStdFile.Create: invalid sync marker (0xAB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { TStdFile(Write("bad.std", c.bytes)); }), c.err);
}

TEST_F(StdTest, LoadsRecordsAndPadsPastTheEnd) {
  ByteBuf b = Records(10);
  ByteBuf first;
  first.S16(-32768).S16(16384).U8(0x85).U8(0xAA);
  for (int i = 0; i < 6; ++i) b[i] = first[i];
  TStdFile f(Write("t.std", b));
  RSig att{9, 9}, sql;
  CSig c = f.Load(2, att, sql);
  EXPECT_EQ(c[0], CplxOf(-1.0, 0.5));
  EXPECT_EQ(att[0], 5);
  EXPECT_EQ(sql[0], 1.0);
  EXPECT_EQ(c[1], CplxOf(100 / 32768.0, -100 / 32768.0));
  EXPECT_EQ(att[1], 1);
  EXPECT_EQ(sql[1], 0.0);
  EXPECT_EQ(f.Pos(), 2);

  f.SetPos(8);
  c = f.Load(5, att, sql);
  ASSERT_EQ(c.Length(), 5);
  ASSERT_EQ(att.Length(), 5);
  ASSERT_EQ(sql.Length(), 5);
  EXPECT_EQ(c[1], CplxOf(900 / 32768.0, -900 / 32768.0));
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(c[i], Cplx{});
    EXPECT_EQ(att[i], 0);
    EXPECT_EQ(sql[i], 0);
  }
  EXPECT_EQ(f.Pos(), 10);
  EXPECT_EQ(f.Load(3, att, sql)[2], Cplx{});
  EXPECT_EQ(f.Load(0, att, sql).Length(), 0);
}

// A load whose arrays would not fit in the memory available now fails clearly instead of
// exhausting it; the rule is tested with a figure of its own, so that it holds on any machine.
TEST_F(StdTest, RefusesLengthsBeyondTheAvailableMemory) {
  TStdFile f(Write("t.std", Records(10)));
  RSig att, sql;
  EXPECT_EQ(ErrorOf([&] { f.Load(-1, att, sql); }), "TStdFile.Load: invalid length");
  // A sample takes 16 bytes of complex value, 2 x 8 of side signals and its 6-byte record.
  constexpr ui64 kPerSample = 16 + 16 + 6;
  SetAvailMemory(1000 * kPerSample);
  EXPECT_EQ(ErrorOf([&] { f.Load(1001, att, sql); }), "TStdFile.Load: out of memory");
  EXPECT_EQ(f.Pos(), 0);
  EXPECT_EQ(ErrorOf([&] { f.Load(1000, att, sql); }), "");
  SetAvailMemory(0);
  EXPECT_GT(AvailMemory(), 0u);
}

// The core links no display stack, so that readers, fuzzers and a headless --info start
// without one.
TEST(FilesProgram, LoadsNoGuiLibrary) {
  EXPECT_FALSE(test::LoadedLibraries().empty());
  EXPECT_EQ(test::GuiLibraries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zy
