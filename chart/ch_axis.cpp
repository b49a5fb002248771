#include "chart/ch_axis.h"

namespace zy {}  // namespace zy
