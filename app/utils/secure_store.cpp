#include "secure_store.h"

#include <QPointer>
#include <QVariantMap>

#include "common/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"

namespace orvanta {

namespace {

class ChannelSecureStore : public SecureStore {
 public:
  explicit ChannelSecureStore(WindowContext& context) : context_(&context) {}

  QCoro::Task<std::optional<QString>> read(QString key) override {
    const QVariant answer = co_await call(QStringLiteral("read"), QVariantMap{{"key", key}});
    if (answer.typeId() == QMetaType::QString) co_return answer.toString();
    co_return std::nullopt;
  }
  QCoro::Task<void> write(QString key, QString value) override {
    co_await call(QStringLiteral("write"), QVariantMap{{"key", key}, {"value", value}});
  }
  QCoro::Task<void> remove(QString key) override {
    co_await call(QStringLiteral("delete"), QVariantMap{{"key", key}});
  }

 private:
  QCoro::Task<QVariant> call(QString method, QVariantMap arguments) {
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
      failure = std::string("secure store: ") + e.what();
    }
    if (!failure.empty()) throw SecureStoreError(failure);
    co_return answer;
  }

  QPointer<WindowContext> context_;
};

}  // namespace

SecureStore& secureStore(WindowContext& context) {
  return context.locator().findOrPut<SecureStore>([&context] {
    return std::static_pointer_cast<SecureStore>(std::make_shared<ChannelSecureStore>(context));
  });
}

}  // namespace orvanta
