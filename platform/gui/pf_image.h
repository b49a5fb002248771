// Plain 32-bit bitmaps held for the clipboard and the bitmap handle of the system unit.
#pragma once

namespace zy::pf {

// A copy of width x height pixels of 4 bytes (B, G, R, A; rows top-down); null when the size is
// not positive or the memory cannot be had.
void* NewBitmap32(int width, int height, const void* bits);
void FreeBitmap32(void* bitmap);

}  // namespace zy::pf
