// The rules a typed text must follow, each with a translated label and a test, drawn as chips
// while the user types. Two families of the same shape: the password rules (password::) and the
// rules of the change-ID dialog (dialog::).
#pragma once

#include <QRegularExpression>
#include <QString>
#include <memory>
#include <vector>

namespace orvanta {

class WindowContext;

namespace password {

class ValidationRule {
 public:
  virtual ~ValidationRule() = default;
  // The translated label.
  virtual QString name(WindowContext& context) const = 0;
  virtual bool validate(const QString& text) const = 0;
};

// Some character is an ASCII digit.
class DigitValidationRule : public ValidationRule {
 public:
  QString name(WindowContext& context) const override;
  bool validate(const QString& text) const override;
};

// Some code point c has upper(c) == c and lower(c) != c (full case mapping, so that a letter
// whose upper case is two letters, as "ß", is lower case only).
class UppercaseValidationRule : public ValidationRule {
 public:
  QString name(WindowContext& context) const override;
  bool validate(const QString& text) const override;
};

// Some code point c has lower(c) == c and upper(c) != c.
class LowercaseValidationRule : public ValidationRule {
 public:
  QString name(WindowContext& context) const override;
  bool validate(const QString& text) const override;
};

// At least minCharacters UTF-16 units; labelled with the translation of "length>=" followed by
// the number.
class MinCharactersValidationRule : public ValidationRule {
 public:
  explicit MinCharactersValidationRule(int minCharacters) : minCharacters_(minCharacters) {}
  QString name(WindowContext& context) const override;
  bool validate(const QString& text) const override;
  int minCharacters() const { return minCharacters_; }

 private:
  int minCharacters_;
};

// The permanent password's rules: digit, uppercase, lowercase, at least 8 characters.
std::vector<std::unique_ptr<ValidationRule>> permanentPasswordRules();

}  // namespace password

namespace dialog {

class ValidationRule {
 public:
  virtual ~ValidationRule() = default;
  virtual QString name(WindowContext& context) const = 0;
  virtual bool validate(const QString& text) const = 0;
};

// min <= length <= max in UTF-16 units; labelled "length %min% to %max%" with the numbers put in.
class LengthRangeValidationRule : public ValidationRule {
 public:
  LengthRangeValidationRule(int min, int max) : min_(min), max_(max) {}
  QString name(WindowContext& context) const override;
  bool validate(const QString& text) const override;

 private:
  int min_;
  int max_;
};

// The text is not empty and the pattern matches somewhere in it. Patterns are read as
// ECMAScript patterns without the Unicode flag: case-sensitive, \w is [A-Za-z0-9_], and "$"
// outside a class is the very end of the text (never before a final line break).
class RegexValidationRule : public ValidationRule {
 public:
  // nameKey is a translation key.
  RegexValidationRule(QString nameKey, const QString& pattern);
  QString name(WindowContext& context) const override;
  bool validate(const QString& text) const override;

 private:
  QString nameKey_;
  QRegularExpression regex_;
};

// The pattern in the matcher's grammar: every "$" that is neither escaped nor inside a class
// becomes "\z".
QString ecmaScriptPattern(const QString& pattern);

// The change-ID dialog's rules: "starts with a letter", length 6 to 16, "allowed characters".
std::vector<std::unique_ptr<ValidationRule>> changeIdRules();

}  // namespace dialog

}  // namespace orvanta
