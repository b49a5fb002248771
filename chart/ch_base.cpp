#include "chart/ch_base.h"

namespace zy {}  // namespace zy
