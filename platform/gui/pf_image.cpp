/*
 * Keeps each bitmap as a heap QImage behind an untyped pointer, to be released through
 * FreeBitmap32, which restores the type for delete.
 */
#include "platform/gui/pf_image.h"

#include <QImage>
#include <cstring>

namespace zy::pf {

void* NewBitmap32(int width, int height, const void* bits) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* img = new QImage(width, height, QImage::Format_ARGB32);
  if (img->isNull()) {
    delete img;
    return nullptr;
  }
  // Source rows are tightly packed: at width 10, row 2 starts at byte 80. Null bits give
  // transparent black.
  if (bits)
    for (int y = 0; y < height; ++y)
      std::memcpy(img->scanLine(y), static_cast<const unsigned char*>(bits) + static_cast<long>(y) * width * 4,
                  static_cast<size_t>(width) * 4);
  else
    img->fill(0);
  return img;
}

void FreeBitmap32(void* bitmap) { delete static_cast<QImage*>(bitmap); }

}  // namespace zy::pf
