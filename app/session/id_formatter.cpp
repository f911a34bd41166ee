/*
 * Groups the digits of a peer ID for display and strips the blanks again. formatID trims first, so
 * text that is already grouped can pass through it again, and it groups only what isInt64 accepts.
 * The controller stores the display text and signals real changes.
 */
#include "session/id_formatter.h"

#include <QStringList>
#include <limits>

namespace orvanta {

namespace {

bool isDecimal(QChar c) {
  return c >= u'0' && c <= u'9';
}

int hexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// Whether a 64-bit integer parser reads text whole: an optional sign, then decimal digits in
// range, or "0x" and up to 64 bits of hexadecimal digits.
bool isInt64(const QString& text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (i >= text.size()) return false;
  // Needs at least one character after the prefix; a bare "0x" goes on to the decimal loop, which
  // refuses the x.
  if (text.size() - i > 2 && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    i += 2;
    qsizetype digits = 0;
    bool leading = true;
    for (; i < text.size(); ++i) {
      if (hexValue(text[i]) < 0) return false;
      // Leading zeros do not count towards the 16 digits that fill 64 bits.
      if (leading && text[i] == u'0') continue;
      leading = false;
      ++digits;
    }
    return digits <= 16;
  }
  const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                 : quint64(std::numeric_limits<qint64>::max());
  quint64 value = 0;
  for (; i < text.size(); ++i) {
    if (!isDecimal(text[i])) return false;
    const quint64 digit = text[i].unicode() - u'0';
    // Tested before multiplying, so value never overflows. With the positive limit
    // 9223372036854775807 and value 922337203685477580, a next digit 7 passes, but 8 lowers the
    // quotient to ...579 and is refused.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

QString formatID(const QString& id) {
  QString text = trimID(id);
  QString suffix;
  // Two visible characters, a backslash or slash and then r, not a carriage return. They are set
  // aside so that the number check and the grouping see the digits alone.
  if (text.endsWith(QLatin1String("\\r")) || text.endsWith(QLatin1String("/r"))) {
    suffix = text.right(2);
    text.chop(2);
  }
  if (!isInt64(text)) return id;
  if (text.size() <= 3) return text + suffix;
  QStringList groups;
  // The first group takes the remainder, so the later ones are full: "1234567" gives "1 234 567".
  // With no remainder it takes three, which avoids an empty first group.
  qsizetype first = text.size() % 3;
  if (first == 0) first = 3;
  groups << text.left(first);
  for (qsizetype i = first; i < text.size(); i += 3) groups << text.mid(i, 3);
  return groups.join(QLatin1Char(' ')) + suffix;
}

QString trimID(const QString& id) {
  QString out = id;
  out.remove(QLatin1Char(' '));
  return out;
}

IDTextEditingController::IDTextEditingController(QObject* parent) : QObject(parent) {}

void IDTextEditingController::setText(const QString& text) {
  // Equal text emits nothing, which ends the echo when a field and this controller update each
  // other.
  if (text == text_) return;
  text_ = text;
  emit textChanged(text_);
}

}  // namespace orvanta
