#include "remote/ui/remote_input.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <vector>

#include "base/application_events.h"
#include "remote/model/input_model.h"
#include "remote/ui/input_adapter.h"

namespace orvanta {

namespace {

void holdChild(QWidget* self, QWidget* child) {
  auto* layout = new QVBoxLayout(self);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child != nullptr) layout->addWidget(child);
}

// Qt hands a move without a button only to a widget that tracks the mouse, and drops it at the
// widget under the pointer when that one does not: it never reaches the parents. So the region's
// child and every widget inside it, now or later, track the mouse; none of them takes the moves,
// which pass on up to the region. (A child that takes no pointer input at all, as the image
// surface and the quality panel, is transparent for mouse events instead: the window system's
// moves then reach the region at once, without the detour through the child on every move.)
class HoverTracking : public QObject {
 public:
  explicit HoverTracking(QWidget* root) : QObject(root) { track(root); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child != nullptr && child->isWidgetType()) track(static_cast<QWidget*>(child));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void track(QWidget* widget) {
    widget->setMouseTracking(true);
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) track(child);
  }
};

void holdTrackedChild(QWidget* self, QWidget* child) {
  holdChild(self, child);
  if (child != nullptr) new HoverTracking(child);
}

}  // namespace

// RawKeyFocusScope

RawKeyFocusScope::RawKeyFocusScope(InputModel& model, QWidget* child, FocusChange onFocusChange,
                                   QWidget* parent)
    : QWidget(parent), model_(&model), onFocusChange_(std::move(onFocusChange)) {
  setObjectName(QStringLiteral("RawKeyFocusScope"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  holdChild(this, child);
}

bool RawKeyFocusScope::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // The window's shortcuts do not fire while the view has the keyboard: the key is the
      // peer's.
      event->accept();
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto input = keyInputOf(*static_cast<QKeyEvent*>(event));
      if (input && model_) model_->handleKeyEvent(*input);
      event->accept();
      return true;
    }
    default:
      return QWidget::event(event);
  }
}

void RawKeyFocusScope::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setFocus(Qt::OtherFocusReason);
}

void RawKeyFocusScope::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (onFocusChange_) onFocusChange_(true);
}

void RawKeyFocusScope::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (onFocusChange_) onFocusChange_(false);
}

bool RawKeyFocusScope::focusNextPrevChild(bool) {
  return false;
}

// RawPointerMouseRegion

// The pointer over the image, moving without a button, is the peer's: hundreds of moves a second.
// The toolkit hands each to the region the long way: it finds the widget under the pointer
// through every level of the window's widgets, maps the point down to it twice and walks back up
// for hover handling, touching a few cache lines at each of some sixteen levels. Once a move has
// come here that way (the toolkit's own enter and leave done, the region its last receiver), the
// next ones that land where nothing else of the window can be hit are handed over at the window
// itself: the part of the region that no sibling above it, nor above one of its ancestors, covers
// is worked out once and kept until a widget of the window is shown, hidden, moved, resized,
// restacked or changes parent or children. A move elsewhere, with a button, a popup or a grab,
// or from another device, goes the toolkit's way (which also disarms this road until the region
// hears a move from the toolkit again); so does everything else.
class RawPointerMouseRegion::DirectMoves : public QObject {
 public:
  explicit DirectMoves(RawPointerMouseRegion& region) : QObject(&region), region_(&region) {}

  // A move reached the region through the toolkit: the toolkit's last receiver is the region.
  void arm() {
    if (!armed_) {
      armed_ = true;
      changes_ = watchApplicationEvents(
          {QEvent::Show, QEvent::Hide, QEvent::Move, QEvent::Resize, QEvent::ZOrderChange,
           QEvent::ParentChange, QEvent::ChildAdded, QEvent::ChildRemoved},
          [this](QObject* receiver, QEvent* event) {
            changed(receiver, event);
            return false;
          });
    }
    QWindow* window = region_->window()->windowHandle();
    if (window != window_) {
      if (window_) window_->removeEventFilter(this);
      window_ = window;
      if (window_) window_->installEventFilter(this);
    }
  }

