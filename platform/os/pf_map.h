// A file's bytes as they were when it was opened, read-only and shared by threads: mapped into
// memory where the file allows, read in blocks (pread) where it does not. The size is taken at
// open, so a file that grows later is seen at its old size. Every copy out of the mapping goes
// through one guarded routine: a file cut or rewritten while mapped gives an error, never SIGBUS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zy::pf {

class TFileMap {
 public:
  // Opens path (UTF-8) for reading; false with errno set when it cannot be opened. Files that
  // cannot be mapped (a pipe's end, a device, an empty file) are read in blocks.
  bool Open(const std::string& path);
  // The same for the file open on fd, which stays the caller's: the file that was opened, whatever
  // its path names by now.
  bool OpenFile(int fd);
  ~TFileMap();
  TFileMap() = default;
  TFileMap(const TFileMap&) = delete;
  TFileMap& operator=(const TFileMap&) = delete;

  // Bytes at open.
  std::int64_t Size() const { return FSize; }
  bool Mapped() const { return FBase != nullptr; }

  // Copies size bytes from offset (within 0 … Size()) to out; false when the file no longer
  // holds them (cut while open, a read error). Safe from several threads at once.
  bool Copy(std::int64_t offset, std::size_t size, void* out) const;
  // Calls look with size bytes from offset: in place where the file is mapped, guarded as a copy
  // is (a page that can no longer be read ends look midway, so it must hold nothing that needs
  // destroying), otherwise copied into buffer (size bytes). False as Copy.
  bool Look(std::int64_t offset, std::size_t size, void* buffer,
            const std::function<void(const unsigned char*)>& look) const;
  // Maps in advance the pages of size bytes from offset that are in the page cache, so that
  // reading them in place takes no page faults; a hint that may do nothing.
  void Prefault(std::int64_t offset, std::size_t size) const;

 private:
  // Sizes and maps the file open on FFd.
  bool MapOpened();

  int FFd = -1;
  std::int64_t FSize = 0;
  const unsigned char* FBase = nullptr;
};

// Copies size bytes from src to dst; false, instead of the process dying of SIGBUS, when a page
// of src can no longer be read (its file was cut under the mapping).
bool GuardedCopy(void* dst, const void* src, std::size_t size);

}  // namespace zy::pf
