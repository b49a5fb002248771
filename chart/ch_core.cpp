#include "chart/ch_core.h"

namespace zy {}  // namespace zy