  void disarm() {
    armed_ = false;
    known_ = false;
    changes_.reset();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseMove || watched != window_ || !armed_) return false;
    auto* move = static_cast<QMouseEvent*>(event);
    if (move->buttons() != Qt::NoButton || move->source() != Qt::MouseEventNotSynthesized ||
        QApplication::activePopupWidget() != nullptr || QWidget::mouseGrabber() != nullptr ||
        !region_->isVisible())
      return false;
    if (!known_) learn();
    const QPoint at = move->position().toPoint();
    if (!clear_.contains(at)) return false;
    // A widget above that the pointer passes through now takes it (or its children) itself.
    for (const QPointer<QWidget>& above : passedThrough_) {
      if (!above || !above->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        disarm();
        return false;
      }
    }
    QMouseEvent local(QEvent::MouseMove, QPointF(at - offset_), move->scenePosition(),
                      move->globalPosition(), Qt::NoButton, Qt::NoButton, move->modifiers(),
                      move->source(), move->pointingDevice());
    local.setTimestamp(move->timestamp());
    region_->pointer(&local);
    move->accept();
    return true;
  }

 private:
  void changed(QObject* receiver, QEvent* event) {
    if (!receiver->isWidgetType()) return;
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child == nullptr || !child->isWidgetType()) return;
    }
    if (static_cast<QWidget*>(receiver)->window() == region_->window()) disarm();
  }

  // Where a move lands on the region alone, in the window's coordinates: the region clipped to
  // each ancestor, less every widget that the toolkit would find before it there. A widget that
  // lets the pointer through is passed over, and watched on each move for losing that. Hover
  // handling on the way up (an ancestor with hover events) leaves nothing to take this road.
  void learn() {
    known_ = true;
    clear_ = QRegion();
    passedThrough_.clear();
    QWidget* window = region_->window();
    const QPoint offset = region_->mapTo(window, QPoint(0, 0));
    if (!region_->hasMouseTracking() || !region_->mask().isEmpty() ||
        region_->testAttribute(Qt::WA_Hover))
      return;
    QRegion clear(QRect(offset, region_->size()));
    const auto cover = [&](QWidget* widget, const QPoint& parentOffset) {
      if (widget->isWindow() || widget->isHidden()) return true;
      const QRect rect = widget->geometry().translated(parentOffset);
      if (!clear.intersects(rect)) return true;
      if (widget->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        passedThrough_.emplace_back(widget);
        return true;
      }
      clear -= rect;
      return !clear.isEmpty();
    };
    for (QObject* child : region_->children())
      if (child->isWidgetType() && !cover(static_cast<QWidget*>(child), offset)) return;
    for (QWidget* w = region_; w != window; w = w->parentWidget()) {
      QWidget* parent = w->parentWidget();
      if (parent == nullptr) return;
      const QPoint parentOffset = parent->mapTo(window, QPoint(0, 0));
      if (!parent->mask().isEmpty() || parent->testAttribute(Qt::WA_Hover)) return;
      clear &= QRect(parentOffset, parent->size());
      const QObjectList& siblings = parent->children();
      for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
        QObject* sibling = siblings.at(i);
        if (sibling->isWidgetType() && !cover(static_cast<QWidget*>(sibling), parentOffset)) return;
      }
    }
    clear_ = clear;
    offset_ = offset;
  }

  RawPointerMouseRegion* region_;
  QPointer<QWindow> window_;
  ApplicationEventWatch changes_;
  bool armed_ = false;
  bool known_ = false;
  QRegion clear_;
  QPoint offset_;
  std::vector<QPointer<QWidget>> passedThrough_;
};

RawPointerMouseRegion::RawPointerMouseRegion(InputModel& model, QWidget* child,
                                             PointerRegionCallbacks callbacks,
                                             std::optional<QCursor> cursor, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      callbacks_(std::move(callbacks)),
      cursor_(std::move(cursor)) {
  setObjectName(QStringLiteral("RawPointerMouseRegion"));
  // Moves without a button (hover) come here too.
  setMouseTracking(true);
  holdTrackedChild(this, child);
  updateCursor();
  direct_ = new DirectMoves(*this);
}

RawPointerMouseRegion::~RawPointerMouseRegion() {
  // Before the widget goes: its watches look at the region.
  delete direct_;
}

void RawPointerMouseRegion::updateCursor() {
  // A view-only session leaves the pointer's shape to what is outside the view.
  if (cursor_ && model_ && !model_->isViewOnly()) {
    setCursor(*cursor_);
  } else {
    unsetCursor();
  }
}

void RawPointerMouseRegion::pointer(QMouseEvent* event) {
  event->accept();
  if (!model_) return;
  const PointerStep step = pointerStepOf(*event);
  lastPosition_ = step.input.position;
  switch (step.kind) {
    case PointerStepKind::down:
      if (callbacks_.onPointerDown) callbacks_.onPointerDown(step.input);
      if (model_) model_->onPointDownImage(step.input);
      break;
    case PointerStepKind::up:
      model_->onPointUpImage(step.input);
      break;
    case PointerStepKind::move:
      model_->onPointMoveImage(step.input);
      break;
    case PointerStepKind::hover:
      model_->onPointHoverImage(step.input);
      break;
  }
}

void RawPointerMouseRegion::mousePressEvent(QMouseEvent* event) {
  pointer(event);
}

void RawPointerMouseRegion::mouseReleaseEvent(QMouseEvent* event) {
  pointer(event);
}

void RawPointerMouseRegion::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press like the first.
  pointer(event);
}

