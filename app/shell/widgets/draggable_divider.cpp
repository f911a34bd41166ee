/*
 * Paints a thin vertical line inside its padding and reports a drag as signed horizontal steps,
 * each measured from the pointer position that the previous press or move stored.
 */
#include "shell/widgets/draggable_divider.h"

#include <QMouseEvent>
#include <QPainter>

namespace orvanta {

DraggableDivider::DraggableDivider(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setCursor(Qt::SizeHorCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize DraggableDivider::sizeHint() const {
  const QMargins& p = options_.padding;
  // The padding widens the area that takes the pointer, not the line: thickness 1 with 4 on the
  // left and right gives a width of 9.
  return {options_.thickness + p.left() + p.right(), options_.thickness + p.top() + p.bottom()};
}

void DraggableDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect inner = rect().marginsRemoved(options_.padding);
  painter.fillRect(QRect(inner.left(), inner.top(), options_.thickness, inner.height()),
                   options_.color);
}

void DraggableDivider::mousePressEvent(QMouseEvent* event) {
  dragging_ = true;
  // Global, since the callback may shift the divider while it is dragged, which would distort
  // positions relative to it.
  lastX_ = event->globalPosition().x();
  event->accept();
}

void DraggableDivider::mouseMoveEvent(QMouseEvent* event) {
  // Qt keeps sending moves to the pressed widget while the button is down, also outside it.
  if (!dragging_ || event->buttons() == Qt::NoButton) return;
  const double x = event->globalPosition().x();
  const double dx = x - lastX_;
  lastX_ = x;
  if (dx != 0 && options_.onPointerMove) options_.onPointerMove(dx);
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
}

}  // namespace orvanta
