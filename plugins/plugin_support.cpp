#include "plugin_support.h"

#include <qcoro/qcorotask.h>

namespace orvanta::plugins {

QVariantMap argumentMap(const MethodCall& call) {
  return call.arguments.metaType().id() == QMetaType::QVariantMap ? call.arguments.toMap()
                                                                  : QVariantMap();
}

std::optional<qint64> integerValue(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      return value.toLongLong();
    case QMetaType::ULongLong:
      if (value.toULongLong() > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
      return value.toLongLong();
    default:
      return std::nullopt;
  }
}

qint64 intArg(const QVariantMap& map, const char* key, qint64 fallback) {
  return integerValue(map.value(QLatin1String(key))).value_or(fallback);
}

double numberArg(const QVariantMap& map, const char* key, double fallback) {
  const QVariant v = map.value(QLatin1String(key));
  if (v.metaType().id() == QMetaType::Double) return v.toDouble();
  if (auto i = integerValue(v)) return static_cast<double>(*i);
  return fallback;
}

bool boolArg(const QVariantMap& map, const char* key, bool fallback) {
  const QVariant v = map.value(QLatin1String(key));
  return v.metaType().id() == QMetaType::Bool ? v.toBool() : fallback;
}

QString textArg(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

void notImplemented(const QString& channel, const MethodCall& call) {
  throw MissingPluginError(channel, call.method);
}

void setSyncHandler(BinaryMessenger& messenger, const QString& channel, SyncHandler handler) {
  messenger.setHandler(channel, ChannelSide::Platform,
                       [handler = std::move(handler)](MethodCall call) -> QCoro::Task<QVariant> {
                         co_return handler(call);
                       });
}

namespace {
QCoro::Task<void> sendQuietly(QCoro::Task<QVariant> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}
}  // namespace

void sendToUi(BinaryMessenger& messenger, const QString& channel, const QString& method,
              const QVariant& arguments) {
  // A dropped QCoro task keeps running until it finishes.
  sendQuietly(messenger.send(channel, ChannelSide::Platform, MethodCall{method, arguments}));
}

}  // namespace orvanta::plugins
