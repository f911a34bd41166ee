/*
 * Reads, writes and deletes texts by key over the secure-storage channel of a window's engine. The
 * three operations share one private call, which checks the engine and turns a standard exception
 * from the channel into a SecureStoreError. The context supplies the store in use, and the factory
 * builds the channel-backed one.
 */
#include "secure_store.h"

#include <QPointer>
#include <QVariantMap>

#include "common/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"

namespace orvanta {

namespace {

// Outside the coroutines: g++ 12 miscompiles brace-initialised maps of text literals in them.
QVariantMap keyArguments(const QString& key) {
  return QVariantMap{{QStringLiteral("key"), key}};
}
QVariantMap writeArguments(const QString& key, const QString& value) {
  return QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}
std::string failureText(const std::exception& e) {
  return std::string("secure store: ") + e.what();
}

class ChannelSecureStore : public SecureStore {
 public:
  explicit ChannelSecureStore(WindowContext& context) : context_(&context) {}

  QCoro::Task<std::optional<QString>> read(QString key) override {
    const QVariant answer = co_await call(QStringLiteral("read"), keyArguments(key));
    // Keeps a missing entry apart from an empty one: a null answer gives nullopt, a stored empty
    // text gives a present, empty string.
    if (answer.typeId() == QMetaType::QString) co_return answer.toString();
    co_return std::nullopt;
  }
  QCoro::Task<void> write(QString key, QString value) override {
    co_await call(QStringLiteral("write"), writeArguments(key, value));
  }
  QCoro::Task<void> remove(QString key) override {
    co_await call(QStringLiteral("delete"), keyArguments(key));
  }

 private:
  QCoro::Task<QVariant> call(QString method, QVariantMap arguments) {
    // The store can outlive the context it was made for, so the guarded pointer is tested on each
    // call.
    QPointer<WindowContext> ctx = context_;
    if (!ctx || ctx->engine() == nullptr) throw SecureStoreError("no secure store in this window");
    QVariant answer;
    std::string failure;
    try {
      answer = co_await MethodChannel(*ctx->engine(),
                                      QString::fromLatin1(plugins::kSecureStorageChannel))
                   .invokeMethod(method, arguments);
    } catch (const std::exception& e) {
      // The channel's error names the failure, never the value.
      failure = failureText(e);
    }
    // The prefix from failureText keeps the text non-empty even when what() is empty, so an empty
    // text here means the call succeeded.
    if (!failure.empty()) throw SecureStoreError(failure);
    co_return answer;
  }

  QPointer<WindowContext> context_;
};

}  // namespace

SecureStore& secureStore(WindowContext& context) {
  return context.secureStore();
}

std::shared_ptr<SecureStore> makeChannelSecureStore(WindowContext& context) {
  return std::make_shared<ChannelSecureStore>(context);
}

}  // namespace orvanta
