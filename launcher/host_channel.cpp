#include "host_channel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <climits>

namespace orvanta::launcher {

namespace {

int32_t offsetValue(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
      bool ok = false;
      const qlonglong v = value.toLongLong(&ok);
      if (!ok || (value.metaType().id() == QMetaType::ULongLong &&
                  value.toULongLong() > static_cast<qulonglong>(INT32_MAX)))
        return 0;
      return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
    }
    default:
      return 0;
  }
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
  throw MissingPluginError(QString::fromLatin1(kHostChannel), call.method);
}

void installHostChannel(BinaryMessenger& messenger, std::shared_ptr<CursorControl> cursor) {
  messenger.setHandler(QString::fromLatin1(kHostChannel), ChannelSide::Platform,
                       [cursor](MethodCall call) -> QCoro::Task<QVariant> {
                         co_return handleHostMethodCall(call, *cursor);
                       });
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
