#include "remote/ui/remote_input.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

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

void RawPointerMouseRegion::leaveEvent(QEvent* event) {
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
