// Shared helpers of the drawing tests.
#pragma once

#include <QGuiApplication>
#include <functional>
#include <string>

#include "lib/zy_lib.h"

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

// The message of the exception f raises, or "(no error)".
inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace zy::test
