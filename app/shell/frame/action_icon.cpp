/*
 * Paints a square glyph button and turns mouse events into the callbacks of its Options. Enter and
 * leave events set the hover flag that paintEvent reads. A left press calls onTapDown at once, and
 * the release calls onTap if it happens inside the button. makeAddButton builds such a button,
 * whose tap calls the main window through the multi-window manager.
 */
#include "shell/frame/action_icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "base/spawn.h"
#include "context/multi_window_manager.h"
#include "context/translation.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "shell/theme/color_theme_extension.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// The hover background of a close button.
const QColor kCloseHover = argbColor(0xFFC42B1C);

}  // namespace

ActionIcon::ActionIcon(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setAttribute(Qt::WA_Hover, true);
  const int side = int(options_.boxSize);
  setFixedSize(side, side);
  if (options_.onTap) setCursor(Qt::PointingHandCursor);
}

QSize ActionIcon::sizeHint() const {
  return {int(options_.boxSize), int(options_.boxSize)};
}

void ActionIcon::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The tooltip is translated in the window the button ends up in.
  if (!options_.message) return;
  // Without a window context the tooltip is left as it is; the next show tries again.
  if (WindowContext* ctx = WindowContext::of(this))
    setPlainToolTip(this, translate(*ctx, *options_.message));
}

void ActionIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TabbarTheme& theme = MyTheme::tabbar(this);
  const bool active = bool(options_.onTap);
  if (active && hover_) painter.fillRect(rect(), options_.isClose ? kCloseHover : theme.hoverColor);
  QColor color = QColor(Qt::gray);
  if (active) color = (options_.isClose && hover_) ? QColor(Qt::white) : theme.unSelectedIconColor;
  const double s = options_.iconSize;
  // Centres the icon: 12 px in a box of 27 px starts at 7.5, hence the fractional rectangle.
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  paintTabbarGlyph(painter, options_.icon, box, color);
}

void ActionIcon::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void ActionIcon::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void ActionIcon::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
  if (options_.onTapDown) options_.onTapDown(event->globalPosition().toPoint());
}

void ActionIcon::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts only after a left press on this button; anything else goes to the base class.
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  event->accept();
  // Letting go outside the button cancels the tap. pressed_ is already cleared, so the next press
  // starts afresh.
  if (!rect().contains(event->position().toPoint())) return;
  // The tap may close the window or drop this button: run it from a copy.
  if (std::function<void()> tap = options_.onTap) tap();
}

ActionIcon* makeAddButton(WindowContext& context, QWidget* parent) {
  // Held as a QPointer in case the context is destroyed before the button: it then reads as null
  // and the tap does nothing.
  QPointer<WindowContext> ctx(&context);
  auto* button = new ActionIcon(
      ActionIcon::Options{
          .message = QStringLiteral("New Connection"),
          .icon = TabbarGlyph::add,
          .onTap =
              [ctx] {
                if (!ctx) return;
                spawn(ctx->pendrellWinManager().call<calls::MainWindowOnTop>(WindowType::Main),
                      QString::fromLatin1(calls::kMainWindowOnTop));
              },
      },
      parent);
  button->setObjectName(QStringLiteral("AddButton"));
  return button;
}

}  // namespace orvanta
