// The remote computers' operating-system passwords that the user asked to remember: kept per peer
// in the system's secure store (the secure-storage channel of the window), never as a plain
// option of the peer and never in the clear anywhere else. A window whose engine has no secure
// store (or whose store cannot be reached) keeps nothing: a write answers false, a read nothing.
// Tests put their own store in the window's keyed store.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class WindowContext;

class OsPasswordStore {
 public:
  virtual ~OsPasswordStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString peerId) = 0;
  // An empty value forgets the password. False when it could not be kept.
  virtual QCoro::Task<bool> write(QString peerId, QString value) = 0;
};

// The window's store (WindowContext::osPasswordStore).
OsPasswordStore& osPasswordStore(WindowContext& context);
// The store behind the secure-storage channel of context's window.
std::shared_ptr<OsPasswordStore> makeChannelOsPasswordStore(WindowContext& context);

// The key of a peer's password in the secure store.
QString osPasswordKey(const QString& peerId);

}  // namespace orvanta
