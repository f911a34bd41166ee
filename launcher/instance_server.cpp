#include "instance_server.h"

#include <unistd.h>
#include <QLocalSocket>
#include <QTimer>

#include "linux_platform.h"

namespace orvanta::launcher {

InstanceServer::InstanceServer(int listeningSocket, Receiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)) {
  if (listeningSocket < 0) return;
  if (!server_.listen(listeningSocket)) {
    ::close(listeningSocket);
    return;
  }
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

void InstanceServer::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    if (!peerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto* buffer = new QByteArray;
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
    timer->start(kHandOverTimeoutMs);
    connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer] {
      delete buffer;
      socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timer] {
      buffer->append(socket->readAll());
      size_t size = 0;
      const std::string_view bytes(buffer->constData(), static_cast<size_t>(buffer->size()));
      switch (scanHandOver(bytes, &size)) {
        case HandOverScan::NeedMore:
          if (static_cast<size_t>(buffer->size()) <= kHandOverMaxBytes + 64) return;
          [[fallthrough]];
        case HandOverScan::Broken:
          // The later launch says so on its side too.
          qWarning(
              "A later launch's arguments were not taken: more than %zu arguments or %zu "
              "MiB, or not a hand-over.",
              kHandOverMaxArguments, kHandOverMaxBytes >> 20);
          timer->stop();
          socket->abort();
          return;
        case HandOverScan::Complete:
          break;
      }
      timer->stop();
      const auto message = decodeHandOver(bytes.substr(0, size));
      socket->write("1", 1);
      socket->flush();
      socket->disconnectFromServer();
      if (message && receiver_) receiver_(*message);
    });
  }
}

}  // namespace orvanta::launcher
