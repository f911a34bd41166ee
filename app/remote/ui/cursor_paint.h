// The remote cursor layer: the peer's cursor image painted where the peer's cursor is, over the
// remote image, at the canvas scale when the cursor is zoomed (or the view is "original") and
// unscaled otherwise, with its hotspot on the same point of the view in both cases.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>

#include "base/observable.h"
#include "remote/model/canvas_model.h"
#include "session/peer_info.h"

namespace orvanta {

class FFI;

// What the placement of the cursor image depends on.
struct CursorPaintInput {
  // The cursor in remote coordinates, its hotspot and the origin of the shown displays.
  QPointF cursor;
  QPointF hot;
  QPointF origin;
  // The size of the image drawn; for the default cursor the hotspot is its centre.
  bool defaultImage = false;
  QSizeF imageSize;
  QPointF canvas;
  double scale = 1;
  QPointF scroll;
  ScrollStyle scrollStyle = ScrollStyle::scrollauto;
  QString viewStyle;
  bool zoomCursor = false;
  std::optional<EdgeRect> displaysRect;
};

struct CursorPlacement {
  // The painter's offset (in scaled coordinates) and scale.
  QPointF pos;
  double scale = 1;
  bool operator==(const CursorPlacement&) const = default;
};

// None when the scroll-bar view of "original" has no displays rectangle (logged).
std::optional<CursorPlacement> cursorPaintPlacement(const CursorPaintInput& in);

class CursorPaint : public QWidget {
  Q_OBJECT
 public:
  CursorPaint(FFI& ffi, Observable<bool>& zoomCursor, QWidget* parent = nullptr);

  // Paints the cursor as the layer shows it, in the layer's coordinates (for a panel over the
  // layer that paints what lies beneath it).
  void paintOn(QPainter& painter) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<FFI> ffi_;
  QPointer<Observable<bool>> zoomCursor_;
};

}  // namespace orvanta
