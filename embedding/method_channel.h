// Method channels: named, asynchronous calls between an engine's UI code and the native code
// beside it (plugins, the sub-window host, the launcher). Values are codec values (QVariant:
// null, bool, int, double, text, list, map). Each call is delivered on a later turn of the loop
// and answered with a value or an error.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

#include "embedding_export.h"

namespace orvanta {

class Engine;

struct MethodCall {
  QString method;
  QVariant arguments;
};

// An error answer of a method call (a handler throws it; the caller's task raises it).
class EMBEDDING_EXPORT MethodCallError : public std::exception {
 public:
  MethodCallError(QString code, QString message = {}, QVariant details = {});
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const QVariant& details() const { return details_; }
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString code_;
  QString message_;
  QVariant details_;
  QByteArray what_;
};

// Raised when nobody handles the channel on the other side.
class EMBEDDING_EXPORT MissingPluginError : public std::exception {
 public:
  MissingPluginError(const QString& channel, const QString& method);
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QByteArray what_;
};

// Which end of a channel a party is: the UI (the app module) or the platform (native code).
enum class ChannelSide { Ui, Platform };

using MethodHandler = std::function<QCoro::Task<QVariant>(MethodCall call)>;

// The channels of one engine. Handlers are kept per channel name and side; a call from one side
// reaches the handler of the other side.
class EMBEDDING_EXPORT BinaryMessenger : public QObject {
  Q_OBJECT
 public:
  explicit BinaryMessenger(QObject* parent = nullptr);

  void setHandler(const QString& channel, ChannelSide side, MethodHandler handler);
  bool hasHandler(const QString& channel, ChannelSide side) const;
  // Sends call from side `from` on channel; completes with the answer of the other side.
  QCoro::Task<QVariant> send(QString channel, ChannelSide from, MethodCall call);

  // Sees every call sent on this messenger (for tests and diagnostics).
  using Observer = std::function<void(const QString& channel, ChannelSide from, const MethodCall&)>;
  void setObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  QHash<QString, std::shared_ptr<MethodHandler>> handlers_[2];
  Observer observer_;
};

// One end of a named channel.
class EMBEDDING_EXPORT MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, QString name, ChannelSide side = ChannelSide::Ui);
  MethodChannel(Engine& engine, QString name, ChannelSide side = ChannelSide::Ui);

  const QString& name() const { return name_; }
  QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {});
  // The handler gets the call by value; it answers with a value or throws MethodCallError.
  void setMethodCallHandler(MethodHandler handler);

 private:
  BinaryMessenger* messenger_;
  QString name_;
  ChannelSide side_;
};

}  // namespace orvanta
