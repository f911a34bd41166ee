#include "context/platform_channel.h"

#include <QVariantMap>

#include "engine.h"

namespace orvanta {

PendrellPlatformChannel::PendrellPlatformChannel(Engine& engine)
    : channel_(engine, QString::fromLatin1(kHostChannelName)) {}

QCoro::Task<bool> PendrellPlatformChannel::bumpMouse(int dx, int dy) {
  // Built before the await: g++ 12 cannot keep QStringLiteral temporaries in a coroutine frame.
  const QString method = QStringLiteral("bumpMouse");
  QVariantMap arguments;
  arguments.insert(QStringLiteral("dx"), qint64(dx));
  arguments.insert(QStringLiteral("dy"), qint64(dy));
  const QVariant answer = co_await channel_.invokeMethod(method, arguments);
  co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

}  // namespace orvanta
