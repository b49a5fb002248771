// The renderer behind the drawing layer: QPainter on QImage (raster engine) or on a widget,
// pens from stroke styles, brushes with opacity. Failures are reported as the result codes of the
// error catalogue (Direct2D and COM codes); nothing here raises.
#pragma once

#include <QBrush>
#include <QGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zy::pf {

using HRes = std::uint32_t;

// Result codes of the renderer, as the error catalogue knows them.
namespace rc {
inline constexpr HRes Ok = 0;
inline constexpr HRes NotImpl = 0x80004001;
inline constexpr HRes NoInterface = 0x80004002;
inline constexpr HRes Pointer = 0x80004003;
inline constexpr HRes InvalidArg = 0x80070057;
inline constexpr HRes OutOfMemory = 0x8007000E;
inline constexpr HRes PixelFormat = 0x88982F80;  // the bitmap pixel format is unsupported
inline constexpr HRes WrongState = 0x88990001;
inline constexpr HRes RecreateTarget = 0x8899000C;
inline constexpr HRes PopMismatch = 0x88990014;
inline constexpr HRes PushPopUnbalanced = 0x88990016;
}  // namespace rc

// Resolution of the primary screen in device pixels (its logical resolution times its pixel
// ratio); 96 x 96 without a GUI application or screen.
void DesktopDpi(float& x, float& y);

// Runs `job` on the paint thread and waits for it, raising again what it raised. The raster engine
// hands each batch of more than about a hundred spans to Qt's global pool in pieces and waits for
// them, unless it already runs on one of the pool's threads. A chart frame is hundreds of such
// batches (antialiased edges, thin vertical lines are one or two pixels a span), where the
// hand-overs cost many times the blending they share out. So the paint thread is a thread of that
// pool, one that lives as long as the application: text shaped there may be kept across frames.
// Inline when called from a thread of the pool, or when there is no application or it is closing.
void RunInRasterPool(const std::function<void()>& job);

// The raster engine never loses its device; this makes the next `count` ends of a pass (of any
// surface) report rc::RecreateTarget, so that the recovery path can be exercised.
void LoseDevice(int count = 1);

// How lines are drawn, all but the width (that comes with each drawing call). Enumerations carry
// the drawing layer's ordinals.
struct StrokeStyle {
  int startCap = 0, endCap = 0, dashCap = 0;  // flat, square, round, triangle
  int lineJoin = 0;                           // miter, bevel, round, miter-or-bevel
  float miterLimit = 1;                       // ratio of miter length to half the width
  int dashStyle = 0;                          // solid, dash, dot, dash-dot, dash-dot-dot, custom
  float dashOffset = 0;                       // in widths
  std::vector<float> dashes;                  // custom style only, in widths

  // The dash pattern in widths: the predefined one of the style, or the custom list.
  std::vector<float> Pattern() const;
  QPen Pen(const QBrush& brush, float width) const;
};

// A solid colour, gradient or bitmap brush with its opacity.
struct Paint {
  QBrush brush;
  float opacity = 1;
};

// A gradient's stop collection; extend mode clamp, wrap, mirror. Qt interpolates colours as
// stored, which is the 2.2 gamma of the drawing layer; linear-light interpolation is not offered.
struct GradientStops {
  QGradientStops stops;
  int extend = 0;
};

// Gradient brushes. A radial gradient with different radii is a circle of radius rx scaled
// vertically about its centre; `matrix` is the brush transform.
QBrush LinearBrush(const GradientStops& g, QPointF a, QPointF b, const QTransform& matrix);
QBrush RadialBrush(const GradientStops& g, QPointF centre, QPointF offset, float rx, float ry,
                   const QTransform& matrix);

// A bitmap brush: the image tiled by the extend modes (clamp, wrap, mirror) in x and y; `matrix`
// maps the image's pixels to the brush space. Qt only repeats textures: mirroring is a tile of
// mirrored copies, and clamping repeats too.
QBrush TextureBrush(const QImage& image, int extendX, int extendY, const QTransform& matrix);

// Pixel formats of surfaces in the drawing layer's ordinals: B8G8R8A8 (87) and A8 (65); alpha
// modes unknown, premultiplied, straight, ignore. Format_Invalid when there is no equivalent.
QImage::Format ImageFormat(int pixelFormat, int alphaMode);
void FormatOfImage(QImage::Format format, int& pixelFormat, int& alphaMode);

