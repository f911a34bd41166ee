// The running instance's end of the single-instance channel: serves the listening socket that
// the launcher claimed and hands each well-formed message of a later launch to a callback.
// Only processes of this user are heard; a message must arrive whole, within a size limit and
// within a few seconds, or the connection is dropped.
//
// The socket is served on a thread of its own: a socket the UI thread's loop listened on would
// be polled on each of its turns, hundreds a second while the pointer moves, for a message that
// comes once in a while. The callback runs on the thread that made the server.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>

#include "launch_logic.h"

namespace orvanta::launcher {

class InstanceServer : public QObject {
  Q_OBJECT
 public:
  using Receiver = std::function<void(const HandOver& message)>;
  // Takes ownership of listeningSocket (-1: serves nothing).
  InstanceServer(int listeningSocket, Receiver receiver, QObject* parent = nullptr);
  // Stops serving: connections still open are dropped.
  ~InstanceServer() override;

 private:
  class Listener;
  void deliver(const HandOver& message);
  Receiver receiver_;
  QThread* thread_ = nullptr;
};

}  // namespace orvanta::launcher
