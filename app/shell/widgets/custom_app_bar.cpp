/*
 * Turns a left-button drag into movement steps for the callback: a press stores the pointer's
 * position, each move reports the distance from the stored position and replaces it, and a release
 * ends the drag.
 */
#include "shell/widgets/custom_app_bar.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace orvanta {

CustomAppBar::CustomAppBar(PanUpdate onPanUpdate, QWidget* child, QWidget* parent)
    : QWidget(parent), onPanUpdate_(std::move(onPanUpdate)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Pointer events that the child leaves alone come up to the bar: drags over the child move it.
  if (child != nullptr) layout->addWidget(child);
}

QSize CustomAppBar::sizeHint() const {
  return {QWIDGETSIZE_MAX, 56};
}

void CustomAppBar::handlePointer(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) return;
      dragging_ = true;
      // Global coordinates, because the callback may move the bar itself, and a position relative
      // to the bar would shift with it. Going from x 100 to 103 and then 108 reports 3 and 5.
      last_ = mouse->globalPosition();
      return;
    case QEvent::MouseMove:
      if (!dragging_) return;
      if (onPanUpdate_) onPanUpdate_(mouse->globalPosition() - last_);
      last_ = mouse->globalPosition();
      return;
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      return;
    default:
      return;
  }
}

void CustomAppBar::mousePressEvent(QMouseEvent* event) {
  handlePointer(event);
  // Accepted whichever button it was, so the press does not go on to the parent.
  event->accept();
}

void CustomAppBar::mouseMoveEvent(QMouseEvent* event) {
  handlePointer(event);
  event->accept();
}

void CustomAppBar::mouseReleaseEvent(QMouseEvent* event) {
  handlePointer(event);
  event->accept();
}

}  // namespace orvanta
