/*
 * Translates the toolkit's key, mouse and wheel events into the records and enums that the input
 * model works with. The functions keep no state, so each result depends on the event alone. For a
 * key, the physical code is found first and then settles which side a modifier is on; for a
 * pointer, the device type and the button bits decide the kind of step. An empty optional tells
 * the caller that the event has no counterpart in the model.
 */
#include "remote/ui/input_adapter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include "base/platform/key_codes.h"

namespace orvanta {

namespace {

// The side of a modifier comes from the physical key: the toolkit names both keys alike.
LogicalKey logicalKeyOf(int key, quint32 physical) {
  switch (key) {
    case Qt::Key_Shift:
      // A physical code that is not the right-hand key, an unknown one included, counts as left.
      return physical == kHidShiftRight ? LogicalKey::shiftRight : LogicalKey::shiftLeft;
    case Qt::Key_Control:
      return physical == kHidControlRight ? LogicalKey::controlRight : LogicalKey::controlLeft;
    case Qt::Key_Alt:
      return physical == kHidAltRight ? LogicalKey::altRight : LogicalKey::altLeft;
    case Qt::Key_AltGr:
      return LogicalKey::altRight;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
      return physical == kHidMetaRight ? LogicalKey::metaRight : LogicalKey::metaLeft;
    case Qt::Key_Super_R:
      return LogicalKey::metaRight;
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return LogicalKey::superKey;
    default:
      return LogicalKey::other;
  }
}

}  // namespace

std::optional<KeyInput> keyInputOf(const QKeyEvent& event) {
  KeyInput input;
  if (event.type() == QEvent::KeyPress) {
    input.kind = event.isAutoRepeat() ? KeyEventKind::repeat : KeyEventKind::down;
  } else if (event.type() == QEvent::KeyRelease) {
    // While a key is held the toolkit can send release and press pairs marked as auto-repeat.
    // Passing on such a release would look as if the key had been let go.
    if (event.isAutoRepeat()) return std::nullopt;
    input.kind = KeyEventKind::up;
  } else {
    return std::nullopt;
  }
  input.physical = usbHidOf(event);
  input.logical = logicalKeyOf(event.key(), input.physical);
  // A key-up carries no character.
  if (input.kind != KeyEventKind::up) input.character = event.text();
  input.timeStamp = static_cast<qint64>(event.timestamp());
  return input;
}

PointerKind pointerKindOf(const QPointingDevice* device) {
  // An event without a device is treated as coming from a mouse.
  if (device == nullptr) return PointerKind::mouse;
  switch (device->type()) {
    case QInputDevice::DeviceType::TouchScreen:
      return PointerKind::touch;
    case QInputDevice::DeviceType::TouchPad:
      return PointerKind::trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
      return PointerKind::stylus;
    default:
      return PointerKind::mouse;
  }
}

PointerStep pointerStepOf(const QMouseEvent& event) {
  PointerStep step;
  // The toolkit's button bits are the model's: left 1, right 2, middle 4, back 8, forward 16.
  step.input.buttons = static_cast<int>(event.buttons().toInt()) & 0x1F;
  step.input.kind = pointerKindOf(event.pointingDevice());
  step.input.position = event.scenePosition();
  step.input.localPosition = event.position();
  const int button = static_cast<int>(event.button()) & 0x1F;
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // buttons already includes the one just pressed, so equality means it is the only one down.
      // Pressing right (2) while left (1) is held gives 3 against 2, which is a move.
      step.kind = step.input.buttons == button ? PointerStepKind::down : PointerStepKind::move;
      break;
    case QEvent::MouseButtonRelease:
      // buttons no longer includes the released one, so only the last release is an up; letting go
      // of left while right is held leaves 2 and is a move.
      step.kind = step.input.buttons == 0 ? PointerStepKind::up : PointerStepKind::move;
      break;
    default:
      step.kind = step.input.buttons == 0 ? PointerStepKind::hover : PointerStepKind::move;
      break;
  }
  return step;
}

QPointF wheelScrollDelta(const QWheelEvent& event) {
  // The toolkit counts a notch as 120 eighths of a degree, positive away from the user (up) and
  // to the left; the model counts it as 100, positive down and right.
  const QPoint angle = event.angleDelta();
  // One notch up arrives as (0, 120) and leaves as (0, -100). Pixel deltas are used only when
  // there is no angle, with the sign turned but no rescaling.
  if (!angle.isNull()) return QPointF(-angle.x() * 100.0 / 120.0, -angle.y() * 100.0 / 120.0);
  const QPoint pixels = event.pixelDelta();
  return QPointF(-pixels.x(), -pixels.y());
}

std::optional<PanZoomPhase> panZoomPhaseOf(const QWheelEvent& event) {
  switch (event.phase()) {
    case Qt::ScrollBegin:
      return PanZoomPhase::start;
    case Qt::ScrollUpdate:
      return PanZoomPhase::update;
    case Qt::ScrollEnd:
      return PanZoomPhase::end;
    // A wheel without phases and the momentum after a gesture both end here and give no phase.
    default:
      return std::nullopt;
  }
}

QPointF panDeltaOf(const QWheelEvent& event) {
  const QPoint pixels = event.pixelDelta();
  // Unlike wheelScrollDelta, this prefers pixels and keeps the toolkit's sign. The fallback turns
  // eighths of a degree into degrees, so an angle of 120 gives 15.
  if (!pixels.isNull()) return QPointF(pixels);
  return QPointF(event.angleDelta()) / 8.0;
}

}  // namespace orvanta
