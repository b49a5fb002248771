/*
 * Checks bitmaps made from a callback, an imaging bitmap, another bitmap, a lock or a compatible
 * target, then copying, drawing and masking them, and last the text rendering parameters. A bitmap
 * gets its pixels when its interface is first asked for through I(), and a dropped target makes it
 * fetch them again. The fixture supplies a white 8 x 8 image with a target on it, and Pixels plays
 * the source whose format, row length and bytes a test can alter.
 */
#include "draw/d2d_bmp.h"

#include "draw/d2d_brush.h"
#include "draw/d2d_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "draw/dwr_param.h"
#include "draw_test.h"
#include "platform/gui/pf_paint.h"

namespace zy {
namespace {

// A 2 x 2 picture in 32-bit BGRA rows of 12 bytes (4 bytes of padding each), handed out by a
// callback that counts its calls.
constexpr ui08 kRows[] = {10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 0,  //
                          70, 80, 90, 255, 1,  2,  3,  255, 0, 0, 0, 0};

// The fields are read when the callback runs, so a test may change them until the bitmap is
// realised. The callback keeps a pointer to this object, which therefore has to outlive the
// bitmap's use of it.
struct Pixels {
  TPixelFormat pixf = pfB8G8R8A8_UNORM;
  TAlphaMode alpha = amPremultiplied;
  TPoint dpi{192, 96};
  si32 rowBytes = 12;
  Bytes bytes = Bytes(std::begin(kRows), std::end(kRows));
  int calls = 0;
  TBmpProc Proc() {
    return [this](TSizeU& size, si32& stride, TPixelFormat& pf, TAlphaMode& am, TPoint& d) {
      EXPECT_EQ(size, TSizeU());  // outputs start at zero
      ++calls;
      size = TSizeU(2, 2);
      stride = rowBytes;
      pf = pixf;
      am = alpha;
      d = dpi;
      return bytes;
    };
  }
};

class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGuiApp();
    image.fill(Qt::white);
    target = std::make_unique<TTarget>(&image);
  }
  QImage image{8, 8, QImage::Format_ARGB32_Premultiplied};
  // Declared after the image it paints into, so it is destroyed first.
  std::unique_ptr<TTarget> target;
};

TEST_F(BitmapTest, CallbackPixelsAreRealisedLazilyAndAgainAfterADrop) {
  Pixels px;
  auto* bmp = new TBitmap(target.get(), px.Proc());
  EXPECT_EQ(px.calls, 0);
  // The bytes 40, 50, 60 are blue, green, red, so the colour reads (60, 50, 40). The next row
  // starts at byte 12, after the padding, with 70, 80, 90.
  EXPECT_EQ(bmp->I().pixel(1, 0), qRgb(60, 50, 40));
  EXPECT_EQ(bmp->I().pixel(0, 1), qRgb(90, 80, 70));
  EXPECT_EQ(bmp->PxSize(), TSizeU(2, 2));
  // Two pixels are 2 * 96 / 192 = 1 DIP wide and 2 * 96 / 96 = 2 DIPs high.
  EXPECT_EQ(bmp->DiSize(), TSizeF(1, 2));
  EXPECT_EQ(bmp->PixelFmt(), pfB8G8R8A8_UNORM);
  EXPECT_EQ(bmp->AlphaMod(), amPremultiplied);
  // The size, format and pixel queries above share a single call of the source.
  EXPECT_EQ(px.calls, 1);

  // The target is realised first so that Drop has an interface to give up.
  target->I();
  target->Drop();  // as after device loss
  EXPECT_FALSE(bmp->HasI());
  EXPECT_EQ(bmp->I().pixel(0, 0), qRgb(30, 20, 10));
  EXPECT_EQ(px.calls, 2);
  EXPECT_EQ(target->Items().back(), bmp);
}

TEST_F(BitmapTest, BadCallbackPixelsRaise) {
  // Two rows take at least 12 + 2 * 4 = 20 bytes, as the last needs no padding, so 19 is one
  // short. The last case has bytes enough and fails for its format alone.
  struct Case {
    Bytes bytes;
    TPixelFormat pixf;
    const char* message;
  } cases[] = {
      {{}, pfB8G8R8A8_UNORM, "TBitmap.GetInterface: range check error"},
      {Bytes(19), pfB8G8R8A8_UNORM, "Win32: One or more arguments are invalid"},  // a row and a pixel needed
      {Bytes(24), pfR16_FLOAT, "WIC: The bitmap pixel format is unsupported"},
  };
  for (const Case& c : cases) {
    Pixels px;
    px.bytes = c.bytes;
    px.pixf = c.pixf;
    TBitmap bmp(target.get(), px.Proc());
    // Construction succeeds with bad pixels too. The error comes when I() runs the callback.
    EXPECT_EQ(test::ErrorOf([&] { bmp.I(); }), c.message);
  }
}

