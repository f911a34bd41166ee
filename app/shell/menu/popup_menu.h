// The program's own popup menu: a card of items that opens at a rectangle of its window at once
// (no opening or closing animation), starts at the rectangle's left edge (right edge in
// right-to-left text) and its top, and is only pushed back inside the window, with no margin.
// Any item closes the menu, without a value. The menu lies on an overlay inside its window (a
// route that covers the window; a press outside the card closes it), so it works per window and
// on the offscreen platform.
#pragma once

#include <qcoro/qcorotask.h>
#include <QFrame>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvanta {

class PopupMenuRoute;

// The parts of screen left when the rectangles of avoid (display features such as a hinge) are
// cut out of it, one after the other.
QList<QRectF> subScreensInBounds(const QRectF& screen, const QList<QRectF>& avoid);

// Where a menu of menuSize opens for anchor (in overlay coordinates) inside an overlay of
// overlaySize: at the anchor's top and its left edge (right edge for right-to-left), moved into
// the sub-screen whose centre is nearest to the anchor's centre (the first on a tie), keeping
// padding from its sides.
QPointF popupMenuPosition(const QSizeF& overlaySize, const QRectF& anchor, const QSizeF& menuSize,
                          Qt::LayoutDirection direction = Qt::LeftToRight,
                          const QMarginsF& padding = {}, const QList<QRectF>& avoidBounds = {});

// One row of a menu: a button of at least 20 px height around child. Activating it runs onTap
// and then closes the menu it lies in (when it lies in one), without a value.
class PopupMenuItem : public QWidget {
  Q_OBJECT
 public:
  PopupMenuItem(QWidget* child, std::function<void()> onTap = {},
                std::optional<QMargins> padding = QMargins(16, 0, 16, 0),
                QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  // Runs onTap, then closes the menu.
  void handleTap();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* child_;
  std::function<void()> onTap_;
  bool hover_ = false;
};

// A horizontal line taking height.
class PopupMenuDivider : public QWidget {
  Q_OBJECT
 public:
  explicit PopupMenuDivider(double height, QWidget* parent = nullptr);
  double dividerHeight() const { return height_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double height_;
};

// The card: the items stacked with 8 px above and below, as wide as the widest item (no minimum,
// no maximum, no steps); it scrolls when taller than its room. Used inline by a caller that
// places it, and by the route. itemSizes() holds each item's laid-out size.
class PopupMenu : public QFrame {
  Q_OBJECT
 public:
  explicit PopupMenu(const QList<QWidget*>& items, QWidget* parent = nullptr);

  const QList<QWidget*>& items() const { return items_; }
  QList<std::optional<QSizeF>> itemSizes() const;
  QSize sizeHint() const override;

 private:
  QList<QWidget*> items_;
  QWidget* body_ = nullptr;
};

// The open menu: covers its window (the barrier) and holds the card, placed by
// popupMenuPosition. Goes at once when popped.
class PopupMenuRoute : public QWidget {
  Q_OBJECT
 public:
  // anchor in window coordinates.
  PopupMenuRoute(QWidget* window, const QRectF& anchor, const QList<QWidget*>& items,
                 std::optional<double> elevation = std::nullopt);
  ~PopupMenuRoute() override;

  PopupMenu* menu() const { return menu_; }
  QRectF anchor() const { return anchor_; }
  // The route an item or entry widget lies in, if any.
  static PopupMenuRoute* of(const QWidget* widget);
  // Closes the menu (without a value); a second pop does nothing.
  void pop();
  bool popped() const { return popped_; }
  // A nested menu closes with this one.
  void addChild(PopupMenuRoute* child);
  void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
  void relayout();

 signals:
  void closed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRectF anchor_;
  PopupMenu* menu_ = nullptr;
  bool popped_ = false;
  QList<QPointer<PopupMenuRoute>> children_;
  std::function<void()> onClosed_;
};

// Opens items as a menu at position (window coordinates of context's window); completes, with no
// value, when the menu has closed.
QCoro::Task<void> showMenu(QWidget* context, QList<QWidget*> items, QRectF position,
                           std::optional<double> elevation = std::nullopt);
// The same, without waiting: the route (null when context has no window).
PopupMenuRoute* openMenu(QWidget* context, const QList<QWidget*>& items, const QRectF& position,
                         std::optional<double> elevation = std::nullopt);

}  // namespace orvanta
