// The imaging component on this platform: bitmaps held as QImage, format conversion, a BMP writer
// of our own, PNG through libpng, JPEG through libjpeg and decoding through QImageReader. Results
// are the imaging component's result codes (0 = success); nothing here raises.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zy::pf {

using HRes = std::uint32_t;
using ByteVec = std::vector<std::uint8_t>;

// Result codes, as the COM error catalogue knows them.
constexpr HRes hrOk = 0;
constexpr HRes hrNotImplemented = 0x80004001;
constexpr HRes hrFail = 0x80004005;
constexpr HRes hrAccessDenied = 0x80070005;
constexpr HRes hrOutOfMemory = 0x8007000E;
constexpr HRes hrInvalidArg = 0x80070057;
constexpr HRes hrValueOutOfRange = 0x88982F05;
constexpr HRes hrPropertyNotFound = 0x88982F40;
constexpr HRes hrComponentNotFound = 0x88982F50;
constexpr HRes hrImageSizeOutOfRange = 0x88982F51;
constexpr HRes hrBadImage = 0x88982F60;
constexpr HRes hrStreamWrite = 0x88982F71;
constexpr HRes hrStreamRead = 0x88982F72;
constexpr HRes hrUnsupportedPixelFormat = 0x88982F80;
constexpr HRes hrUnsupportedOperation = 0x88982F81;
constexpr HRes hrPropertyUnexpectedType = 0x88982F8E;
constexpr HRes hrInvalidQuery = 0x88982F90;
// HRESULT of a system error number (the Win32 facility).
HRes SystemResult(int err);

// An imaging bitmap: its pixels and its resolution in dots per inch.
struct WicBitmap {
  QImage Image;
  double DpiX = 96;
  double DpiY = 96;
};
using WicBitmapRef = std::shared_ptr<WicBitmap>;

enum class Codec { Bmp, Png, Jpeg };

// Dither of a conversion: none, ordered (any matrix), error diffusion.
enum class Dither { None, Ordered, Diffusion };

// What an encoder is told beside the pixels.
struct EncodeParams {
  bool Interlace = false;  // PNG: Adam7
  int Filter = 0;          // PNG: 0 libpng's choice, 1 none, 2 sub, 3 up, 4 average, 5 Paeth, 6 adaptive
  float Quality = 0.9f;    // JPEG: 0..1
  std::vector<std::pair<std::string, std::string>> Texts;  // PNG tEXt: keyword, Latin-1 text
  bool HasTime = false;    // PNG tIME
  int Time[6] = {};        // year, month, day, hour, minute, second
};

// A new bitmap of the size and format, transparent black; fails for a size the platform cannot
// hold.
HRes NewBitmap(int width, int height, QImage::Format format, WicBitmapRef& bmp);

// The pixels converted to the format (the same image when it has it already).
HRes Convert(const QImage& src, QImage::Format format, Dither dither, QImage& dst);

// The format the codec writes when asked for `requested`: the same when it can, else the nearest
// one it can (with alpha when the request has alpha).
QImage::Format EncodableFormat(Codec codec, QImage::Format requested);

// Appends the encoded file to out; the image must be in an encodable format of the codec.
HRes Encode(Codec codec, const WicBitmap& bmp, const EncodeParams& params, ByteVec& out);

// The first frame of an image file.
HRes Decode(const std::string& path, WicBitmap& bmp);

// Device-independent bitmaps. Pixels per metre of a resolution in dots per inch.
std::int32_t DpiToPpm(double dpi);
// A 40-byte BITMAPINFOHEADER.
void AppendInfoHeader(ByteVec& out, std::int32_t width, std::int32_t height, int bits,
                      std::uint32_t compression, std::uint32_t imageSize, double dpiX, double dpiY);
// Header and bottom-up rows of an image in 24bppBGR (Format_BGR888) or 32bppBGRA (Format_ARGB32).
void AppendDib(ByteVec& out, const QImage& img, double dpiX, double dpiY);

}  // namespace zy::pf
