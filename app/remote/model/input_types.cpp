/*
 * Turns mouse and wheel events into the JSON text sent to the core, and holds the small
 * conversions for buttons and coordinates. One template writes a mouse message into either of two
 * sinks, a growing string or a caller's fixed buffer, so both outputs have the same bytes. Wheel
 * and trackpad messages are put together separately, with their own spacing.
 */
#include "remote/model/input_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvanta {

namespace {

// Indexed by the numeric value of MouseButtons, so the order must follow that enum.
constexpr std::array<QLatin1StringView, 5> kButtonNames = {
    QLatin1StringView("left"), QLatin1StringView("right"), QLatin1StringView("wheel"),
    QLatin1StringView("back"), QLatin1StringView("forward")};

// Appends the decimal text of n: no temporary string.
void appendInteger(QString& out, qint64 n) {
  // The longest qint64 takes 20 characters with its sign, so the conversion cannot run out of
  // room. No terminator is written; the length comes from result.ptr.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(QLatin1StringView(digits, result.ptr - digits));
}

// Where a mouse message's text goes: a QString, or a byte buffer of fixed room that notes when
// the text did not fit (or was not ASCII).
struct TextSink {
  QString& out;
  void append(QLatin1StringView text) { out.append(text); }
  void appendInteger(qint64 n) { orvanta::appendInteger(out, n); }
};

struct BufferSink {
  char* at;
  char* const end;
  bool overflow = false;
  void append(QLatin1StringView text) {
    // Room left, and ASCII only: the bytes are sent as UTF-8 as they are.
    if (overflow || end - at < text.size() ||
        std::any_of(text.begin(), text.end(), [](char c) { return uchar(c) >= 0x80; })) {
      // Stays set, so a shorter piece cannot be written after a gap left by one that did not fit.
      overflow = true;
      return;
    }
    std::memcpy(at, text.data(), static_cast<size_t>(text.size()));
    at += text.size();
  }
  void appendInteger(qint64 n) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    append(QLatin1StringView(digits, result.ptr - digits));
  }
};

// Appends "key":"value", after a comma when the object already has a member.
template <class Sink>
void appendMember(Sink& out, bool& first, QLatin1StringView key, QLatin1StringView value) {
  // Nothing is escaped: key and value must hold no quotes, backslashes or control characters.
  out.append(QLatin1StringView(first ? "\"" : ",\""));
  first = false;
  out.append(key);
  out.append(QLatin1StringView("\":\""));
  out.append(value);
  out.append(QLatin1StringView("\""));
}

// The number is written in quotes: x = 12 becomes "x":"12".
template <class Sink>
void appendIntegerMember(Sink& out, bool& first, QLatin1StringView key, qint64 value) {
  out.append(QLatin1StringView(first ? "\"" : ",\""));
  first = false;
  out.append(key);
  out.append(QLatin1StringView("\":\""));
  out.appendInteger(value);
  out.append(QLatin1StringView("\""));
}

template <class Sink>
void writeMessage(const MouseMessage& m, Sink& out) {
  out.append(QLatin1StringView("{"));
  bool first = true;
  // The type is written once, before or after the buttons as typeFirst says; unset members and
  // modifiers not held are left out.
  if (m.typeFirst && m.type) appendMember(out, first, QLatin1StringView("type"), *m.type);
  if (m.buttons) appendMember(out, first, QLatin1StringView("buttons"), *m.buttons);
  if (!m.typeFirst && m.type) appendMember(out, first, QLatin1StringView("type"), *m.type);
  if (m.x) appendIntegerMember(out, first, QLatin1StringView("x"), *m.x);
  if (m.y) appendIntegerMember(out, first, QLatin1StringView("y"), *m.y);
  const QLatin1StringView yes("true");
  if (m.ctrl) appendMember(out, first, QLatin1StringView("ctrl"), yes);
  if (m.shift) appendMember(out, first, QLatin1StringView("shift"), yes);
  if (m.alt) appendMember(out, first, QLatin1StringView("alt"), yes);
  if (m.command) appendMember(out, first, QLatin1StringView("command"), yes);
  out.append(QLatin1StringView("}"));
}

}  // namespace

// The value must lie in 0 to 4; the index is not checked.
QLatin1StringView mouseButtonName(MouseButtons button) {
  return kButtonNames[static_cast<size_t>(button)];
}

// Accepts exactly one of the five lowest bits: 4 gives value 2, while 0, 3 and 32 give none.
std::optional<MouseButtons> mouseButtonOfMask(int mask) {
  for (int i = 0; i < 5; ++i)
    if (mask == (1 << i)) return static_cast<MouseButtons>(i);
  return std::nullopt;
}

qint64 truncateCoordinate(double value) {
  // NaN passes through clamp unchanged, and converting it to an integer is undefined. Other values
  // are limited to 32 bits and cut toward zero: -3.7 gives -3, 3e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<qint32>::min();
  constexpr double kMax = std::numeric_limits<qint32>::max();
  return static_cast<qint64>(std::trunc(std::clamp(value, kMin, kMax)));
}

QString MouseMessage::toJson() const {
  QString out;
  // The longest message: every member, both coordinates at their widest, every modifier.
  out.reserve(144);
  TextSink sink{out};
  writeMessage(*this, sink);
  return out;
}

// Returns the number of bytes written, without a terminator, or -1 when the text did not fit or
// was not ASCII; the buffer may then hold part of it.
qsizetype MouseMessage::writeJson(char* out, qsizetype room) const {
  BufferSink sink{out, out + room};
  writeMessage(*this, sink);
  return sink.overflow ? -1 : sink.at - out;
}

QString wheelMessage(QLatin1StringView type, qint64 x, qint64 y) {
  QString out;
  // Enough for "trackpad" with two 20-character numbers, which comes to 78.
  out.reserve(80);
  out.append(QLatin1StringView("{\"type\": \"")).append(type);
  out.append(QLatin1StringView("\", \"x\": \""));
  appendInteger(out, x);
  out.append(QLatin1StringView("\", \"y\": \""));
  appendInteger(out, y);
  out.append(QLatin1StringView("\"}"));
  return out;
}

}  // namespace orvanta
