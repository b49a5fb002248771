#include "platform/gui/pf_paint.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/gui/pf_coverage.h"
#include "platform/os/pf_thread.h"

namespace zy::pf {

namespace {

// The one thread that paints off the GUI thread. It is a thread of Qt's global pool, since the
// raster engine shares out no spans from there, and it holds its place in the pool for the
// application's whole life: the pool never retires it, so the font engines that text shaped there
// uses stay alive as long as the layouts that keep them. The pool's limit grows by one for it, so
// that other users keep their share.
class TPaintThread {
 public:
  static TPaintThread& Instance() {
    // The pool is made first, so that at exit it is destroyed after this thread has stopped: its
    // destructor waits for the work it runs. An application that is destroyed stops it earlier.
    QThreadPool::globalInstance();
    static TPaintThread thread;
    return thread;
  }
  ~TPaintThread() { Stop(); }

  void Run(const std::function<void()>& job) {
    std::lock_guard caller(FCaller);
    std::unique_lock lock(FLock);
    if (!FRunning) Start();
    FJob = &job;
    FError = nullptr;
    FWake.notify_all();
    FWake.wait(lock, [this] { return !FJob; });
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

 private:
  // With FLock held.
  void Start() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() + 1);
    FRunning = true;
    HandOver(this);
    pool->start(
        [this] {
          TakeOver(this);
          Loop();
        },
        std::numeric_limits<int>::max());
    // Before the application's destructor waits for the pool's work to end.
    if (!FStopRegistered) qAddPostRoutine([] { Instance().Stop(); });
    FStopRegistered = true;
  }

  void Loop() {
    std::unique_lock lock(FLock);
    for (;;) {
      FWake.wait(lock, [this] { return FJob || FQuit; });
      if (!FJob) break;
      lock.unlock();
      std::exception_ptr error;
      try {
        (*FJob)();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      FError = error;
      FJob = nullptr;
      FWake.notify_all();
    }
    FRunning = false;
    FWake.notify_all();
  }

  void Stop() {
    std::lock_guard caller(FCaller);
    std::unique_lock lock(FLock);
    FStopRegistered = false;
    if (!FRunning) return;
    FQuit = true;
    FWake.notify_all();
    FWake.wait(lock, [this] { return !FRunning; });
    FQuit = false;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() - 1);
  }

  std::mutex FCaller;  // one job at a time
  std::mutex FLock;
  std::condition_variable FWake;
  const std::function<void()>* FJob = nullptr;
  std::exception_ptr FError;
  bool FRunning = false, FQuit = false, FStopRegistered = false;
};

}  // namespace

void RunInRasterPool(const std::function<void()>& job) {
  const bool here = !QCoreApplication::instance() || QCoreApplication::closingDown() ||
                    QThreadPool::globalInstance()->contains(QThread::currentThread());
  if (here)
    job();
  else
    TPaintThread::Instance().Run(job);
}

void DesktopDpi(float& x, float& y) {
  x = y = 96;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // Device pixels per inch: a window painted at this resolution shows DIPs at their size, since
  // the widget's painter scales by the pixel ratio itself.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    x = static_cast<float>(screen->logicalDotsPerInchX() * screen->devicePixelRatio());
    y = static_cast<float>(screen->logicalDotsPerInchY() * screen->devicePixelRatio());
  }
}

