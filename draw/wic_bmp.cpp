/*
 * Implements WIC-style bitmaps on top of QImage: a table of pixel formats, a factory, a growing
 * memory stream and the bitmap class that loads, converts, saves and copies to the clipboard. A
 * second table pairs WIC formats with QImage formats, and pixel storage is limited to those pairs.
 * Saving runs from option parsing through format choice and conversion to an encoder that fills a
 * byte block, which then goes to a stream. Save and the PNG clipboard block both reuse Encode over
 * TBuffStream. Internal helpers return HResult codes, which the bitmap methods pass to CheckHR.
 */
#include "draw/wic_bmp.h"

#include <cstring>

#include "draw/zy_sys_clip.h"
#include "lib/zy_sys.h"
#include "platform/os/pf_os.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Pixel-format table

const TPixfInfo PixfTable[PixfCount] = {
    {&GUID_WICPixelFormatUndefined, 0, 0, TPixfMode::undf, TPixfAlpha::none, -1, "Undefined"},
    {&GUID_WICPixelFormat1bppIndexed, 1, 1, TPixfMode::indx, TPixfAlpha::none, -1, "1bppIndexed"},
    {&GUID_WICPixelFormat2bppIndexed, 2, 1, TPixfMode::indx, TPixfAlpha::none, -1, "2bppIndexed"},
    {&GUID_WICPixelFormat4bppIndexed, 4, 1, TPixfMode::indx, TPixfAlpha::none, -1, "4bppIndexed"},
    {&GUID_WICPixelFormat8bppIndexed, 8, 1, TPixfMode::indx, TPixfAlpha::none, -1, "8bppIndexed"},
    {&GUID_WICPixelFormat16bppBGR555, 16, 3, TPixfMode::bgra, TPixfAlpha::none, -1, "16bppBGR555"},
    {&GUID_WICPixelFormat16bppBGR565, 16, 3, TPixfMode::bgra, TPixfAlpha::none, -1, "16bppBGR565"},
    {&GUID_WICPixelFormat16bppBGRA5551, 16, 3, TPixfMode::bgra, TPixfAlpha::drct, -1, "16bppBGRA5551"},
    {&GUID_WICPixelFormat32bppBGR101010, 32, 3, TPixfMode::bgra, TPixfAlpha::none, -1, "32bppBGR101010"},
    {&GUID_WICPixelFormat32bppRGBA1010102, 32, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "32bppRGBA1010102"},
    {&GUID_WICPixelFormat32bppRGBA1010102XR, 32, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "32bppRGBA1010102XR"},
    {&GUID_WICPixelFormatBlackWhite, 1, 1, TPixfMode::gray, TPixfAlpha::none, -1, "BlackWhite"},
    {&GUID_WICPixelFormat2bppGray, 2, 1, TPixfMode::gray, TPixfAlpha::none, -1, "2bppGray"},
    {&GUID_WICPixelFormat4bppGray, 4, 1, TPixfMode::gray, TPixfAlpha::none, -1, "4bppGray"},
    {&GUID_WICPixelFormat8bppGray, 8, 1, TPixfMode::gray, TPixfAlpha::none, -1, "8bppGray"},
    {&GUID_WICPixelFormat16bppGray, 16, 1, TPixfMode::gray, TPixfAlpha::none, -1, "16bppGray"},
    {&GUID_WICPixelFormat16bppGrayFixedPoint, 16, 1, TPixfMode::gray, TPixfAlpha::none, -1, "16bppGrayFixedPoint"},
    {&GUID_WICPixelFormat16bppGrayHalf, 16, 1, TPixfMode::gray, TPixfAlpha::none, -1, "16bppGrayHalf"},
    {&GUID_WICPixelFormat32bppGrayFloat, 32, 1, TPixfMode::gray, TPixfAlpha::none, -1, "32bppGrayFloat"},
    {&GUID_WICPixelFormat32bppGrayFixedPoint, 32, 1, TPixfMode::gray, TPixfAlpha::none, -1, "32bppGrayFixedPoint"},
    {&GUID_WICPixelFormat24bppRGB, 24, 3, TPixfMode::rgba, TPixfAlpha::none, -1, "24bppRGB"},
    {&GUID_WICPixelFormat24bppBGR, 24, 3, TPixfMode::bgra, TPixfAlpha::none, -1, "24bppBGR"},
    {&GUID_WICPixelFormat32bppBGR, 32, 3, TPixfMode::bgra, TPixfAlpha::none, 21, "32bppBGR"},
    {&GUID_WICPixelFormat32bppRGBA, 32, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "32bppRGBA"},
    {&GUID_WICPixelFormat32bppBGRA, 32, 3, TPixfMode::bgra, TPixfAlpha::drct, -1, "32bppBGRA"},
    {&GUID_WICPixelFormat32bppRGBE, 32, 3, TPixfMode::rgba, TPixfAlpha::none, -1, "32bppRGBE"},
    {&GUID_WICPixelFormat32bppPRGBA, 32, 3, TPixfMode::rgba, TPixfAlpha::pmul, 23, "32bppPRGBA"},
    {&GUID_WICPixelFormat32bppPBGRA, 32, 3, TPixfMode::bgra, TPixfAlpha::pmul, 24, "32bppPBGRA"},
    {&GUID_WICPixelFormat48bppRGB, 48, 3, TPixfMode::rgba, TPixfAlpha::none, -1, "48bppRGB"},
    {&GUID_WICPixelFormat48bppBGR, 48, 3, TPixfMode::bgra, TPixfAlpha::none, -1, "48bppBGR"},
    {&GUID_WICPixelFormat48bppRGBFixedPoint, 48, 3, TPixfMode::rgba, TPixfAlpha::none, -1, "48bppRGBFixedPoint"},
    {&GUID_WICPixelFormat48bppBGRFixedPoint, 48, 3, TPixfMode::bgra, TPixfAlpha::none, -1, "48bppBGRFixedPoint"},
    {&GUID_WICPixelFormat48bppRGBHalf, 48, 3, TPixfMode::rgba, TPixfAlpha::none, -1, "48bppRGBHalf"},
    {&GUID_WICPixelFormat64bppRGBA, 64, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "64bppRGBA"},
    {&GUID_WICPixelFormat64bppBGRA, 64, 3, TPixfMode::bgra, TPixfAlpha::drct, -1, "64bppBGRA"},
    {&GUID_WICPixelFormat64bppPRGBA, 64, 3, TPixfMode::rgba, TPixfAlpha::pmul, 33, "64bppPRGBA"},
    {&GUID_WICPixelFormat64bppPBGRA, 64, 3, TPixfMode::bgra, TPixfAlpha::pmul, 34, "64bppPBGRA"},
    {&GUID_WICPixelFormat64bppRGBFixedPoint, 64, 3, TPixfMode::rgba, TPixfAlpha::none, 30, "64bppRGBFixedPoint"},
    {&GUID_WICPixelFormat64bppRGBAFixedPoint, 64, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "64bppRGBAFixedPoint"},
    {&GUID_WICPixelFormat64bppBGRAFixedPoint, 64, 3, TPixfMode::bgra, TPixfAlpha::drct, -1, "64bppBGRAFixedPoint"},
    {&GUID_WICPixelFormat64bppRGBHalf, 64, 3, TPixfMode::rgba, TPixfAlpha::none, 32, "64bppRGBHalf"},
    {&GUID_WICPixelFormat64bppRGBAHalf, 64, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "64bppRGBAHalf"},
    {&GUID_WICPixelFormat96bppRGBFixedPoint, 96, 3, TPixfMode::rgba, TPixfAlpha::none, -1, "96bppRGBFixedPoint"},
    {&GUID_WICPixelFormat128bppRGBFloat, 128, 3, TPixfMode::rgba, TPixfAlpha::none, -1, "128bppRGBFloat"},
    {&GUID_WICPixelFormat128bppRGBAFloat, 128, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "128bppRGBAFloat"},
    {&GUID_WICPixelFormat128bppPRGBAFloat, 128, 3, TPixfMode::rgba, TPixfAlpha::pmul, 44, "128bppPRGBAFloat"},
    {&GUID_WICPixelFormat128bppRGBFixedPoint, 128, 3, TPixfMode::rgba, TPixfAlpha::none, 42, "128bppRGBFixedPoint"},
    {&GUID_WICPixelFormat128bppRGBAFixedPoint, 128, 3, TPixfMode::rgba, TPixfAlpha::drct, -1, "128bppRGBAFixedPoint"},
    {&GUID_WICPixelFormat32bppCMYK, 32, 4, TPixfMode::cmyk, TPixfAlpha::none, -1, "32bppCMYK"},
    {&GUID_WICPixelFormat64bppCMYK, 64, 4, TPixfMode::cmyk, TPixfAlpha::none, -1, "64bppCMYK"},
    {&GUID_WICPixelFormat40bppCMYKAlpha, 40, 4, TPixfMode::cmyk, TPixfAlpha::drct, -1, "40bppCMYKAlpha"},
    {&GUID_WICPixelFormat80bppCMYKAlpha, 80, 4, TPixfMode::cmyk, TPixfAlpha::drct, -1, "80bppCMYKAlpha"},
    {&GUID_WICPixelFormat24bpp3Channels, 24, 3, TPixfMode::chan, TPixfAlpha::none, -1, "24bpp3Channels"},
    {&GUID_WICPixelFormat48bpp3Channels, 48, 3, TPixfMode::chan, TPixfAlpha::none, -1, "48bpp3Channels"},
    {&GUID_WICPixelFormat32bpp3ChannelsAlpha, 32, 3, TPixfMode::chan, TPixfAlpha::drct, -1, "32bpp3ChannelsAlpha"},
    {&GUID_WICPixelFormat64bpp3ChannelsAlpha, 64, 3, TPixfMode::chan, TPixfAlpha::drct, -1, "64bpp3ChannelsAlpha"},
    {&GUID_WICPixelFormat32bpp4Channels, 32, 4, TPixfMode::chan, TPixfAlpha::none, -1, "32bpp4Channels"},
    {&GUID_WICPixelFormat64bpp4Channels, 64, 4, TPixfMode::chan, TPixfAlpha::none, -1, "64bpp4Channels"},
    {&GUID_WICPixelFormat40bpp4ChannelsAlpha, 40, 4, TPixfMode::chan, TPixfAlpha::drct, -1, "40bpp4ChannelsAlpha"},
    {&GUID_WICPixelFormat80bpp4ChannelsAlpha, 80, 4, TPixfMode::chan, TPixfAlpha::drct, -1, "80bpp4ChannelsAlpha"},
    {&GUID_WICPixelFormat40bpp5Channels, 40, 5, TPixfMode::chan, TPixfAlpha::none, -1, "40bpp5Channels"},
    {&GUID_WICPixelFormat80bpp5Channels, 80, 5, TPixfMode::chan, TPixfAlpha::none, -1, "80bpp5Channels"},
    {&GUID_WICPixelFormat48bpp5ChannelsAlpha, 48, 5, TPixfMode::chan, TPixfAlpha::drct, -1, "48bpp5ChannelsAlpha"},
    {&GUID_WICPixelFormat96bpp5ChannelsAlpha, 96, 5, TPixfMode::chan, TPixfAlpha::drct, -1, "96bpp5ChannelsAlpha"},
    {&GUID_WICPixelFormat48bpp6Channels, 48, 6, TPixfMode::chan, TPixfAlpha::none, -1, "48bpp6Channels"},
    {&GUID_WICPixelFormat96bpp6Channels, 96, 6, TPixfMode::chan, TPixfAlpha::none, -1, "96bpp6Channels"},
    {&GUID_WICPixelFormat56bpp6ChannelsAlpha, 56, 6, TPixfMode::chan, TPixfAlpha::drct, -1, "56bpp6ChannelsAlpha"},
    {&GUID_WICPixelFormat112bpp6ChannelsAlpha, 112, 6, TPixfMode::chan, TPixfAlpha::drct, -1, "112bpp6ChannelsAlpha"},
    {&GUID_WICPixelFormat56bpp7Channels, 56, 7, TPixfMode::chan, TPixfAlpha::none, -1, "56bpp7Channels"},
    {&GUID_WICPixelFormat112bpp7Channels, 112, 7, TPixfMode::chan, TPixfAlpha::none, -1, "112bpp7Channels"},
    {&GUID_WICPixelFormat64bpp7ChannelsAlpha, 64, 7, TPixfMode::chan, TPixfAlpha::drct, -1, "64bpp7ChannelsAlpha"},
    {&GUID_WICPixelFormat128bpp7ChannelsAlpha, 128, 7, TPixfMode::chan, TPixfAlpha::drct, -1, "128bpp7ChannelsAlpha"},
    {&GUID_WICPixelFormat64bpp8Channels, 64, 8, TPixfMode::chan, TPixfAlpha::none, -1, "64bpp8Channels"},
    {&GUID_WICPixelFormat128bpp8Channels, 128, 8, TPixfMode::chan, TPixfAlpha::none, -1, "128bpp8Channels"},
    {&GUID_WICPixelFormat72bpp8ChannelsAlpha, 72, 8, TPixfMode::chan, TPixfAlpha::drct, -1, "72bpp8ChannelsAlpha"},
    {&GUID_WICPixelFormat144bpp8ChannelsAlpha, 144, 8, TPixfMode::chan, TPixfAlpha::drct, -1, "144bpp8ChannelsAlpha"},
    {&GUID_WICPixelFormat8bppAlpha, 8, 0, TPixfMode::chan, TPixfAlpha::drct, -1, "8bppAlpha"},
};

