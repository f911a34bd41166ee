/*
 * Receives hand-over messages from later launches on a worker thread and passes them to the
 * receiver on the owner's thread. The Listener accepts connections, collects bytes per socket
 * until scanHandOver reports a result, acknowledges a complete message and queues deliver on the
 * owner. The constructor starts the thread and the destructor ends its loop and waits for it, so
 * the owner pointer stays valid for as long as the thread runs.
 */
#include "instance_server.h"

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "linux_platform.h"

namespace orvanta::launcher {

// Serves the socket on its own thread: the server and its connections live and die there.
class InstanceServer::Listener : public QThread {
 public:
  Listener(int listeningSocket, InstanceServer* owner)
      : listeningSocket_(listeningSocket), owner_(owner) {
    setObjectName(QStringLiteral("instance-server"));
  }

 protected:
  void run() override {
    // Built here and not in the constructor, so that it belongs to this thread and is destroyed
    // with its sockets when exec returns.
    QLocalServer server;
    if (!server.listen(listeningSocket_)) {
      ::close(listeningSocket_);
      return;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server,
                     [this, &server] { accept(server); });
    exec();
  }

 private:
  void accept(QLocalServer& server) {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      socket->setParent(&server);
      if (!peerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto* buffer = new QByteArray;
      auto* timer = new QTimer(socket);
      timer->setSingleShot(true);
      QObject::connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
      // Started once per connection and not restarted by new bytes, so the limit covers the whole
      // message.
      timer->start(kHandOverTimeoutMs);
      QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer] {
        delete buffer;
        socket->deleteLater();
      });
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, timer] {
        buffer->append(socket->readAll());
        size_t size = 0;
        // A view into the buffer, rebuilt on each read because append may move the data.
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
        // Decoded before the disconnect below, which can emit disconnected at once and free the
        // buffer.
        const auto message = decodeHandOver(bytes.substr(0, size));
        // The byte that the later launch's send waits for.
        socket->write("1", 1);
        socket->flush();
        socket->disconnectFromServer();
        if (!message) return;
        // On to the owner's thread. The owner outlives this thread (it stops it when it goes);
        // a call still queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            owner_, [owner = owner_, message = *message] { owner->deliver(message); },
            Qt::QueuedConnection);
      });
    }
  }

  const int listeningSocket_;
  InstanceServer* const owner_;
};

InstanceServer::InstanceServer(int listeningSocket, Receiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)) {
  if (listeningSocket < 0) return;
  thread_ = new Listener(listeningSocket, this);
  thread_->start();
}

InstanceServer::~InstanceServer() {
  if (thread_ == nullptr) return;
  thread_->quit();
  // Deleting a QThread that still runs is fatal, so run must have returned first.
  thread_->wait();
  delete thread_;
}

void InstanceServer::deliver(const HandOver& message) {
  if (receiver_) receiver_(message);
}

}  // namespace orvanta::launcher
