#include "platform/os/pf_map.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zy::pf {
namespace {

class FileMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
    // six X.
    char tmpl[] = "/tmp/zy_map_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    FDir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  // A file of n bytes that differ from their neighbours.
  std::string Make(const std::string& name, std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = char(i * 7 + i / 251);
    std::ofstream(FDir + "/" + name, std::ios::binary) << bytes;
    FBytes = bytes;
    return FDir + "/" + name;
  }
  std::string Want(std::size_t at, std::size_t n) const { return FBytes.substr(at, n); }
  // How a test reads bytes: copied out, seen in place by a look, or seen by a look that first
  // runs a guarded copy of the file's first bytes (which a cut leaves) or of a page past its end.
  enum TRead { rCopy, rLook, rLookAroundCopy, rLookAroundFault };
  // The bytes read; ok tells whether the read gave them.
  static std::string Got(const TFileMap& m, std::int64_t at, std::size_t n, bool& ok, TRead how = rCopy) {
    std::string s(n, '\0');
    if (how == rCopy) {
      ok = m.Copy(at, n, s.data());
      return s;
    }
    std::string buffer(n, '\0');
    char inner[16];
    bool innerOk = true;
    ok = m.Look(at, n, buffer.data(), [&](const unsigned char* p) {
      if (how == rLookAroundCopy) innerOk = m.Copy(0, sizeof inner, inner);
      if (how == rLookAroundFault) innerOk = !m.Copy(3 * 4096, sizeof inner, inner);
      std::memcpy(s.data(), p, n);
    });
    EXPECT_TRUE(innerOk) << "the copy inside the look";
    return s;
  }
  static std::string Got(const TFileMap& m, std::int64_t at, std::size_t n, bool& ok, bool look) {
    return Got(m, at, n, ok, look ? rLook : rCopy);
  }

  std::string FDir, FBytes;
};

// Five blocks of 4096 and a part of a sixth, so the end of the file does not fall on a page
// boundary.
constexpr std::size_t kSize = 5 * 4096 + 123;

// A map of a file already open shows that file, though its path names another by now, and leaves
// the caller's descriptor open.
TEST_F(FileMapTest, MapsTheOpenFileWhateverItsPathNamesNow) {
  const std::string path = Make("f", kSize);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string other = FDir + "/g";
  // The replacement has the same size, so only the bytes can tell which file was mapped.
  std::ofstream(other, std::ios::binary) << std::string(kSize, 'x');
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  {
    // The inner block destroys the map before the descriptor is checked.
    TFileMap m;
    ASSERT_TRUE(m.OpenFile(fd));
    EXPECT_TRUE(m.Mapped());
    bool ok = false;
    EXPECT_EQ(Got(m, 0, kSize, ok), Want(0, kSize));
    EXPECT_TRUE(ok);
  }
  // For an open descriptor without close-on-exec this gives 0, for a closed one -1.
  EXPECT_EQ(::fcntl(fd, F_GETFD), 0);
  ::close(fd);
}

TEST_F(FileMapTest, CopiesTheBytesAsOpenedAndIgnoresGrowth) {
  const std::string path = Make("f", kSize);
  TFileMap m;
  ASSERT_TRUE(m.Open(path));
  EXPECT_TRUE(m.Mapped());
  EXPECT_EQ(m.Size(), std::int64_t(kSize));
  // Done before the reads below, so the case that asks for one byte at kSize must fail although
  // the file now has a byte there.
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(10000, 'x');
  EXPECT_EQ(m.Size(), std::int64_t(kSize));
  // The second row crosses a page boundary, from 4090 to 4109. Reading nothing exactly at the end
  // is allowed, one byte there is not, and a negative start fails even if the range reaches into
  // the file.
  struct {
    std::int64_t at;
    std::size_t n;
    bool ok;
  } cases[] = {{0, 10, true},
               {4090, 20, true},
               {std::int64_t(kSize) - 1, 1, true},
               {0, kSize, true},
               {std::int64_t(kSize), 0, true},
               {std::int64_t(kSize), 1, false},
               {std::int64_t(kSize) - 5, 6, false},
               {-1, 2, false}};
  for (bool look : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.at);
      bool ok;
      const std::string got = Got(m, c.at, c.n, ok, look);
      EXPECT_EQ(ok, c.ok) << look;
      if (ok) {
        EXPECT_EQ(got, Want(std::size_t(c.at), c.n)) << look;
      }
    }
}

