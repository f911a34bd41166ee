// The terminal sessions of a window: the terminal pages of one peer share one session object,
// made by the first page, counted by each page that holds it and closed when the last one lets it
// go. One manager per window, kept in the window's store; the shared session is also registered
// there under the tag "terminal_" and the peer ID.
#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class FFI;
class WindowContext;

class TerminalConnectionManager {
 public:
  explicit TerminalConnectionManager(WindowContext& context) : context_(context) {}

  // The window's manager, made on first use.
  static TerminalConnectionManager& of(WindowContext& context);

  // The peer's session, made and started as a terminal session when there is none (or the one
  // kept has closed); counts one more holder.
  std::shared_ptr<FFI> getConnection(const QString& peerId, std::optional<QString> password,
                                     std::optional<bool> isSharedPassword,
                                     std::optional<bool> forceRelay,
                                     std::optional<QString> connToken);
  // Counts one holder less; the last one closes the session.
  void releaseConnection(const QString& peerId);
  // A session for the peer exists and is not closed.
  bool hasConnection(const QString& peerId) const;
  // The number of holders, 0 when none.
  int getTerminalCount(const QString& peerId) const;
  // The peer's session, closed or not, without counting; null when none.
  std::shared_ptr<FFI> getExistingConnection(const QString& peerId) const;

  static QString locatorTag(const QString& peerId) { return QStringLiteral("terminal_") + peerId; }

 private:
  WindowContext& context_;
  QHash<QString, std::shared_ptr<FFI>> connections_;
  QHash<QString, int> connectionRefCount_;
};

}  // namespace orvanta
