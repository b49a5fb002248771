// Shared helpers of the chart tests.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

#include "lib/zy_lib.h"

namespace zy::test {

// Charts are widgets: they need the one application of the process (offscreen platform).
inline void EnsureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_chart";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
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

// Where pictures for a look go: $ZY_PICTURES when set, else the temporary folder.
std::string PictureDir();

}  // namespace zy::test
