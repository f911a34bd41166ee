/*
 * Shows a stack of item widgets as a menu card on an overlay that covers its window. openMenu
 * creates the route, whose constructor wraps the items in a card, sizes and places it through
 * relayout and popupMenuPosition, and shows it. While it is open, window resizes and layout
 * requests from the card run relayout again. A tapped item, a press outside the card, Escape or a
 * closing parent menu leads to pop, where popped_ keeps the closing callback and signal to one
 * run. showMenu waits on that signal.
 */
#include "shell/menu/popup_menu.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include <qcoro/qcorosignal.h>

namespace orvanta {

namespace {

constexpr int kItemMinHeight = 20;
constexpr int kVerticalPadding = 8;

}  // namespace

// Each cut works on the pieces left by the cuts before it, and pieces may overlap at the corners.
// A 100 x 100 screen cut at x 40 to 60 over its full height leaves 0 to 40 and 60 to 100; the
// strips above and below have no room and are dropped. A cut covering the whole screen leaves an
// empty list.
QList<QRectF> subScreensInBounds(const QRectF& screen, const QList<QRectF>& avoid) {
  QList<QRectF> screens{screen};
  for (const QRectF& cut : avoid) {
    QList<QRectF> next;
    for (const QRectF& s : screens) {
      // The parts above, left of, right of and below the cut, where they have room.
      if (s.top() <= cut.top() && cut.top() - s.top() > 0)
        next << QRectF(QPointF(s.left(), s.top()), QPointF(s.right(), cut.top()));
      if (s.left() <= cut.left() && cut.left() - s.left() > 0)
        next << QRectF(QPointF(s.left(), s.top()), QPointF(cut.left(), s.bottom()));
      if (s.right() >= cut.right() && s.right() - cut.right() > 0)
        next << QRectF(QPointF(cut.right(), s.top()), QPointF(s.right(), s.bottom()));
      if (s.bottom() >= cut.bottom() && s.bottom() - cut.bottom() > 0)
        next << QRectF(QPointF(s.left(), cut.bottom()), QPointF(s.right(), s.bottom()));
    }
    screens = next;
  }
  return screens;
}

QPointF popupMenuPosition(const QSizeF& overlaySize, const QRectF& anchor, const QSizeF& menuSize,
                          Qt::LayoutDirection direction, const QMarginsF& padding,
                          const QList<QRectF>& avoidBounds) {
  double y = anchor.top();
  const double positionRight = overlaySize.width() - anchor.right();
  // Right-to-left comes down to anchor.right() - menuSize.width(): an anchor ending at 300 and a
  // 120 px menu give x = 180.
  double x = direction == Qt::RightToLeft ? overlaySize.width() - positionRight - menuSize.width()
                                          : anchor.left();
  const QPointF wanted = anchor.intersected(QRectF(QPointF(0, 0), overlaySize)).center();
  const QPointF anchorPoint = anchor.isValid() ? anchor.center() : wanted;
  const QList<QRectF> screens = subScreensInBounds(QRectF(QPointF(0, 0), overlaySize), avoidBounds);
  // With no piece left, the whole overlay serves as the room.
  QRectF chosen = screens.isEmpty() ? QRectF(QPointF(0, 0), overlaySize) : screens.first();
  const auto distance = [&](const QRectF& r) {
    const QPointF d = r.center() - anchorPoint;
    return std::hypot(d.x(), d.y());
  };
  for (qsizetype i = 1; i < screens.size(); ++i) {
    if (distance(screens[i]) < distance(chosen)) chosen = screens[i];
  }
  // In an 800 px overlay, a 200 px menu wanted at x 700 would end at 900, so it moves to 600. A
  // menu wider than its room could end up left of it; relayout prevents that by capping the size
  // first.
  if (x < chosen.left() + padding.left()) {
    x = chosen.left() + padding.left();
  } else if (x + menuSize.width() > chosen.right() - padding.right()) {
    x = chosen.right() - menuSize.width() - padding.right();
  }
  if (y < chosen.top() + padding.top()) {
    y = chosen.top() + padding.top();
  } else if (y + menuSize.height() > chosen.bottom() - padding.bottom()) {
    y = chosen.bottom() - menuSize.height() - padding.bottom();
  }
  return {x, y};
}

// --- Items ---------------------------------------------------------------------------------

PopupMenuItem::PopupMenuItem(QWidget* child, std::function<void()> onTap,
                             std::optional<QMargins> padding, QWidget* parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("popup-menu-item"));
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  auto* layout = new QHBoxLayout(this);
  // A padding of nullopt falls back to 16 px at the sides; a caller that wants none passes an
  // empty QMargins.
  layout->setContentsMargins(padding.value_or(QMargins(16, 0, 16, 0)));
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  setMinimumHeight(kItemMinHeight);
  setAccessibleName(QStringLiteral("button"));
}

