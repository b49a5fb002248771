/*
 * Checks bitmaps from memory to file and back: the pixel-format table, the growing memory stream,
 * encoding, decoding and the clipboard blocks. Most pixel checks start from one picture, kPixels,
 * which Fixture puts into a TWICBitmap of a given format. The bitmap is then written by Dump or
 * Save, and the result is judged by its raw bytes, by the pngcheck tool, or by letting Qt decode
 * it and handing the image to ExpectPixels. Files go into a TempDir, and the clipboard tests first
 * make sure that a GUI application exists.
 */
#include "draw/wic_bmp.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "draw_test.h"
#include "lib/zy_sys.h"
#include "draw/zy_sys_clip.h"

namespace zy {
namespace {

// Reads four bytes, lowest first. The top byte is widened before the shift, because as an int a
// value of 128 or more would run into the sign bit. The caller makes sure that at + 3 is inside
// the buffer.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t U16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Qt recognises the file type by its content; bytes it cannot read give a null image.
QImage Decoded(const Bytes& b) {
  return QImage::fromData(b.data(), static_cast<int>(b.size()));
}

// A small folder of its own per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X in place and returns the same buffer, so this has to be a
    // writable local array and the path is copied into FPath.
    char tmpl[] = "/tmp/zy_wic_XXXXXX";
    FPath = mkdtemp(tmpl);
  }
  // Runs as well when a failed ASSERT leaves the test early.
  ~TempDir() { std::filesystem::remove_all(FPath); }
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  std::u16string WFile(const std::string& name) const { return AnsiToWide(File(name)); }

 private:
  std::string FPath;
};

// Collects what the command prints to its standard output. The exit status is not passed on, so
// callers judge by the text alone.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// 4 x 3 pixels: opaque colours in the first row, half-transparent ones below, so that a lost
// row order, channel order or premultiplication shows.
const QRgb kPixels[3][4] = {
    {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 255), qRgba(0, 0, 255, 255), qRgba(10, 20, 30, 255)},
    {qRgba(200, 100, 50, 128), qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 128), qRgba(60, 70, 80, 200)},
    {qRgba(1, 2, 3, 255), qRgba(250, 240, 230, 64), qRgba(128, 128, 128, 255), qRgba(9, 99, 199, 255)},
};

// Makes a 4 x 3 bitmap of the given format holding kPixels. The colours are set with straight
// alpha first, then converted to the format the new bitmap already has, so a premultiplied format
// gets premultiplied values.
std::unique_ptr<TWICBitmap> Fixture(const TGUID& pixf) {
  auto bmp = std::make_unique<TWICBitmap>(TSizeU(4, 3), pixf);
  QImage src(4, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src.setPixel(x, y, kPixels[y][x]);
  bmp->I()->Image = src.convertToFormat(bmp->I()->Image.format());
  return bmp;
}

// Compares channel by channel. Without withAlpha the alphas may differ, for images whose reader
// drops alpha.
bool NearRgba(QRgb a, QRgb b, int tol, bool withAlpha = true) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol && (!withAlpha || std::abs(qAlpha(a) - qAlpha(b)) <= tol);
}

