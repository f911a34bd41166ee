// The errors that a core call can raise.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace orvanta {

// A failed core operation: an error reply of the core, or a failed synchronous call
// ("EXECUTE_SYNC", "EXECUTE_SYNC_ABORT").
class CoreCallError : public std::exception {
 public:
  CoreCallError(QString code, QString message, std::optional<QVariant> details = std::nullopt);

  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const std::optional<QVariant>& details() const { return details_; }

  // "CoreCallError(code, message, details)"
  QString toString() const;
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString code_;
  QString message_;
  std::optional<QVariant> details_;
  QByteArray what_;
};

// Base of the bridge's own failures; what() is the error's text.
class CoreBridgeError : public std::runtime_error {
 public:
  explicit CoreBridgeError(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
};

// A value of the wrong kind reached a decoder.
class CoreTypeError : public CoreBridgeError {
  using CoreBridgeError::CoreBridgeError;
};

// A reply that breaks the framing: an unsupported action, an unknown event tag.
class CoreProtocolError : public CoreBridgeError {
  using CoreBridgeError::CoreBridgeError;
};

// The library or one of its symbols could not be found; the text is the loader's.
class CoreLoaderError : public CoreBridgeError {
  using CoreBridgeError::CoreBridgeError;
};

// The text of the current call stack, for error details.
QString currentStackTrace();

}  // namespace orvanta