namespace {

std::atomic<int> LostDevices{0};

// Takes one pending simulated device loss, if any.
bool TakeDeviceLoss() {
  int n = LostDevices.load();
  while (n > 0 && !LostDevices.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

}  // namespace

void LoseDevice(int count) { LostDevices += count; }

// ---------------------------------------------------------------------------------------------
// Strokes and formats

std::vector<float> StrokeStyle::Pattern() const {
  switch (dashStyle) {
    case 1: return {2, 2};
    case 2: return {0, 2};
    case 3: return {2, 2, 0, 2};
    case 4: return {2, 2, 0, 2, 0, 2};
    case 5: return dashes;
    default: return {};
  }
}

namespace {

Qt::PenCapStyle CapOf(int cap) {
  // Qt has no triangle cap; a flat end is the nearest that never overshoots.
  switch (cap) {
    case 1: return Qt::SquareCap;
    case 2: return Qt::RoundCap;
    default: return Qt::FlatCap;
  }
}

Qt::PenJoinStyle JoinOf(int join) {
  switch (join) {
    case 1: return Qt::BevelJoin;
    case 2: return Qt::RoundJoin;
    default: return Qt::MiterJoin;
  }
}

// Qt wants an even number of positive entries; an odd list repeats (as SVG does) and a zero-length
// dash (a dot) becomes a hair so that a round or square cap still shows it.
QList<qreal> QtDashes(const std::vector<float>& pattern) {
  QList<qreal> out;
  for (int pass = 0; pass < (pattern.size() % 2 ? 2 : 1); ++pass)
    for (float v : pattern) out.append(v > 0 ? v : 1e-3);
  return out;
}

}  // namespace

QPen StrokeStyle::Pen(const QBrush& brush, float width) const {
  QPen pen(brush, width);
  std::vector<float> pattern = Pattern();
  // Qt has one cap for line ends and dash ends alike: a dashed line takes the dash cap.
  pen.setCapStyle(CapOf(pattern.empty() ? startCap : dashCap));
  pen.setJoinStyle(JoinOf(lineJoin));
  // Qt measures the miter limit in widths, the drawing layer in half widths.
  pen.setMiterLimit(miterLimit / 2);
  if (!pattern.empty()) {
    pen.setDashPattern(QtDashes(pattern));
    pen.setDashOffset(dashOffset);
  }
  return pen;
}

namespace {

QGradient::Spread SpreadOf(int extend) {
  switch (extend) {
    case 1: return QGradient::RepeatSpread;
    case 2: return QGradient::ReflectSpread;
    default: return QGradient::PadSpread;
  }
}

QBrush GradientBrush(QGradient& gradient, const GradientStops& g, const QTransform& matrix) {
  gradient.setStops(g.stops);
  gradient.setSpread(SpreadOf(g.extend));
  QBrush brush(gradient);
  brush.setTransform(matrix);
  return brush;
}

}  // namespace

QBrush LinearBrush(const GradientStops& g, QPointF a, QPointF b, const QTransform& matrix) {
  QLinearGradient gradient(a, b);
  return GradientBrush(gradient, g, matrix);
}

QBrush RadialBrush(const GradientStops& g, QPointF centre, QPointF offset, float rx, float ry,
                   const QTransform& matrix) {
  QRadialGradient gradient(centre, rx, centre + offset);
  QTransform squash;
  if (rx != ry && rx != 0) {
    squash = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(1, ry / rx) *
             QTransform::fromTranslate(centre.x(), centre.y());
  }
  return GradientBrush(gradient, g, squash * matrix);
}

QBrush TextureBrush(const QImage& image, int extendX, int extendY, const QTransform& matrix) {
  constexpr int Mirror = 2;
  QImage tile = image;
  if (!image.isNull() && (extendX == Mirror || extendY == Mirror)) {
    int w = image.width(), h = image.height();
    tile = QImage(w * (extendX == Mirror ? 2 : 1), h * (extendY == Mirror ? 2 : 1), QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.drawImage(0, 0, image);
    if (extendX == Mirror) p.drawImage(w, 0, image.mirrored(true, false));
    if (extendY == Mirror) p.drawImage(0, h, image.mirrored(false, true));
    if (extendX == Mirror && extendY == Mirror) p.drawImage(w, h, image.mirrored(true, true));
  }
  QBrush brush(tile);
  brush.setTransform(matrix);
  return brush;
}

QImage::Format ImageFormat(int pixelFormat, int alphaMode) {
  constexpr int B8G8R8A8 = 87, A8 = 65;
  if (pixelFormat == A8) return QImage::Format_Alpha8;
  if (pixelFormat != 0 && pixelFormat != B8G8R8A8) return QImage::Format_Invalid;
  switch (alphaMode) {
    case 0:
    case 1: return QImage::Format_ARGB32_Premultiplied;
    case 3: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;  // straight alpha cannot be rendered to
  }
}

void FormatOfImage(QImage::Format format, int& pixelFormat, int& alphaMode) {
  pixelFormat = 87;
  switch (format) {
    case QImage::Format_Alpha8: pixelFormat = 65; alphaMode = 1; break;
    case QImage::Format_RGB32: alphaMode = 3; break;
    case QImage::Format_ARGB32: alphaMode = 2; break;
    default: alphaMode = 1; break;
  }
}

// ---------------------------------------------------------------------------------------------
// Surface

HRes Surface::NewImage(int width, int height, QImage::Format format, std::unique_ptr<Surface>& out) {
  if (width <= 0 || height <= 0) return rc::InvalidArg;
  if (format == QImage::Format_Invalid) return rc::PixelFormat;
  auto image = std::make_unique<QImage>(width, height, format);
  if (image->isNull()) return rc::OutOfMemory;
  image->fill(Qt::transparent);
  std::unique_ptr<Surface> s(new Surface());
  s->FImage = image.get();
  s->FDevice = image.get();
  s->FSize = image->size();
  s->FOwnImage = std::move(image);
  out = std::move(s);
  return rc::Ok;
}

Surface::Surface(QPaintDevice* device) : FDevice(device) {
  if (device->devType() == QInternal::Image) FImage = static_cast<QImage*>(device);
  FSize = QSize(device->width(), device->height());
}

Surface::~Surface() {
  if (FPainter.isActive()) FPainter.end();
}

HRes Surface::Resize(int width, int height) {
  if (width < 0 || height < 0) return rc::InvalidArg;
  if (FPainter.isActive()) return rc::WrongState;
  // A window may shrink to nothing; an image may not.
  if (FOwnImage) {
    if (width == 0 || height == 0) return rc::InvalidArg;
    auto image = std::make_unique<QImage>(width, height, FOwnImage->format());
    if (image->isNull()) return rc::OutOfMemory;
    image->fill(Qt::transparent);
    FOwnImage = std::move(image);
    FImage = FOwnImage.get();
    FDevice = FImage;
  }
  FSize = QSize(width, height);
  return rc::Ok;
}

void Surface::SetDpi(float x, float y) {
  FDpiX = x > 0 ? x : 96;
  FDpiY = y > 0 ? y : 96;
  ApplyState();
}

void Surface::SetTransform(const QTransform& m) {
  FTransform = m;
  ApplyState();
}

void Surface::SetAntialias(bool on) {
  FAntialias = on;
  ApplyState();
}

void Surface::SetTextAntialias(int mode) {
  FTextAA = mode;
  ApplyState();
}

void Surface::SetTags(std::int64_t tag1, std::int64_t tag2) {
  FTag1 = tag1;
  FTag2 = tag2;
}

void Surface::ApplyState() {
  if (!FPainter.isActive()) return;
  // A widget is already painted in its own logical pixels.
  qreal ratio = FDevice->devicePixelRatioF();
  FPainter.setWorldTransform(FTransform * QTransform::fromScale(FDpiX / 96 / ratio, FDpiY / 96 / ratio));
  FPainter.setRenderHint(QPainter::Antialiasing, FAntialias);
  FPainter.setRenderHint(QPainter::TextAntialiasing, FTextAA != 3);
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

HRes Surface::Begin() {
  if (FPainter.isActive()) return rc::WrongState;
  // Painting a widget outside its paint event fails here.
  if (!FPainter.begin(FDevice)) return rc::WrongState;
  FError = rc::Ok;
  FClips = 0;
  ApplyState();
  return rc::Ok;
}

HRes Surface::End(std::int64_t& tag1, std::int64_t& tag2) {
  if (!FPainter.isActive()) return rc::WrongState;
  if (FClips != 0) Fail(rc::PushPopUnbalanced);
  for (; FClips > 0; --FClips) FPainter.restore();
  FPainter.end();
  HRes hr = FError;
  FError = rc::Ok;
  tag1 = FErrTag1;
  tag2 = FErrTag2;
  if (hr == rc::Ok && TakeDeviceLoss()) hr = rc::RecreateTarget;
  return hr;
}

HRes Surface::Flush(std::int64_t& tag1, std::int64_t& tag2) {
  HRes hr = FError;
  FError = rc::Ok;
  tag1 = FErrTag1;
  tag2 = FErrTag2;
  return hr;
}

QPainter* Surface::Painter() { return FPainter.isActive() ? &FPainter : nullptr; }

void Surface::Fail(HRes hr) {
  if (FError != rc::Ok) return;
  FError = hr;
  FErrTag1 = FTag1;
  FErrTag2 = FTag2;
}

bool Surface::InPass() {
  if (FPainter.isActive()) return true;
  Fail(rc::WrongState);
  return false;
}

namespace {

// Sets the painter's opacity for one call and restores it.
class OpacityScope {
 public:
  OpacityScope(QPainter& p, float opacity) : FPainter(p), FOld(p.opacity()) { p.setOpacity(FOld * opacity); }
  ~OpacityScope() { FPainter.setOpacity(FOld); }

 private:
  QPainter& FPainter;
  qreal FOld;
};

}  // namespace

void Surface::Clear(const QColor& c) {
  if (!InPass()) return;
  // Clearing ignores the transform and replaces pixels, but stays inside the clip.
  FPainter.save();
  FPainter.resetTransform();
  FPainter.setCompositionMode(QPainter::CompositionMode_Source);
  FPainter.fillRect(QRect(QPoint(0, 0), FSize), c);
  FPainter.restore();
}

namespace {

// Outlines of more line segments than this are filled in strips.
constexpr int StripMinElements = 512;
// About this many segments of the outline go to one strip.
constexpr int StripElements = 128;
// A wide stroke of a long line is drawn in pieces of this many segments.
constexpr int StrokeSegments = 64;

// The figures of a path of lines only as one polygon: each figure closed back to its start, and
// from there to the first figure's start and on to the next figure's. Every join is run there and
// back, so it adds nothing to any winding number.
std::vector<QPointF> JoinedPolygon(const QPainterPath& path) {
  std::vector<QPointF> out;
  out.reserve(std::size_t(path.elementCount()) + 8);
  QPointF first, start;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QPointF q(e.x, e.y);
    if (e.isMoveTo()) {
      if (i == 0) {
        first = q;
      } else {
        out.push_back(start);
        out.push_back(first);
      }
      start = q;
    }
    out.push_back(q);
  }
  if (!out.empty()) out.push_back(start);
  return out;
}

// Whether the path is of lines only and long enough to be worth cutting up.
bool LongPolygon(const QPainterPath& path) {
  if (path.elementCount() < StripMinElements) return false;
  for (int i = 0; i < path.elementCount(); ++i)
    if (path.elementAt(i).isCurveTo()) return false;
  return true;
}

}  // namespace

void Surface::FillPath(const QPainterPath& path, const Paint& paint, const Paint* opacityMask) {
  if (!InPass()) return;
  OpacityScope opacity(FPainter, paint.opacity);
  if (!opacityMask) {
    FillLong(path, paint.brush);
    return;
  }
  // Paint into a layer of the device's size, then keep it only where the mask brush is opaque.
  QImage layer(FSize, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHints(FPainter.renderHints());
    p.setWorldTransform(FPainter.worldTransform());
    p.fillPath(path, paint.brush);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.setOpacity(opacityMask->opacity);
    p.fillPath(path, opacityMask->brush);
  }
  FPainter.save();
  FPainter.resetTransform();
  FPainter.drawImage(0, 0, layer);
  FPainter.restore();
}

void Surface::FillLong(const QPainterPath& path, const QBrush& brush) {
  // Qt's antialiasing rasteriser renders a fill in bands of scanlines and walks the whole outline
  // for every band: a long, jagged outline (a noisy signal's envelope) costs its length times
  // the number of bands. Into an image of its own such an outline is filled by covered area;
  // elsewhere in vertical strips of whole device pixels, which each have a short outline and
  // share no pixel, so the picture is the same.
  const QTransform m = FPainter.deviceTransform();
  if (!FPainter.testRenderHint(QPainter::Antialiasing) || m.type() > QTransform::TxScale || m.m11() <= 0 ||
      !LongPolygon(path)) {
    FPainter.fillPath(path, brush);
    return;
  }
  const std::vector<QPointF> poly = JoinedPolygon(path);
  const Qt::FillRule rule = path.fillRule();
  if (FillByCoverage(poly, rule, brush, m)) return;
  const qreal ratio = FDevice->devicePixelRatioF();
  const QRectF box = m.mapRect(path.controlPointRect()) & QRectF(0, 0, FSize.width() * ratio, FSize.height() * ratio);
  if (box.isEmpty()) return;
  const int x0 = int(std::floor(box.left())), x1 = int(std::ceil(box.right()));
  const int strips = std::clamp(path.elementCount() / StripElements, 1, std::max(1, (x1 - x0) / 8));
  const QPen pen = FPainter.pen();
  const QBrush old = FPainter.brush();
  FPainter.setPen(Qt::NoPen);
  FPainter.setBrush(brush);
  std::vector<QPointF> strip;
  for (int k = 0; k < strips; ++k) {
    // The strip's sides on whole device pixels, taken back to the path's coordinates.
    const qreal a = k == 0 ? -HUGE_VAL : (x0 + (x1 - x0) * k / strips - m.dx()) / m.m11();
    const qreal b = k + 1 == strips ? HUGE_VAL : (x0 + (x1 - x0) * (k + 1) / strips - m.dx()) / m.m11();
    StripOf(poly, a, b, strip);
    FPainter.drawPolygon(strip.data(), int(strip.size()), rule);
  }
  FPainter.setPen(pen);
  FPainter.setBrush(old);
}

bool Surface::FillByCoverage(const std::vector<QPointF>& poly, Qt::FillRule rule, const QBrush& brush,
                             const QTransform& m) {
  // Only where nothing but the colour's blend decides the pixels: an image of its own (writing into
  // a shared one would detach it from the painter), no clip, a solid colour, plain blending.
  if (FDevice->devType() != QInternal::Image) return false;
  QImage& image = *static_cast<QImage*>(FDevice);
  const QImage::Format format = image.format();
  if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) || !image.isDetached() ||
      FPainter.hasClipping() || FPainter.compositionMode() != QPainter::CompositionMode_SourceOver ||
      brush.style() != Qt::SolidPattern)
    return false;
  QColor color = brush.color();
  color.setAlphaF(float(color.alphaF() * FPainter.opacity()));
  std::vector<QPointF> device(poly.size());
  std::transform(poly.begin(), poly.end(), device.begin(), [&](const QPointF& p) { return m.map(p); });
  auto finite = [](const QPointF& p) { return qIsFinite(p.x()) && qIsFinite(p.y()); };
  if (!std::all_of(device.begin(), device.end(), finite)) return false;
  FillCoverage(image, image.rect(), device, rule == Qt::OddEvenFill, qPremultiply(color.rgba()));
  return true;
}

void Surface::StrokePath(const QPainterPath& path, const Paint& paint, float width, const StrokeStyle* style) {
  if (!InPass()) return;
  OpacityScope opacity(FPainter, paint.opacity);
  StrokeLong(path, style ? style->Pen(paint.brush, width) : StrokeStyle().Pen(paint.brush, width));
}

void Surface::StrokeLong(const QPainterPath& path, const QPen& pen) {
  // Wider than a device pixel, Qt outlines a stroke with all its joins and fills that outline
  // with the rasteriser that walks it whole for every band of scanlines, so a long jagged line
  // costs about its length squared. A solid stroke with round caps and joins is the union of its
  // segments' strokes: pieces of a few dozen segments, each with its own short outline and all
  // meeting at shared points, cover the same pixels. Only where two pieces meet do antialiased
  // edge pixels take the colour twice, which an opaque colour hides.
  const QTransform m = FPainter.deviceTransform();
  const bool wide = pen.widthF() * std::sqrt(std::fabs(m.determinant())) > 1;
  const bool opaque = FPainter.opacity() >= 1 && pen.brush().style() == Qt::SolidPattern && pen.brush().isOpaque();
  if (!wide || !opaque || pen.style() != Qt::SolidLine || pen.capStyle() != Qt::RoundCap ||
      pen.joinStyle() != Qt::RoundJoin || !LongPolygon(path)) {
    FPainter.strokePath(path, pen);
    return;
  }
  const QPen old = FPainter.pen();
  const QBrush brush = FPainter.brush();
  FPainter.setPen(pen);
  FPainter.setBrush(Qt::NoBrush);
  std::vector<QPointF> line;
  auto draw = [&] {
    for (std::size_t a = 0; a + 1 < line.size(); a += StrokeSegments)
      FPainter.drawPolyline(line.data() + a, int(std::min(line.size() - a, std::size_t(StrokeSegments) + 1)));
    line.clear();
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo()) draw();
    line.emplace_back(e.x, e.y);
  }
  draw();
  FPainter.setPen(old);
  FPainter.setBrush(brush);
}

