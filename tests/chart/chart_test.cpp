#include "chart_test.h"

#include <cstdlib>
#include <filesystem>

namespace zy::test {

std::string PictureDir() {
  const char* dir = std::getenv("ZY_PICTURES");
  return dir && *dir ? dir : std::filesystem::temp_directory_path().string();
}

}  // namespace zy::test
