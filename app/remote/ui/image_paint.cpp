/*
 * Keeps a peer's picture, its scroll bars and the mouse cursor in step with the canvas model.
 * Signals from the models drive the work: a canvas change runs relayout, a surface update and
 * updateCursorRegion, while a new image goes to the surface, which repaints as little as it can.
 * relayout sets scrollMode_ and the surface reads it to pick its origin: with scroll bars the
 * region widget itself is moved, otherwise the canvas offset is applied while painting. The free
 * functions at the top hold the arithmetic and the cursor decision without touching a widget.
 */
#include "remote/ui/image_paint.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "engine.h"
#include "remote/model/cursor_model.h"
#include "remote/model/image_model.h"
#include "remote/model/input_model.h"
#include "remote/model/texture_model.h"
#include "remote/ui/image_painter.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "texture_registry.h"

namespace orvanta {

double autoScrollImageScale(double canvasScale, const QString& platform,
                            const QList<Display>& shownDisplays, bool remotePage) {
  if (!remotePage || platform != QLatin1String("Linux") || shownDisplays.isEmpty())
    return canvasScale;
  // Only the first shown display counts. A canvas scale of 1.0 with a display scale of 2 gives
  // 0.5; a display scale of 0.8 is raised to 1 and changes nothing.
  const double displayScale = shownDisplays.first().scale;
  return canvasScale / (displayScale > 1 ? displayScale : 1);
}

int crossScrollBlank(double view, double content) {
  // NaN is turned away first because it cannot be cast to int. A view of 801 over content of 600
  // gives 100.5, so 100.
  if (std::isnan(view) || std::isnan(content) || view < content) return 0;
  return static_cast<int>(std::trunc((view - content) / 2));
}

CursorRegionChoice cursorRegionChoice(const CursorRegionInput& in) {
  // The order of the tests is the rule: off the image nothing else matters, and an embedded cursor
  // or relative mouse mode hides the pointer even while the keyboard is disabled.
  if (!in.cursorOverImage) return CursorRegionChoice::defer;
  if (in.cursorEmbedded || in.relativeMouseMode) return CursorRegionChoice::none;
  if (in.keyboardEnabled)
    return in.remoteCursorMoved ? CursorRegionChoice::none : CursorRegionChoice::custom;
  return CursorRegionChoice::forbidden;
}

double cursorRegionScale(double canvasScale, double devicePixelRatio, bool zoomCursor,
                         const QString& viewStyle) {
  // A canvas scale of 0.75 at a device pixel ratio of 2 gives 1.5 for a zoomed cursor in the
  // adaptive style.
  return zoomCursor && viewStyle == QLatin1String(kViewStyleAdaptive)
             ? canvasScale * devicePixelRatio
             : 1.0;
}

QList<PlacedTexture> placeTextures(const PeerInfo& pi, const std::optional<EdgeRect>& shownRect,
                                   QPointF offset, double scale, bool remotePage) {
  QList<PlacedTexture> out;
  // Without a rectangle there is no corner to measure positions from, so nothing is placed.
  if (!shownRect) return out;
  // A current display of -1 stands for all displays: each texture is then numbered by its place in
  // the shown list, otherwise by the current display.
  const bool all = pi.currentDisplay == -1;
  const QList<Display> shown = pi.getCurDisplays();
  const bool linux = remotePage && pi.platform == QLatin1String("Linux");
  for (int i = 0; i < shown.size(); ++i) {
    const Display& d = shown[i];
    // Only the size is divided by the display's own scale, not the position. At scale 0.5 with no
    // offset, a Linux display of scale 2 at x 1920, 3840 wide, starts at 960 and is 3840 * 0.25 =
    // 960 wide.
    const double e = linux && d.scale > 1 ? scale / d.scale : scale;
    out.append({all ? i : pi.currentDisplay,
                QRectF((d.x - shownRect->left) * scale + offset.x(),
                       (d.y - shownRect->top) * scale + offset.y(), d.width * e, d.height * e)});
  }
  return out;
}

// The scroll position of one scroll bar, as the canvas reads and moves it.
class ImagePaint::BarPosition : public ScrollPosition {
 public:
  // The bar is borrowed. It is a child widget of the view, and the view's members, this object
  // among them, are destroyed before its children.
  explicit BarPosition(QScrollBar* bar) : bar_(bar) {}
  double pixels() const override { return bar_->value(); }
  double maxScrollExtent() const override { return bar_->maximum(); }
  double viewportDimension() const override { return bar_->pageStep(); }
  // A bar holds whole numbers, so 10.6 becomes 11. setValue clamps to the range and, if the value
  // changes, emits valueChanged, which refreshes the canvas fractions and the layout.
  void jumpTo(double pixels) override { bar_->setValue(static_cast<int>(std::lround(pixels))); }

