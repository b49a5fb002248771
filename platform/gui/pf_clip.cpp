/*
 * Imitates a handle-based clipboard on top of Qt. Callers fill memory blocks, opaque pointers to
 * GlobalBlock, and pass them to SetClipboardData, which turns each into an entry of one pending
 * QMimeData. That object and the open flag are process-wide state: EmptyClipboard creates the
 * object, and CloseClipboard gives it to QClipboard. Setting data therefore needs both an open and
 * an empty call first.
 */
#include "platform/gui/pf_clip.h"

#include <errno.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/gui/pf_image.h"

namespace zy::pf {

namespace {

struct GlobalBlock {
  std::vector<unsigned char> bytes;
};

GlobalBlock* Block(void* mem) { return static_cast<GlobalBlock*>(mem); }

bool Fail(int err) {
  errno = err;
  return false;
}

// The data set between EmptyClipboard and CloseClipboard; present while the clipboard is open.
std::unique_ptr<QMimeData>& Pending() {
  static std::unique_ptr<QMimeData> pending;
  return pending;
}
bool& IsOpen() {
  static bool open = false;
  return open;
}

// Reads little-endian whatever the host order or alignment. The top byte is cast before its shift
// because 0x80 << 24 would not fit a signed int.
std::uint32_t U32At(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutU32(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>(v >> (8 * i)));
}

constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiPng = 5;

// Offset of the pixels behind a DIB's header, colour masks and palette.
std::size_t DibBitsOffset(const unsigned char* dib) {
  // An 8-bit DIB with 0 colours recorded has 1 << 8 = 256 palette entries, so its pixels start at
  // 40 + 256 * 4 = 1064. The three masks count only behind a 40-byte header; longer headers
  // contain them.
  std::uint32_t header = U32At(dib);
  unsigned bits = dib[14] | dib[15] << 8;
  std::uint32_t colours = U32At(dib + 32);
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  std::size_t masks = (U32At(dib + 16) == kBiBitfields && header == 40) ? 12 : 0;
  return header + masks + std::size_t{colours} * 4;
}

// A DIB becomes a BMP file (a file header in front), or the PNG it wraps.
bool PutDib(QMimeData& data, const GlobalBlock& block) {
  const std::vector<unsigned char>& dib = block.bytes;
  if (dib.size() < 40 || U32At(dib.data()) < 40) return Fail(EINVAL);
  const char* bytes = reinterpret_cast<const char*>(dib.data());
  if (U32At(dib.data() + 16) == kBiPng) {
    data.setData("image/png", QByteArray(bytes + 40, static_cast<qsizetype>(dib.size() - 40)));
    return true;
  }
  QByteArray file("BM");
  PutU32(file, static_cast<std::uint32_t>(14 + dib.size()));
  PutU32(file, 0);
  PutU32(file, static_cast<std::uint32_t>(14 + DibBitsOffset(dib.data())));
  file.append(bytes, static_cast<qsizetype>(dib.size()));
  data.setData("image/bmp", file);
  return true;
}

bool PutText(QMimeData& data, const GlobalBlock& block) {
  // The text ends at the first zero unit or at the end of the block, so a terminator is optional.
  // An odd last byte is dropped.
  std::size_t n = block.bytes.size() / 2;
  std::vector<char16_t> chars(n);
  std::memcpy(chars.data(), block.bytes.data(), n * 2);
  std::size_t len = 0;
  while (len < n && chars[len]) ++len;
  data.setText(QString::fromUtf16(chars.data(), static_cast<qsizetype>(len)));
  return true;
}

}  // namespace

void* GlobalAlloc(std::size_t size) {
  try {
    return new GlobalBlock{std::vector<unsigned char>(size)};
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

void* GlobalLock(void* mem) {
  if (!mem) {
    errno = EINVAL;
    return nullptr;
  }
  // A block of no bytes still locks to a valid address.
  static unsigned char empty;
  return Block(mem)->bytes.empty() ? &empty : Block(mem)->bytes.data();
}

bool GlobalUnlock(void* mem) { return mem ? true : Fail(EINVAL); }

std::size_t GlobalSize(void* mem) { return mem ? Block(mem)->bytes.size() : 0; }

void GlobalFree(void* mem) { delete Block(mem); }

bool OpenClipboard() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Fail(ENODEV);
  if (IsOpen()) return Fail(EBUSY);
  IsOpen() = true;
  return true;
}

bool EmptyClipboard() {
  if (!IsOpen()) return Fail(EPERM);
  Pending() = std::make_unique<QMimeData>();
  return true;
}

// Ownership passes only on success: after false the caller still has to free mem.
bool SetClipboardData(unsigned format, void* mem) {
  if (!IsOpen() || !Pending()) return Fail(EPERM);
  if (!mem) return Fail(EINVAL);
  QMimeData& data = *Pending();
  switch (format) {
    case cfBitmap:
      // The mime data takes its QImage before the handle is freed.
      data.setImageData(*static_cast<QImage*>(mem));
      FreeBitmap32(mem);
      return true;
    case cfDib:
      if (!PutDib(data, *Block(mem))) return false;
      break;
    case cfUnicodeText:
      PutText(data, *Block(mem));
      break;
    default:
      return Fail(EINVAL);
  }
  GlobalFree(mem);
  return true;
}

bool CloseClipboard() {
  if (!IsOpen()) return Fail(EPERM);
  IsOpen() = false;
  // QClipboard takes ownership, hence release(). Pending is then null, so the next session must
  // empty again before setting data. Closing without having emptied leaves the clipboard as it
  // was.
  if (Pending()) QGuiApplication::clipboard()->setMimeData(Pending().release());
  return true;
}

}  // namespace zy::pf
