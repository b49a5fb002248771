#include "lib/zy_sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "fifo_guard.h"
#include "tiny_fs.h"
#include "zy_test.h"

namespace zy {
namespace {

using test::Msg;

// A fresh folder per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zy_sys_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::u16string Path(const std::string& name) const { return AnsiToWide(dir + "/" + name); }
  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that ends with the statement, so the bytes are flushed and the
    // file is closed before a test opens it.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir;
};

using FileTest = TempDir;

TEST_F(FileTest, ShortReadNamesPathAndCounts) {
  Write("a.bin", std::string(60, 'x'));
  TFile f(Path("a.bin"), fmLoad);
  char buf[100];
  try {
    // LoadBuf needs the full count and raises when only 60 of 100 bytes are there, whereas Load
    // returns the number it got. FAIL is reached only if nothing was raised.
    f.LoadBuf(buf, 100);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "TFile.LoadBuf: \"" + dir + "/a.bin\" read error (60<100)");
  }
}

TEST_F(FileTest, SizeNeverMovesThePosition) {
  Write("a.bin", "0123456789");
  TFile f(Path("a.bin"), fmSave);
  f.SetPos(7);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Pos(), 7);
  // Cutting the file to 4 bytes leaves the position at 7, so callers that shorten a file have to
  // move the position themselves if they need it inside.
  f.SetSize(4);
  EXPECT_EQ(f.Pos(), 7);  // beyond the new end
  EXPECT_EQ(f.Size(), 4);
}

TEST_F(FileTest, SaveModeKeepsTheOldTailUntilCut) {
  Write("a.bin", "0123456789");
  {
    TFile f(Path("a.bin"), fmSave);
    // Opening for saving does not empty the file: the two bytes replace "01" and the other eight
    // remain until SetSize cuts them off. The same mode also permits reading back.
    f.SaveBuf("ab", 2);
    EXPECT_EQ(f.Size(), 10);
    char buf[10];
    f.SetPos(0);
    f.LoadBuf(buf, 10);
    EXPECT_EQ(std::string(buf, 10), "ab23456789");
    f.SetSize(2);
  }
  std::ifstream in(dir + "/a.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab");
}

TEST_F(FileTest, OpenFailuresAndTemporaryFiles) {
  try {
    TFile f(Path("missing.wav"), fmLoad);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "TFile.Create: cannot open \"" + dir + "/missing.wav\" (No such file or directory)");
  }
  {
    TFile f(Path("tmp.bin"), fmSave);
    // Marks the file for deletion when it is closed; until the scope ends it is still visible
    // under its name.
    f.SetTemp(true);
    EXPECT_EQ(::access((dir + "/tmp.bin").c_str(), F_OK), 0);
  }
  EXPECT_NE(::access((dir + "/tmp.bin").c_str(), F_OK), 0);
}

// A reader refuses at once what is not a plain file: opening a FIFO would wait for a writer.
TEST_F(FileTest, ReadersRefuseWhatIsNotAPlainFile) {
  ASSERT_TRUE(test::MakeFifo(dir + "/fifo.wav"));
  ASSERT_EQ(::mkdir((dir + "/folder.wav").c_str(), 0700), 0);
  // Three kinds that are not plain files: a FIFO, a folder and a character device. All must give
  // the same message.
  for (const std::string& path : {dir + "/fifo.wav", dir + "/folder.wav", std::string("/dev/null")}) {
    test::FifoGuard guard(dir + "/fifo.wav");
    EXPECT_EQ(test::ErrorOf([&] { TFile f(AnsiToWide(path), fmLoad); }),
              "TFile.Create: cannot open \"" + path + "\" (not a regular file)");
    EXPECT_FALSE(guard.Finish()) << path << " waited for a writer";
  }
}

