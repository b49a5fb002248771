/*
 * Encodes bitmaps in memory to BMP, PNG or JPEG bytes and decodes image files through Qt,
 * reporting every outcome as an HRes. Encoders accept few pixel layouts, so a caller picks one
 * with EncodableFormat and reaches it with Convert before calling Encode, which appends to the
 * caller's byte vector. Resolution travels with the bitmap as dots per inch and is converted to
 * and from dots per metre where a format stores that. Errors inside libpng and libjpeg come back
 * by longjmp, which is why their write calls sit in separate functions from the owners of the
 * resources.
 */
#include "platform/gui/pf_codec.h"

#include <errno.h>
#include <jpeglib.h>
#include <png.h>

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/pf_os.h"

namespace zy::pf {

HRes SystemResult(int err) {
  // Win32 error numbers of the errno values a file operation meets.
  std::uint32_t code;
  switch (err) {
    case ENOENT: code = 2; break;
    case ENOTDIR: code = 3; break;
    case EACCES:
    case EPERM:
    case EISDIR: code = 5; break;
    case EBADF: code = 6; break;
    case ENOMEM: code = 14; break;
    case EROFS: code = 19; break;
    case EAGAIN: code = 33; break;  // locked by another writer
    case EINVAL: code = 87; break;
    case ENOSPC: code = 112; break;
    default: return hrFail;
  }
  // Puts the Win32 code into the low 16 bits of a failure result: ENOENT gives 0x80070002, EACCES
  // 0x80070005.
  return 0x80070000u | code;
}

namespace {

bool HasAlpha(QImage::Format f) {
  return QImage::toPixelFormat(f).alphaUsage() == QPixelFormat::UsesAlpha;
}

std::int64_t ImageBytes(std::int64_t width, std::int64_t height, int bits) {
  // Rounds each row up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The 64-bit
  // parameters keep the products from overflowing int for large images.
  return (width * bits + 7) / 8 * height;
}

}  // namespace

// Creates a zero-filled bitmap. bmp is assigned only once the pixels exist, so a failure leaves
// the caller's reference untouched.
HRes NewBitmap(int width, int height, QImage::Format format, WicBitmapRef& bmp) {
  if (width <= 0 || height <= 0 || format == QImage::Format_Invalid) return hrInvalidArg;
  // Refuse what the machine cannot hold rather than let the system kill us while filling it.
  std::uint64_t bytes = ImageBytes(width, height, QImage::toPixelFormat(format).bitsPerPixel());
  std::uint64_t phys = PhysicalMemory();
  // A physical size of 0 counts as unknown and skips the check.
  if (phys && bytes > phys) return hrOutOfMemory;
  QImage img(width, height, format);
  if (img.isNull()) return hrOutOfMemory;
  // Pixels of these formats are indices, so the table gets an entry for every possible one: 2 for
  // 1 bit, 256 for 8 bits.
  if (img.colorCount() == 0 && (format == QImage::Format_Indexed8 || format == QImage::Format_Mono))
    img.setColorCount(format == QImage::Format_Mono ? 2 : 256);
  // QImage does not initialise the pixels it allocates.
  img.fill(0);
  bmp = std::make_shared<WicBitmap>();
  bmp->Image = std::move(img);
  return hrOk;
}

HRes Convert(const QImage& src, QImage::Format format, Dither dither, QImage& dst) {
  // With equal formats dst just shares the pixels of src, and dither has no effect.
  if (src.format() == format) {
    dst = src;
    return hrOk;
  }
  Qt::ImageConversionFlags flags = dither == Dither::None      ? Qt::ThresholdDither
                                   : dither == Dither::Ordered ? Qt::OrderedDither
                                                               : Qt::DiffuseDither;
  dst = src.convertToFormat(format, flags);
  return dst.isNull() ? hrOutOfMemory : hrOk;
}

// Chooses the format to convert to before encoding. Each result for Bmp, Png and Jpeg is one that
// the matching encoder below accepts, so a change here must agree with DibBits, PngLayoutOf and
// EncodeJpeg.
QImage::Format EncodableFormat(Codec codec, QImage::Format requested) {
  using F = QImage;
  bool alpha = HasAlpha(requested);
  switch (codec) {
    case Codec::Bmp:
      return alpha ? F::Format_ARGB32 : F::Format_BGR888;
    case Codec::Jpeg:
      return requested == F::Format_Grayscale8 || requested == F::Format_Grayscale16 ? F::Format_Grayscale8
                                                                                     : F::Format_BGR888;
    case Codec::Png:
      switch (requested) {
        case F::Format_BGR888:
        case F::Format_RGB888:
        case F::Format_ARGB32:
        case F::Format_RGBA8888:
        case F::Format_Grayscale8:
        case F::Format_Grayscale16:
        case F::Format_RGBA64:
          return requested;
        // PNG stores colour not multiplied by alpha, so premultiplied formats map to their
        // straight counterparts.
        case F::Format_RGBA8888_Premultiplied:
          return F::Format_RGBA8888;
        // Float and other 16-bit colour formats go to 16-bit integers, which keeps more precision
        // than 8 bits would.
        case F::Format_RGBA64_Premultiplied:
        case F::Format_RGBX64:
        case F::Format_RGBA16FPx4:
        case F::Format_RGBA16FPx4_Premultiplied:
        case F::Format_RGBA32FPx4:
        case F::Format_RGBA32FPx4_Premultiplied:
          return F::Format_RGBA64;
        default:
          return alpha ? F::Format_ARGB32 : F::Format_BGR888;
      }
  }
  return F::Format_Invalid;
}

// ---------------------------------------------------------------------------------------------
// Device-independent bitmaps and BMP files

std::int32_t DpiToPpm(double dpi) {
  // Rounds to the nearest integer: 96 dpi is 3779.53 dots per metre and is stored as 3780.
  return static_cast<std::int32_t>(std::lround(dpi * 39.370078740157480317));
}

namespace {

void PutU16(ByteVec& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(ByteVec& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

}  // namespace

// Appends exactly 40 bytes, the size named in the first field. A positive height means that rows
// are stored bottom up, which AppendDib relies on.
void AppendInfoHeader(ByteVec& out, std::int32_t width, std::int32_t height, int bits,
                      std::uint32_t compression, std::uint32_t imageSize, double dpiX, double dpiY) {
  PutU32(out, 40);
  PutU32(out, static_cast<std::uint32_t>(width));
  PutU32(out, static_cast<std::uint32_t>(height));
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint32_t>(bits));
  PutU32(out, compression);
  PutU32(out, imageSize);
  PutU32(out, static_cast<std::uint32_t>(DpiToPpm(dpiX)));
  PutU32(out, static_cast<std::uint32_t>(DpiToPpm(dpiY)));
  PutU32(out, 0);  // colours used
  PutU32(out, 0);  // colours important
}

namespace {

// Returns 0 for a format that cannot be copied row by row into a DIB; EncodeBmp uses that as its
// refusal.
int DibBits(QImage::Format f) {
  return f == QImage::Format_BGR888 ? 24 : f == QImage::Format_ARGB32 ? 32 : 0;
}

// DIB rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
// = 4 words, so 16 bytes.
std::uint64_t DibStride(int bits, int width) {
  return (static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 31) / 32 * 4;
}

}  // namespace

// The image must be BGR888 or ARGB32, as the format is not checked here. Output goes behind
// whatever out already holds.
void AppendDib(ByteVec& out, const QImage& img, double dpiX, double dpiY) {
  int bits = DibBits(img.format());
  std::size_t stride = DibStride(bits, img.width());
  std::size_t rowBytes = static_cast<std::size_t>(img.width()) * bits / 8;
  AppendInfoHeader(out, img.width(), img.height(), bits, 0,
                   static_cast<std::uint32_t>(stride * img.height()), dpiX, dpiY);
  std::size_t at = out.size();
  // The zero fill supplies the padding, since only rowBytes of each stride are copied below. The
  // loop then starts with the last scan line because the DIB is bottom up.
  out.resize(at + stride * img.height(), 0);
  for (int y = img.height() - 1; y >= 0; --y, at += stride)
    std::memcpy(out.data() + at, img.constScanLine(y), rowBytes);
}

namespace {

HRes EncodeBmp(const WicBitmap& bmp, ByteVec& out) {
  const QImage& img = bmp.Image;
  int bits = DibBits(img.format());
  if (!bits) return hrUnsupportedPixelFormat;
  std::uint64_t fileSize = 14 + 40 + DibStride(bits, img.width()) * img.height();
  // The size field of the file header has 32 bits, so larger images are refused before anything is
  // written.
  if (fileSize > 0xFFFFFFFFu) return hrImageSizeOutOfRange;
  out.reserve(out.size() + fileSize);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, static_cast<std::uint32_t>(fileSize));
  PutU32(out, 0);
  // Pixels follow the 14-byte file header and the 40-byte info header directly, at offset 54, as
  // neither format has a palette.
  PutU32(out, 14 + 40);
  AppendDib(out, img, bmp.DpiX, bmp.DpiY);
  return hrOk;
}

// ---------------------------------------------------------------------------------------------
// PNG

struct PngLayout {
  int colorType;
  int depth;
  bool bgr;
  bool swap16;
};

bool PngLayoutOf(QImage::Format f, PngLayout& l) {
  switch (f) {
    case QImage::Format_BGR888: l = {PNG_COLOR_TYPE_RGB, 8, true, false}; return true;
    case QImage::Format_RGB888: l = {PNG_COLOR_TYPE_RGB, 8, false, false}; return true;
    // ARGB32 is a 32-bit word, so on a little-endian host its bytes lie in the order B, G, R, A.
    case QImage::Format_ARGB32: l = {PNG_COLOR_TYPE_RGBA, 8, true, false}; return true;
    case QImage::Format_RGBA8888: l = {PNG_COLOR_TYPE_RGBA, 8, false, false}; return true;
    case QImage::Format_Grayscale8: l = {PNG_COLOR_TYPE_GRAY, 8, false, false}; return true;
    // 16-bit samples are held in host order, little-endian here; PNG wants them big-endian.
    case QImage::Format_Grayscale16: l = {PNG_COLOR_TYPE_GRAY, 16, false, true}; return true;
    case QImage::Format_RGBA64: l = {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true}; return true;
    default: return false;
  }
}

// Indexed by EncodeParams::Filter. Entry 0 is a placeholder, as WritePng then leaves libpng's own
// choice in place. CheckPngParams limits the index to 0..6, so table and check must change
// together.
constexpr int kPngFilters[] = {0, PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                               PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};

// An error handler of libpng must not return; this one jumps to the setjmp in WritePng.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngIgnore(png_structp, png_const_charp) {}

// An exception must not pass through libpng's C frames, so it is caught here and turned into a
// libpng error. png_error is called after the handler has ended, because jumping out of the catch
// block would skip the release of the exception.
void PngAppend(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<ByteVec*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    out->insert(out->end(), data, data + size);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "out of memory");
}

// Needed although it does nothing: given a null flush function, libpng would use its default,
// which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// The order is year, month, day, hour, minute, second. Second 60 is allowed for leap seconds.
bool ValidTime(const int t[6]) {
  return t[0] >= 0 && t[0] <= 65535 && t[1] >= 1 && t[1] <= 12 && t[2] >= 1 && t[2] <= 31 &&
         t[3] >= 0 && t[3] <= 23 && t[4] >= 0 && t[4] <= 59 && t[5] >= 0 && t[5] <= 60;
}

// Runs before any libpng call. The time check also ensures that the narrowing casts in WritePng
// lose nothing, and PNG limits a text key to 1 to 79 bytes.
HRes CheckPngParams(const EncodeParams& p) {
  if (p.Filter < 0 || p.Filter > 6) return hrValueOutOfRange;
  if (p.HasTime && !ValidTime(p.Time)) return hrValueOutOfRange;
  for (const auto& [key, text] : p.Texts)
    if (key.empty() || key.size() > 79) return hrInvalidQuery;
  return hrOk;
}

// Everything with a destructor lives in the caller: libpng leaves this frame by longjmp on error.
HRes WritePng(png_structp png, png_infop info, const WicBitmap& bmp, const EncodeParams& p,
              const PngLayout& l, png_bytepp rows, png_textp texts, int textCount, ByteVec& out) {
  // Any libpng error below resumes here with a nonzero value. Bytes already appended to out stay
  // there.
  if (setjmp(png_jmpbuf(png))) return hrStreamWrite;
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  png_set_IHDR(png, info, bmp.Image.width(), bmp.Image.height(), l.depth, l.colorType,
               p.Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (p.Filter) png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilters[p.Filter]);
  png_set_pHYs(png, info, DpiToPpm(bmp.DpiX), DpiToPpm(bmp.DpiY), PNG_RESOLUTION_METER);
  if (textCount) png_set_text(png, info, texts, textCount);
  if (p.HasTime) {
    png_time t{static_cast<png_uint_16>(p.Time[0]), static_cast<png_byte>(p.Time[1]),
               static_cast<png_byte>(p.Time[2]), static_cast<png_byte>(p.Time[3]),
               static_cast<png_byte>(p.Time[4]), static_cast<png_byte>(p.Time[5])};
    png_set_tIME(png, info, &t);
  }
  // The header fields, resolution, texts and time must be set before this call, and the bgr and
  // swap transformations after it, since they apply to the pixel rows.
  png_write_info(png, info);
  if (l.bgr) png_set_bgr(png);
  if (l.swap16) png_set_swap(png);
  png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return hrOk;
}

HRes EncodePng(const WicBitmap& bmp, const EncodeParams& p, ByteVec& out) {
  PngLayout layout;
  if (!PngLayoutOf(bmp.Image.format(), layout)) return hrUnsupportedPixelFormat;
  if (HRes hr = CheckPngParams(p)) return hr;
  std::vector<png_bytep> rows(bmp.Image.height());
  for (int y = 0; y < bmp.Image.height(); ++y)
    rows[y] = const_cast<png_bytep>(bmp.Image.constScanLine(y));  // libpng only reads them
  // These entries only point into p.Texts, which has to stay unchanged until writing is finished.
  std::vector<png_text> texts(p.Texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<png_charp>(p.Texts[i].first.c_str());
    texts[i].text = const_cast<png_charp>(p.Texts[i].second.c_str());
    texts[i].text_length = p.Texts[i].second.size();
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngIgnore);
  if (!png) return hrOutOfMemory;
  png_infop info = png_create_info_struct(png);
  HRes hr = info ? WritePng(png, info, bmp, p, layout, rows.data(), texts.data(),
                            static_cast<int>(texts.size()), out)
                 : hrOutOfMemory;
  // Reached on success and failure alike, as WritePng returns normally even after a jump; a null
  // info is accepted.
  png_destroy_write_struct(&png, &info);
  return hr;
}

// ---------------------------------------------------------------------------------------------
// JPEG

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process.
void JpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void JpegIgnore(j_common_ptr, int) {}

// As WritePng: nothing with a destructor in this frame.
HRes WriteJpeg(jpeg_compress_struct& c, JpegError& err, const WicBitmap& bmp, int quality,
               unsigned char** buf, unsigned long* size) {
  // Set before jpeg_create_compress because that call can already fail.
  if (setjmp(err.jump)) return hrStreamWrite;
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, buf, size);
  const QImage& img = bmp.Image;
  bool gray = img.format() == QImage::Format_Grayscale8;
  c.image_width = static_cast<JDIMENSION>(img.width());
  c.image_height = static_cast<JDIMENSION>(img.height());
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // Derives its settings from in_color_space, so the colour space has to be set first, and it
  // would overwrite a quality or density set earlier.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.density_unit = 1;  // dots per inch
  // JPEG keeps the density as a 16-bit whole number, so 96.012 dpi becomes 96, and anything below
  // 1 becomes 1.
  c.X_density = static_cast<UINT16>(std::clamp(std::lround(bmp.DpiX), 1L, 65535L));
  c.Y_density = static_cast<UINT16>(std::clamp(std::lround(bmp.DpiY), 1L, 65535L));
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return hrOk;
}

