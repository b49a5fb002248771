// Shared helpers of the drawing tests.
#pragma once

#include <QGuiApplication>

namespace zy::test {

// Text and screens need a GUI application; tests run on the offscreen platform. Safe to call
// from every test: the first call makes the one application of the process.
inline void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_draw";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

}  // namespace zy::test
