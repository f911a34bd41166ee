/*
 * Builds the dialog input fields in layers: DialogTextField holds the line edit, its label, helper
 * and error; the password and verification code fields wrap it; the two-factor and e-mail fields
 * wrap the code field and add their own length rules. A text change travels from the line edit to
 * the code field, which drops changes in surrounding blanks, and then to the handler of the outer
 * field, which sets an error or reports readiness. Focus is requested on first show, by the text
 * field itself and, 50 ms later, by its password or code wrapper.
 */
#include "shell/dialogs/dialog_fields.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "base/assets.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

constexpr std::chrono::milliseconds kFocusDelay{50};

// The dialog (or else the window) a field lies in: the scope of its automatic focus.
QWidget* focusScopeOf(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<CustomAlertDialog*>(w) != nullptr) return w;
  }
  return widget->window();
}

// Asks for the focus on the next turn when nothing else in the field's dialog has it.
void autoFocus(QWidget* field, QWidget* target) {
  QPointer<QWidget> guard(target);
  QPointer<QWidget> owner(field);
  // The zero delay lets the showing of the dialog finish first, so visibility and focus are judged
  // in their settled state. Either widget may be gone by then, hence the two guards.
  QTimer::singleShot(0, target, [guard, owner] {
    if (!guard || !owner || !guard->isVisible()) return;
    QWidget* scope = focusScopeOf(owner);
    QWidget* focused = QApplication::focusWidget();
    // Focus on the dialog frame itself does not count as taken, because the frame grabs it when
    // shown; only a focused widget inside the frame keeps this field from taking it.
    if (focused != nullptr && focused != scope && scope->isAncestorOf(focused)) return;
    guard->setFocus(Qt::OtherFocusReason);
  });
}

}  // namespace

// The error label is created even without an error, and merely hidden, so that setErrorText can be
// called at any later time. Title and helper exist only when their texts are not empty.
DialogTextField::DialogTextField(Options options, QWidget* parent)
    : QWidget(parent), inputFilter_(std::move(options.inputFilter)) {
  setObjectName(QStringLiteral("dialog-text-field"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  if (!options.title.isEmpty()) {
    auto* title = plainLabel(options.title, this);
    title->setObjectName(QStringLiteral("field-title"));
    column->addWidget(title);
  }
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(options.hintText);
  if (options.maxLength) edit_->setMaxLength(*options.maxLength);
  if (options.prefixIcon != nullptr)
    edit_->addAction(options.prefixIcon, QLineEdit::LeadingPosition);
  if (options.suffixIcon != nullptr)
    edit_->addAction(options.suffixIcon, QLineEdit::TrailingPosition);
  column->addWidget(edit_);
  setObscureText(options.obscureText);
  if (inputFilter_) {
    // textEdited fires for the user's edits but not for setText, so the correction below does not
    // re-enter this handler. For the same reason, text set from code through controller() is not
    // filtered.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& typed) {
      QString kept;
      for (const QChar c : typed) {
        // The pattern is tried on one character at a time, so it has to describe a single
        // character, not the whole text.
        if (inputFilter_->match(QString(c)).hasMatch()) kept += c;
      }
      if (kept == typed) return;
      // setText moves the cursor to the end, so it is put back, less the characters dropped:
      // typing "a" into "123" after the 2 gives "12a3" with the cursor at 3; one character goes,
      // and the cursor lands at 2.
      const int cursor = edit_->cursorPosition() - int(typed.size() - kept.size());
      edit_->setText(kept);
      edit_->setCursorPosition(std::max(0, cursor));
    });
  }
  if (!options.helperText.isEmpty()) {
    auto* helper = plainLabel(options.helperText, this);
    helper->setObjectName(QStringLiteral("field-helper"));
    helper->setWordWrap(true);
    helper->setMaximumHeight(helper->fontMetrics().lineSpacing() * 8);
    column->addWidget(helper);
  }
  error_ = plainLabel(this);
  error_->setObjectName(QStringLiteral("field-error"));
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->setWordWrap(true);
  error_->setContentsMargins(12, 8, 0, 0);
  error_->setAlignment(Qt::AlignLeft);
  QFont font = error_->font();
  font.setPixelSize(12);
  error_->setFont(font);
  column->addWidget(error_);
  setErrorText(options.errorText);
}

