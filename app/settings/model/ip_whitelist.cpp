#include "settings/model/ip_whitelist.h"

#include <QHostAddress>

namespace orvanta {

namespace {

// The longest address text: eight groups with seven colons, the last 32 bits as dotted decimal.
constexpr qsizetype kLongestAddress = 45;

// Whitespace as a script's "\s" sees it (the Unicode blanks, line breaks and the byte-order
// mark), commas and semicolons.
bool isSeparator(QChar c) {
  return c == u',' || c == u';' || c.isSpace() || c == QChar(0xFEFF);
}

bool isAsciiDigit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A decimal number from 0 to max without leading zeros (or, when allowZero is false, from 1).
std::optional<int> decimal(QStringView text, int max) {
  if (text.isEmpty() || text.size() > 3) return std::nullopt;
  if (text.size() > 1 && text.front() == u'0') return std::nullopt;
  int value = 0;
  for (const QChar c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  if (value > max) return std::nullopt;
  return value;
}

bool isIpv4(QStringView text) {
  int parts = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'.') continue;
    if (++parts > 4 || !decimal(text.sliced(start, i - start), 255)) return false;
    start = i + 1;
  }
  return parts == 4;
}

bool isIpv6(QStringView text) {
  if (!text.contains(u':')) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool allowed = isAsciiDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') ||
                         u == u':' || u == u'.';
    if (!allowed) return false;  // also refuses a zone ("%eth0")
  }
  QHostAddress address;
  return address.setAddress(text.toString()) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

}  // namespace

bool isWhitelistEntry(QStringView entry) {
  const qsizetype slash = entry.indexOf(u'/');
  const QStringView address = slash < 0 ? entry : entry.first(slash);
  if (address.isEmpty() || address.size() > kLongestAddress) return false;
  const bool v4 = isIpv4(address);
  if (!v4 && !isIpv6(address)) return false;
  if (slash < 0) return true;
  const std::optional<int> prefix = decimal(entry.sliced(slash + 1), v4 ? 32 : 128);
  return prefix && *prefix >= 1;
}

WhitelistParse parseWhitelist(const QString& text) {
  WhitelistParse result;
  const QString trimmed = text.trimmed();
  qsizetype i = 0;
  while (i < trimmed.size()) {
    while (i < trimmed.size() && isSeparator(trimmed[i])) ++i;
    const qsizetype start = i;
    while (i < trimmed.size() && !isSeparator(trimmed[i])) ++i;
    if (i == start) break;
    const QStringView piece = QStringView(trimmed).sliced(start, i - start);
    if (!isWhitelistEntry(piece)) {
      result.invalid = piece.toString();
      return result;
    }
    result.entries << piece.toString();
  }
  return result;
}

QString whitelistEditorText(const QString& stored, const QString& defaultValue) {
  if (stored == defaultValue) return {};
  return stored.split(QLatin1Char(',')).join(QLatin1Char('\n'));
}

}  // namespace orvanta
