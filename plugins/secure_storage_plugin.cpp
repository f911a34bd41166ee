#include "secure_storage_plugin.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

MethodCallError unavailable(const QString& why) {
  return MethodCallError(QString::fromLatin1(kSecureStoreUnavailable), why);
}

class KeychainBackend : public SecretBackend {
 public:
  QCoro::Task<std::optional<QString>> read() override {
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kSecureStoreService));
    prepare(job);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job.error() != QKeychain::NoError) throw unavailable(job.errorString());
    co_return job.textData();
  }
  QCoro::Task<void> write(QString text) override {
    QKeychain::WritePasswordJob job(QString::fromLatin1(kSecureStoreService));
    prepare(job);
    job.setTextData(text);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() != QKeychain::NoError) throw unavailable(job.errorString());
  }
  QCoro::Task<void> remove() override {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kSecureStoreService));
    prepare(job);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
      throw unavailable(job.errorString());
  }

 private:
  static void prepare(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);  // never a plaintext file instead of the secret store
    job.setKey(QString::fromLatin1(kSecureStoreEntry));
  }
};

class MemoryBackend : public SecretBackend {
 public:
  QCoro::Task<std::optional<QString>> read() override { co_return text_; }
  QCoro::Task<void> write(QString text) override {
    text_ = std::move(text);
    co_return;
  }
  QCoro::Task<void> remove() override {
    text_.reset();
    co_return;
  }

 private:
  std::optional<QString> text_;
};

// The plugin went (its engine closed) before the call got its turn or while the secret store
// answered it: a change may have been stored, but nobody is left to answer from memory.
MethodCallError closed() {
  return unavailable(QStringLiteral("The secure store was closed."));
}

}  // namespace

std::unique_ptr<SecretBackend> makeKeychainBackend() {
  return std::make_unique<KeychainBackend>();
}
std::unique_ptr<SecretBackend> makeMemoryBackend() {
  return std::make_unique<MemoryBackend>();
}

bool SecureStoragePlugin::Turn::await_ready() const noexcept {
  if (plugin->busy_) return false;
  plugin->busy_ = true;
  return true;
}

void SecureStoragePlugin::endTurn() {
  if (waiting_.empty()) {
    busy_ = false;
    return;
  }
  // The turn passes straight to the next caller, on a later turn of the loop. It stays queued
  // until then, so that it still hears of a plugin that goes meanwhile.
  QTimer::singleShot(0, this, [this] {
    const std::coroutine_handle<> next = waiting_.front();
    waiting_.pop_front();
    next.resume();
  });
}

namespace {

// A call's work on a copy of the map; a change is written back before the call is answered.
struct StoreEdit {
  QVariantMap map;
  bool persist = false;
};

const ChannelCallTable<StoreEdit&>& storeCalls() {
  static const ChannelCallTable<StoreEdit&> table = [] {
    using namespace secure_storage;
    const auto keyOf = [](const Key& key) { return key.value.value_or(QString()); };
    ChannelCallTable<StoreEdit&> t(kSecureStorageChannel);
    t.on<Read>([keyOf](const Key& key, StoreEdit& edit) {
      return codec::textOf(edit.map.value(keyOf(key)));
    });
    t.on<ContainsKey>(
        [keyOf](const Key& key, StoreEdit& edit) { return edit.map.contains(keyOf(key)); });
    t.on<ReadAll>([](NoArgs, StoreEdit& edit) { return edit.map; });
    t.on<Write>([](const Entry& entry, StoreEdit& edit) {
      if (entry.key.isEmpty())
        throw MethodCallError(QStringLiteral("bad_arguments"), QStringLiteral("A key is needed."));
      if (entry.value) {
        edit.map.insert(entry.key, *entry.value);
      } else {
        edit.map.remove(entry.key);  // writing null deletes
      }
      edit.persist = true;
    });
    t.on<Delete>([keyOf](const Key& key, StoreEdit& edit) {
      edit.persist = edit.map.remove(keyOf(key)) > 0;
    });
    t.on<DeleteAll>([](NoArgs, StoreEdit& edit) {
      edit.map.clear();
      edit.persist = true;
    });
    return t;
  }();
  return table;
}

}  // namespace

void SecureStoragePlugin::registerWith(const PluginRegistrar& registrar) {
  auto* plugin = new SecureStoragePlugin;
  if (!registrar.addPlugin(plugin)) return;
  plugin->setBackend(qgetenv(kSecureStoreBackendVariable) == "memory" ? makeMemoryBackend()
                                                                      : makeKeychainBackend());
  QPointer<SecureStoragePlugin> guard(plugin);
  registrar.messenger().setHandler(
      QString::fromLatin1(kSecureStorageChannel), ChannelSide::Platform,
      [guard](MethodCall call) -> QCoro::Task<QVariant> {
        if (!guard)
          throw MissingPluginError(QString::fromLatin1(kSecureStorageChannel), call.method);
        return guard->handle(std::move(call));
      });
}

SecureStoragePlugin* SecureStoragePlugin::of(Engine& engine) {
  return PluginRegistrar::find<SecureStoragePlugin>(engine,
                                                    QString::fromLatin1(kSecureStoragePlugin));
}

void SecureStoragePlugin::setBackend(std::unique_ptr<SecretBackend> backend) {
  backend_ = std::move(backend);
  cache_.reset();
}

QCoro::Task<QVariant> SecureStoragePlugin::handle(MethodCall call) {
  // The plugin goes with its engine, also while a call waits for its turn or for the secret
  // store: every resumption checks that it is still there before touching it.
  const QPointer<SecureStoragePlugin> self(this);
  co_await Turn{this};
  if (!self) throw closed();
  QVariant answer;
  std::exception_ptr failure;
  try {
    answer = co_await run(std::move(call));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) endTurn();
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

SecureStoragePlugin::~SecureStoragePlugin() {
  // Calls still waiting for their turn get an error rather than waiting for ever.
  for (const std::coroutine_handle<> next : waiting_)
    QTimer::singleShot(0, [next] { next.resume(); });
}

QCoro::Task<void> SecureStoragePlugin::persist(QVariantMap map) {
  const QPointer<SecureStoragePlugin> self(this);
  // Held for the whole write, even if the plugin goes meanwhile.
  const std::shared_ptr<SecretBackend> backend = backend_;
  if (map.isEmpty()) {
    co_await backend->remove();
  } else {
    const QByteArray text =
        QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    co_await backend->write(QString::fromUtf8(text));
  }
  if (!self) throw closed();
  cache_ = std::move(map);
}

QCoro::Task<QVariant> SecureStoragePlugin::run(MethodCall call) {
  const QString channel = QString::fromLatin1(kSecureStorageChannel);
  if (!storeCalls().handles(call.method)) notImplemented(channel, call);
  if (!backend_) throw unavailable(QStringLiteral("No secret store."));
  if (!cache_) {
    const QPointer<SecureStoragePlugin> self(this);
    const std::shared_ptr<SecretBackend> backend = backend_;
    const std::optional<QString> text = co_await backend->read();
    if (!self) throw closed();
    QVariantMap map;
    if (text) {
      const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
      if (!doc.isObject()) throw unavailable(QStringLiteral("The stored entry is damaged."));
      const QJsonObject object = doc.object();
      for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) map.insert(it.key(), it.value().toString());
    }
    cache_ = map;
  }
  StoreEdit edit{*cache_};
  QVariant answer = storeCalls().dispatch(call, edit);
  if (edit.persist) co_await persist(std::move(edit.map));
  co_return answer;
}

}  // namespace orvanta::plugins
