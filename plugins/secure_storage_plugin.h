// The secure key-value store: a map of texts kept as one entry of the system's secret store
// (QtKeychain: the secret service here, the credential store on Windows). The map is read once
// and then served from memory; every change is written back before it is answered, one call at
// a time. When the secret store cannot be reached the call fails; there is no plaintext fallback.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantMap>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>

#include "method_channel.h"
#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

inline constexpr char kSecureStoreService[] = "Orvanta";
inline constexpr char kSecureStoreEntry[] = "secure_storage";
inline constexpr char kSecureStoreUnavailable[] = "secure_storage_unavailable";
// ORVANTA_SECURE_STORE_BACKEND=memory keeps the store in this process's memory only (headless
// tests); anything else uses the system's secret store.
inline constexpr char kSecureStoreBackendVariable[] = "ORVANTA_SECURE_STORE_BACKEND";

// Where the map's serialised text lives. Failures throw MethodCallError.
class PLUGINS_EXPORT SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // nullopt when nothing is stored yet.
  virtual QCoro::Task<std::optional<QString>> read() = 0;
  virtual QCoro::Task<void> write(QString text) = 0;
  virtual QCoro::Task<void> remove() = 0;
};

PLUGINS_EXPORT std::unique_ptr<SecretBackend> makeKeychainBackend();
PLUGINS_EXPORT std::unique_ptr<SecretBackend> makeMemoryBackend();

class PLUGINS_EXPORT SecureStoragePlugin : public QObject {
  Q_OBJECT
 public:
  static void registerWith(const PluginRegistrar& registrar);
  static SecureStoragePlugin* of(Engine& engine);
  ~SecureStoragePlugin() override;

  void setBackend(std::unique_ptr<SecretBackend> backend);

 private:
  SecureStoragePlugin() = default;
  QCoro::Task<QVariant> handle(MethodCall call);
  QCoro::Task<QVariant> run(MethodCall call);
  QCoro::Task<void> persist(QVariantMap map);

  // One call at a time: a later call waits until the earlier one has been answered.
  struct Turn {
    SecureStoragePlugin* plugin;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> h) const { plugin->waiting_.push_back(h); }
    void await_resume() const noexcept {}
  };
  static_assert(std::is_trivially_destructible_v<Turn>);
  void endTurn();

  std::shared_ptr<SecretBackend> backend_;
  std::optional<QVariantMap> cache_;
  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiting_;
};

}  // namespace orvanta::plugins
