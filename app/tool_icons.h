// The tool bar's icons: small SVG drawings of our own in the resource ":/icons", drawn in the
// colour of each look (normal, disabled, hot) where they say "currentColor". The drawings use a
// small part of SVG (path with M, L, H, V and Z, rect, fill, stroke, stroke-width), which this unit
// draws itself, so no SVG library is needed.
#pragma once

#include <QIcon>
#include <QImage>

namespace zy {

enum TToolIcon { tiTime, tiFreq, tiSpec, tiInfo, tiPrev, tiNext };
constexpr int ToolIconCount = tiNext + 1;
enum TIconLook { ilNormal, ilDisabled, ilHot };

// The drawing's own size in pixels at scale 1: 24 x 18.
QSize ToolIconSize();
QColor LookColor(TIconLook look);
// One look at scale times the drawing's size; transparent around the drawing.
QImage ToolIconImage(TToolIcon which, TIconLook look, qreal scale = 1);
// Normal, disabled and hot (active) looks at scales 1 and 2.
QIcon ToolIcon(TToolIcon which);

}  // namespace zy
