// Helpers shared by every test program: the message of an exception, the message a call raises,
// and the shared libraries a program has loaded.
#pragma once

#include <link.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/zy_lib.h"

namespace zy::test {

// The message of e in UTF-8.
inline std::string Msg(const Exception& e) { return e.what(); }

// The message of the Exception that f raises, or "" when it raises none.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const Exception& e) {
    return Msg(e);
  }
  return "";
}

// The file names of the shared libraries loaded into this process, the program's own first ("").
inline std::vector<std::string> LoadedLibraries() {
  std::vector<std::string> names;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
        return 0;
      },
      &names);
  return names;
}

// The loaded libraries of the display stack, which the headless core (lib, dsp, files) must not
// bring in: Qt GUI, libpng, libjpeg. Empty for a headless program.
inline std::vector<std::string> GuiLibraries() {
  std::vector<std::string> gui;
  for (const std::string& name : LoadedLibraries())
    for (const char* lib : {"libQt6Gui", "libQt6Widgets", "libpng", "libjpeg", "libX11", "libxcb", "libEGL", "libGL"})
      if (name.find(lib) != std::string::npos) gui.push_back(name);
  return gui;
}

}  // namespace zy::test
