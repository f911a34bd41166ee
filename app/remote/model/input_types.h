// The input that reaches a session's input model, free of the toolkit: pointer events, wheel and
// trackpad steps and key events as the input adapter hands them over, the mouse buttons with
// their wire names and mask bits, and the mouse message with its exact text.
#pragma once

#include <QLatin1StringView>
#include <QPointF>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

namespace orvanta {

// The mouse buttons in mask order: left 1, right 2, wheel 4, back 8, forward 16.
enum class MouseButtons { left, right, wheel, back, forward };

// "left", "right", "wheel", "back", "forward".
QLatin1StringView mouseButtonName(MouseButtons button);
constexpr int mouseButtonMask(MouseButtons button) {
  return 1 << static_cast<int>(button);
}
// The button whose mask is exactly mask; none for 0 and for combinations.
std::optional<MouseButtons> mouseButtonOfMask(int mask);

enum class PointerKind { mouse, touch, stylus, trackpad };

// One pointer event: the kind of device, the buttons held after it (mask of MouseButtons), the
// position in the window and in the receiving widget.
struct PointerInput {
  PointerKind kind = PointerKind::mouse;
  int buttons = 0;
  QPointF position;
  QPointF localPosition;
};

enum class MouseEventKind { mousedown, mouseup, mousemove };

// What a pointer event becomes before it is mapped: {"buttons": value, "type": kind}.
struct MouseEventMap {
  int buttons = 0;
  MouseEventKind type = MouseEventKind::mousemove;
  bool operator==(const MouseEventMap&) const = default;
};

// A trackpad gesture step: position in the window, pan since the last step, the pinch scale
// since the gesture started.
struct PanZoomInput {
  QPointF position;
  QPointF panDelta;
  double scale = 1.0;
};

enum class KeyEventKind { down, up, repeat };

// The key by what it means, as far as the model's modifier bookkeeping cares.
enum class LogicalKey {
  other,
  altLeft,
  altRight,
  controlLeft,
  controlRight,
  shiftLeft,
  shiftRight,
  metaLeft,
  metaRight,
  superKey,
};

// One key event: its kind, the logical key, the physical key as USB HID usage (0x700xx; 0 when
// unknown), the character it produced (empty for none) and its time stamp.
struct KeyInput {
  KeyEventKind kind = KeyEventKind::down;
  LogicalKey logical = LogicalKey::other;
  quint32 physical = 0;
  QString character;
  qint64 timeStamp = 0;
};

// A message of session_send_mouse built by the model: members present or not, in the order
// "buttons", "type", "x", "y", then the modifiers that are set.
struct MouseMessage {
  std::optional<QLatin1StringView> buttons;
  std::optional<QLatin1StringView> type;
  std::optional<qint64> x;
  std::optional<qint64> y;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool command = false;
  // "type" before "buttons" (a button action) instead of after it.
  bool typeFirst = false;

  // The JSON object text, values as texts (coordinates as decimal integers, flags "true"); the
  // text is built in one allocation.
  QString toJson() const;
  // The same text as UTF-8, written into out (room bytes, no terminating zero) without an
  // allocation: its size, or -1 when it does not fit or a name is not ASCII.
  qsizetype writeJson(char* out, qsizetype room) const;
};

// A coordinate as the peer gets it: truncated toward zero, held within the 32-bit range (a
// coordinate that is not a number reads as 0).
qint64 truncateCoordinate(double value);

// The literal wheel and trackpad texts: {"type": "<type>", "x": "<x>", "y": "<y>"}.
QString wheelMessage(QLatin1StringView type, qint64 x, qint64 y);

}  // namespace orvanta
