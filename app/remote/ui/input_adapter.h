// The one place where the toolkit's key and pointer events become the input model's: which
// Shift or Alt key it was, the physical key as a USB HID usage, a second button pressed during a
// drag (a move with the new mask), a buttonless move (a hover), the wheel's sign and size, and
// the trackpad's phases.
#pragma once

#include <QPointF>
#include <optional>

#include "remote/model/input_types.h"

class QKeyEvent;
class QMouseEvent;
class QPointingDevice;
class QWheelEvent;

namespace orvanta {

// A key event as the model takes it; none for the toolkit's release half of an auto-repeat (the
// repeat arrives as a press).
std::optional<KeyInput> keyInputOf(const QKeyEvent& event);

PointerKind pointerKindOf(const QPointingDevice* device);

// What a mouse event is to the model.
enum class PointerStepKind { down, up, move, hover };
struct PointerStep {
  PointerStepKind kind;
  PointerInput input;
};
// A press or release while another button stays held is a move with the new mask.
PointerStep pointerStepOf(const QMouseEvent& event);

// The wheel's delta as the model counts it: positive when scrolling down or right, 100 a notch.
QPointF wheelScrollDelta(const QWheelEvent& event);

// A trackpad gesture's phase, from a wheel event that carries one; none for a plain wheel and for
// the system's own momentum (the model runs its own fling).
enum class PanZoomPhase { start, update, end };
std::optional<PanZoomPhase> panZoomPhaseOf(const QWheelEvent& event);
// The fingers' movement of a trackpad step.
QPointF panDeltaOf(const QWheelEvent& event);

}  // namespace orvanta
