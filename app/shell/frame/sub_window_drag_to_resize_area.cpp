/*
 * Lays strips over the border of a window's content and turns a press on one into a resize of the
 * window. SubWindowDragToResizeArea places the strips again whenever its own size or the edge size
 * changes; each DragToResizeEdge handles its cursor and mouse events and asks the WindowController
 * to act. subWindowResizeArea ties the edge size to the window's state, and a size that rounds to
 * 0 hides the strips.
 */
#include "shell/frame/sub_window_drag_to_resize_area.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "base/spawn.h"
#include "context/state_global.h"
#include "context/window_context.h"

namespace orvanta {

Qt::CursorShape resizeCursorOf(SubWindowResizeEdge edge) {
  switch (edge) {
    case SubWindowResizeEdge::topLeft:
    case SubWindowResizeEdge::bottomRight:
      // This shape runs from top left to bottom right and SizeBDiagCursor along the other
      // diagonal, so opposite corners share a cursor.
      return Qt::SizeFDiagCursor;
    case SubWindowResizeEdge::topRight:
    case SubWindowResizeEdge::bottomLeft:
      return Qt::SizeBDiagCursor;
    case SubWindowResizeEdge::top:
    case SubWindowResizeEdge::bottom:
      return Qt::SizeVerCursor;
    case SubWindowResizeEdge::left:
    case SubWindowResizeEdge::right:
      return Qt::SizeHorCursor;
  }
  return Qt::ArrowCursor;
}

DragToResizeEdge::DragToResizeEdge(WindowContext& context, SubWindowResizeEdge resizeEdge,
                                   QColor color, int windowId, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      resizeEdge_(resizeEdge),
      color_(color),
      windowId_(windowId) {
  setObjectName(subWindowResizeEdgeText(resizeEdge));
  showCursor(resizeCursorOf(resizeEdge_));
}

void DragToResizeEdge::showCursor(std::optional<Qt::CursorShape> cursor) {
  // Kept beside the widget's own cursor because QWidget::cursor() reports an inherited shape once
  // the cursor is unset, which would hide the difference from currentCursor().
  cursor_ = cursor;
  if (cursor) {
    setCursor(*cursor);
  } else {
    unsetCursor();
  }
}

void DragToResizeEdge::paintEvent(QPaintEvent*) {
  if (color_.alpha() == 0) return;
  QPainter(this).fillRect(rect(), color_);
}

void DragToResizeEdge::mousePressEvent(QMouseEvent* event) {
  // An accepted press does not go on to the parent widget.
  event->accept();
  // The pointer is null once the context has been destroyed; the press is then swallowed without
  // any action.
  if (!context_) return;
  spawn(WindowController::fromWindowId(*context_, windowId_).startResizing(resizeEdge_),
        QStringLiteral("startResizing"));
}

void DragToResizeEdge::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Brings the resize cursor back if an enter with a button held had cleared it.
  showCursor(resizeCursorOf(resizeEdge_));
}

void DragToResizeEdge::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (!context_) return;
  // Only the top and bottom strips maximize; a double click on a side or a corner is accepted
  // without effect.
  if (resizeEdge_ != SubWindowResizeEdge::top && resizeEdge_ != SubWindowResizeEdge::bottom) return;
  spawn(WindowController::fromWindowId(*context_, windowId_).maximize(),
        QStringLiteral("maximize"));
}

void DragToResizeEdge::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // A drag that passes over the edge keeps its own cursor.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) {
    showCursor(std::nullopt);
  } else {
    showCursor(resizeCursorOf(resizeEdge_));
  }
}

