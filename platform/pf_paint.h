// The renderer behind the drawing layer: QPainter on QImage (raster engine) and on widgets.
#pragma once

namespace zy::pf {

// Logical resolution of the primary screen; 96 x 96 without a GUI application or screen.
void DesktopDpi(float& x, float& y);

}  // namespace zy::pf
