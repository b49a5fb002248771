#include "app/tool_icons.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QXmlStreamReader>

// Resources of a static library are registered by hand, outside any namespace.
static void InitIconResource() { Q_INIT_RESOURCE(icons); }

namespace zy {

namespace {

const char* const IconFiles[ToolIconCount] = {":/icons/time.svg", ":/icons/spectrum.svg", ":/icons/spectrogram.svg",
                                              ":/icons/info.svg", ":/icons/prev.svg", ":/icons/next.svg"};

// The commands and numbers of a path's "d" attribute: M, L, H, V, Z and their relative forms.
QPainterPath ParsePath(const QString& d) {
  static const QRegularExpression token(QStringLiteral("[A-Za-z]|[-+]?(?:\\d*\\.\\d+|\\d+\\.?)(?:[eE][-+]?\\d+)?"));
  QStringList tokens;
  for (auto it = token.globalMatch(d); it.hasNext();) tokens << it.next().captured();
  QPainterPath path;
  QPointF at;
  QChar cmd;
  qsizetype i = 0;
  const auto number = [&] { return i < tokens.size() ? tokens[i++].toDouble() : 0.0; };
  while (i < tokens.size()) {
    if (tokens[i][0].isLetter()) cmd = tokens[i++][0];
    const bool rel = cmd.isLower();
    const QPointF base = rel ? at : QPointF();
    switch (cmd.toUpper().unicode()) {
      case u'M':
      case u'L': {
        const qreal x = number(), y = number();
        at = base + QPointF(x, y);
        if (cmd.toUpper() == u'M') {
          path.moveTo(at);
          cmd = rel ? u'l' : u'L';  // further pairs are lines
        } else {
          path.lineTo(at);
        }
        break;
      }
      case u'H':
        at.setX(base.x() + number());
        path.lineTo(at);
        break;
      case u'V':
        at.setY(base.y() + number());
        path.lineTo(at);
        break;
      case u'Z':
        path.closeSubpath();
        at = path.currentPosition();
        break;
      default:
        return path;  // beyond what our drawings use
    }
  }
  return path;
}

QColor Paint(const QString& value, const QColor& current) {
  if (value.isEmpty() || value == u"none") return QColor();
  if (value == u"currentColor") return current;
  return QColor(value);
}

// Draws one element with its fill and stroke; the fill defaults to black as in SVG.
void DrawShape(QPainter& p, const QXmlStreamAttributes& a, const QPainterPath& shape, const QColor& current) {
  const QColor fill = a.hasAttribute("fill") ? Paint(a.value("fill").toString(), current) : QColor(Qt::black);
  const QColor stroke = Paint(a.value("stroke").toString(), current);
  if (fill.isValid()) p.fillPath(shape, fill);
  if (stroke.isValid()) {
    const qreal width = a.hasAttribute("stroke-width") ? a.value("stroke-width").toDouble() : 1;
    p.strokePath(shape, QPen(stroke, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  }
}

void DrawSvg(QPainter& p, const QByteArray& svg, const QColor& current) {
  QXmlStreamReader xml(svg);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const auto a = xml.attributes();
    if (xml.name() == u"path") {
      DrawShape(p, a, ParsePath(a.value("d").toString()), current);
    } else if (xml.name() == u"rect") {
      QPainterPath r;
      r.addRect(a.value("x").toDouble(), a.value("y").toDouble(), a.value("width").toDouble(),
                a.value("height").toDouble());
      DrawShape(p, a, r, current);
    }
  }
}

QByteArray IconSource(TToolIcon which) {
  static const bool registered = (InitIconResource(), true);
  (void)registered;
  QFile f(IconFiles[which]);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

QSize ToolIconSize() { return QSize(24, 18); }

QColor LookColor(TIconLook look) {
  switch (look) {
    case ilDisabled:
      return QColor(160, 160, 160);
    case ilHot:
      return QColor(0, 120, 215);
    default:
      return QColor(43, 62, 84);
  }
}

QImage ToolIconImage(TToolIcon which, TIconLook look, qreal scale) {
  QImage img(ToolIconSize() * scale, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  DrawSvg(p, IconSource(which), LookColor(look));
  return img;
}

QIcon ToolIcon(TToolIcon which) {
  QIcon icon;
  for (qreal scale : {1.0, 2.0}) {
    const auto add = [&](TIconLook look, QIcon::Mode mode) {
      QPixmap pm = QPixmap::fromImage(ToolIconImage(which, look, scale));
      pm.setDevicePixelRatio(scale);
      icon.addPixmap(pm, mode);
    };
    add(ilNormal, QIcon::Normal);
    add(ilDisabled, QIcon::Disabled);
    add(ilHot, QIcon::Active);
  }
  return icon;
}

}  // namespace zy