// No value hides the label, while an empty string still shows it as an empty row. The colour is
// looked up again on each call, which is what lets showEvent refresh it.
void DialogTextField::setErrorText(const std::optional<QString>& error) {
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value());
  QPalette palette = error_->palette();
  palette.setColor(QPalette::WindowText, MyTheme::currentTheme(this).colorScheme.error);
  error_->setPalette(palette);
}

std::optional<QString> DialogTextField::errorText() const {
  // isHidden tells whether the label was hidden explicitly, whereas isVisible would also be false
  // as long as the dialog is not on screen. The first showEvent relies on this to read back an
  // error set before showing.
  if (error_->isHidden()) return std::nullopt;
  return error_->text();
}

void DialogTextField::setObscureText(bool obscure) {
  edit_->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}

void DialogTextField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows, such as after the window was hidden, neither recolour the error nor move the
  // focus.
  if (std::exchange(shownOnce_, true)) return;
  // The error takes the colour of the theme the field is shown in.
  setErrorText(errorText());
  autoFocus(this, edit_);
}

PasswordWidget::PasswordWidget(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(context), autoFocus_(options.autoFocus) {
  setObjectName(QStringLiteral("password-widget"));
  auto* lock = new QAction(QIcon(assetPath(QStringLiteral("assets/lock.svg"))), QString(), this);
  eye_ = new QAction(this);
  eye_->setObjectName(QStringLiteral("password-eye"));
  connect(eye_, &QAction::triggered, this, &PasswordWidget::togglePasswordVisible);
  field_ =
      new DialogTextField(DialogTextField::Options{.title = translate(context, options.title),
                                                   .errorText = options.errorText,
                                                   .hintText = translate(context, options.hintText),
                                                   .obscureText = true,
                                                   .prefixIcon = lock,
                                                   .suffixIcon = eye_},
                          this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(field_);
  // Starting from true and toggling once ends in the hidden state, and sets the echo mode and the
  // eye icon by the same path as a click. It must come after field_ and eye_ are assigned.
  visible_ = true;
  togglePasswordVisible();
}

void PasswordWidget::togglePasswordVisible() {
  visible_ = !visible_;
  field_->setObscureText(!visible_);
  // The open eye while the text is shown, struck through while it is hidden.
  eye_->setIcon(QIcon(assetPath(visible_ ? QStringLiteral("assets/visibility.svg")
                                         : QStringLiteral("assets/visibility_off.svg"))));
}

void PasswordWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without autoFocus only this delayed request is left out; the inner text field still makes its
  // own on first show.
  if (std::exchange(shownOnce_, true) || !autoFocus_) return;
  QPointer<QLineEdit> edit(controller());
  // Unlike the text field's request, this one does not look at what has the focus. The QPointer
  // covers a line edit destroyed before the delay is over.
  focusTimer_ = context_.clock().singleShot(kFocusDelay, [edit] {
    if (edit) edit->setFocus(Qt::OtherFocusReason);
  });
}

DialogVerificationCodeField::DialogVerificationCodeField(WindowContext& context, Options options,
                                                         QWidget* parent)
    : QWidget(parent),
      context_(context),
      errorText_(std::move(options.errorText)),
      onChanged_(std::move(options.onChanged)) {
  setObjectName(QStringLiteral("verification-code-field"));
  field_ =
      new DialogTextField(DialogTextField::Options{.title = options.title,
                                                   .errorText = errorText_,
                                                   .helperText = options.helperText,
                                                   .inputFilter = std::move(options.inputFilter)},
                          this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(field_);
  connect(controller(), &QLineEdit::textChanged, this, &DialogVerificationCodeField::onTextChanged);
}

// With "123" already reported, adding a blank returns early, while "1234" reaches the handler.
void DialogVerificationCodeField::onTextChanged() {
  // Only a change of the trimmed text counts: blanks around a pasted code change nothing.
  const QString trimmed = text().trimmed();
  if (trimmed == lastText_) return;
  if (onChanged_) onChanged_(*this);
  // The text is remembered only after the handler returns, so a handler that changes the text
  // itself comes back in here with the older value still in lastText_.
  lastText_ = trimmed;
}

// The field's own error is stored even while the caller's errorText hides it, so errorHolder()
// tells the handlers what the field found, not what is on display.
void DialogVerificationCodeField::setErrorHolder(std::optional<QString> error) {
  errorHolder_ = std::move(error);
  field_->setErrorText(errorText_ ? errorText_ : errorHolder_);
}

void DialogVerificationCodeField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(shownOnce_, true)) return;
  QPointer<QLineEdit> edit(controller());
  focusTimer_ = context_.clock().singleShot(kFocusDelay, [edit] {
    if (edit) edit->setFocus(Qt::OtherFocusReason);
  });
}

