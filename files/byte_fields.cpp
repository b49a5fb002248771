#include "files/byte_fields.h"

#include <cmath>
#include <cstdio>

namespace zy {

std::string NumText(Real v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", v);
  return b;
}

}  // namespace zy
