// The terminal feature's part of every session object: the terminal models of a terminal session
// by terminal id (the pages own them), the routing of their responses, their start once the peer
// is there and their end with the session.
#pragma once

#include <QMap>
#include <QPointer>

#include "session/session_parts.h"

namespace orvanta {

class TerminalModel;

class SessionTerminals final : public SessionPart {
 public:
  // Its slot among a session object's models (FFI::model<SessionTerminals>()).
  static const int sessionSlot;

  explicit SessionTerminals(FFI& ffi);

  const QMap<int, QPointer<TerminalModel>>& terminalModels() const { return terminalModels_; }
  void registerTerminalModel(int terminalId, TerminalModel* model);
  void unregisterTerminalModel(int terminalId);
  // A "terminal_response" event goes to the model of its terminal id (0 when unreadable).
  void routeTerminalResponse(const EventMap& event);
  // The session connected: every registered terminal opens (again).
  void onTerminalSessionReady();

  // The terminal models end with their session (their pages unregister them as they go).
  void sessionClosing() override;
  // A terminal session's terminals open once the peer is there.
  void peerInfoHandled(ConnType kind) override;

 private:
  QMap<int, QPointer<TerminalModel>> terminalModels_;
};

}  // namespace orvanta