// Compares a decoded image with kPixels. The size is asserted first, since the loops read fixed
// coordinates.
void ExpectPixels(const QImage& img, int tol, bool opaqueSource) {
  ASSERT_EQ(img.size(), QSize(4, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      QRgb want = kPixels[y][x];
      // A source without alpha keeps the colours and becomes opaque: (200, 100, 50, 128) is
      // expected as (200, 100, 50, 255). This has to come before the skip below, so that the fully
      // transparent pixel is compared as opaque black.
      if (opaqueSource) want = qRgb(qRed(want), qGreen(want), qBlue(want));
      // Fully transparent pixels keep no colour through premultiplication.
      if (qAlpha(want) == 0) continue;
      EXPECT_TRUE(NearRgba(img.pixel(x, y), want, tol)) << x << "," << y;
    }
}

// ---------------------------------------------------------------------------------------------
// The pixel-format table

// "32bppBGRA" gives 32 and "BGRA"; a name without "<digits>bpp" gives 0 and the whole name.
std::pair<int, std::string> SplitBpp(const std::string& name) {
  std::size_t digits = name.find_first_not_of("0123456789");
  // Position 0 means that the name starts without a digit, as "BlackWhite" does; npos means that
  // nothing follows the digits.
  if (digits == 0 || digits == std::string::npos || name.compare(digits, 3, "bpp") != 0) return {0, name};
  return {std::stoi(name.substr(0, digits)), name.substr(digits + 3)};
}

TEST(PixfTable, ColumnsFollowFromTheNames) {
  for (const TPixfInfo& row : PixfTable) {
    std::string name = row.name;
    auto [bits, layout] = SplitBpp(name);
    // The one name that gives no bit count for a format that has one.
    if (name == "BlackWhite") bits = 1;
    EXPECT_EQ(row.bits, bits) << name;
    // A P right after the bit count marks premultiplied alpha, as in "32bppPBGRA".
    bool premul = layout.starts_with("P");
    EXPECT_EQ(row.alpha == TPixfAlpha::pmul, premul) << name;
    if (layout.find("Channels") != std::string::npos) {
      // The layout then starts with the number of channels, so "3Channels" gives 3.
      EXPECT_EQ(row.chan, layout[0] - '0') << name;
    }
    EXPECT_EQ(PixfName(*row.piid), name);
    // Compares addresses, so the lookup must lead back to this very row; two rows sharing a GUID
    // would fail here.
    EXPECT_EQ(&PixfInfo(*row.piid), &row) << name;
  }
  EXPECT_STREQ(PixfTable[0].name, "Undefined");
  EXPECT_STREQ(PixfTable[PixfCount - 1].name, "8bppAlpha");
}

TEST(PixfTable, RowsOfTheKindsThatMatter) {
  // A null save stands for a row without a substitute format, which the table stores as -1.
  // Otherwise the row's save is an index into PixfTable, checked by the name found there.
  struct Case {
    const TGUID& pixf;
    int bits, chan;
    TPixfMode mode;
    TPixfAlpha alpha;
    const char* save;
  } cases[] = {
      {GUID_WICPixelFormat32bppBGR, 32, 3, TPixfMode::bgra, TPixfAlpha::none, "24bppBGR"},
      {GUID_WICPixelFormat32bppPBGRA, 32, 3, TPixfMode::bgra, TPixfAlpha::pmul, "32bppBGRA"},
      {GUID_WICPixelFormat32bppRGBE, 32, 3, TPixfMode::rgba, TPixfAlpha::none, nullptr},
      {GUID_WICPixelFormat16bppBGRA5551, 16, 3, TPixfMode::bgra, TPixfAlpha::drct, nullptr},
      {GUID_WICPixelFormat128bppRGBFixedPoint, 128, 3, TPixfMode::rgba, TPixfAlpha::none, "96bppRGBFixedPoint"},
      {GUID_WICPixelFormat64bppRGBHalf, 64, 3, TPixfMode::rgba, TPixfAlpha::none, "48bppRGBHalf"},
      {GUID_WICPixelFormat8bppIndexed, 8, 1, TPixfMode::indx, TPixfAlpha::none, nullptr},
      {GUID_WICPixelFormatBlackWhite, 1, 1, TPixfMode::gray, TPixfAlpha::none, nullptr},
      {GUID_WICPixelFormat40bppCMYKAlpha, 40, 4, TPixfMode::cmyk, TPixfAlpha::drct, nullptr},
      {GUID_WICPixelFormat8bppAlpha, 8, 0, TPixfMode::chan, TPixfAlpha::drct, nullptr},
      {GUID_WICPixelFormatUndefined, 0, 0, TPixfMode::undf, TPixfAlpha::none, nullptr},
  };
  for (const Case& c : cases) {
    const TPixfInfo& row = PixfInfo(c.pixf);
    EXPECT_EQ(row.bits, c.bits) << row.name;
    EXPECT_EQ(row.chan, c.chan) << row.name;
    EXPECT_EQ(row.mode, c.mode) << row.name;
    EXPECT_EQ(row.alpha, c.alpha) << row.name;
    if (c.save) {
      EXPECT_STREQ(PixfTable[row.save].name, c.save);
    } else {
      EXPECT_EQ(row.save, -1) << row.name;
    }
  }
  int saveRows = 0;
  // Adds 1 for each row that has a substitute, so an extra or missing one shows even outside the
  // cases above.
  for (const TPixfInfo& row : PixfTable) saveRows += row.save >= 0;
  EXPECT_EQ(saveRows, 9);
}

TEST(PixfTable, PublishedGuidsAndUnknownOnes) {
  EXPECT_EQ(GuidText(GUID_WICPixelFormat32bppPBGRA), "{6FDDC324-4E03-4BFE-B185-3D77768DC910}");
  EXPECT_EQ(GuidText(GUID_WICPixelFormat32bppRGBA), "{F5C7AD2D-6A8D-43DD-A7A8-A29935261AE9}");
  EXPECT_EQ(GuidText(GUID_ContainerFormatPng), "{1B7CFAF4-713F-473C-BBCD-6137425FAEAF}");
  TGUID odd = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // An unknown GUID gets the first row, "Undefined", while PixfName falls back to the GUID written
  // out as text.
  EXPECT_EQ(&PixfInfo(odd), &PixfTable[0]);
  EXPECT_EQ(PixfName(odd), "{12345678-9ABC-DEF0-0102-030405060708}");
}

// ---------------------------------------------------------------------------------------------
// The in-memory stream

TEST(BuffStream, GrowsByDoublingAndReadsShort) {
  TBuffStream s;
  Bytes data(5000);
  // The product wraps at 256 and changes from byte to byte, so data shifted by a few bytes would
  // not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<ui08>(i * 7);
  ui32 n = 0;
  EXPECT_EQ(s.Write(data.data(), 5000, &n), S_OK);
  EXPECT_EQ(n, 5000u);
  // The buffer starts at 4096, which is too small for 5000 bytes, and doubles once.
  EXPECT_EQ(s.Capacity(), 8192u);
  EXPECT_EQ(s.Size(), 5000);

  Bytes back(6000);
  EXPECT_EQ(s.Seek(0, 0, nullptr), S_OK);
  // Asking for more than is left still delivers the rest; S_FALSE tells that it was less than
  // asked for.
  EXPECT_EQ(s.Read(back.data(), 6000, &n), S_FALSE);
  EXPECT_EQ(n, 5000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  // At the end nothing is left: the same result, with a count of 0.
  EXPECT_EQ(s.Read(back.data(), 1, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  // Buff returns the 5000 written bytes without the spare capacity behind them.
  EXPECT_EQ(s.Buff(), data);
}

TEST(BuffStream, WritePastTheEndLeavesAZeroGap) {
  TBuffStream s;
  const ui08 ab[] = {'a', 'b'};
  s.Write(ab, 2, nullptr);
  si64 pos = 0;
  // Origin 1 counts from the current position: 2 + 3 = 5, beyond the end of the data. The next
  // write has to fill bytes 2 to 4 with zeros.
  s.Seek(3, 1, &pos);
  EXPECT_EQ(pos, 5);
  s.Write(ab, 2, nullptr);
  EXPECT_EQ(s.Buff(), (Bytes{'a', 'b', 0, 0, 0, 'a', 'b'}));
  // Origin 2 counts from the end: 7 - 1 = 6.
  s.Seek(-1, 2, &pos);
  EXPECT_EQ(pos, 6);
}

TEST(BuffStream, PositionsOutsideWhatCanBeHeldAreRefused) {
  TBuffStream s;
  const ui08 b = 1;
  // The position is now -5, and the Read and Write that follow have to refuse to work there.
  s.Seek(-5, 0, nullptr);
  ui08 into = 0;
  EXPECT_EQ(s.Read(&into, 1, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s.Write(&b, 1, nullptr), STG_E_INVALIDFUNCTION);
  // Writing here would mean growing the buffer to 2^60 bytes, so the write has to fail before
  // anything is allocated.
  s.Seek(si64(1) << 60, 0, nullptr);
  EXPECT_EQ(s.Write(&b, 1, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(s.SetSize(si64(1) << 60), E_OUTOFMEMORY);
  // The refused calls left nothing behind, neither a size nor a buffer.
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Capacity(), 0u);
}

TEST(BuffStream, SizeCopyStatAndTheRest) {
  TBuffStream s;
  const ui08 bytes[] = {1, 2, 3, 4, 5};
  s.Write(bytes, 5, nullptr);
  s.Seek(1, 0, nullptr);
  TBuffStream other;
  si64 read = 0, written = 0;
  // A count of -1 copies from the current position to the end, here 4 of the 5 bytes.
  EXPECT_EQ(s.CopyTo(other, -1, &read, &written), S_OK);
  EXPECT_EQ(read, 4);
  EXPECT_EQ(other.Buff(), (Bytes{2, 3, 4, 5}));

  EXPECT_EQ(s.SetSize(2), S_OK);  // capacity is kept, the position too
  EXPECT_EQ(s.Capacity(), 4096u);
  si64 pos = 0;
  s.Seek(0, 1, &pos);
  // The position stays at 5 although the stream now ends at 2.
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(s.Buff(), (Bytes{1, 2}));

  TStatStg st;
  // A value Stat has to overwrite, so a field left untouched would show.
  st.type = 99;
  EXPECT_EQ(s.Stat(st, 0), S_OK);
  EXPECT_EQ(st.type, 1u);
  EXPECT_EQ(st.size, 2u);
  EXPECT_EQ(st.mode, 0xC0000000u);
  // Starts out non-null, so that the check below proves that Clone clears it.
  std::shared_ptr<IStream> clone = std::make_shared<TBuffStream>();
  EXPECT_EQ(s.Clone(clone), S_FALSE);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(s.LockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(TBuffStream().Data(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Encoding

TEST(WICBitmapSave, DefaultFormatsFollowTheSaveRows) {
  // Offset 28 of a BMP holds the bits per pixel: 14 bytes of file header and 14 into the info
  // header. Offset 25 of a PNG holds the colour type: 8 bytes of signature, 8 of chunk length and
  // name, then 9 for width, height and bit depth.
  struct Case {
    const TGUID& source;
    const TGUID& container;
    int headerAt;        // offset of the byte that tells the written format
    int expected;        // BMP: bits per pixel; PNG: colour type
    bool opaqueSource;
  } cases[] = {
      {GUID_WICPixelFormat32bppBGR, GUID_ContainerFormatBmp, 28, 24, true},
      {GUID_WICPixelFormat32bppPBGRA, GUID_ContainerFormatBmp, 28, 32, false},
      {GUID_WICPixelFormat32bppBGR, GUID_ContainerFormatPng, 25, 2, true},    // RGB
      {GUID_WICPixelFormat32bppPBGRA, GUID_ContainerFormatPng, 25, 6, false},  // RGBA
      {GUID_WICPixelFormat32bppBGRA, GUID_ContainerFormatPng, 25, 6, false},
  };
  for (const Case& c : cases) {
    auto bmp = Fixture(c.source);
    Bytes file = bmp->Dump(c.container);
    SCOPED_TRACE(PixfName(c.source) + " as " + GuidText(c.container));
    // Keeps the header offsets inside the buffer before they are read.
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(file[c.headerAt], c.expected);
    QImage back = Decoded(file);
    // Qt reads a 32-bit BMP without alpha; compare its colours only.
    bool bmp32 = c.headerAt == 28 && c.expected == 32;
    // Colours under zero alpha are skipped, as premultiplied sources no longer have them.
    if (bmp32) {
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
          if (qAlpha(kPixels[y][x])) {
            EXPECT_TRUE(NearRgba(back.pixel(x, y), kPixels[y][x], 2, false)) << x << "," << y;
          }
    } else {
      // Premultiplying costs precision: at alpha 64 the value 250 is stored as 63 and comes back
      // as 251. The tolerance of 2 allows for that.
      ExpectPixels(back, 2, c.opaqueSource);
    }
  }
}

TEST(WICBitmapSave, BmpFileLayout) {
  auto bmp = Fixture(GUID_WICPixelFormat32bppBGR);
  bmp->SetDPI(TPoint(192, 96));
  Bytes f = bmp->Dump(GUID_ContainerFormatBmp);
  // 12 is already a multiple of 4, so these rows carry no padding.
  const std::size_t stride = 12;  // 4 pixels of 3 bytes
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(U32(f, 2), 54 + 3 * stride);
  EXPECT_EQ(U32(f, 10), 54u);
  EXPECT_EQ(U32(f, 14), 40u);
  EXPECT_EQ(U32(f, 18), 4u);
  EXPECT_EQ(U32(f, 22), 3u);  // positive: bottom-up
  EXPECT_EQ(U32(f, 34), 3 * stride);
  // Resolution is stored in pixels per metre: 192 / 0.0254 = 7559.06 gives 7559, and 96 / 0.0254 =
  // 3779.5 gives 3780.
  EXPECT_EQ(U32(f, 38), 7559u);
  EXPECT_EQ(U32(f, 42), 3780u);
  // The first row in the file is the bottom row of the image, blue first.
  EXPECT_EQ(f[54], 3);
  // The pixel at the bottom left is (1, 2, 3), so its bytes are 3, 2, 1.
  EXPECT_EQ(f[55], 2);
  EXPECT_EQ(f[56], 1);
  // Two rows further on lies the top row of the image, and red is the third byte of its first
  // pixel: 54 + 24 + 2 = 80.
  EXPECT_EQ(f[54 + 2 * stride + 2], 255);  // top-left red
}

// The filter numbers pngcheck -vv lists on the line after "row filters", up to the "(" that
// follows them.
bool RowFilters(const std::string& out, std::string& rows) {
  std::size_t at = out.find("row filters");
  if (at == std::string::npos || (at = out.find('\n', at)) == std::string::npos) return false;
  at = out.find_first_not_of(" \t\n", at);
  // Takes the run of filter digits, spaces and pass separators. A line break is not among these,
  // so the numbers have to stand on one line.
  std::size_t end = at == std::string::npos ? at : out.find_first_not_of("01234 |", at);
  // Text of another shape fails instead of giving an empty list, which would pass the checks of
  // the callers. The output argument is set only on success.
  if (end == std::string::npos || end == at || out[end] != '(') return false;
  rows = out.substr(at, end - at);
  return true;
}

TEST(WICBitmapSave, PngOptionsAndMetadataReachTheFile) {
  test::EnsureGuiApp();
  TempDir dir;
  auto bmp = Fixture(GUID_WICPixelFormat32bppBGR);
  // Names and values are parallel lists, matched by position, and the type of each value counts:
  // the interlace option is a bool and the filter a ui08.
  bmp->Save(dir.WFile("a.png"), GUID_ContainerFormatPng, nullptr, {u"InterlaceOption", u"FilterOption"},
            {true, ui08(5)},
            {u"/tEXt/CreatorTool", u"/tIME/year", u"/tIME/month", u"/tIME/day", u"/tIME/hour",
             u"/tIME/minute", u"/tIME/second"},
            {std::u16string(u"Scopelet"), ui16(2024), ui08(2), ui08(29), ui08(23), ui08(59), ui08(7)});
  std::string out = Shell("pngcheck -vvt " + dir.File("a.png"));
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  EXPECT_NE(out.find("RGB, interlaced"), std::string::npos) << out;
  EXPECT_NE(out.find("chunk tEXt"), std::string::npos) << out;
  EXPECT_NE(out.find("CreatorTool"), std::string::npos) << out;
  EXPECT_NE(out.find("Scopelet"), std::string::npos) << out;
  EXPECT_NE(out.find("29 Feb 2024 23:59:07 UTC"), std::string::npos) << out;
  // Every row filtered with Paeth (4 in the file): "4 4 4 ..." in each pass that has rows.
  std::string rows;
  ASSERT_TRUE(RowFilters(out, rows)) << out;
  // Any filter digit other than 4 means a row that was not filtered with Paeth.
  EXPECT_EQ(rows.find_first_of("0123"), std::string::npos) << rows;

  auto plain = Fixture(GUID_WICPixelFormat32bppBGR);
  // The option numbers lie one above the filter numbers in the file: 5 gave Paeth, stored as 4,
  // and 1 gives no filter, stored as 0.
  plain->Save(dir.WFile("b.png"), GUID_ContainerFormatPng, nullptr, {u"FilterOption"}, {ui08(1)});
  out = Shell("pngcheck -vv " + dir.File("b.png"));
  EXPECT_NE(out.find("non-interlaced"), std::string::npos) << out;
  EXPECT_EQ(out.find("tEXt"), std::string::npos) << out;
  ASSERT_TRUE(RowFilters(out, rows)) << out;
  EXPECT_EQ(rows.find_first_of("1234"), std::string::npos) << rows;
}

TEST(WICBitmapSave, JpegQuality) {
  // Steep ramps in red and green with a fine pattern in blue, so that the two qualities give files
  // of different size.
  QImage noise(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) noise.setPixel(x, y, qRgb(x * 4, y * 4, 100 + ((x * y) & 15)));
  // Wraps the image directly, at 96 dpi, instead of creating an empty bitmap and filling it.
  auto bmp = std::make_unique<TWICBitmap>(std::make_shared<pf::WicBitmap>(pf::WicBitmap{noise, 96, 96}));
  Bytes low = bmp->Dump(GUID_ContainerFormatJpeg, nullptr, {u"ImageQuality"}, {fl32(0.1f)});
  Bytes high = bmp->Dump(GUID_ContainerFormatJpeg, nullptr, {u"ImageQuality"}, {fl32(1.0f)});
  EXPECT_LT(low.size(), high.size());
  QImage back = Decoded(high);
  ASSERT_EQ(back.size(), QSize(64, 64));
  int worst = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      worst = std::max(worst, std::abs(qGreen(back.pixel(x, y)) - qGreen(noise.pixel(x, y))));
  // JPEG loses detail even at full quality, so the worst green difference is limited rather than
  // required to be 0.
  EXPECT_LT(worst, 8);
  EXPECT_EQ(Decoded(low).size(), QSize(64, 64));
}

TEST(WICBitmapSave, Errors) {
  auto bmp = Fixture(GUID_WICPixelFormat32bppBGR);
  // Stands for a container, and later for a pixel format, that is not known.
  const TGUID unknownContainer = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The calls run one by one and the whole message is compared. FilterOption accepts an si32 and
  // fails only because 7 is out of range, whereas InterlaceOption fails on the type, since it
  // wants a bool and gets a ui08. The last size would need 2^60 pixels and has to be refused as
  // lack of memory.
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      // The counts are checked before any encoder is looked for.
      {[&] { bmp->Dump(unknownContainer, nullptr, {u"a", u"b"}, {true}); }, "TWICBitmap.Save: option count mismatch"},
      {[&] { bmp->Dump(unknownContainer, nullptr, {}, {}, {u"/tEXt/a"}, {}); }, "TWICBitmap.Save: metadata count mismatch"},
      {[&] { bmp->Dump(unknownContainer); }, "WIC: The component cannot be found"},
      {[&] { bmp->Dump(GUID_ContainerFormatPng, &unknownContainer); }, "WIC: The component cannot be found"},
      {[&] { bmp->Dump(GUID_ContainerFormatPng, nullptr, {u"ImageQuality"}, {fl32(0.5f)}); },
       "WIC: The specified bitmap property cannot be found"},
      {[&] { bmp->Dump(GUID_ContainerFormatJpeg, nullptr, {u"ImageQuality"}, {fl32(1.5f)}); }, "WIC: The value is out of range"},
      {[&] { bmp->Dump(GUID_ContainerFormatPng, nullptr, {u"FilterOption"}, {si32(7)}); }, "WIC: The value is out of range"},
      {[&] { bmp->Dump(GUID_ContainerFormatPng, nullptr, {u"InterlaceOption"}, {ui08(1)}); },
       "WIC: The bitmap property type is unexpected"},
      {[&] { bmp->Dump(GUID_ContainerFormatBmp, nullptr, {}, {}, {u"/tEXt/a"}, {std::u16string(u"x")}); },
       "WIC: The operation is unsupported"},
      {[&] { bmp->Dump(GUID_ContainerFormatPng, nullptr, {}, {}, {u"/tIME/month"}, {ui08(13)}); },
       "WIC: The value is out of range"},
      {[&] { bmp->Dump(GUID_ContainerFormatPng, nullptr, {}, {}, {u"/zTXt/a"}, {std::u16string(u"x")}); },
       "WIC: The property query is invalid"},
      {[&] { TWICBitmap(TSizeU(2, 2), GUID_WICPixelFormat32bppCMYK); }, "WIC: The bitmap pixel format is unsupported"},
      {[&] { TWICBitmap(TSizeU(0, 2), GUID_WICPixelFormat32bppBGR); }, "Win32: One or more arguments are invalid"},
      {[&] { TWICBitmap(TSizeU(1 << 30, 1 << 30), GUID_WICPixelFormat32bppBGR); }, "Win32: Ran out of memory"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::ErrorOf(c.call), c.message);
}

TEST(WICBitmapSave, AFailedSaveLeavesTheFileAlone) {
  TempDir dir;
  std::string path = dir.File("keep.png");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // save is tried.
  std::ofstream(path) << "precious";
  auto bmp = Fixture(GUID_WICPixelFormat32bppBGR);
  EXPECT_EQ(test::ErrorOf([&] { bmp->Save(AnsiToWide(path), GUID_ContainerFormatPng, nullptr, {u"x"}, {}); }),
            "TWICBitmap.Save: option count mismatch");
  // This error comes from the encoder's own check of the value, later than the count check above,
  // and still before the target file is touched.
  EXPECT_EQ(test::ErrorOf([&] { bmp->Save(AnsiToWide(path), GUID_ContainerFormatJpeg, nullptr, {u"ImageQuality"}, {fl32(-1)}); }),
            "WIC: The value is out of range");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "precious");
  // The folder does not exist, and only the fact that an error is raised matters, not its wording.
  EXPECT_NE(test::ErrorOf([&] { bmp->Save(dir.WFile("no/such/folder.png"), GUID_ContainerFormatPng); }), "");
}

TEST(WICBitmapSave, SavingOverALongerFileTruncatesIt) {
  TempDir dir;
  std::string path = dir.File("over.bmp");
  std::ofstream(path) << std::string(10000, 'x');
  auto bmp = Fixture(GUID_WICPixelFormat32bppBGR);
  bmp->Save(AnsiToWide(path), GUID_ContainerFormatBmp);
  // 54 bytes of headers and 3 rows of 12. Had the old tail stayed, the size would still be 10000.
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 36u);
}

TEST(WICBitmapCreate, FromABitmapHandle) {
  // One pixel B, G, R, A = 40, 30, 20, 128.
  const ui08 bits[] = {40, 30, 20, 128};
  // The handle remains with the caller: three bitmaps are made from it in turn, and it is deleted
  // only after the loop.
  THandle handle = CreateBitmap(1, 1, bits);
  // The alpha option decides how the bytes are labelled and does not convert them: 20, 30, 40 and
  // 128 are the same under straight and premultiplied alpha. Only aoIgnore changes a byte, raising
  // alpha to 255.
  struct Case {
    TAlphaOpt alpha;
    const char* pixf;
    QRgb stored;
  } cases[] = {
      {aoUseAlpha, "32bppBGRA", qRgba(20, 30, 40, 128)},
      {aoPremultiplied, "32bppPBGRA", qRgba(20, 30, 40, 128)},
      {aoIgnore, "32bppBGR", qRgba(20, 30, 40, 255)},
  };
  for (const Case& c : cases) {
    TWICBitmap bmp(handle, 0, c.alpha);
    EXPECT_EQ(PixfName(bmp.Pixf()), c.pixf);
    // Reads the stored bytes directly, so that no conversion on reading can hide a difference.
    EXPECT_EQ(reinterpret_cast<const QRgb*>(bmp.I()->Image.constBits())[0], c.stored) << c.pixf;
  }
  DeleteBitmap(handle);
  EXPECT_EQ(test::ErrorOf([&] { CreateBitmap(0, 1, bits); }), "CreateBitmap: Invalid argument");
}

// ---------------------------------------------------------------------------------------------
// Decoding

TEST(WICBitmapLoad, RoundTripAndConversion) {
  TempDir dir;
  auto src = Fixture(GUID_WICPixelFormat32bppBGRA);
  src->SetDPI(TPoint(144, 144));
  src->Save(dir.WFile("a.png"), GUID_ContainerFormatPng);
  auto back = TWICBitmap::Load(dir.WFile("a.png"));
  EXPECT_EQ(back->Dims(), TSizeU(4, 3));
  EXPECT_EQ(PixfName(back->Pixf()), "32bppBGRA");
  // PNG keeps whole pixels per metre: 144 dpi is stored as 5669, which reads back as 143.993.
  EXPECT_NEAR(back->DPI().x, 144, 0.01);
  // Straight alpha and a lossless format, so the pixels have to match exactly.
  ExpectPixels(back->I()->Image, 0, false);

  // The last argument asks for conversion while loading; the size must not change with it.
  auto gray = TWICBitmap::Load(dir.WFile("a.png"), bcOnDemand, nullptr, &GUID_WICPixelFormat8bppGray);
  EXPECT_EQ(PixfName(gray->Pixf()), "8bppGray");
  EXPECT_EQ(gray->Dims(), TSizeU(4, 3));
}

TEST(WICBitmapLoad, Errors) {
  TempDir dir;
  std::ofstream(dir.File("junk.png")) << "this is no picture at all";
  Fixture(GUID_WICPixelFormat32bppBGR)->Save(dir.WFile("ok.png"), GUID_ContainerFormatPng);
  // The cases fail one stage after the other: finding the file, recognising its content, and
  // converting a good picture to a format that is not supported.
  struct Case {
    std::string file;
    const TGUID* pixf;
    const char* message;
  } cases[] = {
      {"missing.png", nullptr, "unknown Win32 error (0x80070002)"},
      {"junk.png", nullptr, "WIC: The component cannot be found"},
      {"ok.png", &GUID_WICPixelFormat32bppCMYK, "WIC: The bitmap pixel format is unsupported"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test::ErrorOf([&] { TWICBitmap::Load(dir.WFile(c.file), bcOnDemand, nullptr, c.pixf); }), c.message) << c.file;
}

// ---------------------------------------------------------------------------------------------
// Clipboard

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureGuiApp(); }
  static Bytes Data(const char* mime) {
    // The mime data belongs to the clipboard, so the bytes are copied out.
    QByteArray a = QGuiApplication::clipboard()->mimeData()->data(mime);
    return Bytes(a.begin(), a.end());
  }
};

TEST_F(Clipboard, DibBlocksWithAndWithoutAlpha) {
  // Both strides are 12 for different reasons: 3 pixels of 3 bytes make 9, padded to a multiple of
  // 4, while 3 pixels of 4 bytes need no padding.
  struct Case {
    const TGUID& pixf;
    int bits;
    std::size_t stride;
  } cases[] = {{GUID_WICPixelFormat32bppBGR, 24, 12}, {GUID_WICPixelFormat32bppPBGRA, 32, 12}};
  for (const Case& c : cases) {
    auto bmp = std::make_unique<TWICBitmap>(TSizeU(3, 2), c.pixf);
    QImage& img = bmp->I()->Image;
    img.fill(Qt::transparent);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));  // top-left
    img.setPixel(2, 1, qRgba(0, 0, 128, 128));  // bottom-right, premultiplied where it applies
    bmp->CopyDIB();
    Bytes file = Data("image/bmp");
    ASSERT_GE(file.size(), 14u + 40u);
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 10), 54u);
    // A DIB is the BMP file without its 14-byte file header, so the offsets below count from the
    // info header.
    Bytes dib(file.begin() + 14, file.end());
    const std::uint32_t header[] = {40, 3, 2};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(U32(dib, 4 * i), header[i]);
    EXPECT_EQ(U16(dib, 12), 1u);
    EXPECT_EQ(U16(dib, 14), static_cast<std::uint32_t>(c.bits));
    EXPECT_EQ(U32(dib, 16), 0u);
    EXPECT_EQ(U32(dib, 20), 2 * c.stride);
    // No resolution was set, so this is the default of 96 dpi.
    EXPECT_EQ(U32(dib, 24), 3780u);
    EXPECT_EQ(U32(dib, 28), 3780u);
    EXPECT_EQ(U32(dib, 32), 0u);
    EXPECT_EQ(U32(dib, 36), 0u);
    ASSERT_EQ(dib.size(), 40 + 2 * c.stride);
    // Bottom-up: the image's bottom row comes first; its third pixel is the blue one.
    std::size_t px = c.bits / 8;
    // The premultiplied blue of 128 under alpha 128 becomes 128 * 255 / 128 = 255 with straight
    // alpha. The format without alpha keeps 128 as it is.
    EXPECT_EQ(dib[40 + 2 * px], c.bits == 32 ? 255 : 128);  // straight alpha in the 32-bit block
    EXPECT_EQ(dib[40 + c.stride + 2], 255);                 // top-left red
    if (c.bits == 32) {
      EXPECT_EQ(dib[40 + 2 * px + 3], 128);
    } else {
      // The pixels of a row take bytes 0 to 8, so byte 9 is the first of three padding bytes.
      EXPECT_EQ(dib[40 + 9], 0);  // row padding
    }
  }
}

TEST_F(Clipboard, PngBlock) {
  auto bmp = Fixture(GUID_WICPixelFormat32bppPBGRA);
  bmp->SetDPI(TPoint(120, 120));
  Bytes block = bmp->PNGBlock();
  ASSERT_GT(block.size(), 48u);
  const std::uint32_t header[] = {40, 4, 3};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(U32(block, 4 * i), header[i]);
  EXPECT_EQ(U16(block, 12), 1u);
  // The bit count is 0 because the embedded PNG states its own depth.
  EXPECT_EQ(U16(block, 14), 0u);
  EXPECT_EQ(U32(block, 16), 5u);  // BI_PNG
  // The image size covers the whole PNG, which is everything after the 40-byte header.
  EXPECT_EQ(U32(block, 20), block.size() - 40);
  // 120 / 0.0254 = 4724.4, rounded down here.
  EXPECT_EQ(U32(block, 24), 4724u);
  EXPECT_EQ(U32(block, 32), 0u);
  EXPECT_EQ(Bytes(block.begin() + 40, block.begin() + 48),
            (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

  bmp->CopyPNG();
  Bytes png = Data("image/png");
  Bytes expected = bmp->Dump(GUID_ContainerFormatPng);
  // The clipboard gets the same bytes as a PNG file, without the header of the block above.
  EXPECT_EQ(png, expected);
  ExpectPixels(Decoded(png), 2, false);
}

TEST_F(Clipboard, BitmapAndText) {
  auto bmp = Fixture(GUID_WICPixelFormat32bppBGR);
  bmp->CopyBMP();
  QImage img = QGuiApplication::clipboard()->image();
  // Nothing is premultiplied on this way, so the colours must come back exactly.
  ExpectPixels(img, 0, true);

  // A tab and a character outside ASCII both have to survive the conversion.
  CopyText(u"a\tb µ");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("a\tb µ"));
  // A format number that is not known is refused with an error.
  EXPECT_EQ(test::ErrorOf([] { ClipPut(12345, "x", 1); }), "Invalid argument");
}

}  // namespace
}  // namespace zy