void PopupMenuItem::handleTap() {
  // onTap_ may delete this item, so the guard is checked before the item is used again. If the
  // callback has already popped the route, the pop below does nothing.
  QPointer<PopupMenuItem> self(this);
  if (onTap_) onTap_();
  if (!self) return;
  if (PopupMenuRoute* route = PopupMenuRoute::of(this)) route->pop();
}

void PopupMenuItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    // Accepted before the tap, because the item may be gone once handleTap returns.
    event->accept();
    handleTap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void PopupMenuItem::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void PopupMenuItem::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void PopupMenuItem::paintEvent(QPaintEvent*) {
  if (!hover_) return;
  QPainter p(this);
  QColor c = palette().color(QPalette::Highlight);
  c.setAlphaF(0.12);
  p.fillRect(rect(), c);
}

PopupMenuDivider::PopupMenuDivider(double height, QWidget* parent)
    : QWidget(parent), height_(height) {
  setObjectName(QStringLiteral("popup-menu-divider"));
  setFixedHeight(int(std::lround(height)));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize PopupMenuDivider::sizeHint() const {
  // Width 0 keeps a divider from widening the card.
  return {0, int(std::lround(height_))};
}

void PopupMenuDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor c = palette().color(QPalette::WindowText);
  c.setAlphaF(0.12);
  p.setPen(QPen(c, 1));
  const double y = height() / 2.0;
  p.drawLine(QPointF(0, y), QPointF(width(), y));
}

// --- The card ------------------------------------------------------------------------------

PopupMenu::PopupMenu(const QList<QWidget*>& items, QWidget* parent)
    : QFrame(parent), items_(items) {
  setObjectName(QStringLiteral("popup-menu"));
  setAutoFillBackground(true);
  setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  scroll->setWidgetResizable(true);
  body_ = new QWidget;
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
  layout->setSpacing(0);
  // The body cannot shrink below its layout's minimum, so a card short of room scrolls instead of
  // squeezing its rows.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  // The layout makes each item a child of body_, so the items are deleted with the card.
  for (QWidget* item : items_) layout->addWidget(item);
  scroll->setWidget(body_);
  outer->addWidget(scroll);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 3);
  shadow->setColor(QColor(0, 0, 0, 90));
  setGraphicsEffect(shadow);
}

QList<std::optional<QSizeF>> PopupMenu::itemSizes() const {
  QList<std::optional<QSizeF>> sizes;
  for (QWidget* item : items_) {
    // An item not yet created, or of empty size, gives nullopt rather than being left out, so the
    // indexes match items().
    if (item && item->testAttribute(Qt::WA_WState_Created) && !item->size().isEmpty())
      sizes << QSizeF(item->size());
    else
      sizes << std::nullopt;
  }
  return sizes;
}

// Measured from the body's layout, because a scroll area limits its own size hint. Three 32 px
// rows give 96 + 2 * 8 = 112 px, plus margins and frame.
QSize PopupMenu::sizeHint() const {
  // As wide as the widest item, as high as all of them, plus the card's own spacing.
  const QSize body = body_->layout()->sizeHint().expandedTo(body_->layout()->minimumSize());
  const QMargins m = contentsMargins();
  const int frame = 2 * frameWidth();
  return {body.width() + m.left() + m.right() + frame,
          body.height() + m.top() + m.bottom() + frame};
}

// --- The route -----------------------------------------------------------------------------

