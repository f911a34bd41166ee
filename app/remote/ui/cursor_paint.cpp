/*
 * Places the peer's cursor image over the remote image and paints it. A change in the cursor
 * model, the canvas model or the zoom setting asks for a repaint, and each paint gathers a fresh
 * input from the models, so no placement is kept between paints. The placement is worked out by a
 * free function from that input alone, and when it yields none, nothing is drawn.
 */
#include "remote/ui/cursor_paint.h"

#include <QPainter>

#include "base/debug_print.h"
#include "remote/model/cursor_model.h"
#include "remote/model/custom_cursor.h"
#include "remote/ui/image_painter.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

namespace orvanta {

std::optional<CursorPlacement> cursorPaintPlacement(const CursorPaintInput& in) {
  QPointF hot = in.hot;
  if (in.defaultImage) hot = QPointF(in.imageSize.width() / 2, in.imageSize.height() / 2);
  double cx = in.canvas.x();
  double cy = in.canvas.y();
  const double s = in.scale;
  const bool original = in.viewStyle == QLatin1String(kViewStyleOriginal);
  if (original && in.scrollStyle == ScrollStyle::scrollbar) {
    if (!in.displaysRect) {
      debugPrint(QStringLiteral("unreachable! The displays rect is null."));
      return std::nullopt;
    }
    // The scroll views move the image by their pixel offsets, not by the canvas offset.
    if (cx < 0) cx = -(in.displaysRect->width() * s) * in.scroll.x();
    // The scroll value acts as a fraction of the scaled height: 1000 high at scale 1 with scroll
    // 0.25 gives -250. An offset of zero or more is kept.
    if (cy < 0) cy = -(in.displaysRect->height() * s) * in.scroll.y();
  }
  const QPointF rel = in.cursor - in.origin - hot;
  // The painter's scale applies to the offset too, so the canvas offset is divided by it first: cx
  // 30 at scale 0.5 becomes 60, which is drawn at 30.
  if (in.zoomCursor || original) return CursorPlacement{rel + QPointF(cx / s, cy / s), s};
  return CursorPlacement{rel * s + QPointF(cx, cy), 1};
}

CursorPaint::CursorPaint(FFI& ffi, Observable<bool>& zoomCursor, QWidget* parent)
    : QWidget(parent), ffi_(&ffi), zoomCursor_(&zoomCursor) {
  setObjectName(QStringLiteral("CursorPaint"));
  // Mouse input passes through to the widgets beneath, so the layer never takes a click meant for
  // the remote image.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  const auto repaint = [this] { update(); };
  connect(&ffi.model<CursorModel>(), &CursorModel::changed, this, repaint);
  connect(&ffi.model<CanvasModel>(), &CanvasModel::changed, this, repaint);
  connect(&zoomCursor, &ObservableBase::changed, this, repaint);
}

void CursorPaint::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintOn(painter);
}

void CursorPaint::paintOn(QPainter& painter) const {
  // The session object may be deleted before this widget; the guarded pointer is null then.
  if (!ffi_) return;
  const CursorModel& cursor = ffi_->model<CursorModel>();
  const CanvasModel& canvas = ffi_->model<CanvasModel>();
  CursorPaintInput in;
  const QImage* image = &cursor.image();
  if (image->isNull()) {
    image = &preDefaultCursor(ffi_->context()).image();
    in.defaultImage = true;
  }
  if (image->isNull()) return;
  in.imageSize = QSizeF(image->size());
  in.cursor = cursor.offset();
  in.hot = QPointF(cursor.hotx(), cursor.hoty());
  in.origin = cursor.displayOrigin();
  in.canvas = QPointF(canvas.x(), canvas.y());
  in.scale = canvas.scale();
  in.scroll = QPointF(canvas.scrollX(), canvas.scrollY());
  in.scrollStyle = canvas.scrollStyle();
  in.viewStyle = canvas.viewStyle().style;
  in.zoomCursor = zoomCursor_ && zoomCursor_->value();
  in.displaysRect = ffi_->ffiModel().currentDisplaysRect;
  const std::optional<CursorPlacement> at = cursorPaintPlacement(in);
  if (!at) return;
  ImagePainter(image, at->pos.x(), at->pos.y(), at->scale).paint(painter, QSizeF(size()));
}

}  // namespace orvanta
