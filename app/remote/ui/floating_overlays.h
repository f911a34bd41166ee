// The panels that float over a session's remote image and the overlay that carries the
// session's dialogs: the blockable overlay (a page-wide layer that catches the page's clicks
// while a floating window is active), a draggable panel at a stored position, the bar of Android
// navigation keys, and the connection-quality panel.
#pragma once

#include <QFrame>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "base/observable.h"
#include "connection_manager/model/chat_model.h"
#include "remote/model/quality_monitor_model.h"

namespace orvanta {

class DraggableKeyPosition;
class FFI;
class BlockableOverlay;

// The overlay state of one session page: the overlay widget the session's dialogs and its
// floating chat window go to, and whether the page is blocked by a floating window.
class BlockableOverlayState : public ChatOverlayState {
  Q_OBJECT
 public:
  explicit BlockableOverlayState(QObject* parent = nullptr);

  std::function<void()> onMiddleBlockedClick;

  // Makes this the overlay of the session's dialogs and of its chat window; a click on the
  // blocked page unblocks it.
  void applyFfi(FFI& ffi);
};

// A page-wide layer of the state's dialogs, its floating chat window and the blocking layer
// beneath them. It is in the way of the page only while it holds something, and then only where
// it does: a dialog, the chat window, or the whole page while middleBlocked is true.
class BlockableOverlay : public QWidget {
  Q_OBJECT
 public:
  BlockableOverlay(BlockableOverlayState& state, QWidget* parent);

  BlockableOverlayState* state() const { return state_; }
  // Whether a dialog or the blocking layer lies on it.
  bool holdsSomething() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  // Input reaches the overlay only where it holds something.
  void updateInputMask();

  QPointer<BlockableOverlayState> state_;
  QWidget* blocker_ = nullptr;
};

// A panel of fixed size at a stored position, moved by dragging it, kept within its parent.
class Draggable : public QWidget {
  Q_OBJECT
 public:
  Draggable(DraggableKeyPosition& position, double width, double height, bool checkScreenSize,
            QWidget* parent);

  // The pan step: moves by delta within parent size.
  void pan(QPointF delta);
  // Places the panel at its position.
  void place();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  DraggableKeyPosition& position_;
  double width_;
  double height_;
  bool checkScreenSize_;
  QPointF lastDrag_;
};

// The bar of an Android peer's navigation keys: back, home, recent apps, and hide.
struct MobileActions {
  std::function<void()> onBackPressed;
  std::function<void()> onHomePressed;
  std::function<void()> onRecentPressed;
  std::function<void()> onHidePressed;
};
Draggable* makeDraggableMobileActions(double scale, DraggableKeyPosition& position,
                                      MobileActions actions, QWidget* parent);
// The bar's scale for a canvas scale: twice it, but not below 0.85 (a NaN stays NaN).
double mobileActionsScale(double canvasScale);

// The lines of the quality panel, label and value, in order.
QList<QPair<QString, QString>> qualityMonitorLines(const QualityMonitorData& data);

// The connection-quality panel; nothing while the model does not show it. It sits over the
// remote image with a translucent background: it is one widget that draws its own lines (no
// child labels to recompose), and it asks for a repaint or a new size only when a text or its
// size changes. Given a backdrop, it paints what lies beneath it itself and is opaque to the
// toolkit, so a change of its text repaints the panel alone, not the widgets around and below it.
class QualityMonitor : public QFrame {
  Q_OBJECT
 public:
  // Paints what lies beneath the panel's rect (in the panel's coordinates) with painter.
  using Backdrop = std::function<void(QPainter& painter, const QRect& rect)>;

  QualityMonitor(QualityMonitorModel& model, QWidget* parent = nullptr);

  // With a backdrop the panel paints every pixel it covers; without, it is see-through.
  void setBackdrop(Backdrop backdrop);

  // The value shown on line (by label), for tests and checks.
  QString valueOf(const QString& label) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void measure();

  QPointer<QualityMonitorModel> model_;
  Backdrop backdrop_;
  // label, value
  QList<QPair<QString, QString>> lines_;
  QSize hint_;
  int labelWidth_ = 0;
  int valueWidth_ = 0;
};

}  // namespace orvanta