PopupMenuRoute::PopupMenuRoute(QWidget* window, const QRectF& anchor, const QList<QWidget*>& items,
                               std::optional<double> elevation)
    : QWidget(window), anchor_(anchor) {
  setObjectName(QStringLiteral("popup-menu-route"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  menu_ = new PopupMenu(items, this);
  if (elevation) {
    // An elevation of 8 gives a blur of 16, the same as the card's default.
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(menu_->graphicsEffect()))
      shadow->setBlurRadius(2 * *elevation);
  }
  window->installEventFilter(this);
  // Items that change or arrive later (a section filled once its answers are in) ask for a new
  // layout: the card takes their new size at once.
  menu_->installEventFilter(this);
  setGeometry(window->rect());
  relayout();
  show();
  raise();
  // Without the focus, Escape would not reach keyPressEvent.
  setFocus(Qt::PopupFocusReason);
}

// Covers a route destroyed without pop, for example together with its window: listeners still hear
// of the closing once.
PopupMenuRoute::~PopupMenuRoute() {
  for (const QPointer<PopupMenuRoute>& child : children_) {
    if (child) child->pop();
  }
  if (!popped_) {
    popped_ = true;
    if (onClosed_) onClosed_();
    emit closed();
  }
}

// Nested routes are siblings under the window, so an item in a nested menu finds its own route and
// not the parent menu's.
PopupMenuRoute* PopupMenuRoute::of(const QWidget* widget) {
  for (QObject* o = const_cast<QWidget*>(widget); o != nullptr; o = o->parent()) {
    if (auto* route = qobject_cast<PopupMenuRoute*>(o)) return route;
  }
  return nullptr;
}

void PopupMenuRoute::relayout() {
  QWidget* window = parentWidget();
  if (!window) return;
  setGeometry(window->rect());
  // The card gets at most the window's size: 700 px of items in a 500 px window make a 500 px card
  // that scrolls.
  const QSize wanted = menu_->sizeHint();
  const QSize room = window->size();
  const QSize size(std::min(wanted.width(), room.width()),
                   std::min(wanted.height(), room.height()));
  const QPointF at = popupMenuPosition(QSizeF(room), anchor_, QSizeF(size), layoutDirection());
  menu_->setGeometry(QRect(QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), size));
}

void PopupMenuRoute::pop() {
  if (popped_) return;
  // Set before anything else, so that a callback or signal handler that calls pop again returns at
  // once.
  popped_ = true;
  for (const QPointer<PopupMenuRoute>& child : children_) {
    if (child) child->pop();
  }
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  hide();
  if (onClosed_) onClosed_();
  emit closed();
  // Deferred, because pop can run inside an event handler of this route or of one of its items.
  deleteLater();
}

// The routes are not parent and child as QObjects, so this list is what closes nested menus. A
// child that has already been deleted reads as null and is skipped.
void PopupMenuRoute::addChild(PopupMenuRoute* child) {
  children_ << child;
}

// A nested route covers the window above its parent, so a press on the parent's card counts as
// outside and closes just the nested menu.
void PopupMenuRoute::mousePressEvent(QMouseEvent* event) {
  // A press outside the card closes the menu.
  if (!menu_->geometry().contains(event->position().toPoint())) {
    event->accept();
    pop();
    return;
  }
  QWidget::mousePressEvent(event);
}

void PopupMenuRoute::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    pop();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Returning the base result lets the event go on to its receiver. The card outlives pop until the
// deferred deletion, hence the check of popped_.
bool PopupMenuRoute::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  if (watched == menu_ && event->type() == QEvent::LayoutRequest && !popped_) relayout();
  return QWidget::eventFilter(watched, event);
}

PopupMenuRoute* openMenu(QWidget* context, const QList<QWidget*>& items, const QRectF& position,
                         std::optional<double> elevation) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  // The route takes over the items; after the null return above they still belong to the caller.
  auto* route = new PopupMenuRoute(window, position, items, elevation);
  // A menu opened from inside another closes with it.
  if (PopupMenuRoute* parent = PopupMenuRoute::of(context)) parent->addChild(route);
  return route;
}

QCoro::Task<void> showMenu(QWidget* context, QList<QWidget*> items, QRectF position,
                           std::optional<double> elevation) {
  QPointer<PopupMenuRoute> route = openMenu(context, items, position, elevation);
  // A route that has already closed sent its signal before anyone waited, so awaiting it would not
  // finish.
  if (!route || route->popped()) co_return;
  co_await qCoro(route.data(), &PopupMenuRoute::closed);
}

}  // namespace orvanta
