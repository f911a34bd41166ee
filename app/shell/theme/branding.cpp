/*
 * Reads the branding's JSON into a Branding that starts out with its defaults, so a refused or
 * absent value needs no handling of its own. parseBranding passes each key through take, which
 * overwrites a member only after the value has passed the check of its Kind. branding() does this
 * on its first call and hands out the same object from then on. The remaining functions keep no
 * state and build their text from what they are given.
 */
#include "shell/theme/branding.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>
#include <algorithm>

#include "base/assets.h"
#include "base/debug_print.h"

namespace orvanta {

namespace {

enum class Kind { text, webLink, mailAddress };

bool isWebLink(const QString& text) {
  // Only links the browser opens; anything else (a file, a script) is never handed on.
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// One "@" between two non-empty parts, with no blank and none of ":/?#" anywhere. Checked by hand:
// the branding is read while the first window is built, and a pattern is compiled on first use.
bool isMailAddress(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  // An index of -1 (no "@") or 0 (nothing before it) fails the first test; in "a@" the index 1
  // equals size - 1, so nothing follows it.
  if (at <= 0 || at == text.size() - 1 || text.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
  return std::none_of(text.begin(), text.end(), [](QChar c) {
    switch (c.unicode()) {
      case u' ':
      case u'\t':
      case u'\n':
      case u'\v':
      case u'\f':
      case u'\r':
      case u':':
      case u'/':
      case u'?':
      case u'#':
        return true;
      default:
        return false;
    }
  });
}

void take(const QJsonObject& object, const char* key, Kind kind, QString& into,
          QStringList* problems) {
  const QJsonValue value = object.value(QLatin1String(key));
  // An absent key adds no problem; a JSON null is a present value and is refused below as no text.
  if (value.isUndefined()) return;
  const auto refuse = [&](const QString& why) {
    if (problems) *problems << QStringLiteral("branding: \"%1\" %2").arg(QLatin1String(key), why);
  };
  if (!value.isString()) return refuse(QStringLiteral("is not a text"));
  // Trimmed before the checks, so " a@b " passes and is stored without its blanks, while blanks
  // alone count as empty.
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return refuse(QStringLiteral("is empty"));
  if (kind == Kind::webLink && !isWebLink(text))
    return refuse(QStringLiteral("is not an http or https link"));
  if (kind == Kind::mailAddress && !isMailAddress(text))
    return refuse(QStringLiteral("is not a mail address"));
  into = text;
}

}  // namespace

Branding parseBranding(const QByteArray& bytes, QStringList* problems) {
  Branding b;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  // An array such as [1] parses without an error yet has no keys to read, hence the second test.
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    if (problems)
      *problems << QStringLiteral("branding: not a JSON object: ") +
                       (error.error != QJsonParseError::NoError ? error.errorString()
                                                                : QStringLiteral("other value"));
    return b;
  }
  const QJsonObject o = document.object();
  take(o, "companyName", Kind::text, b.companyName, problems);
  take(o, "tagline", Kind::text, b.tagline, problems);
  take(o, "webAddress", Kind::text, b.webAddress, problems);
  take(o, "webUrl", Kind::webLink, b.webUrl, problems);
  take(o, "phone", Kind::text, b.phone, problems);
  take(o, "whatsappUrl", Kind::webLink, b.whatsappUrl, problems);
  take(o, "facebookName", Kind::text, b.facebookName, problems);
  take(o, "facebookUrl", Kind::webLink, b.facebookUrl, problems);
  take(o, "instagramHandle", Kind::text, b.instagramHandle, problems);
  take(o, "instagramUrl", Kind::webLink, b.instagramUrl, problems);
  take(o, "emailGeneral", Kind::mailAddress, b.emailGeneral, problems);
  take(o, "emailSupport", Kind::mailAddress, b.emailSupport, problems);
  take(o, "emailFinance", Kind::mailAddress, b.emailFinance, problems);
  take(o, "editionUrl", Kind::webLink, b.editionUrl, problems);
  take(o, "closingLine", Kind::text, b.closingLine, problems);
  return b;
}

const Branding& branding() {
  // A local static is initialised once even when threads race here; a later change to the file
  // shows only after a restart.
  static const Branding loaded = [] {
    QFile file(assetPath(QStringLiteral("assets/branding.json")));
    if (!file.open(QIODevice::ReadOnly)) return Branding();
    QStringList problems;
    Branding b = parseBranding(file.readAll(), &problems);
    for (const QString& line : problems) debugPrint(line);
    return b;
  }();
  return loaded;
}

QString mailLink(const QString& address) {
  return QStringLiteral("mailto:") + address;
}

QString closingLineFor(const Branding& b, int year) {
  QString line = b.closingLine;
  return line.replace(QStringLiteral("{year}"), QString::number(year));
}

QString editionPage(const Branding& b, const QString& path) {
  // Every trailing slash goes, so "site//" with either "terms" or "/terms" gives "site/terms".
  QString base = b.editionUrl;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return path.startsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
}

}  // namespace orvanta
