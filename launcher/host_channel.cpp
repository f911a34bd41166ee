/*
 * Turns a cursor request from the UI into a cursor move. installHostChannel registers the handler,
 * which reads the offsets with bumpOffsets and passes them to moveCursorBy on the shared
 * CursorControl. QtCursorControl is the Qt form of that interface, and both its methods need a
 * primary screen.
 */
#include "host_channel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <climits>

#include "plugin_support.h"

namespace orvanta::launcher {

namespace {

// An integer value within the 32-bit range, else 0.
int32_t offsetValue(const QVariant& value) {
  // Out-of-range values become 0 instead of being clamped, so 2147483648 moves nothing on that
  // axis.
  const std::optional<qint64> v = plugins::integerValue(value);
  return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int32_t>(*v) : 0;
}

}  // namespace

std::pair<int32_t, int32_t> bumpOffsets(const QVariant& arguments) {
  if (arguments.metaType().id() == QMetaType::QVariantMap) {
    const QVariantMap map = arguments.toMap();
    return {offsetValue(map.value(QStringLiteral("dx"))),
            offsetValue(map.value(QStringLiteral("dy")))};
  }
  if (arguments.metaType().id() == QMetaType::QVariantList) {
    const QVariantList list = arguments.toList();
    return {list.size() > 0 ? offsetValue(list[0]) : 0, list.size() > 1 ? offsetValue(list[1]) : 0};
  }
  return {0, 0};
}

QVariant handleHostMethodCall(const MethodCall& call, CursorControl& cursor) {
  if (call.method == QLatin1String("bumpMouse")) {
    const auto [dx, dy] = bumpOffsets(call.arguments);
    return moveCursorBy(cursor, dx, dy);
  }
  // Throws, so no return value is needed on this path.
  plugins::notImplemented(QString::fromLatin1(kHostChannel), call);
}

void installHostChannel(BinaryMessenger& messenger, std::shared_ptr<CursorControl> cursor) {
  // The lambda holds its own shared_ptr, so the cursor lives as long as the handler does.
  plugins::setSyncHandler(
      messenger, QString::fromLatin1(kHostChannel),
      [cursor](const MethodCall& call) { return handleHostMethodCall(call, *cursor); });
}

std::optional<std::pair<int32_t, int32_t>> QtCursorControl::position() {
  if (QGuiApplication::primaryScreen() == nullptr) return std::nullopt;
  const QPoint at = QCursor::pos();
  return std::pair<int32_t, int32_t>{at.x(), at.y()};
}

bool QtCursorControl::setPosition(int32_t x, int32_t y) {
  if (QGuiApplication::primaryScreen() == nullptr) return false;
  QCursor::setPos(x, y);
  return true;
}

}  // namespace orvanta::launcher