// Pages past the new end raise SIGBUS when touched; a copy, or a look in place, gives false
// instead, and what the file still holds reads on. A look that holds a copy stays guarded after
// it, and a copy that fails inside a look ends only the copy. The thread's signal mask is as it
// was after every fault.
TEST_F(FileMapTest, ACutFileGivesFalseNotABusError) {
  const std::string path = Make("f", kSize);
  TFileMap m;
  ASSERT_TRUE(m.Open(path));
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  sigset_t block, before;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &before), 0);
  const struct {
    const char* name;
    TRead how;
  } reads[] = {{"copy", rCopy},
               {"look", rLook},
               {"look around a copy", rLookAroundCopy},
               {"look around a failing copy", rLookAroundFault}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    bool ok;
    EXPECT_EQ(Got(m, 100, 200, ok, r.how), Want(100, 200));
    EXPECT_TRUE(ok);
    Got(m, 3 * 4096, 10, ok, r.how);
    EXPECT_FALSE(ok);
    Got(m, 0, kSize, ok, r.how);
    EXPECT_FALSE(ok);
    // The guard is disarmed after a fault: the next copy works.
    EXPECT_EQ(Got(m, 0, 4096, ok, r.how), Want(0, 4096));
    EXPECT_TRUE(ok);
    sigset_t now;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
    EXPECT_FALSE(sigismember(&now, SIGBUS));
    EXPECT_TRUE(sigismember(&now, SIGUSR1));
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST_F(FileMapTest, GuardsEachThread) {
  const std::string path = Make("f", kSize);
  TFileMap m;
  ASSERT_TRUE(m.Open(path));
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  int faults[2] = {};
  const auto work = [&](int t) {
    char buf[64];
    for (int i = 0; i < 200; ++i) {
      // These ranges stay in the third page, past the cut, and those of the next line in the
      // first. A failed good read adds 1000, so a total of exactly 200 proves that each bad read
      // failed and no good one did.
      faults[t] += !m.Copy(2 * 4096 + i, sizeof buf, buf);
      if (!m.Copy(i, sizeof buf, buf)) faults[t] += 1000;
    }
  };
  std::thread other(work, 1);
  // Both threads fault on the same map at once; each writes its own counter, which is read only
  // after the join.
  work(0);
  other.join();
  EXPECT_EQ(faults[0], 200);
  EXPECT_EQ(faults[1], 200);
}

TEST_F(FileMapTest, FilesThatCannotBeMappedAreReadInBlocks) {
  const std::string empty = Make("empty", 0);
  TFileMap e;
  // A mapping of length zero is refused by mmap, yet opening an empty file must succeed.
  ASSERT_TRUE(e.Open(empty));
  EXPECT_FALSE(e.Mapped());
  EXPECT_EQ(e.Size(), 0);
  char c;
  EXPECT_TRUE(e.Copy(0, 0, &c));
  EXPECT_FALSE(e.Copy(0, 1, &c));

  const std::string fifo = FDir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TFileMap f;
  // The pipe has no writer, so an open that waited for one would hang the test here.
  ASSERT_TRUE(f.Open(fifo));
  EXPECT_EQ(f.Size(), 0);

  TFileMap missing;
  EXPECT_FALSE(missing.Open(FDir + "/missing"));
  EXPECT_EQ(errno, ENOENT);
}

// Only a fault in the bytes being read is caught: any other bus error ends the process as before,
// after a copy or inside a look at other bytes.
TEST_F(FileMapTest, OtherBusErrorsStillEndTheProcess) {
  const std::string path = Make("f", kSize);
  const std::string other = Make("g", kSize);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Touches a page of a mapping of other past its new end.
  const auto touch = [&] {
    void* p = ::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, ::open(other.c_str(), O_RDONLY), 0);
    ::truncate(other.c_str(), 0);
    return *(static_cast<volatile char*>(p) + 3 * 4096);
  };
  for (bool inLook : {false, true}) {
    SCOPED_TRACE(inLook);
    EXPECT_DEATH(
        {
          TFileMap m;
          char c = 0;
          m.Open(path);
          m.Copy(0, 1, &c);
          if (inLook)
            m.Look(0, 100, nullptr, [&](const unsigned char*) { c = touch(); });
          else
            c = touch();
          std::exit(c * 0);  // a survivor exits 0, which is not a death
        },
        "");
  }
}

}  // namespace
}  // namespace zy::pf
