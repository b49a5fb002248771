/*
 * Checks how render targets are set up, realised, dropped and used for painting. Properties may be
 * set before a surface exists; I() then builds it and reports what is missing or unsupported. Some
 * later changes reach the live surface, while others drop it together with the gradients and
 * brushes that depend on it, and the next access builds it again. A QImage serves as the window
 * throughout, so results can be read back as pixels. Targets derived from another target belong to
 * it and are deleted with it.
 */
#include "draw/d2d_target.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>

#include "draw/d2d_bmp.h"
#include "draw/d2d_brush.h"
#include "draw/d2d_canvas.h"
#include "draw/d2d_grad.h"
#include "draw_test.h"
#include "platform/gui/pf_paint.h"

namespace zy {
namespace {

class TargetTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureGuiApp(); }
  // As a fixture member the image outlives the targets made in the test bodies.
  QImage window{40, 30, QImage::Format_ARGB32_Premultiplied};
};

// The canvas gets its handle first and the target its size first. Whichever is still missing is
// named in the error, whose prefix is the class of the object.
TEST_F(TargetTest, WindowTargetNeedsHandleAndSizeInEitherOrder) {
  TCanvas* canvas = TCanvas::CreateHWND();
  canvas->SetHwnd(&window);
  EXPECT_EQ(test::ErrorOf([&] { canvas->I(); }), "TCanvas.GetInterface: PxSize has not been set");
  canvas->SetPxSize(TSizeU(40, 30));
  EXPECT_NO_THROW(canvas->Paint([&] { canvas->Clear(clBlack); }));
  // The last pixel of the 40 x 30 area shows that the clear covered the full size that was set.
  EXPECT_EQ(window.pixel(39, 29), qRgb(0, 0, 0));
  delete canvas;

  TTarget* target = TTarget::CreateHWND();
  EXPECT_EQ(test::ErrorOf([&] { target->I(); }), "TTarget.GetInterface: Hwnd has not been set");
  target->SetPxSize(TSizeU(40, 30));
  target->SetHwnd(&window);
  EXPECT_NO_THROW(target->I());
  delete target;
}

TEST_F(TargetTest, KindsWithoutAPlatformSurfaceAreNotImplemented) {
  TTarget* hdc = TTarget::CreateHDC();
  TTarget dxgi{TDxgiSurface()};
  EXPECT_EQ(test::ErrorOf([&] { hdc->I(); }), "TTarget.GetInterface: not implemented");
  EXPECT_EQ(test::ErrorOf([&] { dxgi.I(); }), "TTarget.GetInterface: not implemented");
  // Binding needs a size as well, and that check comes first for a target that has none.
  EXPECT_EQ(test::ErrorOf([&] { hdc->BindDC(0); }), "TTarget.BindDC: PxSize has not been set");
  delete hdc;
}

TEST_F(TargetTest, PropertiesOfAnotherKindAreRefused) {
  TTarget wic(&window);
  // Declared after its parent, so it is destroyed before it.
  TTarget compatible(&wic);
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { compatible.SetPresOpt(poRetainContents); },
       "TTarget.ChkType: ID2D1BitmapRenderTarget does not support content presentation options"},
      {[&] { wic.PxSize(); }, "TTarget.ChkType: ID2D1RenderTarget does not support change of size"},
      {[&] { wic.SetHwnd(&window); }, "TTarget.ChkType: ID2D1RenderTarget does not support window association"},
      {[&] { wic.CompOpt(); },
       "TTarget.ChkType: ID2D1RenderTarget does not support compatible render target options"},
      {[&] { wic.IntBitmap(); }, "TTarget.ChkType: ID2D1RenderTarget does not support bitmap association"},
      {[&] { wic.BindDC(0); }, "TTarget.ChkType: ID2D1RenderTarget does not support BindDC"},
      {[&] { TTarget fresh(&window); fresh.SetTag1(5); }, "TTarget.SetTag1: no interface"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::ErrorOf(c.call), c.message);
}

TEST_F(TargetTest, DpiZeroMeansDefaultAndIsNeverReportedAsStored) {
  TTarget target(&window);
  target.SetDPI(TPoint(0, 0));
  EXPECT_EQ(target.DPI(), TPoint(96, 96));
  // Zero asks for the default of 96, and such a value is not marked as known.
  EXPECT_FALSE(target.Known() & TTarget::kDPI);
  target.SetDPI(TPoint(144, 144));
  EXPECT_EQ(target.DPI(), TPoint(144, 144));
  // The size in device-independent units is pixels * 96 / DPI: 40 pixels at 144 DPI are 26.67
  // units, 30 pixels are 20.
  EXPECT_EQ(target.DiSize(), TSizeF(40 * 96 / 144.0f, 30 * 96 / 144.0f));
  EXPECT_EQ(window.dotsPerMeterX(), qRound(144 / 0.0254));
}