SubWindowDragToResizeArea::SubWindowDragToResizeArea(
    WindowContext& context, int windowId, QWidget* child, double resizeEdgeSize,
    QColor resizeEdgeColor, QMargins resizeEdgeMargin, QMargins childMargin,
    QList<SubWindowResizeEdge> enableResizeEdges, QWidget* parent)
    : QWidget(parent), child_(child), edgeSize_(resizeEdgeSize), edgeMargin_(resizeEdgeMargin) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(childMargin);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
  // The edges are children but stay out of the layout, so that they can overlap the content
  // instead of taking space from it.
  for (SubWindowResizeEdge e : enableResizeEdges) {
    auto* edge = new DragToResizeEdge(context, e, resizeEdgeColor, windowId, this);
    edges_ << edge;
  }
  // The widget has not been given its final size yet; resizeEvent places the edges again when it
  // gets one.
  layoutEdges();
}

void SubWindowDragToResizeArea::setResizeEdgeSize(double size) {
  edgeSize_ = size;
  layoutEdges();
}

DragToResizeEdge* SubWindowDragToResizeArea::edge(SubWindowResizeEdge which) const {
  for (DragToResizeEdge* e : edges_)
    if (e->resizeEdge() == which) return e;
  return nullptr;
}

void SubWindowDragToResizeArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutEdges();
}

void SubWindowDragToResizeArea::layoutEdges() {
  // For a 400 by 300 widget without a margin and s = 5, the inner lengths are 390 and 290: the top
  // strip is (5, 0, 390, 5), the right strip (395, 5, 5, 290) and the bottom right corner (395,
  // 295, 5, 5). The strips meet the corners without overlapping.
  const QRect area = rect().marginsRemoved(edgeMargin_);
  const int s = int(std::lround(edgeSize_));
  // An area narrower than two corners would give a negative length: 8 wide with s = 5 makes -2,
  // which becomes 0.
  const int innerWidth = std::max(0, area.width() - 2 * s);
  const int innerHeight = std::max(0, area.height() - 2 * s);
  for (DragToResizeEdge* e : edges_) {
    QRect r;
    switch (e->resizeEdge()) {
      case SubWindowResizeEdge::topLeft:
        r = QRect(area.left(), area.top(), s, s);
        break;
      case SubWindowResizeEdge::top:
        r = QRect(area.left() + s, area.top(), innerWidth, s);
        break;
      case SubWindowResizeEdge::topRight:
        // QRect::right() and bottom() name the last pixel inside, one less than left + width or
        // top + height. With a width of 400, right() is 399, and 399 + 1 - 5 puts the corner at
        // 395.
        r = QRect(area.right() + 1 - s, area.top(), s, s);
        break;
      case SubWindowResizeEdge::left:
        r = QRect(area.left(), area.top() + s, s, innerHeight);
        break;
      case SubWindowResizeEdge::right:
        r = QRect(area.right() + 1 - s, area.top() + s, s, innerHeight);
        break;
      case SubWindowResizeEdge::bottomLeft:
        r = QRect(area.left(), area.bottom() + 1 - s, s, s);
        break;
      case SubWindowResizeEdge::bottom:
        r = QRect(area.left() + s, area.bottom() + 1 - s, innerWidth, s);
        break;
      case SubWindowResizeEdge::bottomRight:
        r = QRect(area.right() + 1 - s, area.bottom() + 1 - s, s, s);
        break;
    }
    e->setGeometry(r);
    // A hidden strip takes no mouse events, so at size 0 the content can be used right up to the
    // border.
    e->setVisible(s > 0);
    // The strips must stay above the content, or the content would get the press.
    e->raise();
  }
}

SubWindowDragToResizeArea* subWindowResizeArea(WindowContext& context, QWidget* child,
                                               QWidget* parent) {
  StateGlobal& state = context.stateGlobal();
  auto* area = new SubWindowDragToResizeArea(context, state.windowId(), child,
                                             state.resizeEdgeSize().value(), Qt::transparent, {},
                                             {}, subWindowManagerEnableResizeEdges, parent);
  // The area is the connection's context object: the connection ends with it, so the lambda never
  // reaches a deleted area.
  QObject::connect(&state.resizeEdgeSize(), &ObservableBase::changed, area,
                   [area, &state] { area->setResizeEdgeSize(state.resizeEdgeSize().value()); });
  return area;
}

}  // namespace orvanta
