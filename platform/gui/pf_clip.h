// The clipboard on this platform (QClipboard), in the steps of the system's clipboard calls:
// open, empty, set data per format, close. Text goes out as text/plain, device-independent
// bitmaps as image/bmp (or image/png when the block holds a PNG), bitmap handles as an image.
// Failures return false (or null) with errno set; nothing here raises.
#pragma once

#include <cstddef>

namespace zy::pf {

constexpr unsigned cfBitmap = 2;
constexpr unsigned cfDib = 8;
constexpr unsigned cfUnicodeText = 13;

// Movable memory blocks handed to the clipboard.
void* GlobalAlloc(std::size_t size);
void* GlobalLock(void* mem);
bool GlobalUnlock(void* mem);
std::size_t GlobalSize(void* mem);
void GlobalFree(void* mem);

// Fails when this process has no GUI application, or is already inside an open clipboard.
bool OpenClipboard();
bool EmptyClipboard();
// mem is a memory block, or for cfBitmap a bitmap handle of pf_image; on success the clipboard
// owns it and frees it.
bool SetClipboardData(unsigned format, void* mem);
// Publishes what was set since the clipboard was emptied.
bool CloseClipboard();

}  // namespace zy::pf