TEST_F(BitmapTest, ImagingBitmapOfEachKind) {
  struct Case {
    TPixelFormat pixf;
    TAlphaMode alpha;
    const char* wic;  // nullptr: none
  } cases[] = {
      {pfB8G8R8A8_UNORM, amPremultiplied, "32bppPBGRA"},
      {pfB8G8R8A8_UNORM, amUnknown, "32bppPBGRA"},
      {pfB8G8R8A8_UNORM, amStraight, "32bppBGRA"},
      {pfB8G8R8A8_UNORM, amIgnore, "32bppBGR"},
      {pfR8G8B8A8_UNORM, amPremultiplied, nullptr},
  };
  // For the BGRA layout the alpha mode decides the imaging format, with an unknown mode taken as
  // premultiplied. The RGBA layout yields no imaging bitmap.
  for (const Case& c : cases) {
    Pixels px;
    px.pixf = c.pixf;
    px.alpha = c.alpha;
    TBitmap bmp(target.get(), px.Proc());
    IWICBitmap wic = bmp.WICBmp();
    if (!c.wic) {
      EXPECT_EQ(wic, nullptr);
      continue;
    }
    ASSERT_NE(wic, nullptr) << c.wic;
    TWICBitmap w(wic);
    EXPECT_EQ(PixfName(w.Pixf()), c.wic);
    EXPECT_EQ(w.DPI(), TPoint(192, 96));
    EXPECT_EQ(w.Dims(), TSizeU(2, 2));
    EXPECT_EQ(qBlue(wic->Image.pixel(0, 1)), 70);
  }

  auto source = std::make_shared<pf::WicBitmap>(pf::WicBitmap{QImage(3, 1, QImage::Format_RGB32), 144, 144});
  source->Image.fill(Qt::red);
  TBitmap fromWic(target.get(), source);
  EXPECT_EQ(fromWic.WICBmp(), source);  // the source itself
  EXPECT_EQ(fromWic.DPI(), TPoint(144, 144));
  EXPECT_EQ(fromWic.I().pixel(2, 0), qRgb(255, 0, 0));

  TBitmap shared(target.get(), &fromWic);
  EXPECT_EQ(shared.DPI(), TPoint(144, 144));
  // A bitmap made from another bitmap hands out a new imaging bitmap with equal pixels and
  // resolution, not the source of the first one.
  IWICBitmap copy = shared.WICBmp();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->Image.pixel(2, 0), qRgb(255, 0, 0));
  EXPECT_EQ(copy->DpiX, 144);

  TWICBitmap locked(source);
  TBitmap fromLock(target.get(), locked.Lock());
  EXPECT_EQ(fromLock.I().pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(PixfName(TWICBitmap(fromLock.WICBmp()).Pixf()), "32bppBGR");

  TBitmap dxgi(target.get(), TDxgiSurface{});
  // The surface is accepted by the constructor, and only realising it raises.
  EXPECT_EQ(test::ErrorOf([&] { dxgi.I(); }), "COM: Not implemented");
}

