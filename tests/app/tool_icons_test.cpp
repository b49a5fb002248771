/*
 * Draws each tool icon in its normal, disabled and hot looks and checks size and colour, then
 * checks that the QIcon built from it differs between modes. Pixels of partial alpha are ignored,
 * so smoothed edges don't count, while a blank image yields an empty set and fails.
 */
#include "app/tool_icons.h"

#include <QSet>

#include "tests/app/app_test.h"

namespace zy {
namespace {

// The colours of the fully covered pixels.
QSet<QRgb> SolidColours(const QImage& img) {
  QSet<QRgb> colours;
  const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(argb.pixel(x, y)) == 255) colours.insert(argb.pixel(x, y));
  return colours;
}

TEST(ToolIconsTest, EveryIconInEveryLook) {
  // The pixmaps taken from the QIcon below need an application object.
  test::NeedApp();
  for (int i = 0; i < ToolIconCount; ++i) {
    const auto which = static_cast<TToolIcon>(i);
    for (auto look : {ilNormal, ilDisabled, ilHot}) {
      const QImage img = ToolIconImage(which, look);
      EXPECT_EQ(img.size(), QSize(24, 18));
      // Drawn, and only in the look's colour where fully covered.
      EXPECT_EQ(SolidColours(img), QSet<QRgb>{LookColor(look).rgb()}) << i << " " << look;
    }
    // Scale 2 doubles both sides: 24 x 18 becomes 48 x 36.
    EXPECT_EQ(ToolIconImage(which, ilNormal, 2).size(), QSize(48, 36));
    const QIcon icon = ToolIcon(which);
    EXPECT_NE(icon.pixmap(QSize(24, 18), QIcon::Normal).toImage(), icon.pixmap(QSize(24, 18), QIcon::Disabled).toImage());
    // Qt falls back to the normal pixmap when an icon has none for Active, so this fails unless
    // the hot look was added.
    EXPECT_NE(icon.pixmap(QSize(24, 18), QIcon::Normal).toImage(), icon.pixmap(QSize(24, 18), QIcon::Active).toImage());
  }
}

}  // namespace
}  // namespace zy
