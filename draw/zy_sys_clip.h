// The clipboard primitives of the system unit and the 32-bit bitmap handle the clipboard takes.
// They need a GUI application, so they live beside the drawing layer, not in the headless core.
// Each step that fails raises the bare system error text.
#pragma once

#include <string_view>

#include "lib/zy_lib.h"

namespace zy {

// Clipboard formats.
constexpr ui32 CF_BITMAP = 2;
constexpr ui32 CF_DIB = 8;
constexpr ui32 CF_UNICODETEXT = 13;

// The text with its terminating zero, as CF_UNICODETEXT.
void CopyText(std::u16string_view s);
// A copy of size bytes in a new movable memory block, handed to ClipSet.
void ClipPut(ui32 format, const void* data, std::size_t size);
// Replaces the clipboard's contents with mem in the format; the clipboard owns mem afterwards.
void ClipSet(ui32 format, THandle mem);

// A 32 bits-per-pixel bitmap of width x height pixels from `bits` (rows top-down, 4 bytes each);
// freed with DeleteBitmap.
THandle CreateBitmap(int width, int height, const void* bits);
void DeleteBitmap(THandle bitmap);

}  // namespace zy