TEST_F(BitmapTest, ACompatibleTargetsOwnPixels) {
  auto* compat = new TTarget(target.get());
  compat->SetPxSize(TSizeU(4, 4));
  // The view is bound to the compatible target itself and is no snapshot, so the green of the
  // second pass must appear without a new bitmap.
  auto* view = new TBitmap(compat);
  compat->BeginDraw();
  compat->I().Clear(Qt::blue);
  EXPECT_TRUE(compat->EndDraw());
  EXPECT_EQ(view->I().pixel(3, 3), qRgb(0, 0, 255));
  // Later drawing shows through the same view.
  compat->BeginDraw();
  compat->I().Clear(Qt::green);
  compat->EndDraw();
  EXPECT_EQ(view->I().pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(view->PxSize(), TSizeU(4, 4));
}

TEST_F(BitmapTest, CopiesFromBitmapsTargetsAndMemory) {
  Pixels srcPx, dstPx;
  // Zero bytes make the destination transparent, so untouched pixels can be told from copied ones.
  dstPx.bytes = Bytes(24, 0);
  TBitmap src(target.get(), srcPx.Proc());
  TBitmap dst(target.get(), dstPx.Proc());

  // Rectangles are left, top, right, bottom with the far edges excluded, so this one is row 1
  // alone. It lands in row 0 of the destination, and row 1 there stays transparent.
  TRectU oneRow(0, 1, 2, 2);
  TPoinU at(0, 0);
  dst.Copy(&src, &oneRow, &at);
  EXPECT_EQ(dst.I().pixel(0, 0), qRgb(90, 80, 70));
  EXPECT_EQ(dst.I().pixel(0, 1), qRgba(0, 0, 0, 0));

  const ui08 mem[] = {5, 6, 7, 255, 0xEE, 0xEE};  // one pixel, then padding
  TRectU corner(1, 1, 2, 2);
  dst.Copy(mem, 6, &corner);
  EXPECT_EQ(dst.I().pixel(1, 1), qRgb(7, 6, 5));

  TRectU targetCorner(0, 0, 1, 1);
  dst.Copy(target.get(), &targetCorner);
  EXPECT_EQ(dst.I().pixel(0, 0), qRgb(255, 255, 255));

  TRectU outside(1, 1, 3, 3);
  // The rectangle reaches to 3 in a bitmap 2 pixels wide and high, so the copy is refused, not
  // clipped.
  EXPECT_EQ(test::ErrorOf([&] { dst.Copy(&src, &outside); }), "Win32: One or more arguments are invalid");
  // A row length of 2 cannot hold one pixel of 4 bytes.
  EXPECT_EQ(test::ErrorOf([&] { dst.Copy(mem, 2, &corner); }), "Win32: One or more arguments are invalid");
}

TEST_F(BitmapTest, CanvasDrawsAndMasksBitmapsInDips) {
  QImage img(12, 12, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  TCanvas canvas(&img);
  Pixels px;
  px.dpi = TPoint(96, 96);
  auto* bmp = new TBitmap(&canvas, px.Proc());
  TRectF topRight(1, 0, 2, 1), big(4, 4, 8, 8);
  canvas.Paint([&] {
    canvas.Draw(bmp, 0.0f, 0.0f, 1, imNearest);
    // The source rectangle picks the single pixel at (1, 0) and spreads it over 4 x 4 pixels.
    // Nearest sampling keeps neighbouring colours from mixing in.
    canvas.Draw(bmp, topRight, big, 1, imNearest);
  });
  EXPECT_EQ(img.pixel(0, 0), qRgb(30, 20, 10));
  EXPECT_EQ(img.pixel(1, 1), qRgb(3, 2, 1));
  EXPECT_EQ(img.pixel(2, 2), qRgb(255, 255, 255));
  for (int y = 4; y < 8; ++y)
    for (int x = 4; x < 8; ++x) EXPECT_EQ(img.pixel(x, y), qRgb(60, 50, 40)) << x << "," << y;
  EXPECT_EQ(img.pixel(8, 8), qRgb(255, 255, 255));

  // An alpha-only bitmap lets the brush through where it is opaque.
  Pixels mask;
  mask.pixf = pfA8_UNORM;
  // One byte per pixel leaves 2 bytes of padding in a row of 4, so the opaque pixels are (0, 0)
  // and (1, 1).
  mask.rowBytes = 4;
  mask.bytes = {255, 0, 0, 0, 0, 255, 0, 0};  // a diagonal
  auto* alpha = new TBitmap(&canvas, mask.Proc());
  img.fill(Qt::white);
  canvas.Brush()->SetColor(clBlack);
  TRectF cell(0, 0, 4, 4);
  // Without a source rectangle the whole mask is stretched over the cell, so one mask pixel covers
  // 2 x 2 pixels. That puts (3, 3) under the second opaque pixel and (3, 0) under a clear one.
  canvas.Paint([&] { canvas.Mask(alpha, std::nullopt, cell); });
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(3, 3), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(3, 0), qRgb(255, 255, 255));
}

TEST_F(BitmapTest, RenderingParametersAreDirtyUntilApplied) {
  auto* param = new TDWRParam(target.get());
  EXPECT_EQ(param->Gamma(), 1.8f);
  EXPECT_EQ(param->PixGeom(), pgRGB);
  EXPECT_FALSE(param->Dirty());
  // A changed setting only marks the parameters, and Apply then builds the interface and clears
  // the mark. Setting an equal value must not discard that interface.
  param->SetRendMode(dmAliased);
  EXPECT_TRUE(param->Dirty());
  param->Apply();
  EXPECT_TRUE(param->HasI());
  EXPECT_FALSE(param->Dirty());
  param->SetRendMode(dmAliased);  // the same: stays
  EXPECT_TRUE(param->HasI());
  target->I();
  // Losing the target takes the interface along and marks the settings again, so they have to be
  // applied anew.
  target->Drop();
  EXPECT_FALSE(param->HasI());
  EXPECT_TRUE(param->Dirty());
}

}  // namespace
}  // namespace zy
