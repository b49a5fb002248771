// Helpers of the file-reader tests: byte-level fixtures in a private temporary folder, and the
// message of an expected exception.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "lib/zy_lib.h"

namespace zy::test {

// Little-endian byte strings, built field by field.
class ByteBuf {
 public:
  ByteBuf& Str(std::string_view s) {
    FBytes.append(s);
    return *this;
  }
  ByteBuf& U8(unsigned v) { return Raw<ui08>(static_cast<ui08>(v)); }
  ByteBuf& U16(unsigned v) { return Raw<ui16>(static_cast<ui16>(v)); }
  ByteBuf& S16(int v) { return Raw<si16>(static_cast<si16>(v)); }
  ByteBuf& U32(ui32 v) { return Raw<ui32>(v); }
  ByteBuf& S32(si32 v) { return Raw<si32>(v); }
  ByteBuf& S64(si64 v) { return Raw<si64>(v); }
  ByteBuf& F32(fl32 v) { return Raw<fl32>(v); }
  ByteBuf& Zeros(std::size_t n) {
    FBytes.append(n, '\0');
    return *this;
  }
  ByteBuf& Bytes(const ByteBuf& b) { return Str(b.FBytes); }
  const std::string& str() const { return FBytes; }
  std::size_t size() const { return FBytes.size(); }
  char& operator[](std::size_t i) { return FBytes[i]; }

 private:
  template <class T>
  ByteBuf& Raw(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    FBytes.append(b, sizeof(T));
    return *this;
  }
  std::string FBytes;
};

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

// The message of the exception that f raises, or "" when it raises none.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

// Runs a command line; true when it exits with 0.
inline bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace zy::test
