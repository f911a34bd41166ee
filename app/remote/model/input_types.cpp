#include "remote/model/input_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace orvanta {

namespace {

constexpr std::array<QLatin1StringView, 5> kButtonNames = {
    QLatin1StringView("left"), QLatin1StringView("right"), QLatin1StringView("wheel"),
    QLatin1StringView("back"), QLatin1StringView("forward")};

// Appends the decimal text of n: no temporary string.
void appendInteger(QString& out, qint64 n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(QLatin1StringView(digits, result.ptr - digits));
}

// Appends "key":"value", after a comma when the object already has a member.
void appendMember(QString& out, bool& first, QLatin1StringView key, QLatin1StringView value) {
  if (!first) out.append(QLatin1Char(','));
  first = false;
  out.append(QLatin1Char('"')).append(key).append(QLatin1StringView("\":\"")).append(value);
  out.append(QLatin1Char('"'));
}

void appendIntegerMember(QString& out, bool& first, QLatin1StringView key, qint64 value) {
  if (!first) out.append(QLatin1Char(','));
  first = false;
  out.append(QLatin1Char('"')).append(key).append(QLatin1StringView("\":\""));
  appendInteger(out, value);
  out.append(QLatin1Char('"'));
}

}  // namespace

QLatin1StringView mouseButtonName(MouseButtons button) {
  return kButtonNames[static_cast<size_t>(button)];
}

std::optional<MouseButtons> mouseButtonOfMask(int mask) {
  for (int i = 0; i < 5; ++i)
    if (mask == (1 << i)) return static_cast<MouseButtons>(i);
  return std::nullopt;
}

qint64 truncateCoordinate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<qint32>::min();
  constexpr double kMax = std::numeric_limits<qint32>::max();
  return static_cast<qint64>(std::trunc(std::clamp(value, kMin, kMax)));
}

QString MouseMessage::toJson() const {
  QString out;
  // The longest message: every member, both coordinates at their widest, every modifier.
  out.reserve(144);
  out.append(QLatin1Char('{'));
  bool first = true;
  if (typeFirst && type) appendMember(out, first, QLatin1StringView("type"), *type);
  if (buttons) appendMember(out, first, QLatin1StringView("buttons"), *buttons);
  if (!typeFirst && type) appendMember(out, first, QLatin1StringView("type"), *type);
  if (x) appendIntegerMember(out, first, QLatin1StringView("x"), *x);
  if (y) appendIntegerMember(out, first, QLatin1StringView("y"), *y);
  const QLatin1StringView yes("true");
  if (ctrl) appendMember(out, first, QLatin1StringView("ctrl"), yes);
  if (shift) appendMember(out, first, QLatin1StringView("shift"), yes);
  if (alt) appendMember(out, first, QLatin1StringView("alt"), yes);
  if (command) appendMember(out, first, QLatin1StringView("command"), yes);
  out.append(QLatin1Char('}'));
  return out;
}

QString wheelMessage(QLatin1StringView type, qint64 x, qint64 y) {
  QString out;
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