TEST_F(TargetTest, CompatibleTargetDropsOnSizeOrDpiButTheWindowResizesInPlace) {
  TTarget* parent = TTarget::CreateHWND();
  parent->SetHwnd(&window);
  parent->SetPxSize(TSizeU(40, 30));
  auto* compatible = new TTarget(parent);
  auto* gradient = new TGradient(compatible, {{0, clBlack}, {1, clWhite}});
  auto* brush = new TBrush(gradient, TPoint(0, 0), TPoint(1, 0));
  EXPECT_EQ(compatible->PxSize(), TSizeU(40, 30));  // the parent's area
  // Realising the brush also realises the gradient and the target below it, so the checks after
  // the resize can show the whole chain being dropped.
  brush->I();
  compatible->SetPxSize(TSizeU(10, 10));
  EXPECT_FALSE(compatible->HasI());
  EXPECT_FALSE(gradient->HasI());
  EXPECT_FALSE(brush->HasI());
  // Asking for the bitmap builds the surface again, now with the new size.
  EXPECT_EQ(compatible->IntBitmap().size(), QSize(10, 10));

  compatible->SetDPI(TPoint(192, 192));
  EXPECT_FALSE(compatible->HasI());
  EXPECT_EQ(compatible->IntBitmap().size(), QSize(10, 10));
  // 10 pixels at 192 DPI are 10 * 96 / 192 = 5 units; the pixel size is unaffected by the
  // resolution.
  EXPECT_EQ(compatible->DiSize(), TSizeF(5, 5));

  // Off-screen pixels are bounded; a window may shrink to nothing.
  compatible->SetPxSize(TSizeU(20000, 10));
  EXPECT_EQ(test::ErrorOf([&] { compatible->I(); }), "Win32: One or more arguments are invalid");
  parent->SetPxSize(TSizeU(0, 0));
  parent->SetPxSize(TSizeU(20, 20));
  EXPECT_TRUE(parent->HasI());
  EXPECT_EQ(parent->DiSize().w, 20 * 96 / parent->DPI().x);
  delete parent;  // and with it the compatible target, its gradient and brush
}

TEST_F(TargetTest, CompatibleTargetShowsItsPixelsAsABitmap) {
  TCanvas* parent = TCanvas::CreateHWND();
  parent->SetHwnd(&window);
  parent->SetPxSize(TSizeU(40, 30));
  // The cast selects the constructor that makes a compatible target from a parent.
  auto* cache = new TCanvas(static_cast<TTarget*>(parent));
  TBitmap* bmp = cache->Bitmap();
  EXPECT_EQ(cache->Bitmap(), bmp);
  EXPECT_EQ(bmp->Target(), cache);
  // Fills the cache, then draws its bitmap into the window and returns a pixel near the middle.
  // The cache finishes its own painting before the parent starts, so the parent sees the completed
  // pixels.
  auto copy = [&](const TColor& c) {
    cache->Paint([&] { cache->Clear(c); });
    parent->Paint([&] { parent->Draw(cache->Bitmap(), std::nullopt, std::nullopt); });
    return window.pixel(20, 15);
  };
  EXPECT_EQ(copy(clRed), qRgb(255, 0, 0));
  // A new size drops the pixels; the bitmap shows the new ones.
  cache->SetPxSize(TSizeU(40, 30));
  cache->SetDPI(TPoint(96, 96));
  EXPECT_EQ(copy(clBlue), qRgb(0, 0, 255));
  // The bitmap object survives the loss of its pixels, so a pointer obtained earlier remains
  // usable after a resize.
  EXPECT_EQ(cache->Bitmap(), bmp);
  EXPECT_EQ(test::ErrorOf([&] { parent->Bitmap(); }),
            "TCanvas.ChkType: ID2D1HwndRenderTarget does not support bitmap association");
  delete parent;  // and with it the cache and its bitmap
}

TEST_F(TargetTest, WindowTargetsReadTheResolutionOfTheirWindowsScreen) {
  TTarget* target = TTarget::CreateHWND();
  // Without a window the resolution comes from the factory.
  EXPECT_EQ(target->ScreenDPI(), TD2DItem::Factory()->DPI());
  // An image reports the resolution it is stored with, as a widget reports its screen's.
  window.setDotsPerMeterX(qRound(144 / 0.0254));
  // Different values for the two axes would reveal a mix-up. Images store whole dots per metre,
  // 5669 and 4724 here, and the target must still report exactly 144 and 120.
  window.setDotsPerMeterY(qRound(120 / 0.0254));
  target->SetHwnd(&window);
  EXPECT_EQ(target->ScreenDPI(), TPoint(144, 120));
  auto* compatible = new TTarget(target);
  EXPECT_EQ(test::ErrorOf([&] { compatible->ScreenDPI(); }),
            "TTarget.ChkType: ID2D1BitmapRenderTarget does not support window association");
  delete target;
}

TEST_F(TargetTest, LiveSettingsApplyWithoutReCreation) {
  TTarget target(&window);
  // Reading a setting that was never written realises the target, as the next check confirms.
  EXPECT_EQ(target.DrawAA(), daPerPrimitive);  // read from the surface
  EXPECT_TRUE(target.HasI());
  target.SetDrawAA(daAliased);
  target.SetTextAA(taAliased);
  target.SetMatrix(TMtx32(2, 0, 0, 2, 1, 1));
  EXPECT_TRUE(target.HasI());
  target.Drop();
  // Written settings survive a drop and are applied to the new surface.
  EXPECT_EQ(target.DrawAA(), daAliased);
  EXPECT_FALSE(target.I().Antialias());
  EXPECT_EQ(target.I().TextAntialias(), taAliased);
  EXPECT_EQ(MtxOf(target.I().Transform()), TMtx32(2, 0, 0, 2, 1, 1));
}

TEST_F(TargetTest, UnsupportedPixelFormatFailsOnRealisation) {
  TTarget target(&window);
  // The setter accepts the format; it is refused when the surface is built.
  target.SetPixelFmt(pfR8G8B8A8_UNORM);
  EXPECT_EQ(test::ErrorOf([&] { target.I(); }), "WIC: The bitmap pixel format is unsupported");
  TTarget ok(&window);
  EXPECT_EQ(ok.PixelFmt(), pfB8G8R8A8_UNORM);
  EXPECT_EQ(ok.AlphaMod(), amPremultiplied);
}

}  // namespace
}  // namespace zy
