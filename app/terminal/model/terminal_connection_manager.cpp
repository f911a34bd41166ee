/*
 * Shares one terminal session per peer by counting its holders. Each getConnection() must be
 * matched by one releaseConnection(); the session, its count, its locator entry and the peer's
 * shared states are set up together by the first and taken down together by the last. The queries
 * leave the count alone.
 */
#include "terminal/model/terminal_connection_manager.h"

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/shared_state.h"

namespace orvanta {

TerminalConnectionManager& TerminalConnectionManager::of(WindowContext& context) {
  return context.locator().findOrPut<TerminalConnectionManager>(
      [&context] { return std::make_shared<TerminalConnectionManager>(context); }, QString(),
      /*permanent=*/true);
}

std::shared_ptr<FFI> TerminalConnectionManager::getConnection(const QString& peerId,
                                                              std::optional<QString> password,
                                                              std::optional<bool> isSharedPassword,
                                                              std::optional<bool> forceRelay,
                                                              std::optional<QString> connToken) {
  const std::shared_ptr<FFI> existing = connections_.value(peerId);
  // A session that has closed by itself may still be in the map; it is not reused but replaced
  // below. On reuse the password, relay and token arguments have no effect, since the session was
  // started with the first holder's.
  if (existing && !existing->closed()) {
    const int count = connectionRefCount_.value(peerId, 0) + 1;
    connectionRefCount_.insert(peerId, count);
    debugPrint(QStringLiteral("[TerminalConnectionManager] Reusing existing connection for peer ") +
               peerId + QStringLiteral(". Reference count: ") + QString::number(count));
    return existing;
  }
  debugPrint(
      QStringLiteral("[TerminalConnectionManager] Creating new terminal connection for peer ") +
      peerId);
  // The peer's states exist before its session starts: its events write them.
  initSharedStates(context_.locator(), peerId);
  auto ffi = std::make_shared<FFI>(context_);
  FFI::StartOptions options;
  options.password = std::move(password);
  options.isSharedPassword = isSharedPassword;
  options.forceRelay = forceRelay;
  options.connToken = std::move(connToken);
  options.isTerminal = true;
  // The start runs as a task of its own, so the caller may get a session that is not connected
  // yet.
  spawn(ffi->start(peerId, std::move(options)), QStringLiteral("terminal session start"));
  connections_.insert(peerId, ffi);
  // Counting begins at 1 again, also when this session replaces a closed one.
  connectionRefCount_.insert(peerId, 1);
  context_.locator().put<FFI>(ffi, locatorTag(peerId));
  debugPrint(
      QStringLiteral("[TerminalConnectionManager] New connection created. Total connections: ") +
      QString::number(connections_.size()));
  return ffi;
}

void TerminalConnectionManager::releaseConnection(const QString& peerId) {
  const int count = connectionRefCount_.value(peerId, 0);
  debugPrint(QStringLiteral("[TerminalConnectionManager] Releasing connection for peer ") + peerId +
             QStringLiteral(". Current ref count: ") + QString::number(count));
  // With three holders the count goes 3, 2, 1, and the third release, finding 1, falls through to
  // the close.
  if (count > 1) {
    connectionRefCount_.insert(peerId, count - 1);
    debugPrint(
        QStringLiteral("[TerminalConnectionManager] Connection still in use. New ref count: ") +
        QString::number(count - 1));
    return;
  }
  const std::shared_ptr<FFI> ffi = connections_.value(peerId);
  // Nothing is held for this peer, so a surplus release ends here.
  if (!ffi) return;
  debugPrint(QStringLiteral("[TerminalConnectionManager] Closing connection for peer ") + peerId +
             QStringLiteral(" (last reference)"));
  // The session object lives until its close is done.
  spawn([](std::shared_ptr<FFI> session) -> QCoro::Task<void> { co_await session->close(); }(ffi),
        QStringLiteral("terminal session close"));
  // The entries go without waiting for the close to finish: a page that asks for this peer
  // meanwhile gets a new session, not the one closing.
  connections_.remove(peerId);
  connectionRefCount_.remove(peerId);
  context_.locator().remove<FFI>(locatorTag(peerId));
  removeSharedStates(context_.locator(), peerId);
}

bool TerminalConnectionManager::hasConnection(const QString& peerId) const {
  const std::shared_ptr<FFI> ffi = connections_.value(peerId);
  // Stricter than the two queries below: a closed session not yet released gives false here, yet
  // still has its count and is still returned by getExistingConnection().
  return ffi && !ffi->closed();
}

int TerminalConnectionManager::getTerminalCount(const QString& peerId) const {
  return connectionRefCount_.value(peerId, 0);
}

std::shared_ptr<FFI> TerminalConnectionManager::getExistingConnection(const QString& peerId) const {
  return connections_.value(peerId);
}

}  // namespace orvanta
