// Shared helpers of the drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <functional>
#include <string>

#include "draw/d2d_fact.h"
#include "lib/zy_lib.h"
#include "zy_test.h"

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

// Tears the drawing factory down when the test run ends, before the application object of
// EnsureGuiApp goes at exit: the factory's items hold Qt GUI objects (fonts, images).
class TDrawEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { TFactory::Shutdown(); }
};
inline ::testing::Environment* const DrawEnvironment =
    ::testing::AddGlobalTestEnvironment(new TDrawEnvironment);

}  // namespace zy::test