// A temporary file that cannot be deleted: Close reports it, destruction stays silent.
TEST_F(FileTest, CloseReportsAFailedDeleteDestructionIsSilent) {
  std::system(("mkdir '" + dir + "/sub'").c_str());
  auto f = std::make_unique<TFile>(Path("sub/t.bin"), fmSave);
  f->SetTemp(true);
  // Linux lets the folder of an open file be removed. The open file stays valid, but the later
  // delete by name finds nothing, which provokes the error without relying on permissions.
  std::system(("rm -rf '" + dir + "/sub'").c_str());
  EXPECT_EQ(test::ErrorOf([&] { f->Close(); }), "TFile.Destroy: No such file or directory");
  // The failed delete still leaves the file closed, so a second Close has nothing to do and raises
  // nothing.
  EXPECT_EQ(test::ErrorOf([&] { f->Close(); }), "");
  char c = 0;
  EXPECT_EQ(test::ErrorOf([&] { f->Load(&c, 1); }), "TFile.Load: file closed");
  f.reset();

  std::system(("mkdir '" + dir + "/sub'").c_str());
  f = std::make_unique<TFile>(Path("sub/t.bin"), fmSave);
  f->SetTemp(true);
  std::system(("rm -rf '" + dir + "/sub'").c_str());
  // Destructors are noexcept by default, so an error escaping here would end the whole process;
  // getting past this line is the check.
  f.reset();
}

// A negative size is refused, not turned into a read or write of almost 4 GiB.
TEST_F(FileTest, NegativeSizesAreRefused) {
  Write("a.bin", "abc");
  TFile f(Path("a.bin"), fmSave);
  char buf[4] = {};
  EXPECT_EQ(test::ErrorOf([&] { f.Load(buf, -1); }), "TFile.Load: invalid size (-1)");
  EXPECT_EQ(test::ErrorOf([&] { f.Save(buf, -5); }), "TFile.Save: invalid size (-5)");
  // Cut to 32 bits, -4294967295 would be 1 and look valid, so the check has to see the full value.
  // The message names Load because LoadBuf reads through it.
  EXPECT_EQ(test::ErrorOf([&] { f.LoadBuf(buf, -4294967295); }), "TFile.Load: invalid size (-4294967295)");
  // The refused calls must not have moved the position; the next Load then gets all 3 bytes
  // although it asks for 4.
  EXPECT_EQ(f.Pos(), 0);
  EXPECT_EQ(f.Load(buf, 4), 3);
}

// An open writer admits readers but no second writer, even within one process.
TEST_F(FileTest, WriterLetsOthersOnlyRead) {
  Write("a.bin", "abc");
  TFile writer(Path("a.bin"), fmSave);
  TFile reader(Path("a.bin"), fmLoad);
  char buf[3];
  reader.LoadBuf(buf, 3);
  EXPECT_THROW(TFile(Path("a.bin"), fmSave), Exception);
}

// The bytes of a file; empty for what cannot be read as one (a folder).
std::string ReadBytes(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  char buf[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, std::size_t(n));
  if (fd >= 0) ::close(fd);
  return bytes;
}

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, std::size_t(n));
}

// A save puts a file at the name it is given and touches nothing else: a link there is replaced,
// not written through, and what no file can replace is refused without being opened (a FIFO
// would keep the writer waiting for a reader for ever).
TEST_F(FileTest, ReplaceWritesTheNameItselfAndNothingElse) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string refused;  // the message's reason, empty when the name gets the bytes
  };
  const std::string victim = dir + "/victim";
  const Case cases[] = {
      {"link-to-file", [&](const std::string& p) { ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0); }, ""},
      {"link-to-device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }, ""},
      {"link-to-folder", [&](const std::string& p) { ASSERT_EQ(::symlink(dir.c_str(), p.c_str()), 0); }, ""},
      {"dangling-link", [&](const std::string& p) { ASSERT_EQ(::symlink((dir + "/none").c_str(), p.c_str()), 0); },
       ""},
      {"hard-link", [&](const std::string& p) { ASSERT_EQ(::link(victim.c_str(), p.c_str()), 0); }, ""},
      {"fifo", [](const std::string& p) { ASSERT_TRUE(test::MakeFifo(p)); }, "a FIFO"},
      {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, "a folder"},
  };
  for (const Case& c : cases) {
    Write("victim", "precious");
    const std::string target = dir + "/" + c.name;
    c.plant(target);
    test::FifoGuard guard(target, test::feWriter);
    const std::string error = test::ErrorOf([&] { ReplaceFile(AnsiToWide(target), "new bytes", 9, "Save"); });
    EXPECT_FALSE(guard.Finish()) << c.name << ": the save waited for a reader";
    EXPECT_EQ(ReadBytes(victim), "precious") << c.name;
    EXPECT_NE(::access((dir + "/none").c_str(), F_OK), 0) << c.name;
    if (c.refused.empty()) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(LinkTarget(target), "") << c.name;
      EXPECT_EQ(ReadBytes(target), "new bytes") << c.name;
    } else {
      EXPECT_EQ(error, "Save: cannot write \"" + target + "\" (" + c.refused + ", not a regular file)");
    }
  }
  // A device itself, and nothing left beside the targets.
  EXPECT_EQ(test::ErrorOf([] { ReplaceFile(u"/dev/null", "x", 1, "Save"); }),
            "Save: cannot write \"/dev/null\" (a device, not a regular file)");
  Wides names;
  ListFiles(AnsiToWide(dir), u"*.tmp", false, names);
  EXPECT_EQ(names.Count(), 0);
}

