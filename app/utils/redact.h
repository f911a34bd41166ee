// The one redaction helper of every log line, error text and message that may carry what a user
// typed or a server handed out: passwords, PINs, keys, connection and access tokens.
#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// What stands in for a secret.
inline constexpr char kRedacted[] = "<redacted>";

// The text with every secret it visibly carries replaced by kRedacted: the value after
// "--password" (or "--password=..."), secret query and form fields ("password=", "key=",
// "access_token=", ...), the password of a URL's user information, secret members of JSON
// texts ("password": "...", "access_token": "..."), and the credentials of an "Authorization"
// value ("Bearer ...", "Basic ...").
QString redactSecrets(const QString& text);

// A command line with the member after "--password" replaced and every member redacted as
// above, joined as a list for a log line: "[a, b, c]".
QString redactArguments(const QStringList& arguments);

}  // namespace orvanta