void RawPointerMouseRegion::mouseMoveEvent(QMouseEvent* event) {
  pointer(event);
  // Armed only when the toolkit found the region itself under the pointer (not a child of it
  // whose move came up to it): the region is then the toolkit's last receiver.
  if (event->spontaneous() && event->buttons() == Qt::NoButton &&
      childAt(event->position().toPoint()) == nullptr)
    direct_->arm();
}

void RawPointerMouseRegion::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!model_) return;
  const QPointF position = event->scenePosition();
  if (const auto phase = panZoomPhaseOf(*event)) {
    PanZoomInput input{position, panDeltaOf(*event), 1.0};
    switch (*phase) {
      case PanZoomPhase::start:
        model_->onPointerPanZoomStart(input);
        break;
      case PanZoomPhase::update:
        input.scale = model_->lastScale;
        model_->onPointerPanZoomUpdate(input);
        break;
      case PanZoomPhase::end:
        model_->onPointerPanZoomEnd(input);
        break;
    }
    return;
  }
  if (event->phase() == Qt::ScrollMomentum) return;
  model_->onPointerSignalImage(wheelScrollDelta(*event));
}

void RawPointerMouseRegion::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  lastPosition_ = event->scenePosition();
  updateCursor();
  if (callbacks_.onEnter) callbacks_.onEnter();
}

void RawPointerMouseRegion::hideEvent(QHideEvent* event) {
  direct_->disarm();
  QWidget::hideEvent(event);
}

bool RawPointerMouseRegion::event(QEvent* event) {
  // The image shows no tooltip of the window's: the pointer over it is the peer's. (Moves taken
  // at the window do not restart the toolkit's tooltip timer, so a tooltip of an enclosing widget
  // would otherwise show while the pointer still moves.)
  if (event->type() == QEvent::ToolTip) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void RawPointerMouseRegion::leaveEvent(QEvent* event) {
  direct_->disarm();
  QWidget::leaveEvent(event);
  // A leave carries no position: the pointer left where it was last seen.
  if (callbacks_.onExit) callbacks_.onExit(lastPosition_);
}

// CameraRawPointerMouseRegion

CameraRawPointerMouseRegion::CameraRawPointerMouseRegion(InputModel& model, QWidget* child,
                                                         PointerRegionCallbacks callbacks,
                                                         QWidget* parent)
    : QWidget(parent), model_(&model), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("CameraRawPointerMouseRegion"));
  setMouseTracking(true);
  holdTrackedChild(this, child);
}

void CameraRawPointerMouseRegion::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const PointerStep step = pointerStepOf(*event);
  lastPosition_ = step.input.position;
  if (step.kind == PointerStepKind::down && callbacks_.onPointerDown)
    callbacks_.onPointerDown(step.input);
}

void CameraRawPointerMouseRegion::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const PointerStep step = pointerStepOf(*event);
  lastPosition_ = step.input.position;
  if (step.kind != PointerStepKind::hover || !model_) return;
  // The canvas follows the pointer; nothing goes to the peer.
  const QPointF p = step.input.position;
  model_->handlePointerDevicePos(PointerKind::mouse, true, QString(), p.x(), std::max(0.0, p.y()));
}

void CameraRawPointerMouseRegion::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  lastPosition_ = event->scenePosition();
  if (callbacks_.onEnter) callbacks_.onEnter();
}

void CameraRawPointerMouseRegion::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (callbacks_.onExit) callbacks_.onExit(lastPosition_);
}

}  // namespace orvanta
