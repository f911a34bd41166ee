// The input pieces of dialogs: the labelled text field, the password field, and the verification
// code fields (a six-digit two-factor code, a six-character e-mail code) built on one code field.
// Every field takes the focus when it is first shown (unless something else in its dialog has
// it); the password and code fields ask again 50 ms later, on the window's clock. Texts are shown
// as given unless a comment says they are translated.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/clock.h"

class QAction;

namespace orvanta {

class WindowContext;

class DialogTextField : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;  // the label
    std::optional<QString> errorText;
    QString helperText;  // up to 8 lines
    QString hintText;
    // Only the characters matching this pattern are let in.
    std::optional<QRegularExpression> inputFilter;
    std::optional<int> maxLength;
    bool obscureText = false;
    QAction* prefixIcon = nullptr;
    QAction* suffixIcon = nullptr;
  };

  explicit DialogTextField(Options options, QWidget* parent = nullptr);

  // The field's text holder.
  QLineEdit* controller() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setErrorText(const std::optional<QString>& error);
  std::optional<QString> errorText() const;
  void setObscureText(bool obscure);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* edit_;
  QLabel* error_;
  std::optional<QRegularExpression> inputFilter_;
  bool shownOnce_ = false;
};

class PasswordWidget : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool autoFocus = false;
    QString hintText = QStringLiteral("Enter your password");  // translation key
    std::optional<QString> errorText;
    QString title = QStringLiteral("Password");  // translation key
  };

  PasswordWidget(WindowContext& context, Options options, QWidget* parent = nullptr);

  QLineEdit* controller() const { return field_->controller(); }
  DialogTextField* field() const { return field_; }
  // The text is shown in clear (the eye button).
  bool passwordVisible() const { return visible_; }
  void togglePasswordVisible();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  WindowContext& context_;
  DialogTextField* field_;
  QAction* eye_;
  bool autoFocus_;
  bool visible_ = false;
  bool shownOnce_ = false;
  ClockTimer focusTimer_;
};

class DialogVerificationCodeField : public QWidget {
  Q_OBJECT
 public:
  // Runs with the field when its trimmed text changed; the handler sets the field's error.
  using OnChanged = std::function<void(DialogVerificationCodeField& field)>;
  struct Options {
    QString title;
    QString helperText;
    std::optional<QString> errorText;  // wins over the field's own error
    OnChanged onChanged;
    std::optional<QRegularExpression> inputFilter;
  };

  DialogVerificationCodeField(WindowContext& context, Options options, QWidget* parent = nullptr);

  QLineEdit* controller() const { return field_->controller(); }
  QString text() const { return field_->text(); }
  DialogTextField* field() const { return field_; }
  // The error the field found itself; shown at once unless the caller gave errorText.
  const std::optional<QString>& errorHolder() const { return errorHolder_; }
  void setErrorHolder(std::optional<QString> error);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onTextChanged();

  WindowContext& context_;
  DialogTextField* field_;
  std::optional<QString> errorText_;
  OnChanged onChanged_;
  std::optional<QString> errorHolder_;
  QString lastText_;
  bool shownOnce_ = false;
  ClockTimer focusTimer_;
};

// A two-factor code: digits only, complete at six.
class Dialog2FaField : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::function<void()> changeCallback;
    std::optional<QString> title;  // shown as given; the translated "2FA code" when absent
    std::optional<QString> errorText;
    std::function<void()> readyCallback;
  };

  Dialog2FaField(WindowContext& context, Options options, QWidget* parent = nullptr);

  QString text() const { return code_->text(); }
  QLineEdit* controller() const { return code_->controller(); }
  DialogVerificationCodeField* codeField() const { return code_; }
  bool isAllDigits() const;
  bool isReady() const;

 private:
  DialogVerificationCodeField* code_;
  QString errorMessage_;
};

// An e-mail code: any six characters.
class DialogEmailCodeField : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::function<void()> changeCallback;
    std::function<void()> readyCallback;
    std::optional<QString> errorText;
  };

  DialogEmailCodeField(WindowContext& context, Options options, QWidget* parent = nullptr);

  QString text() const { return code_->text(); }
  QLineEdit* controller() const { return code_->controller(); }
  DialogVerificationCodeField* codeField() const { return code_; }
  bool isReady() const { return text().size() == 6; }

 private:
  DialogVerificationCodeField* code_;
  QString errorMessage_;
};

}  // namespace orvanta
