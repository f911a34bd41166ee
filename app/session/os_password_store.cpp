/*
 * Keeps one OS password per peer in the platform's store, reached through a method channel of the
 * window's engine. Reading, writing and deleting build their key with the same function, so they
 * meet at the same entry. Failures are logged and come back as an empty result or false, not as
 * exceptions.
 */
#include "session/os_password_store.h"

#include <QPointer>
#include <QVariantMap>

#include "base/debug_print.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"
#include "shell/context/window_context.h"

namespace orvanta {

namespace {

// Outside the coroutines: g++ 12 cannot build a text literal in a coroutine's handler.
void logStoreFailure(const char* what, const std::exception& e) {
  // The error of the store never holds the value.
  debugPrint(QString::fromLatin1(what) + QString::fromUtf8(e.what()));
}

QVariantMap keyArguments(const QString& peerId) {
  return QVariantMap{{QStringLiteral("key"), osPasswordKey(peerId)}};
}

QVariantMap writeArguments(const QString& peerId, const QString& value) {
  return QVariantMap{{QStringLiteral("key"), osPasswordKey(peerId)},
                     {QStringLiteral("value"), value}};
}

QString channelName() {
  return QString::fromLatin1(plugins::kSecureStorageChannel);
}

// Holds the window weakly: once the window or its engine is gone, calls return at once without
// touching the channel.
class ChannelOsPasswordStore : public OsPasswordStore {
 public:
  explicit ChannelOsPasswordStore(WindowContext& context) : context_(&context) {}

  QCoro::Task<std::optional<QString>> read(QString peerId) override {
    QPointer<WindowContext> ctx = context_;
    if (!ctx || ctx->engine() == nullptr) co_return std::nullopt;
    try {
      const QVariant answer = co_await MethodChannel(*ctx->engine(), channelName())
                                  .invokeMethod(QString::fromLatin1("read"), keyArguments(peerId));
      // An answer that is not a text counts as no password. The caller gets the same empty result
      // for that, for a failed call and for a missing engine.
      if (answer.typeId() == QMetaType::QString) co_return answer.toString();
    } catch (const std::exception& e) {
      logStoreFailure("OS password not read from the secure store: ", e);
    }
    co_return std::nullopt;
  }

  QCoro::Task<bool> write(QString peerId, QString value) override {
    QPointer<WindowContext> ctx = context_;
    if (!ctx || ctx->engine() == nullptr) co_return false;
    try {
      MethodChannel channel(*ctx->engine(), channelName());
      // An empty value removes the entry instead of storing an empty text, so writing one is how a
      // password is forgotten.
      if (value.isEmpty()) {
        co_await channel.invokeMethod(QString::fromLatin1("delete"), keyArguments(peerId));
      } else {
        co_await channel.invokeMethod(QString::fromLatin1("write"), writeArguments(peerId, value));
      }
      // Reached only when the channel call completed without an exception, for a delete as well as
      // for a write.
      co_return true;
    } catch (const std::exception& e) {
      logStoreFailure("OS password not kept, the secure store failed: ", e);
    }
    co_return false;
  }

 private:
  QPointer<WindowContext> context_;
};

}  // namespace

// The prefix is part of the stored entry's name: with a different one, passwords kept earlier
// would no longer be found.
QString osPasswordKey(const QString& peerId) {
  return QStringLiteral("os-password/") + peerId;
}

OsPasswordStore& osPasswordStore(WindowContext& context) {
  return context.osPasswordStore();
}

std::shared_ptr<OsPasswordStore> makeChannelOsPasswordStore(WindowContext& context) {
  return std::make_shared<ChannelOsPasswordStore>(context);
}

}  // namespace orvanta