// A full disk and a read-only one name the cause and leave the old file as it was, with nothing
// beside it.
TEST_F(FileTest, ReplaceOnAFullOrReadOnlyDiskKeepsTheOldFile) {
  struct Case {
    test::TTinyFsKind kind;
    const char* text;
  };
  for (const Case& c : {Case{test::tfFull, "No space left on device"}, Case{test::tfReadOnly, "Read-only file system"}}) {
    const std::string folder = dir + (c.kind == test::tfFull ? "/full" : "/ro");
    test::TinyFs fs(folder, c.kind);
    if (!fs.Ready()) GTEST_SKIP() << "no right to mount a file system here";
    std::string old;
    if (c.kind == test::tfFull) {
      // The old file is the filler: the disk has no room for a second copy.
      old = ReadBytes(folder + "/filler");
      const std::u16string name = AnsiToWide(folder + "/filler");
      EXPECT_EQ(test::ErrorOf([&] { ReplaceFile(name, "new bytes", 9, "Save"); }),
                "Save: cannot write \"" + folder + "/filler\" (" + c.text + ")");
      EXPECT_EQ(ReadBytes(folder + "/filler"), old);
    }
    const std::string big(100000, 'x');
    EXPECT_EQ(test::ErrorOf([&] { ReplaceFile(AnsiToWide(folder + "/p.png"), big.data(), si64(big.size()), "Save"); }),
              std::string("Save: cannot ") + (c.kind == test::tfFull ? "write" : "create") + " \"" + folder +
                  "/p.png\" (" + c.text + ")");
    Wides names;
    ListFiles(AnsiToWide(folder), u"*", false, names);
    EXPECT_EQ(WideToAnsi(names.Join(u",", u"")), c.kind == test::tfFull ? "filler" : "") << c.text;
  }
}

// The streaming replacement: pieces take the name only on Commit, with the old file's
// permission bits; one dropped, or one whose disk fills up on the way, leaves the old file as
// it was and nothing beside it.
TEST_F(FileTest, ReplacementInPieces) {
  const std::string target = dir + "/t.wav";
  Write("t.wav", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    TFileReplacement r(AnsiToWide(target), "Save");
    r.Write("new ", 4);
    EXPECT_EQ(ReadBytes(target), "old");
    r.Write("bytes", 5);
    r.Commit();
  }
  EXPECT_EQ(ReadBytes(target), "new bytes");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  {
    TFileReplacement r(AnsiToWide(target), "Save");
    r.Write("dropped", 7);
  }
  EXPECT_EQ(ReadBytes(target), "new bytes");
  Wides names;
  ListFiles(AnsiToWide(dir), u"*", false, names);
  EXPECT_EQ(WideToAnsi(names.Join(u",", u"")), "t.wav");

  const std::string folder = dir + "/full";
  test::TinyFs fs(folder, test::tfFull);
  if (!fs.Ready()) GTEST_SKIP() << "no right to mount a file system here";
  const std::string piece(4096, 'x');
  const std::string error = test::ErrorOf([&] {
    TFileReplacement r(AnsiToWide(folder + "/big.cf32"), {});
    for (int i = 0; i < 100000; ++i) r.Write(piece.data(), si64(piece.size()));
    r.Commit();
  });
  EXPECT_EQ(error, "cannot write \"" + folder + "/big.cf32\" (No space left on device)");
  ListFiles(AnsiToWide(folder), u"*", false, names);
  EXPECT_EQ(WideToAnsi(names.Join(u",", u"")), "filler");
}

