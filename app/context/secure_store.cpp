/*
 * Carries reads, writes and removals to the secure-storage channel of a window's engine. Each
 * operation packs its arguments into a request and awaits the shared call template, which checks
 * the window and turns the channel's failures into SecureStoreError. secureStore hands out the
 * store that the context holds, while makeChannelSecureStore creates a new one on the channel.
 */
#include "context/secure_store.h"

#include <QPointer>

#include "context/window_context.h"
#include "engine.h"
#include "plugin_calls.h"

namespace orvanta {

namespace {

namespace store = plugins::secure_storage;

std::string failureText(const std::exception& e) {
  return std::string("secure store: ") + e.what();
}

class ChannelSecureStore : public SecureStore {
 public:
  explicit ChannelSecureStore(WindowContext& context) : context_(&context) {}

  // Requests are built before the awaits: g++ 12 destroys brace-initialised temporaries of a
  // co_await twice.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    const store::Key request{std::move(key)};
    co_return co_await call<store::Read>(request);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    const store::Entry request{std::move(key), std::move(value)};
    co_await call<store::Write>(request);
  }
  QCoro::Task<void> remove(QString key) override {
    const store::Key request{std::move(key)};
    co_await call<store::Delete>(request);
  }

 private:
  template <class Call>
  QCoro::Task<typename Call::Answer> call(typename Call::Request request) {
    QPointer<WindowContext> ctx = context_;
    // The store is shared and may outlive its window; the QPointer then reads null and the call
    // fails here instead of touching a destroyed context.
    if (!ctx || ctx->engine() == nullptr) throw SecureStoreError("no secure store in this window");
    std::string failure;
    try {
      co_return co_await plugins::callChannel<Call>(*ctx->engine(), request);
    } catch (const std::exception& e) {
      // The channel's error names the failure, never the value.
      failure = failureText(e);
    }
    // Replaces the channel's std::exception; anything thrown that does not derive from it passes
    // through unchanged.
    throw SecureStoreError(failure);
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
