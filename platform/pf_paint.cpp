/*
 * Asks Qt for the screen's resolution after filling both results with a fallback.
 */
#include "platform/pf_paint.h"

#include <QGuiApplication>
#include <QScreen>

namespace zy::pf {

void DesktopDpi(float& x, float& y) {
  x = y = 96;
  // The cast is null for a plain QCoreApplication too.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    x = static_cast<float>(screen->logicalDotsPerInchX());
    y = static_cast<float>(screen->logicalDotsPerInchY());
  }
}

}  // namespace zy::pf