 private:
  QScrollBar* bar_;
};

// Paints the image (or the textures) of the view: the whole view in the fitted and automatic
// scrolling styles, the content in the scroll-bar styles.
class ImageSurface : public QWidget {
 public:
  ImageSurface(ImagePaint& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("ImageSurface"));
    // Everything the surface covers it paints itself: black around the image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // It takes no pointer input: the window system's events go straight to the region around
    // it, without a detour through the surface on every move.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  // The painter of the image, null while the textures show.
  std::optional<ImagePainter> painter() const {
    FFI* ffi = view_.ffi_;
    if (ffi == nullptr || textureMode()) return std::nullopt;
    const CanvasModel& canvas = ffi->model<CanvasModel>();
    // The painter only borrows the model's image, so it is built afresh for each use and not kept.
    const QImage* image = &ffi->model<ImageModel>().image();
    // relayout has already moved the region to the scroll position, so the image starts at the
    // surface's own corner.
    if (view_.scrollMode_) return ImagePainter(image, 0, 0, canvas.scale());
    const PeerInfo& pi = ffi->ffiModel().pi();
    const double s =
        autoScrollImageScale(canvas.scale(), pi.platform, pi.getCurDisplays(), !view_.camera_);
    // ImagePainter multiplies its offset by the scale, so the canvas offset is divided by it
    // first: 100 at scale 0.5 goes in as 200 and lands at 100 again.
    return ImagePainter(image, canvas.x() / s, canvas.y() / s, s);
  }

  bool textureMode() const {
    FFI* ffi = view_.ffi_;
    // Showing all displays at once forces textures even when the image model does not ask for
    // them.
    return ffi != nullptr && (ffi->model<ImageModel>().useTextureRender() ||
                              ffi->ffiModel().pi().currentDisplay == -1);
  }

  // Repaints where the image was and where it is now; for an image in place, only where it
  // changed.
  void imageChanged() {
    // Textures have no single target rectangle to compare, so the whole surface is repainted.
    if (textureMode()) {
      update();
      return;
    }
    const auto p = painter();
    const QRect now = p ? p->targetRect().toAlignedRect() : QRect();
    // When the image moved, shrank or vanished, its old place has to be repainted too, or remains
    // of it would stay on screen.
    if (now != lastTarget_) {
      update(now.united(lastTarget_));
      return;
    }
    if (!p || now.isEmpty()) return;
    const QImage& image = *p->image();
    const QRegion& damage = view_.ffi_->model<ImageModel>().damage();
    if (damage.isEmpty()) return;
    // Damage that reaches all four edges counts as the whole image, which skips the work per
    // rectangle.
    if (damage.boundingRect() == image.rect()) {
      update(now);
      return;
    }
    // Each changed rectangle where it lands, wider by what one image pixel covers (at least a
    // pixel): a scaled image's pixels are filtered with their neighbours.
    const QRectF target = p->targetRect();
    // For an image at scale 2 drawn from the corner, a 5 by 5 change at (10, 10) lands at (20, 20)
    // as 10 by 10. The margin of 2 widens the repaint to 14 by 14 at (18, 18).
    const double sx = target.width() / image.width();
    const double sy = target.height() / image.height();
    const int margin = ImagePainter::filterFor(p->scale()) == ImagePainter::Filter::none
                           ? 0
                           : int(std::ceil(std::max({1.0, sx, sy})));
    QRegion dirty;
    for (const QRect& r : damage) {
      const QRectF landed(target.x() + r.x() * sx, target.y() + r.y() * sy, r.width() * sx,
                          r.height() * sy);
      dirty += landed.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    }
    // The margin can reach past the image's edge; the cut keeps the black surround out of the
    // repaint.
    update(dirty & now);
  }