Dialog2FaField::Dialog2FaField(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent),
      errorMessage_(translate(context, QStringLiteral("2FA code must be 6 digits."))) {
  setObjectName(QStringLiteral("dialog-2fa-field"));
  auto changeCallback = std::move(options.changeCallback);
  auto readyCallback = std::move(options.readyCallback);
  // The handler reads the text through code_, which is assigned only after this lambda is made;
  // that works because it runs on text changes, not during construction. changeCallback comes
  // first, before any check. "12345" clears an earlier error, "123456" runs readyCallback, and
  // "1234567" sets the error.
  auto onChanged = [this, changeCallback, readyCallback](DialogVerificationCodeField& field) {
    if (changeCallback) changeCallback();
    if (text().size() >= 7) return field.setErrorHolder(errorMessage_);
    // The input filter covers only what the user types or pastes, so text set from code can still
    // hold other characters and has to be checked here.
    if (isAllDigits()) {
      if (isReady()) {
        if (readyCallback) readyCallback();
      } else if (field.errorHolder()) {
        field.setErrorHolder(std::nullopt);
      }
      return;
    }
    field.setErrorHolder(errorMessage_);
  };
  code_ = new DialogVerificationCodeField(
      context,
      DialogVerificationCodeField::Options{
          .title = options.title.value_or(translate(context, QStringLiteral("2FA code"))),
          .errorText = std::move(options.errorText),
          .onChanged = std::move(onChanged),
          .inputFilter = QRegularExpression(QStringLiteral("[0-9]"))},
      this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(code_);
}

// Only the ASCII digits count, not those of other scripts. An empty text passes as well, so
// emptying the field clears its error instead of raising one.
bool Dialog2FaField::isAllDigits() const {
  const QString t = text();
  return std::all_of(t.begin(), t.end(),
                     [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

bool Dialog2FaField::isReady() const {
  return text().size() == 6 && isAllDigits();
}

DialogEmailCodeField::DialogEmailCodeField(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent),
      errorMessage_(
          translate(context, QStringLiteral("Email verification code must be 6 characters."))) {
  setObjectName(QStringLiteral("dialog-email-code-field"));
  auto changeCallback = std::move(options.changeCallback);
  auto readyCallback = std::move(options.readyCallback);
  // Same flow as the two-factor field but judged by length alone, with no input filter: five
  // characters clear an earlier error, six run readyCallback, seven or more set the error.
  auto onChanged = [this, changeCallback, readyCallback](DialogVerificationCodeField& field) {
    if (changeCallback) changeCallback();
    const qsizetype length = text().size();
    if (length >= 7) {
      field.setErrorHolder(errorMessage_);
    } else if (length == 6) {
      if (readyCallback) readyCallback();
    } else if (field.errorHolder()) {
      field.setErrorHolder(std::nullopt);
    }
  };
  code_ = new DialogVerificationCodeField(
      context,
      DialogVerificationCodeField::Options{
          .title = translate(context, QStringLiteral("Verification code")),
          .helperText = translate(context, QStringLiteral("verification_tip")),
          .errorText = std::move(options.errorText),
          .onChanged = std::move(onChanged)},
      this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(code_);
}

}  // namespace orvanta
