/*
 * Puts text, raw bytes or a ready handle on the system clipboard, and makes and frees 32-bit
 * bitmaps. Text passes from CopyText through ClipPut, which copies it into a global memory block,
 * to ClipSet, which opens, empties, fills and closes the clipboard.
 */
#include "draw/zy_sys_clip.h"

#include <errno.h>

#include <cstring>

#include "lib/zy_sys.h"
#include "platform/gui/pf_clip.h"
#include "platform/gui/pf_image.h"
#include "platform/os/pf_os.h"

namespace zy {

void CopyText(std::u16string_view s) {
  std::u16string text(s);  // brings the terminating zero
  // The size is in bytes and counts the terminator: "ab" gives 2 * 2 + 2 = 6.
  ClipPut(CF_UNICODETEXT, text.c_str(), 2 * text.size() + 2);
}

void ClipPut(ui32 format, const void* data, std::size_t size) {
  void* mem = pf::GlobalAlloc(size);
  WinCheck(mem != nullptr);
  try {
    void* p = pf::GlobalLock(mem);
    WinCheck(p != nullptr);
    if (size) std::memcpy(p, data, size);
    WinCheck(pf::GlobalUnlock(mem));
    // This has to stay the last step of the try block: once it succeeds the block belongs to the
    // clipboard, and a later throw would free it here as well.
    ClipSet(format, reinterpret_cast<THandle>(mem));
  } catch (...) {
    // Not handed over: still ours.
    pf::GlobalFree(mem);
    throw;
  }
}

void ClipSet(ui32 format, THandle mem) {
  WinCheck(pf::OpenClipboard());
  bool set = pf::EmptyClipboard() && pf::SetClipboardData(format, reinterpret_cast<void*>(mem));
  // Read before CloseClipboard, which may replace the error of the step that failed.
  int err = pf::LastError();
  // Closed also after a failed step, so that the next copy can open it.
  pf::CloseClipboard();
  pf::SetLastError(err);
  WinCheck(set);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

THandle CreateBitmap(int width, int height, const void* bits) {
  void* bmp = pf::NewBitmap32(width, height, bits);
  if (!bmp) pf::SetLastError(EINVAL);
  WinCheck(bmp != nullptr, "CreateBitmap");
  return reinterpret_cast<THandle>(bmp);
}

void DeleteBitmap(THandle bitmap) { pf::FreeBitmap32(reinterpret_cast<void*>(bitmap)); }

}  // namespace zy