HRes EncodeJpeg(const WicBitmap& bmp, const EncodeParams& p, ByteVec& out) {
  QImage::Format f = bmp.Image.format();
  if (f != QImage::Format_BGR888 && f != QImage::Format_Grayscale8) return hrUnsupportedPixelFormat;
  // Written as a negated range so that NaN is refused too.
  if (!(p.Quality >= 0 && p.Quality <= 1)) return hrValueOutOfRange;
  // Zeroed so that jpeg_destroy_compress works even if creation failed before setting up its
  // memory manager.
  jpeg_compress_struct c{};
  JpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegIgnore;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Maps 0..1 to libjpeg's scale: 0.9 gives 90, and 0 gives 1, the lowest quality it uses.
  int quality = std::max(1, static_cast<int>(std::lround(p.Quality * 100)));
  HRes hr = WriteJpeg(c, err, bmp, quality, &buf, &size);
  // Copied only when complete, so unlike PNG a failed JPEG adds nothing to out.
  if (hr == hrOk) out.insert(out.end(), buf, buf + size);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocates the buffer with malloc and leaves freeing it to the caller.
  std::free(buf);
  return hr;
}

}  // namespace

HRes Encode(Codec codec, const WicBitmap& bmp, const EncodeParams& params, ByteVec& out) {
  try {
    switch (codec) {
      case Codec::Bmp: return EncodeBmp(bmp, out);
      case Codec::Png: return EncodePng(bmp, params, out);
      case Codec::Jpeg: return EncodeJpeg(bmp, params, out);
    }
  } catch (const std::bad_alloc&) {
    return hrOutOfMemory;
  }
  // Reached only for a codec value outside the three cases.
  return hrComponentNotFound;
}

