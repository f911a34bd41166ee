/*
 * Paints a flat icon button whose single hover flag, flipped on enter and leave, picks the fill
 * colour, and runs the handler on a left-button release.
 */
#include "shell/menu/menu_button.h"
#include "shell/widgets/plain_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvanta {

MenuButton::MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor,
                       QWidget* icon, QString tooltip, QMargins padding, QWidget* parent)
    : QWidget(parent),
      onPressed_(std::move(onPressed)),
      color_(color),
      hoverColor_(hoverColor),
      padding_(padding) {
  setObjectName(QStringLiteral("menu-button"));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setPlainToolTip(this, tooltip);
  setToolTipDuration(-1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
  if (icon) layout->addWidget(icon, 0, Qt::AlignCenter);
}

void MenuButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void MenuButton::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void MenuButton::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the button does nothing, so dragging off it cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      onPressed_) {
    onPressed_();
    // The base handler would ignore the event, which would then go on to the parent.
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void MenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The box is drawn inside the padding: 4 on each side leaves a 24 by 24 box in a 32 by 32
  // button.
  path.addRoundedRect(QRectF(rect()).marginsRemoved(QMarginsF(padding_)), 8, 8);
  p.fillPath(path, currentColor());
}

}  // namespace orvanta