// A linear search that has an answer for any GUID: an unknown one gets row 0, the undefined format
// with no bits and no alpha. A caller that must tell the two apart compares piid itself, as
// PixfName does.
const TPixfInfo& PixfInfo(const TGUID& pixf) {
  for (const TPixfInfo& row : PixfTable)
    if (*row.piid == pixf) return row;
  return PixfTable[0];
}

std::string PixfName(const TGUID& pixf) {
  const TPixfInfo& row = PixfInfo(pixf);
  // The second comparison separates a real hit from the row 0 fallback, so an unknown format shows
  // its GUID and the undefined format its name.
  return *row.piid == pixf ? std::string(row.name) : GuidText(pixf);
}

namespace {

// The formats that have a QImage twin here; one twin each, so the mapping goes both ways.
struct TQtTwin {
  const TGUID* pixf;
  QImage::Format format;
};

// The names differ in what they describe. Qt's ARGB32 names a 32-bit word from the top byte down,
// which lies in little-endian memory as B, G, R, A and so pairs with 32bppBGRA; RGBA8888 already
// names the byte order.
constexpr TQtTwin QtTwins[] = {
    {&GUID_WICPixelFormat1bppIndexed, QImage::Format_Mono},
    {&GUID_WICPixelFormat8bppIndexed, QImage::Format_Indexed8},
    {&GUID_WICPixelFormat16bppBGR555, QImage::Format_RGB555},
    {&GUID_WICPixelFormat16bppBGR565, QImage::Format_RGB16},
    {&GUID_WICPixelFormat32bppBGR101010, QImage::Format_RGB30},
    {&GUID_WICPixelFormat8bppGray, QImage::Format_Grayscale8},
    {&GUID_WICPixelFormat16bppGray, QImage::Format_Grayscale16},
    {&GUID_WICPixelFormat24bppRGB, QImage::Format_RGB888},
    {&GUID_WICPixelFormat24bppBGR, QImage::Format_BGR888},
    {&GUID_WICPixelFormat32bppBGR, QImage::Format_RGB32},
    {&GUID_WICPixelFormat32bppRGBA, QImage::Format_RGBA8888},
    {&GUID_WICPixelFormat32bppBGRA, QImage::Format_ARGB32},
    {&GUID_WICPixelFormat32bppPRGBA, QImage::Format_RGBA8888_Premultiplied},
    {&GUID_WICPixelFormat32bppPBGRA, QImage::Format_ARGB32_Premultiplied},
    {&GUID_WICPixelFormat64bppRGBA, QImage::Format_RGBA64},
    {&GUID_WICPixelFormat64bppPRGBA, QImage::Format_RGBA64_Premultiplied},
    {&GUID_WICPixelFormat64bppRGBAHalf, QImage::Format_RGBA16FPx4},
    {&GUID_WICPixelFormat128bppRGBAFloat, QImage::Format_RGBA32FPx4},
    {&GUID_WICPixelFormat128bppPRGBAFloat, QImage::Format_RGBA32FPx4_Premultiplied},
    {&GUID_WICPixelFormat8bppAlpha, QImage::Format_Alpha8},
};

}  // namespace