  // Paints region (in the surface's coordinates): the image, black around it.
  void paintRegion(QPainter& painter, QRegion uncovered) {
    // uncovered is a copy that shrinks as parts get painted, so whatever is left at the end is the
    // part to fill with black.
    FFI* ffi = view_.ffi_;
    if (ffi != nullptr && textureMode()) {
      paintTextures(painter, *ffi, uncovered);
    } else if (const auto p = this->painter()) {
      const QRectF target = p->targetRect();
      lastTarget_ = target.toAlignedRect();
      p->paint(painter, QSizeF(size()));
      uncovered -= QRegion(lastTarget_);
    }
    // Qt does not clear an opaque widget before painting, so a part left out here would show stale
    // pixels.
    for (const QRect& r : uncovered) painter.fillRect(r, Qt::black);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    paintRegion(painter, event->region());
  }

 private:
  void paintTextures(QPainter& painter, FFI& ffi, QRegion& uncovered) {
    const CanvasModel& canvas = ffi.model<CanvasModel>();
    // In scroll mode the region's own position carries the scrolling; adding the canvas offset
    // would shift the textures twice.
    const QPointF offset = view_.scrollMode_ ? QPointF() : QPointF(canvas.x(), canvas.y());
    const bool original = canvas.viewStyle().style == QLatin1String(kViewStyleOriginal);
    WindowContext& context = ffi.context();
    Engine* engine = context.engine();
    if (engine == nullptr) return;
    TextureRegistry& registry = TextureRegistry::of(*engine);
    for (const PlacedTexture& placed :
         placeTextures(ffi.ffiModel().pi(), ffi.ffiModel().currentDisplaysRect, offset,
                       canvas.scale(), !view_.camera_)) {
      TextureControl& control = ffi.model<TextureModel>().ensureControl(placed.display);
      const int id = control.textureID.value();
      // This runs on every paint. The set of ids already seen keeps each pass from adding another
      // connection.
      if (!watched_.contains(id)) {
        watched_.insert(id);
        connect(&control.textureID, &ObservableBase::changed, this, [this] { update(); });
      }
      const std::shared_ptr<Texture> texture = registry.texture(id);
      // A display without a texture or a frame yet is skipped and stays in uncovered, so its place
      // turns black.
      if (!texture) continue;
      const QImage frame = texture->frame();
      if (frame.isNull()) continue;
      painter.setRenderHint(QPainter::SmoothPixmapTransform, !original);
      painter.drawImage(placed.rect, frame);
      uncovered -= QRegion(placed.rect.toAlignedRect());
    }
  }

  ImagePaint& view_;
  // Where the last paint put the image, in surface coordinates; imageChanged compares the new
  // target with it.
  QRect lastTarget_;
  QSet<int> watched_;
};

ImagePaint::ImagePaint(FFI& ffi, bool cameraPage, Observable<bool>& cursorOverImage, Flags flags,
                       ListenerBuilder listenerBuilder, QWidget* parent)
    : QWidget(parent),
      ffi_(&ffi),
      camera_(cameraPage),
      cursorOverImage_(&cursorOverImage),
      flags_(flags) {
  setObjectName(QStringLiteral("ImagePaint"));
  setAttribute(Qt::WA_NoSystemBackground);
  // The surface starts without a parent so that the builder can wrap it. The widget the builder
  // returns must contain the surface, because paintImageOn maps the surface's position up to this
  // view.
  surface_ = new ImageSurface(*this, nullptr);
  region_ = listenerBuilder ? listenerBuilder(surface_) : surface_;
  region_->setParent(this);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {hbar_, vbar_}) {
    bar->setObjectName(bar == hbar_ ? QStringLiteral("image-hbar") : QStringLiteral("image-vbar"));
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar { background: transparent; border: none; }"
        "QScrollBar::handle { background: rgba(158, 158, 158, 160); border-radius: 4px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      // Each scroll tells the canvas its fractions, and the content follows.
      if (ffi_) ffi_->model<CanvasModel>().updateScrollPercent();
      relayout();
    });
  }
  hpos_ = std::make_unique<BarPosition>(hbar_);
  vpos_ = std::make_unique<BarPosition>(vbar_);

  CanvasModel& canvas = ffi.model<CanvasModel>();
  connect(&canvas, &CanvasModel::changed, this, [this] {
    relayout();
    surface_->update();
    updateCursorRegion();
  });
  connect(&canvas.imageOverflow, &ObservableBase::changed, this, &ImagePaint::relayout);
  connect(&ffi.model<ImageModel>(), &ImageModel::imageChanged, this, &ImagePaint::onImageChanged);
  connect(&ffi.model<ImageModel>(), &ImageModel::useTextureRenderChanged, this,
          [this] { surface_->update(); });
  if (Engine* engine = ffi.context().engine()) {
    connect(&TextureRegistry::of(*engine), &TextureRegistry::frameAvailable, this, [this] {
      // The registry belongs to the engine, and its signal is not filtered by texture here; the
      // surface repaints for any frame as long as it shows textures.
      if (surface_->textureMode()) surface_->update();
    });
  }
  if (!camera_) {
    const auto cursor = [this] { updateCursorRegion(); };
    connect(&cursorOverImage, &ObservableBase::changed, this, cursor);
    for (Observable<bool>* flag :
         {flags_.zoomCursor, flags_.keyboardEnabled, flags_.remoteCursorMoved}) {
      // Each flag may be null; updateCursorRegion has a default for a missing one.
      if (flag != nullptr) connect(flag, &ObservableBase::changed, this, cursor);
    }
    connect(&ffi.model<CursorModel>(), &CursorModel::changed, this, cursor);
    connect(&ffi.model<InputModel>().relativeMouseMode, &ObservableBase::changed, this, cursor);
  }
  relayout();
}

