// Program links and command lines: the link split, the link's argument list, the argument scan,
// and the redaction of both for log lines. A password that the scan finds is gone from the
// redacted text: it occurs there less often than in the input (it may also stand elsewhere in
// the input, as a peer ID say, where it is no secret). A link's password is compared in the
// form the parser reads it, decoded, since it may stand elsewhere in the link written another way.
// The password link's path is its password, gone too. A peer ID the links may open is free of
// markup.
#include <QUrl>

#include "base/redact.h"
#include "context/uri_links.h"
#include "fuzz_support.h"

using namespace orvanta;

namespace {

void checkGone(const QString& input, const QString& shown, const std::optional<QString>& secret) {
  if (!secret || secret->size() < 4) return;
  // Occurrences that overlap the redaction mark, or span two members of a list, prove nothing.
  for (const QChar c : {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('\n')})
    if (secret->contains(c)) return;
  if (QString::fromLatin1(kRedacted).contains(*secret)) return;
  const qsizetype left = shown.count(*secret);
  // Left after redaction, yet as often as in the input: the secret itself was shown.
  if (left > 0 && left >= input.count(*secret)) __builtin_trap();
}

// A peer ID that a link may open holds no markup, quote or control character and stays short.
void checkPeerId(const QString& peerId) {
  if (!isLinkPeerId(peerId)) return;
  if (peerId.size() > kMaxLinkPeerIdLength) __builtin_trap();
  for (const QChar c : peerId)
    if (c.unicode() < 0x20 || c.unicode() >= 0x7F || QStringLiteral("<>\"'&%#\\").contains(c))
      __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const QString link = fuzz::text(data, 512);
  const QStringList arguments = fuzz::remainingTexts(data);

  const QString shownLink = redactLink(link);
  const auto formDecoded = [](QString text) {
    return QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
  };
  if (const std::optional<LinkUri> uri = parseLinkUri(link)) {
    (void)uri->queryParameters();
    // The password link carries the new password in its path.
    if (uri->authority == QLatin1String("password") && uri->path.size() > 1)
      checkGone(formDecoded(link), formDecoded(shownLink), formDecoded(uri->path.mid(1)));
    if (const std::optional<QStringList> args = urlLinkToCmdArgs(*uri)) {
      if (const std::optional<UriLinkAction> action = scanLinkArguments(*args)) {
        checkGone(formDecoded(link), formDecoded(shownLink), action->password);
        checkPeerId(action->peerId);
      }
    }
  }
  const QString shownArguments = redactArguments(arguments).join(QLatin1Char('\n'));
  if (const std::optional<UriLinkAction> action = scanLinkArguments(arguments)) {
    checkGone(arguments.join(QLatin1Char('\n')), shownArguments, action->password);
    checkPeerId(action->peerId);
  }
  (void)redactedArgumentsText(arguments);
  return 0;
}
