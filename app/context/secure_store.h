// The window's secure key-value store: texts by key, kept by the system's secret store (the
// secure-storage channel of the window's engine). Failures raise SecureStoreError; there is no
// plaintext fallback. Tests put their own store in the window's keyed store, or give the engine
// the secure-storage plugin with an in-memory backend.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orvanta {

class WindowContext;

// The store could not be reached or refused the call. The text never holds a stored value.
class SecureStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  // nullopt when nothing is stored under key.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// The window's store (WindowContext::secureStore).
SecureStore& secureStore(WindowContext& context);
// The store behind the secure-storage channel of context's window.
std::shared_ptr<SecureStore> makeChannelSecureStore(WindowContext& context);

}  // namespace orvanta