void Surface::DrawLine(QPointF a, QPointF b, const Paint& paint, float width, const StrokeStyle* style) {
  if (InPass() && DrawLineAsRect(a, b, paint, width, style)) return;
  QPainterPath path(a);
  path.lineTo(b);
  StrokePath(path, paint, width, style);
}

bool Surface::DrawLineAsRect(QPointF a, QPointF b, const Paint& paint, float width, const StrokeStyle* style) {
  // A solid line along an axis with flat or square ends covers a rectangle, which Qt fills far
  // faster than its stroker draws the line (pixel by pixel where the line is thin).
  const bool vert = a.x() == b.x(), horz = a.y() == b.y();
  if (vert == horz || !(width > 0) || !FPainter.testRenderHint(QPainter::Antialiasing) ||
      FPainter.deviceTransform().type() > QTransform::TxScale)
    return false;
  const QPen pen = style ? style->Pen(paint.brush, width) : StrokeStyle().Pen(paint.brush, width);
  if (pen.style() != Qt::SolidLine || pen.capStyle() == Qt::RoundCap) return false;
  const qreal half = width / 2.0, ext = pen.capStyle() == Qt::SquareCap ? half : 0;
  const QRectF r = vert ? QRectF(QPointF(a.x() - half, std::min(a.y(), b.y()) - ext),
                                 QPointF(a.x() + half, std::max(a.y(), b.y()) + ext))
                        : QRectF(QPointF(std::min(a.x(), b.x()) - ext, a.y() - half),
                                 QPointF(std::max(a.x(), b.x()) + ext, a.y() + half));
  OpacityScope opacity(FPainter, paint.opacity);
  FPainter.fillRect(r, pen.brush());
  return true;
}