ImagePaint::~ImagePaint() {
  // The scroll controllers are handed raw pointers to the two positions, which die with this
  // object, so they must be detached first. ffi_ is null if the session object went earlier.
  if (ffi_) {
    ffi_->model<CanvasModel>().horizontalScrollController.detach(hpos_.get());
    ffi_->model<CanvasModel>().verticalScrollController.detach(vpos_.get());
  }
}

void ImagePaint::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void ImagePaint::paintImageOn(QPainter& painter, const QRect& rect) const {
  // Where the surface does not reach, what is behind the view shows: the window's ground.
  const QBrush ground = palette().brush(QPalette::Window);
  if (!region_->isVisible()) {
    painter.fillRect(rect, ground);
    return;
  }
  // The surface's corner in view coordinates, negative when scrolled. Scrolled 300 to the right it
  // is (-300, 0), so x 0 of the view is x 300 of the surface.
  const QPoint at = surface_->mapTo(this, QPoint(0, 0));
  const QRect inSurface = rect.translated(-at) & surface_->rect();
  for (const QRect& r : QRegion(rect) - QRegion(inSurface.translated(at)))
    painter.fillRect(r, ground);
  if (inSurface.isEmpty()) return;
  painter.save();
  painter.translate(at);
  // Intersecting keeps a clip the caller has already set.
  painter.setClipRect(inSurface, Qt::IntersectClip);
  surface_->paintRegion(painter, QRegion(inSurface));
  painter.restore();
}

void ImagePaint::onImageChanged() {
  surface_->imageChanged();
}

