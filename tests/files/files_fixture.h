// Helpers of the file-reader tests: byte-level fixtures in a private temporary folder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lib/zy_lib.h"
#include "tests/files/byte_buf.h"
#include "zy_test.h"

namespace zy::test {

// A private folder for the files of one test, removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zy_files_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    FDir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::string Path(std::string_view name) const { return FDir + "/" + std::string(name); }
  std::u16string WPath(std::string_view name) const { return AnsiToWide(Path(name)); }

  std::u16string Write(std::string_view name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return WPath(name);
  }
  std::u16string Write(std::string_view name, const ByteBuf& bytes) const { return Write(name, bytes.str()); }

  std::string Read(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string FDir;
};

// Makes every descriptor of this process that is open on the file at path read-only, as if the
// file had been made read-only under a writer: its next write fails (EBADF).
inline void ReopenReadOnly(const std::string& path) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) != target || ec) continue;
    int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ro, 0);
    ASSERT_GE(::dup2(ro, std::stoi(e.path().filename().string())), 0);
    ::close(ro);
  }
}

// Writes interleaved 16-bit samples of `chans` channels as a FLAC file through libsndfile; false
// when it cannot.
inline bool WriteFlac16(const std::string& path, int chans, int rate, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = chans;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* w = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!w) return false;
  const sf_count_t frames = sf_count_t(samples.size()) / chans;
  const bool written = sf_writef_short(w, samples.data(), frames) == frames;
  return sf_close(w) == 0 && written;
}

// Runs a command line; true when it exits with 0.
inline bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// sox's own reading of an audio file as interleaved floats (through the scratch file `raw`);
// empty when sox fails.
inline std::vector<float> SoxFloats(const std::string& file, const std::string& raw) {
  if (!Shell("sox -D " + file + " -t f32 " + raw)) return {};
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

// The largest difference between loaded channels s and interleaved samples want.
inline double MaxDiff(const RSet& s, const std::vector<float>& want) {
  double d = 0;
  const std::size_t chans = s.size();
  for (std::size_t i = 0; i < want.size(); ++i) d = std::max(d, std::abs(s[i % chans][i / chans] - want[i]));
  return d;
}

}  // namespace zy::test