TEST(StdDevices, NameTheirDevice) {
  TFile out(sdOut);
  EXPECT_EQ(out.Name(), u"<stdout>");
}

using ListTest = TempDir;

// A file whose name is not UTF-8 (Latin-1 "café.wav"): the listed name opens and deletes it.
TEST_F(ListTest, ListedNamesThatAreNotUtf8ReachTheirFile) {
  Write("caf\xE9.wav", "latin-1");
  Write("plain.wav", "plain");
  Wides list;
  ListFiles(AnsiToWide(dir), u"*.WAV", false, list);
  // A folder is listed in no fixed order, so the list is sorted before its entries are checked by
  // index.
  list.Sort(true);
  ASSERT_EQ(list.Count(), 2);
  // The byte E9 is not valid UTF-8 here and becomes 0xDC00 + 0xE9 = 0xDCE9, which turns back into
  // the same byte when the file is opened or deleted.
  EXPECT_EQ(list[0], u"caf\xDCE9.wav");
  std::u16string path = AnsiToWide(dir) + u"/" + list[0];
  TFile f(path, fmLoad);
  char buf[7];
  f.LoadBuf(buf, 7);
  EXPECT_EQ(std::string(buf, 7), "latin-1");
  f.Close();
  EXPECT_TRUE(DelFile(path));
  EXPECT_NE(::access((dir + "/caf\xE9.wav").c_str(), F_OK), 0);
}

TEST_F(ListTest, MatchesMaskWithoutCaseAndSkipsDots) {
  // The mask has to cover the whole name, so "d.wav.bak" does not match.
  for (auto n : {"b.WAV", "a.wav", "c.txt", "d.wav.bak"}) Write(n, "");
  ::mkdir((dir + "/sub.wav").c_str(), 0755);
  Wides list;
  ListFiles(AnsiToWide(dir), u"*.wav", false, list);
  std::vector<std::u16string> names(list.FLines.begin(), list.FLines.begin() + list.Count());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a.wav", u"b.WAV"}));
  EXPECT_EQ(list.FLines.size(), 2u);  // trimmed to its count

  // With true only folders are listed. A closing slash on the path is accepted, and the new result
  // replaces the old one.
  ListFiles(AnsiToWide(dir) + u"/", u"*", true, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], u"sub.wav");

  // A folder that does not exist gives an empty list and no error.
  ListFiles(AnsiToWide(dir) + u"/nowhere", u"*", false, list);
  EXPECT_EQ(list.Count(), 0);
}

