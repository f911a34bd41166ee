// The running instance's end of the single-instance channel: serves the listening socket that
// the launcher claimed and hands each well-formed message of a later launch to a callback.
// Only processes of this user are heard; a message must arrive whole, within a size limit and
// within a few seconds, or the connection is dropped.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>

#include "launch_logic.h"

namespace orvanta::launcher {

class InstanceServer : public QObject {
  Q_OBJECT
 public:
  using Receiver = std::function<void(const HandOver& message)>;
  // Takes ownership of listeningSocket (-1: serves nothing).
  InstanceServer(int listeningSocket, Receiver receiver, QObject* parent = nullptr);

 private:
  void accept();
  QLocalServer server_;
  Receiver receiver_;
};

}  // namespace orvanta::launcher
