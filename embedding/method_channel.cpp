#include "method_channel.h"

#include <QPointer>

#include "engine.h"
#include "loop_delay.h"

namespace orvanta {

MethodCallError::MethodCallError(QString code, QString message, QVariant details)
    : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {
  what_ = QStringLiteral("MethodCallError(%1, %2)").arg(code_, message_).toUtf8();
}

MissingPluginError::MissingPluginError(const QString& channel, const QString& method) {
  what_ = QStringLiteral("No implementation found for method %1 on channel %2")
              .arg(method, channel)
              .toUtf8();
}

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

void BinaryMessenger::setHandler(const QString& channel, ChannelSide side, MethodHandler handler) {
  auto& table = handlers_[static_cast<int>(side)];
  if (handler) {
    table.insert(channel, std::make_shared<MethodHandler>(std::move(handler)));
  } else {
    table.remove(channel);
  }
}

bool BinaryMessenger::hasHandler(const QString& channel, ChannelSide side) const {
  return handlers_[static_cast<int>(side)].contains(channel);
}

QCoro::Task<QVariant> BinaryMessenger::send(QString channel, ChannelSide from, MethodCall call) {
  if (observer_) observer_(channel, from, call);
  QPointer<BinaryMessenger> self(this);
  // Delivered on a later turn of the loop, so that a call never runs inside its caller. The wait
  // ends even when the messenger went meanwhile (an engine that closed): the caller then gets an
  // error instead of waiting for ever.
  co_await delay(std::chrono::milliseconds(0));
  if (!self) throw MissingPluginError(channel, call.method);
  const int other = from == ChannelSide::Ui ? 1 : 0;
  // The handler is held for the whole call, even if it is replaced meanwhile.
  std::shared_ptr<MethodHandler> handler = self->handlers_[other].value(channel);
  if (!handler) throw MissingPluginError(channel, call.method);
  co_return co_await (*handler)(std::move(call));
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name, ChannelSide side)
    : messenger_(&messenger), name_(std::move(name)), side_(side) {}

MethodChannel::MethodChannel(Engine& engine, QString name, ChannelSide side)
    : MethodChannel(engine.messenger(), std::move(name), side) {}

QCoro::Task<QVariant> MethodChannel::invokeMethod(const QString& method,
                                                  const QVariant& arguments) {
  return messenger_->send(name_, side_, MethodCall{method, arguments});
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) {
  messenger_->setHandler(name_, side_, std::move(handler));
}

}  // namespace orvanta