// Format_Invalid is the signal for a format that cannot be stored here; CreateBitmap and Converted
// turn it into an unsupported-format error.
QImage::Format QtFormatOf(const TGUID& pixf) {
  for (const TQtTwin& t : QtTwins)
    if (*t.pixf == pixf) return t.format;
  return QImage::Format_Invalid;
}

// The reverse lookup. Undefined means that the QImage format has no twin, which is the test
// GiveTwin makes.
TGUID PixfOfQt(QImage::Format format) {
  for (const TQtTwin& t : QtTwins)
    if (t.format == format) return *t.pixf;
  return GUID_WICPixelFormatUndefined;
}

namespace {

constexpr HResult E_NOINTERFACE = 0x80004002;

// A format the encoders can be asked for although it has no QImage twin: the twin of its kind.
QImage::Format NearestQtFormat(const TGUID& pixf) {
  QImage::Format f = QtFormatOf(pixf);
  if (f != QImage::Format_Invalid) return f;
  // An unknown GUID reaches this point as row 0, whose alpha is none, and so ends up as RGB32.
  const TPixfInfo& row = PixfInfo(pixf);
  // Grey keeps to grey: 2bppGray becomes Grayscale8 and 32bppGrayFloat Grayscale16. The rest is
  // chosen by alpha alone, so 48bppRGB gives RGB32 and 16bppBGRA5551 gives ARGB32.
  if (row.mode == TPixfMode::gray) return row.bits > 8 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
  return row.alpha == TPixfAlpha::none ? QImage::Format_RGB32 : QImage::Format_ARGB32;
}

// Decoders hand out some formats without a twin; those become the nearest 32-bit one.
void GiveTwin(QImage& img) {
  // Without this step Pixf() would report the undefined format for such an image, and every lookup
  // by format would fall to row 0.
  if (PixfOfQt(img.format()) == GUID_WICPixelFormatUndefined)
    img = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// Error diffusion keeps its own method; the remaining kinds other than none share one ordered
// dither.
pf::Dither DitherOf(TDithType d) {
  if (d == dtNone) return pf::Dither::None;
  return d == dtErrorDiffusion ? pf::Dither::Diffusion : pf::Dither::Ordered;
}

// No vendor means no preference. A named one has to be the built-in vendor, or the component
// counts as not found.
HResult CheckVendor(const TGUID* vendor) {
  return !vendor || *vendor == GUID_VendorMicrosoftBuiltIn ? S_OK : pf::hrComponentNotFound;
}

// A converted copy of the bitmap, or the bitmap itself when it has the format already.
IWICBitmap Converted(const IWICBitmap& src, QImage::Format format, TDithType dither) {
  // Catches formats without a twin, such as one a caller asked for by GUID in Load.
  if (format == QImage::Format_Invalid) CheckHR(pf::hrUnsupportedPixelFormat);
  // The result can be the source itself and not a copy, so callers must treat it as read-only.
  if (src->Image.format() == format) return src;
  // Copying the whole bitmap object carries its resolution over. The QImage inside is implicitly
  // shared, so no pixels are copied before Convert supplies the new image.
  auto dst = std::make_shared<pf::WicBitmap>(*src);
  CheckHR(pf::Convert(src->Image, format, DitherOf(dither), dst->Image));
  return dst;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The imaging factory

HResult IWICImagingFactory::CreateBitmap(ui32 width, ui32 height, const TGUID& pixf, TBmpCache,
                                         IWICBitmap& bmp) {
  QImage::Format f = QtFormatOf(pixf);
  if (f == QImage::Format_Invalid) return pf::hrUnsupportedPixelFormat;
  // QImage counts in int, so larger values would turn negative in the casts below. A negative
  // TSizeU cast to unsigned by a caller is refused here too: -1 arrives as 0xFFFFFFFF.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return pf::hrImageSizeOutOfRange;
  return pf::NewBitmap(static_cast<int>(width), static_cast<int>(height), f, bmp);
}

HResult IWICImagingFactory::CreateBitmapFromMemory(ui32 width, ui32 height, const TGUID& pixf,
                                                   ui32 stride, ui32 size, const void* bytes,
                                                   IWICBitmap& bmp) {
  // Any code other than 0 ends the call, before the new bitmap is touched.
  if (HResult hr = CreateBitmap(width, height, pixf, bcOnDemand, bmp)) return hr;
  QImage& img = bmp->Image;
  std::size_t row = static_cast<std::size_t>(img.bytesPerLine());
  // Bytes that hold pixels in one row, rounded up: 5 pixels of 24 bits need 15, and 10 pixels of 1
  // bit need (10 + 7) / 8 = 2.
  std::size_t rowBytes = (static_cast<std::size_t>(img.depth()) * width + 7) / 8;
  // The last row may lack its padding. With stride 16, 15 pixel bytes and 3 rows, 16·2 + 15 = 47
  // bytes are enough. The product is taken in size_t so that it is not cut to 32 bits.
  if (!bytes || stride < rowBytes || size < std::size_t{stride} * (height - 1) + rowBytes) {
    // The bitmap was already made, so it is released again and a failed call hands nothing out.
    bmp.reset();
    return pf::hrInvalidArg;
  }
  // Copied row by row because the caller's stride and the QImage line length, which is padded to 4
  // bytes, may differ. The smaller count keeps the copy inside the destination line.
  for (ui32 y = 0; y < height; ++y)
    std::memcpy(img.scanLine(static_cast<int>(y)), static_cast<const ui08*>(bytes) + std::size_t{stride} * y,
                std::min(row, rowBytes));
  return S_OK;
}

HResult IWICImagingFactory::CreateBitmapFromHBITMAP(THandle bitmap, THandle, TAlphaOpt alpha,
                                                    IWICBitmap& bmp) {
  // The handle is the address of a QImage. It is read here and stays the caller's.
  const auto* src = reinterpret_cast<const QImage*>(bitmap);
  if (!src || src->isNull()) return pf::hrInvalidArg;
  // The alpha option picks the label under which the bytes are stored. They are copied as they
  // are, with no premultiplying or dividing.
  const TGUID& pixf = alpha == aoUseAlpha        ? GUID_WICPixelFormat32bppBGRA
                      : alpha == aoPremultiplied ? GUID_WICPixelFormat32bppPBGRA
                                                 : GUID_WICPixelFormat32bppBGR;
  ui32 stride = static_cast<ui32>(src->bytesPerLine());
  ui32 size = static_cast<ui32>(src->sizeInBytes());
  if (HResult hr = CreateBitmapFromMemory(src->width(), src->height(), pixf, stride, size,
                                          src->constBits(), bmp))
    return hr;
  // An ignored alpha reads as opaque (the colours stay as they are).
  if (alpha == aoIgnore)
    for (int y = 0; y < bmp->Image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(bmp->Image.scanLine(y));
      // The top byte of a QRgb is its alpha: 0x00123456 becomes 0xFF123456.
      for (int x = 0; x < bmp->Image.width(); ++x) row[x] |= 0xFF000000u;
    }
  return S_OK;
}

IWICImagingFactory& WICFactory() {
  // The initialiser runs once, on the first call. It registers the class and then obtains the
  // object through CoCreate like any other client. The instance is a function static, so the
  // returned reference is not to be freed.
  static IWICImagingFactory* factory = [] {
    CoRegister(CLSID_WICImagingFactory, [](const TGUID& iid, void*& obj) -> HResult {
      static IWICImagingFactory instance;
      if (!(iid == IID_IWICImagingFactory)) return E_NOINTERFACE;
      obj = &instance;
      return S_OK;
    });
    void* obj = nullptr;
    CoCreate(CLSID_WICImagingFactory, IID_IWICImagingFactory, obj);
    return static_cast<IWICImagingFactory*>(obj);
  }();
  return *factory;
}

// ---------------------------------------------------------------------------------------------
// TBuffStream

bool TBuffStream::Reserve(si64 need) {
  // Never more than the machine holds: a seek far past the end must not eat all memory.
  std::uint64_t phys = pf::PhysicalMemory();
  // A physical size of 0 skips this limit.
  if (need < 0 || (phys && static_cast<std::uint64_t>(need) > phys)) return false;
  // Buf.size() is the capacity and Len the length of the content. Capacity starts at 4096 and
  // doubles: a need of 10000 goes through 8192 to 16384. Doubling keeps many small writes from
  // copying the buffer each time.
  si64 cap = Max<si64>(static_cast<si64>(Buf.size()), 4096);
  while (cap < need) cap *= 2;
  if (cap == static_cast<si64>(Buf.size())) return true;
  try {
    Buf.resize(static_cast<std::size_t>(cap));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

HResult TBuffStream::Read(void* p, ui32 n, ui32* read) {
  // A position before the start (a seek allows it) holds nothing to read or write.
  if (Pos < 0) return STG_E_INVALIDFUNCTION;
  // Past the end Len - Pos is negative and clamps to 0. With Len 10, Pos 8 and n 4 the count is 2.
  si64 count = Clamp<si64>(Len - Pos, 0, n);
  // Skipped for nothing to copy, since an empty buffer may have a null data pointer.
  if (count) std::memcpy(p, Buf.data() + Pos, static_cast<std::size_t>(count));
  Pos += count;
  if (read) *read = static_cast<ui32>(count);
  // A short read is reported as S_FALSE, which COM counts as success; the exact count is in read.
  return count < n ? S_FALSE : S_OK;
}

HResult TBuffStream::Write(const void* p, ui32 n, ui32* written) {
  if (Pos < 0) return STG_E_INVALIDFUNCTION;
  // Must come before the copy, because growing can move the buffer. On failure neither the
  // position nor the content has changed.
  if (!Reserve(Pos + n)) return E_OUTOFMEMORY;
  if (n) std::memcpy(Buf.data() + Pos, p, n);
  Pos += n;
  // Writing inside the content leaves the length alone; it grows once the position passes the old
  // end.
  Len = Max(Pos, Len);
  if (written) *written = n;
  return S_OK;
}

HResult TBuffStream::Seek(si64 offset, int origin, si64* newPos) {
  // Origin 0 counts from the start, 1 from the current position and any other value from the end.
  // The result is not checked here; a negative position makes the next Read or Write fail.
  Pos = (origin == 0 ? 0 : origin == 1 ? Pos : Len) + offset;
  if (newPos) *newPos = Pos;
  return S_OK;
}

HResult TBuffStream::SetSize(si64 n) {
  if (n < 0) return STG_E_INVALIDFUNCTION;
  if (!Reserve(n)) return E_OUTOFMEMORY;
  // The position stays where it is and may now lie past the end, where Read yields 0 bytes.
  // Shrinking keeps the memory.
  Len = n;
  return S_OK;
}

HResult TBuffStream::CopyTo(IStream& stream, si64 n, si64* read, si64* written) {
  // A position outside the content has nothing to offer, so the count is 0 and no pointer is
  // formed from it below.
  si64 avail = Pos >= 0 ? Max<si64>(Len - Pos, 0) : 0;
  // A negative n asks for everything that is left.
  si64 count = n < 0 ? avail : Min(n, avail);
  // Write takes a 32-bit count, so one call copies no more than that can express.
  count = Min<si64>(count, 0xFFFFFFFF);
  ui32 done = 0;
  HResult hr = stream.Write(count ? Buf.data() + Pos : nullptr, static_cast<ui32>(count), &done);
  Pos += count;
  if (read) *read = count;
  if (written) *written = done;
  return hr;
}

HResult TBuffStream::Stat(TStatStg& stat, ui32) {
  // Reset first, so members not set below hold their defaults and nothing from an earlier use.
  stat = TStatStg{};
  stat.type = 1;
  stat.size = static_cast<ui64>(Len);
  stat.mode = 0xC0000000;
  return S_OK;
}

HResult TBuffStream::Clone(std::shared_ptr<IStream>& out) {
  // No copy is offered. S_FALSE is not an error code in COM, so a caller has to look at the
  // pointer, which is empty.
  out.reset();
  return S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// TWICBitmap

TWICBitmap::TWICBitmap(IWICBitmap iwic) : FI(std::move(iwic)) {}

TWICBitmap::TWICBitmap(TSizeU size, const TGUID& pixf) {
  // Negative sizes wrap to large unsigned values in the casts and are refused by the factory's
  // range check.
  CheckHR(WICFactory().CreateBitmap(static_cast<ui32>(size.w), static_cast<ui32>(size.h), pixf,
                                    bcOnDemand, FI));
}

TWICBitmap::TWICBitmap(THandle hbitmap, THandle hpalette, TAlphaOpt alpha) {
  // The palette is passed on, but the factory method takes no notice of it.
  CheckHR(WICFactory().CreateBitmapFromHBITMAP(hbitmap, hpalette, alpha, FI));
}

std::unique_ptr<TWICBitmap> TWICBitmap::Load(const std::u16string& name, TBmpCache, const TGUID* vendor,
                                             const TGUID* pixf, TDithType dither) {
  // Called for its one-time class registration; the reference is not used.
  WICFactory();
  CheckHR(CheckVendor(vendor));
  auto frame = std::make_shared<pf::WicBitmap>();
  CheckHR(pf::Decode(WideToPath(name), *frame));
  // Comes before the target is chosen, so that a load without a requested format keeps one that
  // Pixf() can name.
  GiveTwin(frame->Image);
  // A requested format without a twin becomes Format_Invalid, and Converted then reports it as
  // unsupported.
  QImage::Format target = pixf ? QtFormatOf(*pixf) : frame->Image.format();
  return std::make_unique<TWICBitmap>(Converted(frame, target, dither));
}

TSizeU TWICBitmap::Dims() const { return TSizeU(FI->Image.width(), FI->Image.height()); }

// Derived from the image on each call, so there is no second record of the format to keep in step.
TGUID TWICBitmap::Pixf() const { return PixfOfQt(FI->Image.format()); }

TPoint TWICBitmap::DPI() const {
  return TPoint(static_cast<fl32>(FI->DpiX), static_cast<fl32>(FI->DpiY));
}

// Changes the recorded resolution alone; the pixels and their number stay the same.
void TWICBitmap::SetDPI(TPoint dpi) {
  FI->DpiX = dpi.x;
  FI->DpiY = dpi.y;
}

IWICBitmapLock TWICBitmap::Lock(const TRectU* rect, ui32) {
  // No rectangle means the whole bitmap. The edges x1 and y1 are exclusive, so they may equal the
  // width and height.
  TRectU r = rect ? *rect : TRectU(0, 0, FI->Image.width(), FI->Image.height());
  if (r.x0 < 0 || r.y0 < 0 || r.x1 > FI->Image.width() || r.y1 > FI->Image.height() || r.x0 > r.x1 ||
      r.y0 > r.y1)
    CheckHR(pf::hrInvalidArg);
  IWICBitmapLock lock;
  lock.Bitmap = FI;
  lock.Size = TSizeU(r.x1 - r.x0, r.y1 - r.y0);
  // The stride is that of the full image even for a partial rectangle: the next row of the locked
  // area is this many bytes further on.
  lock.Stride = static_cast<ui32>(FI->Image.bytesPerLine());
  // Points at the first locked pixel: at 32 bits, x0 = 3 adds 12 bytes to the start of row y0.
  // Below 8 bits the division rounds down to the byte that holds the pixel, so x0 = 10 at 1 bit
  // adds 1 byte.
  lock.Data = FI->Image.scanLine(r.y0) + static_cast<std::size_t>(r.x0) * FI->Image.depth() / 8;
  lock.Pixf = Pixf();
  return lock;
}

bool TWICBitmap::HasAlpha() const {
  // The format table answers for direct colours; indexed rows all say none there, hence the
  // separate question to the image.
  const TPixfInfo& row = PixfInfo(Pixf());
  // An indexed image has alpha when its palette has.
  if (row.mode == TPixfMode::indx) return FI->Image.hasAlphaChannel();
  return row.alpha != TPixfAlpha::none;
}

// ---------------------------------------------------------------------------------------------
// Encoding

namespace {

bool AsInt(const TPropValue& v, si64& out) {
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // bool is an integral type in C++ and has to be excluded by name, or a flag would pass as
        // the number 0 or 1.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
          out = x;
          return true;
        }
        return false;
      },
      v);
}

// Accepts the two floating types and no integers, so an image quality given as the integer 1 is a
// type error and not full quality.
bool AsReal(const TPropValue& v, fl64& out) {
  if (const auto* f = std::get_if<fl32>(&v)) out = *f;
  else if (const auto* d = std::get_if<fl64>(&v)) out = *d;
  else return false;
  return true;
}

// The vendor is judged before the container. BMP, PNG and JPEG are the containers that can be
// written.
HResult CodecOf(const TGUID& container, const TGUID* vendor, pf::Codec& codec) {
  if (HResult hr = CheckVendor(vendor)) return hr;
  if (container == GUID_ContainerFormatBmp) codec = pf::Codec::Bmp;
  else if (container == GUID_ContainerFormatPng) codec = pf::Codec::Png;
  else if (container == GUID_ContainerFormatJpeg) codec = pf::Codec::Jpeg;
  else return pf::hrComponentNotFound;
  return S_OK;
}

// An option belongs to one codec: the same name with another codec is reported as not found, and
// BMP has no options at all. The type is tested before the range, and p changes once both hold.
HResult ReadOption(pf::Codec codec, const std::u16string& name, const TPropValue& value,
                   pf::EncodeParams& p) {
  si64 i = 0;
  fl64 r = 0;
  if (codec == pf::Codec::Png && name == u"InterlaceOption") {
    const bool* b = std::get_if<bool>(&value);
    if (!b) return pf::hrPropertyUnexpectedType;
    p.Interlace = *b;
  } else if (codec == pf::Codec::Png && name == u"FilterOption") {
    if (!AsInt(value, i)) return pf::hrPropertyUnexpectedType;
    if (i < 0 || i > 6) return pf::hrValueOutOfRange;
    p.Filter = static_cast<int>(i);
  } else if (codec == pf::Codec::Jpeg && name == u"ImageQuality") {
    if (!AsReal(value, r)) return pf::hrPropertyUnexpectedType;
    // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
    if (!(r >= 0 && r <= 1)) return pf::hrValueOutOfRange;
    p.Quality = static_cast<float>(r);
  } else {
    return pf::hrPropertyNotFound;
  }
  return S_OK;
}

// tEXt holds Latin-1; what lies beyond it cannot be written there.
std::string Latin1(std::u16string_view s) {
  std::string out;
  // Works on UTF-16 units: U+00E9 becomes the byte 0xE9, and a character outside the basic plane,
  // being two units, becomes two question marks.
  for (char16_t c : s) out += c < 256 ? static_cast<char>(c) : '?';
  return out;
}

constexpr std::u16string_view TimeFields[6] = {u"year", u"month", u"day", u"hour", u"minute", u"second"};
// The limits are the field widths of a PNG tIME chunk, two bytes for the year and one for each of
// the others, in the order of TimeFields.
constexpr si64 TimeMax[6] = {65535, 255, 255, 255, 255, 255};

HResult ReadTime(std::u16string_view field, const TPropValue& value, pf::EncodeParams& p) {
  for (int k = 0; k < 6; ++k) {
    if (field != TimeFields[k]) continue;
    si64 i = 0;
    if (!AsInt(value, i)) return pf::hrPropertyUnexpectedType;
    if (i < 0 || i > TimeMax[k]) return pf::hrValueOutOfRange;
    // The first field that arrives fills in the others: the year 0, month and day 1, the time
    // 0:00:00. Later fields replace single entries, so their order is free. A lone hour of 5
    // yields year 0, 1 January, 5:00:00. Refused values return above and leave p as it was.
    if (!p.HasTime) {
      p.HasTime = true;
      const int start[6] = {0, 1, 1, 0, 0, 0};
      std::copy(start, start + 6, p.Time);
    }
    p.Time[k] = static_cast<int>(i);
    return S_OK;
  }
  return pf::hrInvalidQuery;
}

HResult ReadMetadata(pf::Codec codec, std::u16string_view name, const TPropValue& value,
                     pf::EncodeParams& p) {
  // Text and time entries exist here for PNG alone; another codec refuses any metadata.
  if (codec != pf::Codec::Png) return pf::hrUnsupportedOperation;
  constexpr std::u16string_view text = u"/tEXt/", time = u"/tIME/";
  if (name.starts_with(text)) {
    const auto* s = std::get_if<std::u16string>(&value);
    if (!s) return pf::hrPropertyUnexpectedType;
    // What follows the prefix is the keyword: /tEXt/Author gives Author. Entries are appended, so
    // a repeated keyword yields two texts.
    p.Texts.emplace_back(Latin1(name.substr(text.size())), Latin1(*s));
    return S_OK;
  }
  if (name.starts_with(time)) return ReadTime(name.substr(time.size()), value, p);
  return pf::hrInvalidQuery;
}

void WriteAll(IStream& stream, const pf::ByteVec& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // A stream takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB: 2.5 GiB
    // takes three writes.
    ui32 n = static_cast<ui32>(Min<std::size_t>(bytes.size() - at, 0x40000000));
    CheckHR(stream.Write(bytes.data() + at, n, nullptr));
    at += n;
  }
}

}  // namespace

// Checks the arguments, reads options and metadata into params, converts the pixels and encodes
// them in memory. The stream is first written after all of that has succeeded, so an error before
// that point leaves it untouched.
void TWICBitmap::Encode(IStream& stream, const TGUID& container, const TGUID* vendor,
                        const TPropNames& optNames, const TPropValues& optValues,
                        const TPropNames& metaNames, const TPropValues& metaValues, const TGUID* pixf,
                        TDithType dither) {
  TGUID target = pixf ? *pixf : Pixf();
  // Without a requested format the table may name a better one to store. 32bppPBGRA points to row
  // 24, 32bppBGRA, which undoes the premultiplication. A format named by the caller is not
  // replaced in this way.
  if (!pixf && PixfInfo(target).save >= 0) target = *PixfTable[PixfInfo(target).save].piid;
  if (optNames.size() != optValues.size()) throw NewError("option count mismatch", "Save", this);
  if (metaNames.size() != metaValues.size()) throw NewError("metadata count mismatch", "Save", this);
  pf::Codec codec{};
  // Needed before the options, because their names are judged by codec.
  CheckHR(CodecOf(container, vendor, codec));
  pf::EncodeParams params;
  for (std::size_t i = 0; i < optNames.size(); ++i)
    CheckHR(ReadOption(codec, optNames[i], optValues[i], params));
  // The encoder takes the nearest format it can write, as a frame's SetPixelFormat does.
  QImage::Format format = pf::EncodableFormat(codec, NearestQtFormat(target));
  for (std::size_t i = 0; i < metaNames.size(); ++i)
    CheckHR(ReadMetadata(codec, metaNames[i], metaValues[i], params));
  // May be this bitmap itself when the format fits already; the encoder gets it by dereference and
  // the bitmap keeps its own format either way.
  IWICBitmap source = Converted(FI, format, dither);
  pf::ByteVec bytes;
  CheckHR(pf::Encode(codec, *source, params, bytes));
  WriteAll(stream, bytes);
}

Bytes TWICBitmap::Dump(const TGUID& container, const TGUID* vendor, const TPropNames& optNames,
                       const TPropValues& optValues, const TPropNames& metaNames,
                       const TPropValues& metaValues, const TGUID* pixf, TDithType dither) {
  TBuffStream stream;
  // The stream starts empty, so the bytes returned are exactly one encoded image.
  Encode(stream, container, vendor, optNames, optValues, metaNames, metaValues, pixf, dither);
  return stream.Buff();
}

void TWICBitmap::Save(const std::u16string& name, const TGUID& container, const TGUID* vendor,
                      const TPropNames& optNames, const TPropValues& optValues,
                      const TPropNames& metaNames, const TPropValues& metaValues, const TGUID* pixf,
                      TDithType dither) {
  // Encoded in full before the file is touched, so that a failed save leaves an existing file
  // as it was.
  TBuffStream stream;
  Encode(stream, container, vendor, optNames, optValues, metaNames, metaValues, pixf, dither);
  // Takes the finished bytes. An error in encoding has left the method before this call.
  ReplaceFile(name, stream.Data(), stream.Size(), "Save", this);
}

// ---------------------------------------------------------------------------------------------
// Clipboard

void TWICBitmap::CopyBMP() {
  // Straight alpha at 4 bytes per pixel is the layout that the packing below counts on.
  IWICBitmap src = Converted(FI, QImage::Format_ARGB32, dtNone);
  const QImage& img = src->Image;
  // CreateBitmap is given no stride, so the rows have to lie directly one after another. The first
  // factor is widened to size_t so that the product is not computed in int.
  std::vector<ui08> bits(static_cast<std::size_t>(img.width()) * img.height() * 4);
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(bits.data() + static_cast<std::size_t>(y) * img.width() * 4, img.constScanLine(y),
                static_cast<std::size_t>(img.width()) * 4);
  THandle bmp = CreateBitmap(img.width(), img.height(), bits.data());
  try {
    // The handle passes to the clipboard when this succeeds. Until then it belongs to this method,
    // which is why the failure path deletes it.
    ClipSet(CF_BITMAP, bmp);
  } catch (...) {
    DeleteBitmap(bmp);  // not taken by the clipboard
    throw;
  }
}

namespace {

// Device-independent bitmaps carry their size in 32 bits.
void CheckDibSize(std::uint64_t bytes) {
  // The limit is the largest signed 32-bit value.
  if (bytes > 0x7FFFFFFF) CheckHR(pf::hrImageSizeOutOfRange);
}

}  // namespace

// Builds a 32-bit block when the bitmap has alpha and a 24-bit one otherwise, so that transparency
// is kept where there is some and no space is spent where there is none.
Bytes TWICBitmap::DIBBlock() {
  bool alpha = HasAlpha();
  IWICBitmap src = Converted(FI, alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888, dtNone);
  // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 = 4 words, or 16 bytes,
  // times the height. Computed in 64 bits and checked before the block is built, so an oversized
  // image costs no allocation for it.
  CheckDibSize((std::uint64_t{alpha ? 32u : 24u} * src->Image.width() + 31) / 32 * 4 * src->Image.height());
  pf::ByteVec block;
  pf::AppendDib(block, src->Image, src->DpiX, src->DpiY);
  return block;
}

// Puts a bitmap info header in front of a complete PNG image. The header states the PNG's size,
// which is known after encoding, so the image is written first and the header afterwards into a
// gap left for it.
Bytes TWICBitmap::PNGBlock() {
  constexpr ui32 BI_PNG = 5;
  TBuffStream stream;
  // Leaves room for the 40 bytes of the info header; the stream allows a position past its end.
  CheckHR(stream.Seek(40, 0, nullptr));
  Encode(stream, GUID_ContainerFormatPng, nullptr, {}, {}, {}, {}, nullptr, dtNone);
  // The stream's length includes the gap, which is not part of the PNG.
  si64 pngSize = stream.Size() - 40;
  CheckDibSize(static_cast<std::uint64_t>(stream.Size()));
  pf::ByteVec header;
  // The bit count is 0 because, with BI_PNG, the embedded image defines its own pixel format.
  pf::AppendInfoHeader(header, FI->Image.width(), FI->Image.height(), 0, BI_PNG,
                       static_cast<ui32>(pngSize), FI->DpiX, FI->DpiY);
  // Writing over the gap does not shorten the stream. The header must be exactly 40 bytes, as a
  // longer one would overwrite the start of the PNG.
  CheckHR(stream.Seek(0, 0, nullptr));
  WriteAll(stream, header);
  return stream.Buff();
}

void TWICBitmap::CopyDIB() {
  // The block is complete before the clipboard is touched, so a failed conversion leaves the
  // clipboard's content in place.
  Bytes block = DIBBlock();
  ClipPut(CF_DIB, block.data(), block.size());
}

void TWICBitmap::CopyPNG() {
  Bytes block = PNGBlock();
  // Goes out under CF_DIB as well, since the block opens with an info header; a receiver has to
  // look at the compression field to tell it from plain pixels.
  ClipPut(CF_DIB, block.data(), block.size());
}

}  // namespace zy