void ImagePaint::relayout() {
  if (!ffi_) return;
  CanvasModel& canvas = ffi_->model<CanvasModel>();
  const QSizeF view = canvas.size();
  // Scroll bars need both an overflowing image and a style other than scrollauto; every other case
  // lets the region fill the view.
  const bool scroll =
      canvas.imageOverflow.value() && canvas.scrollStyle() != ScrollStyle::scrollauto;
  scrollMode_ = scroll;
  if (!scroll) {
    // Detached here so that the controllers do not go on reading or moving hidden bars.
    canvas.horizontalScrollController.detach(hpos_.get());
    canvas.verticalScrollController.detach(vpos_.get());
    hbar_->hide();
    vbar_->hide();
    // An empty view paints nothing and has no cursor region.
    const bool empty = !(view.width() > 0) || !(view.height() > 0);
    // The negated comparisons make a NaN size count as empty as well.
    region_->setVisible(!empty);
    region_->setGeometry(rect());
    return;
  }
  const double s = canvas.scale();
  content_ = QSizeF(canvas.getDisplayWidth() * s, canvas.getDisplayHeight() * s);
  // Rounded up so that a partial last pixel still has room: 1366 at scale 0.75 is 1024.5 and takes
  // 1025.
  const int cw = static_cast<int>(std::ceil(content_.width()));
  const int ch = static_cast<int>(std::ceil(content_.height()));
  const bool wide = content_.width() > width();
  const bool tall = content_.height() > height();
  constexpr int kThickness = 12;
  {
    // setRange can clamp the value and emit valueChanged, whose handler calls relayout again;
    // blocking the signals prevents that re-entry.
    const QSignalBlocker hb(hbar_);
    const QSignalBlocker vb(vbar_);
    // Content 1500 wide in a view of 1000 scrolls from 0 to 500. An axis that fits gets the range
    // 0 to 0, which also resets its value.
    hbar_->setRange(0, wide ? cw - width() : 0);
    hbar_->setPageStep(width());
    vbar_->setRange(0, tall ? ch - height() : 0);
    vbar_->setPageStep(height());
  }
  hbar_->setVisible(wide);
  vbar_->setVisible(tall);
  // The horizontal bar stops short of the vertical one so that they do not overlap in the corner.
  hbar_->setGeometry(0, height() - kThickness, width() - (tall ? kThickness : 0), kThickness);
  vbar_->setGeometry(width() - kThickness, 0, kThickness, height());
  hbar_->raise();
  vbar_->raise();
  // Each axis is attached on its own, so a controller has a position only while its direction
  // overflows.
  if (wide) {
    canvas.horizontalScrollController.attach(hpos_.get());
  } else {
    canvas.horizontalScrollController.detach(hpos_.get());
  }
  if (tall) {
    canvas.verticalScrollController.attach(vpos_.get());
  } else {
    canvas.verticalScrollController.detach(vpos_.get());
  }
  // Read after setRange, which may have clamped the value. A bar at 300 puts the region at -300;
  // content 600 wide in a view of 1000 is centred at 200.
  const int left = wide ? -hbar_->value() : crossScrollBlank(width(), content_.width());
  const int top = tall ? -vbar_->value() : crossScrollBlank(height(), content_.height());
  region_->setVisible(true);
  region_->setGeometry(left, top, cw, ch);
}

void ImagePaint::updateCursorRegion() {
  if (!ffi_ || camera_) return;
  FFI& ffi = *ffi_;
  CursorRegionInput in;
  in.cursorOverImage = cursorOverImage_ && cursorOverImage_->value();
  in.cursorEmbedded = ffi.model<CanvasModel>().cursorEmbedded();
  in.relativeMouseMode = ffi.model<InputModel>().relativeMouseMode.value();
  // A missing keyboard flag counts as enabled, while the other missing flags count as false.
  in.keyboardEnabled = !flags_.keyboardEnabled || flags_.keyboardEnabled->value();
  in.remoteCursorMoved = flags_.remoteCursorMoved && flags_.remoteCursorMoved->value();
  const CanvasModel& canvas = ffi.model<CanvasModel>();
  const double scale =
      cursorRegionScale(canvas.scale(), canvas.devicePixelRatio(),
                        flags_.zoomCursor && flags_.zoomCursor->value(), canvas.viewStyle().style);
  MouseCursor cursor;
  switch (cursorRegionChoice(in)) {
    case CursorRegionChoice::defer:
      cursor = {MouseCursor::Kind::defer, {}};
      break;
    case CursorRegionChoice::none:
      cursor = {MouseCursor::Kind::none, {}};
      break;
    case CursorRegionChoice::custom: {
      CursorData* record = ffi.model<CursorModel>().cache();
      // With no cursor cached for the session, the predefined default one stands in.
      if (record == nullptr) record = preDefaultCursor(ffi.context()).cache();
      cursor = buildCursorOfCache(ffi.model<CursorModel>(), record, scale);
      break;
    }
    case CursorRegionChoice::forbidden:
      cursor = buildCursorOfCache(ffi.model<CursorModel>(),
                                  preForbiddenCursor(ffi.context()).cache(), scale);
      break;
  }
  // Signals arrive far more often than the cursor changes, so an equal one is not applied again.
  // cursorApplied_ lets the first one through even if it equals the initial value of
  // appliedCursor_.
  if (cursorApplied_ && cursor == appliedCursor_) return;
  appliedCursor_ = cursor;
  cursorApplied_ = true;
  applyMouseCursor(ffi.context(), cursor);
}

}  // namespace orvanta
