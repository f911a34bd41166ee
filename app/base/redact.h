// The one redaction helper of every log line, error text and message that may carry what a user
// typed or a server handed out: passwords, PINs, keys, connection and access tokens.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>

namespace orvanta {

// What stands in for a secret.
inline constexpr char kRedacted[] = "<redacted>";

// Whether a member or field of this name carries a secret ("password", "connToken",
// "access_token", "key", ...; any case).
bool isSecretKey(const QString& key);

// The text with every secret it visibly carries replaced by kRedacted: the value after
// "--password" (or "--password=..."), secret query and form fields ("password=", "key=",
// "access_token=", ...), the password of a URL's user information, secret members of JSON
// texts ("password": "...", "access_token": "..."), and the credentials of an "Authorization"
// value ("Bearer ...", "Basic ...").
QString redactSecrets(const QString& text);

// A program link (or a member of a command line) with secrets replaced as its parser would read
// them: the whole value of every query parameter whose form-decoded name is secret
// ("p%61ssword=", "PASSWORD=", a value with quotes or blanks), the password of the user
// information, and what redactSecrets finds in the rest.
QString redactLink(const QString& text);

// A codec value with the secret entries of its maps replaced, at any depth, and its texts
// redacted as above.
QVariant redactValue(const QVariant& value);

// The codec text of value for a log line, redacted.
QString redactedText(const QVariant& value);

// A command line with the member after "--password" (and the value of "--password=...") replaced
// whole and every member redacted as a link.
QStringList redactArguments(const QStringList& arguments);
// The same joined for a log line: "[a, b, c]".
QString redactedArgumentsText(const QStringList& arguments);

// An exception's message as text.
QString errorText(const std::exception& e);

// An exception's message as text with its secrets redacted, for what may carry a server's or the
// core's answer (a log line, a message a page shows).
QString redactedErrorText(const std::exception& e);

}  // namespace orvanta