// A render target: paints into an image (its own or one it is given) or into a paint device that
// can only be painted during its paint event (a widget). Coordinates are device-independent
// pixels, scaled to device pixels by dpi / 96 below the world transform.
class Surface {
 public:
  // Paints into an image of its own, cleared to transparent.
  static HRes NewImage(int width, int height, QImage::Format format, std::unique_ptr<Surface>& out);
  // Paints into `device`, which must outlive the surface.
  explicit Surface(QPaintDevice* device);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  QPaintDevice* Device() const { return FDevice; }
  // The image painted into, or null for a widget.
  QImage* Image() const { return FImage; }
  QSize PixelSize() const { return FSize; }
  // A widget surface only records the new size; an own image is re-made (and cleared).
  HRes Resize(int width, int height);

  void SetDpi(float x, float y);
  float DpiX() const { return FDpiX; }
  float DpiY() const { return FDpiY; }
  void SetTransform(const QTransform& m);
  const QTransform& Transform() const { return FTransform; }
  void SetAntialias(bool on);
  bool Antialias() const { return FAntialias; }
  void SetTextAntialias(int mode);  // default, cleartype, grayscale, aliased
  int TextAntialias() const { return FTextAA; }
  void SetTags(std::int64_t tag1, std::int64_t tag2);

  HRes Begin();
  // Ends the pass; the first failure of the pass wins and its tags are reported.
  HRes End(std::int64_t& tag1, std::int64_t& tag2);
  HRes Flush(std::int64_t& tag1, std::int64_t& tag2);
  bool Drawing() const { return FPainter.isActive(); }
  // The painter of the open pass (for text and bitmaps), null outside a pass.
  QPainter* Painter();

  void Clear(const QColor& c);
  void FillPath(const QPainterPath& path, const Paint& paint, const Paint* opacityMask = nullptr);
  void StrokePath(const QPainterPath& path, const Paint& paint, float width, const StrokeStyle* style);
  void DrawLine(QPointF a, QPointF b, const Paint& paint, float width, const StrokeStyle* style);
  void DrawImage(const QImage& image, const QRectF& dst, float opacity, bool smooth, const QRectF& src);
  // Paints `paint` where the image's alpha says, into dst.
  void FillOpacityMask(const QImage& mask, const Paint& paint, const QRectF& dst, const QRectF& src);
  // Runs `draw` on the pass's painter with the paint as its pen and opacity (text is drawn so),
  // clipped to `clip` when one is given.
  void PaintWith(const Paint& paint, const QRectF* clip, const std::function<void(QPainter&)>& draw);
  void PushClip(const QRectF& r, bool aliased);
  void PopClip();

 private:
  Surface() = default;
  bool InPass();
  // Fills with the brush as it is, a long polygon by covered area or in vertical strips.
  void FillLong(const QPainterPath& path, const QBrush& brush);
  // Fills the closed polygon (path coordinates, m to the device) into an image device by the area
  // each pixel covers; false, drawing nothing, where the painter's state asks for Qt's own fill.
  bool FillByCoverage(const std::vector<QPointF>& poly, Qt::FillRule rule, const QBrush& brush, const QTransform& m);
  // Strokes with the pen, a long line that is wide, solid and round in pieces.
  void StrokeLong(const QPainterPath& path, const QPen& pen);
  // Fills the rectangle that an antialiased, solid, axis-parallel line without round ends
  // covers; false, drawing nothing, for any other line.
  bool DrawLineAsRect(QPointF a, QPointF b, const Paint& paint, float width, const StrokeStyle* style);
  void Fail(HRes hr);
  void ApplyState();

  QPaintDevice* FDevice = nullptr;
  std::unique_ptr<QImage> FOwnImage;
  QImage* FImage = nullptr;
  QSize FSize;
  QPainter FPainter;
  float FDpiX = 96, FDpiY = 96;
  QTransform FTransform;
  bool FAntialias = true;
  int FTextAA = 0;
  int FClips = 0;
  HRes FError = rc::Ok;
  std::int64_t FTag1 = 0, FTag2 = 0, FErrTag1 = 0, FErrTag2 = 0;
};

}  // namespace zy::pf