void Surface::DrawImage(const QImage& image, const QRectF& dst, float opacity, bool smooth, const QRectF& src) {
  if (!InPass()) return;
  OpacityScope scope(FPainter, opacity);
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  FPainter.drawImage(dst, image, src);
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void Surface::FillOpacityMask(const QImage& mask, const Paint& paint, const QRectF& dst, const QRectF& src) {
  if (!InPass()) return;
  QImage layer(mask.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    // The brush is given in target coordinates: map the layer's pixels onto dst.
    QTransform toDst = QTransform::fromTranslate(-src.x(), -src.y()) *
                       QTransform::fromScale(dst.width() / src.width(), dst.height() / src.height()) *
                       QTransform::fromTranslate(dst.x(), dst.y());
    p.setWorldTransform(toDst.inverted());
    p.fillRect(dst, paint.brush);
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
  }
  DrawImage(layer, dst, paint.opacity, true, src);
}

void Surface::PaintWith(const Paint& paint, const QRectF* clip, const std::function<void(QPainter&)>& draw) {
  if (!InPass()) return;
  FPainter.save();
  FPainter.setPen(QPen(paint.brush, 0));
  FPainter.setOpacity(FPainter.opacity() * paint.opacity);
  if (clip) FPainter.setClipRect(*clip, Qt::IntersectClip);
  draw(FPainter);
  FPainter.restore();
}

void Surface::PushClip(const QRectF& r, bool aliased) {
  if (!InPass()) return;
  FPainter.save();
  FPainter.setRenderHint(QPainter::Antialiasing, !aliased);
  FPainter.setClipRect(r, Qt::IntersectClip);
  FPainter.setRenderHint(QPainter::Antialiasing, FAntialias);
  ++FClips;
}

void Surface::PopClip() {
  if (!InPass()) return;
  if (FClips == 0) return Fail(rc::PopMismatch);
  --FClips;
  FPainter.restore();
  // The transform and modes set inside the clip stay.
  ApplyState();
}

}  // namespace zy::pf
