// Secrets never reach a log line: every log line that shows values which may carry a password or
// a token (window arguments, inter-window calls, launch arguments) shows them through these
// helpers, which replace each secret by "***".
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {

inline constexpr char kRedacted[] = "***";

// The keys whose values are secrets: "password", "connToken", "access_token", "token".
bool isSecretKey(const QString& key);

// A JSON text with the secret members of its objects (at any depth) replaced, keys in their
// order and numbers as written; a text that is not a JSON object or list comes back unchanged.
QString redactJsonText(const QString& text);

// A codec value with the secret entries of its maps replaced, at any depth, and its texts
// redacted as JSON texts.
QVariant redactSecrets(const QVariant& value);

// The codec text of value for a log line, redacted.
QString redactedText(const QVariant& value);

// Command-line arguments for a log line: JSON texts redacted, and the value that follows
// "--password" replaced.
QStringList redactArguments(const QStringList& arguments);

}  // namespace orvanta
