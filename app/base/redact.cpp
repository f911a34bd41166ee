/*
 * Replaces secrets in texts, links, command lines and codec values before they are shown or
 * logged. redactSecrets runs a fixed set of patterns over free text; redactLink first takes a link
 * apart, so that encoded names and odd values are caught, and then hands the result to
 * redactSecrets. redactValue and redactArguments walk containers and pass their texts to these
 * two. The patterns are function-local statics, compiled once on first use, and they share one
 * list of secret names.
 */
#include "base/redact.h"

#include <QRegularExpression>

#include "codec.h"

namespace orvanta {

namespace {

// The names under which secrets travel in links, forms and JSON texts.
#define ORVANTA_SECRET_NAMES                                                          \
  "password|passwd|pwd|pin|otp|key|api_?key|secret|client_secret|token|access_token|" \
  "refresh_token|id_token|conn_?token|tfa_code|verification_code"

// The option and its separator are captured so that they survive: "--password=abc" keeps
// "--password=". The value runs to the next blank; redactArguments handles values already split
// into members.
const QRegularExpression& argumentPattern() {
  static const QRegularExpression re(QStringLiteral("(--password)(\\s+|=)(\\S+)"));
  return re;
}

// The name must stand at the start or after "?", "&", ";" or a blank, so "monkey=1" is not taken
// for "key=1". An empty value matches too and also becomes the placeholder.
const QRegularExpression& fieldPattern() {
  static const QRegularExpression re(
      QStringLiteral("(^|[?&;\\s])(" ORVANTA_SECRET_NAMES ")=([^&#\\s\"']*)"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

const QRegularExpression& userInfoPattern() {
  static const QRegularExpression re(
      QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@]*):([^@/\\s]*)@"));
  return re;
}

// A backslash is consumed together with the character after it, so an escaped quote inside the
// value does not end the match early.
const QRegularExpression& jsonStringPattern() {
  static const QRegularExpression re(
      QStringLiteral("(\"(?:" ORVANTA_SECRET_NAMES ")\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The same inside a JSON text that is itself a JSON string (quotes escaped).
const QRegularExpression& escapedJsonStringPattern() {
  static const QRegularExpression re(
      QStringLiteral("(\\\\\"(?:" ORVANTA_SECRET_NAMES ")\\\\\"\\s*:\\s*)\\\\\".*?\\\\\""),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The number gives way to a quoted placeholder, which keeps the text valid JSON: "pin": 1234
// becomes "pin": "<redacted>".
const QRegularExpression& jsonNumberPattern() {
  static const QRegularExpression re(
      QStringLiteral("(\"(?:" ORVANTA_SECRET_NAMES ")\"\\s*:\\s*)-?\\d+(?:\\.\\d+)?"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

const QRegularExpression& authorizationPattern() {
  static const QRegularExpression re(QStringLiteral("\\b(Bearer|Basic)\\s+[^\\s\",;]+"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Anchored at both ends: the whole name must be in the list, so "monkey" is not secret although it
// ends in "key".
const QRegularExpression& secretKeyPattern() {
  static const QRegularExpression re(QStringLiteral("^(?:" ORVANTA_SECRET_NAMES ")$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

#undef ORVANTA_SECRET_NAMES

// A form-encoded name as a link parser reads it: "+" a blank, escapes decoded as UTF-8.
QString formDecoded(QString text) {
  // Plus signs go first; after decoding, a real plus written as "%2B" could no longer be told from
  // a blank.
  text.replace(QLatin1Char('+'), QLatin1Char(' '));
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// The query with the whole value of each secret parameter replaced.
QString redactQuery(const QString& query) {
  // Split before decoding, so an escaped "%26" stays inside its value. The first "=" ends the
  // name: "p%61ssword=a=b" becomes "p%61ssword=<redacted>", with the name kept as it was written.
  QStringList parts = query.split(QLatin1Char('&'));
  for (QString& part : parts) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    if (isSecretKey(formDecoded(part.left(eq)).trimmed()))
      part = part.left(eq + 1) + QLatin1String(kRedacted);
  }
  return parts.join(QLatin1Char('&'));
}

// Whether a link's authority names the password link, read as the link parser reads it: without
// user information and port, escapes decoded, in any case.
bool isPasswordAuthority(const QString& authority) {
  // Both cuts rely on -1 for a missing mark: mid(0) and left(-1) each return the whole string.
  // "u@password:80" is reduced to "password".
  QString host = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
  host = host.left(host.indexOf(QLatin1Char(':')));
  return QString::fromUtf8(QByteArray::fromPercentEncoding(host.toUtf8()))
             .compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool isSecretKey(const QString& key) {
  return secretKeyPattern().match(key).hasMatch();
}

QString redactSecrets(const QString& text) {
  // Nothing to find, and the patterns are compiled on their first use.
  if (text.isEmpty()) return text;
  static const QString redacted = QString::fromLatin1(kRedacted);
  QString out = text;
  out.replace(argumentPattern(), QStringLiteral("\\1\\2") + redacted);
  out.replace(userInfoPattern(), QStringLiteral("\\1:") + redacted + QLatin1Char('@'));
  out.replace(fieldPattern(), QStringLiteral("\\1\\2=") + redacted);
  out.replace(jsonStringPattern(), QStringLiteral("\\1\"") + redacted + QLatin1Char('"'));
  out.replace(escapedJsonStringPattern(),
              QStringLiteral("\\1\\\"") + redacted + QStringLiteral("\\\""));
  out.replace(jsonNumberPattern(), QStringLiteral("\\1\"") + redacted + QLatin1Char('"'));
  out.replace(authorizationPattern(), QStringLiteral("\\1 ") + redacted);
  return out;
}

QString redactLink(const QString& text) {
  if (text.isEmpty()) return text;
  // The split of RFC 3986, appendix B, as the link parser makes it; the query runs from the first
  // "?" to the first "#" after it.
  static const QRegularExpression split(
      QStringLiteral("^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?$"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = split.match(text);
  if (!m.hasMatch()) return redactSecrets(text);
  QString out = m.captured(1);
  if (m.capturedStart(3) >= 0) {
    QString authority = m.captured(4);
    // The last "@" ends the user information and the first ":" before it starts the password:
    // "a:b@c@host" becomes "a:<redacted>@host".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = authority.left(at).indexOf(QLatin1Char(':'));
    if (at >= 0 && colon >= 0)
      authority = authority.left(colon + 1) + QLatin1String(kRedacted) + authority.mid(at);
    out += QStringLiteral("//") + authority;
  }
  // A link that sets the password carries it in its path: "orvanta://password/NEW".
  if (m.capturedStart(3) >= 0 && isPasswordAuthority(m.captured(4)) && m.captured(5).size() > 1)
    out += QLatin1Char('/') + QLatin1String(kRedacted);
  else
    out += m.captured(5);
  if (m.capturedStart(6) >= 0) out += QLatin1Char('?') + redactQuery(m.captured(7));
  // The fragment is treated as a query as well, so a token in "#access_token=..." is replaced.
  if (m.capturedStart(8) >= 0) out += QLatin1Char('#') + redactQuery(m.captured(9));
  // Placeholders set above may match again here, but they are replaced by themselves.
  return redactSecrets(out);
}

// Recurses through lists and maps, working on copies, so the caller's value keeps its secrets.
// Types without a case here come back unchanged.
QVariant redactValue(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::QString:
      return redactSecrets(value.toString());
    case QMetaType::QStringList:
      return redactArguments(value.toStringList());
    case QMetaType::QVariantList: {
      QVariantList list = value.toList();
      for (QVariant& item : list) item = redactValue(item);
      return list;
    }
    case QMetaType::QVariantMap: {
      QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        // A secret name hides its whole value whatever the type, even a nested map. Null stays
        // null, so a reader can still see that nothing was set.
        if (isSecretKey(it.key()) && !it.value().isNull()) {
          it.value() = QString::fromLatin1(kRedacted);
        } else {
          it.value() = redactValue(it.value());
        }
      }
      return map;
    }
    default:
      return value;
  }
}

QString redactedText(const QVariant& value) {
  return codecText(redactValue(value));
}

QStringList redactArguments(const QStringList& arguments) {
  QStringList shown;
  shown.reserve(arguments.size());
  bool secretNext = false;
  for (const QString& argument : arguments) {
    // The member after a bare "--password" is replaced without being looked at, so blanks in it do
    // not matter: ["--password", "a b"] becomes ["--password", "<redacted>"].
    if (secretNext) {
      shown << QString::fromLatin1(kRedacted);
      secretNext = false;
      continue;
    }
    secretNext = argument == QLatin1String("--password");
    if (argument.startsWith(QLatin1String("--password="))) {
      shown << QStringLiteral("--password=") + QLatin1String(kRedacted);
      continue;
    }
    shown << redactLink(argument);
  }
  return shown;
}

QString redactedArgumentsText(const QStringList& arguments) {
  return QLatin1Char('[') + redactArguments(arguments).join(QStringLiteral(", ")) +
         QLatin1Char(']');
}

// Not redacted: use redactedErrorText where the message may carry a secret.
QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

QString redactedErrorText(const std::exception& e) {
  return redactSecrets(errorText(e));
}

}  // namespace orvanta