// ---------------------------------------------------------------------------------------------
// Decoding and files

namespace {

HRes ReaderResult(const QImageReader& reader) {
  switch (reader.error()) {
    case QImageReader::FileNotFoundError: return SystemResult(ENOENT);
    case QImageReader::DeviceError: return hrStreamRead;
    case QImageReader::UnsupportedFormatError: return hrComponentNotFound;
    default: return hrBadImage;
  }
}

// A missing or negative resolution counts as 96 dpi. Because of rounding, 96 dpi stored as 3780
// reads back as about 96.01.
double PpmToDpi(int ppm) { return ppm > 0 ? ppm / 39.370078740157480317 : 96.0; }

}  // namespace

HRes Decode(const std::string& path, WicBitmap& bmp) {
  // The bytes are read here, so that the path reaches the system as the bytes it is, whatever
  // its encoding; Qt only decodes them. Reading a folder fails with EISDIR.
  int fd = OpenForRead(path);
  if (fd < 0) return SystemResult(LastError());
  QByteArray bytes;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    std::int64_t n = ReadFile(fd, chunk.data(), chunk.size());
    if (n < 0) {
      // Fetched before CloseFile, which could overwrite the error.
      int err = LastError();
      CloseFile(fd);
      return SystemResult(err);
    }
    bytes.append(chunk.data(), static_cast<qsizetype>(n));
    // A read that does not fill the 65536 bytes is taken as the end of the file. A file of exactly
    // that size takes a second read, which returns 0.
    if (n < static_cast<std::int64_t>(chunk.size())) break;
  }
  CloseFile(fd);
  // The buffer reads from bytes without owning it, so bytes must outlive the reader.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage img;
  if (!reader.read(&img)) return ReaderResult(reader);
  // The resolution is read before img is moved from. bmp changes only after a successful decode.
  bmp.DpiX = PpmToDpi(img.dotsPerMeterX());
  bmp.DpiY = PpmToDpi(img.dotsPerMeterY());
  bmp.Image = std::move(img);
  return hrOk;
}

}  // namespace zy::pf
