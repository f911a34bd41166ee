/*
 * Checks typed text against small rule objects, each pairing a translated label with a yes-or-no
 * test. permanentPasswordRules and changeIdRules build the two lists and hand their ownership to
 * the caller; each rule judges alone, without looking at another's result. The case rules walk the
 * text by code point through anyCodePoint, while the length rules count UTF-16 units. Regex rules
 * first pass their pattern through ecmaScriptPattern, so that "$" means the very end of the text.
 */
#include "shell/dialogs/validation_rules.h"

#include <algorithm>

#include "context/translation.h"

namespace orvanta {

namespace {

// Calls test with each code point of text as a string of its own.
template <class Test>
bool anyCodePoint(const QString& text, Test test) {
  // A surrogate pair is passed on as one string of two units, a lone surrogate as one unit. Halves
  // on their own have no case mapping, so splitting pairs would miss cased letters outside the
  // basic plane.
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype length =
        text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2
                                                                                               : 1;
    if (test(text.mid(i, length))) return true;
    i += length;
  }
  return false;
}

}  // namespace

namespace password {

QString DigitValidationRule::name(WindowContext& context) const {
  return translate(context, QStringLiteral("digit"));
}

bool DigitValidationRule::validate(const QString& text) const {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

QString UppercaseValidationRule::name(WindowContext& context) const {
  return translate(context, QStringLiteral("uppercase"));
}

bool UppercaseValidationRule::validate(const QString& text) const {
  // The second comparison drops characters without case: "7" equals its upper case but also its
  // lower case, so it counts neither here nor as lowercase.
  return anyCodePoint(text, [](const QString& c) { return c.toUpper() == c && c.toLower() != c; });
}

QString LowercaseValidationRule::name(WindowContext& context) const {
  return translate(context, QStringLiteral("lowercase"));
}

bool LowercaseValidationRule::validate(const QString& text) const {
  return anyCodePoint(text, [](const QString& c) { return c.toLower() == c && c.toUpper() != c; });
}

QString MinCharactersValidationRule::name(WindowContext& context) const {
  return translate(context, QStringLiteral("length>=")) + QString::number(minCharacters_);
}

bool MinCharactersValidationRule::validate(const QString& text) const {
  return text.size() >= minCharacters_;
}

std::vector<std::unique_ptr<ValidationRule>> permanentPasswordRules() {
  std::vector<std::unique_ptr<ValidationRule>> rules;
  rules.push_back(std::make_unique<DigitValidationRule>());
  rules.push_back(std::make_unique<UppercaseValidationRule>());
  rules.push_back(std::make_unique<LowercaseValidationRule>());
  rules.push_back(std::make_unique<MinCharactersValidationRule>(8));
  return rules;
}

}  // namespace password

namespace dialog {

QString LengthRangeValidationRule::name(WindowContext& context) const {
  return translate(context, QStringLiteral("length %min% to %max%"))
      .replace(QStringLiteral("%min%"), QString::number(min_))
      .replace(QStringLiteral("%max%"), QString::number(max_));
}

bool LengthRangeValidationRule::validate(const QString& text) const {
  return min_ <= text.size() && text.size() <= max_;
}

QString ecmaScriptPattern(const QString& pattern) {
  QString out;
  out.reserve(pattern.size() + 4);
  bool inClass = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern.at(i);
    // An escape is copied as a pair, so "\$" stays a literal dollar and "\]" does not end a class.
    // A lone backslash at the end is copied as it is.
    if (c == u'\\' && i + 1 < pattern.size()) {
      out += c;
      out += pattern.at(++i);
      continue;
    }
    if (inClass) {
      if (c == u']') inClass = false;
    } else if (c == u'[') {
      inClass = true;
    } else if (c == u'$') {
      // The matcher's own "$" also matches before a final line break and would let "abcdef\n"
      // through. "^[\w-]*$" becomes "^[\w-]*\z", while "[$]" stays unchanged.
      out += QStringLiteral("\\z");
      continue;
    }
    out += c;
  }
  return out;
}

RegexValidationRule::RegexValidationRule(QString nameKey, const QString& pattern)
    : nameKey_(std::move(nameKey)), regex_(ecmaScriptPattern(pattern)) {}

QString RegexValidationRule::name(WindowContext& context) const {
  return translate(context, nameKey_);
}

bool RegexValidationRule::validate(const QString& text) const {
  // The empty check is needed because a pattern such as "^[\w-]*$" matches an empty text.
  return !text.isEmpty() && regex_.match(text).hasMatch();
}

std::vector<std::unique_ptr<ValidationRule>> changeIdRules() {
  std::vector<std::unique_ptr<ValidationRule>> rules;
  // Each rule covers one condition, so "1abcde" fails only this first one: it has six characters,
  // all of them allowed.
  rules.push_back(std::make_unique<RegexValidationRule>(QStringLiteral("starts with a letter"),
                                                        QStringLiteral("^[a-zA-Z]")));
  rules.push_back(std::make_unique<LengthRangeValidationRule>(6, 16));
  rules.push_back(std::make_unique<RegexValidationRule>(QStringLiteral("allowed characters"),
                                                        QStringLiteral("^[\\w-]*$")));
  return rules;
}

}  // namespace dialog

}  // namespace orvanta