// Byte names map to UTF-16 and back without loss: valid UTF-8 as its characters, every other
// byte as the lone surrogate U+DC00 + byte.
TEST(Paths, ByteNamesRoundTrip) {
  struct {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"plain.wav", u"plain.wav"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600"},
      {"caf\xE9.wav", u"caf\xDCE9.wav"},                         // Latin-1
      {"\xC0\x80", u"\xDCC0\xDC80"},                            // overlong
      {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},                  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},        // beyond U+10FFFF
      {"\xE2\x82", u"\xDCE2\xDC82"},                            // cut short
      {"\xF0\x9F\x98\x80\xFF", u"\U0001F600\xDCFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathToWide(c.bytes), c.wide) << c.bytes;
    EXPECT_EQ(WideToPath(c.wide), c.bytes) << c.bytes;
  }
  std::string all;
  // Starts at 1 because a zero byte cannot occur in a file name.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(WideToPath(PathToWide(all)), all);
  // Lone surrogates outside the byte range come from no listing: they become U+FFFD.
  EXPECT_EQ(WideToPath(std::u16string{u'a', 0xD800, u'b', 0xDC10}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Paths, FolderAndBaseLengths) {
  struct {
    std::u16string path;
    // The length includes the last separator: "a/b\c.wav" gives 4. Both slashes count as
    // separators, a colon does not.
    int dirLen;
  } dirs[] = {{u"x.wav", 0}, {u"a/b\\c.wav", 4}, {u"/x", 1}, {u"c:x", 0}};
  for (auto& c : dirs) EXPECT_EQ(FileDirLen(c.path), c.dirLen) << WideToAnsi(c.path);
  struct {
    std::u16string name;
    // Counts up to the last dot, so "x.tar.gz" gives 5. A dot at the very start belongs to the
    // name, as in ".profile".
    int baseLen;
  } bases[] = {{u"x.tar.gz", 5}, {u"readme", 6}, {u".profile", 8}, {u"a.", 1}, {u"", 0}};
  for (auto& c : bases) EXPECT_EQ(FileBaseLen(c.name), c.baseLen) << WideToAnsi(c.name);
}

TEST(Compare, CaseAndDigits) {
  // With dg set, runs of digits compare as numbers, so 2 comes before 10; without it the character
  // "2" is greater than "1" and the order turns round.
  auto cmp = [](std::u16string_view a, std::u16string_view b, bool cs, bool dg) {
    return CompareWide(a.data(), b.data(), (int)a.size(), (int)b.size(), cs, dg);
  };
  EXPECT_EQ(cmp(u"file2", u"file10", true, true), -1);
  EXPECT_EQ(cmp(u"file2", u"file10", true, false), 1);
  EXPECT_EQ(cmp(u"ABC", u"abc", false, false), 0);
  EXPECT_NE(cmp(u"ABC", u"abc", true, false), 0);
  EXPECT_EQ(cmp(u"", u"a", true, true), -1);
  EXPECT_EQ(CompareWide(u"abX", u"abY", 2, 2, true, false), 0);  // only the given lengths count
}

TEST(ErrorTexts, SystemTextOrCode) {
  EXPECT_EQ(WinErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(WinErrorText(0x12345678), "Windows error 0x12345678");
  // Codes without a system text are shown as eight hex digits: 99999 is 0x0001869F.
  EXPECT_EQ(WinErrorText(99999), "Windows error 0x0001869F");
  // WinCheck takes its text from errno, so nothing that could change errno may come between these
  // lines.
  errno = EACCES;
  try {
    WinCheck(false, "Seek");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "Seek: Permission denied");
  }
}

TEST(DynamicLibraries, LoadOnceAndNameWhatIsMissing) {
  // Zero stands for a library not loaded yet. The first call fills the handle, and the second must
  // leave it unchanged.
  THandle lib = 0;
  void* p = LoadProc(u"libm.so.6", "cos", lib);
  ASSERT_NE(p, nullptr);
  THandle first = lib;
  LoadProc(u"libm.so.6", "sin", lib);
  EXPECT_EQ(lib, first);
  try {
    LoadProc(u"libm.so.6", "no_such_proc", lib);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "LoadProc: cannot find \"no_such_proc\" in \"libm.so.6\"");
  }
  THandle none = 0;
  try {
    LoadProc(u"libnothere.so", "x", none);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "LoadProc: cannot find \"libnothere.so\"");
  }
  EXPECT_TRUE(FreeLib(lib));
}

TEST(Clocks, DaysSince1899) {
  Real now = NowUTC();
  EXPECT_GT(now, 46000.0);  // after 2025
  EXPECT_LT(now, 80000.0);
  // Local time differs from UTC by at most 14 hours, which is less than one day.
  EXPECT_NEAR(GetLocalTime(), now, 1.0);  // within a day of UTC
}

// The core links no display stack, so that readers, fuzzers and a headless --info start
// without one.
TEST(LibProgram, LoadsNoGuiLibrary) {
  // An empty list of libraries would let the next check pass without having looked at anything.
  EXPECT_FALSE(test::LoadedLibraries().empty());
  EXPECT_EQ(test::GuiLibraries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zy
