/*
 * Shows the dialog for the permanent password and hands the result to the core. A coroutine first
 * reads the password status and the length limit, then gives the dialog manager a builder; the
 * builder makes the view and the buttons, whose handlers hold a copy of the dialog handle and a
 * guarded pointer to the view. OK checks the trimmed text against the rules and the confirmation,
 * Remove skips both, and the two end in the same store coroutine, where an empty text means
 * removal. The view's busy flag is set before that coroutine starts and cleared by it, so that a
 * second click cannot start another store.
 */
#include "settings/ui/set_password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/password_strength.h"
#include "shell/dialogs/rule_chips.h"
#include "shell/dialogs/secret_text.h"
#include "shell/dialogs/validation_rules.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// Used both as the view's fixed width and as the dialog's content limit; with a smaller limit the
// view would not fit.
constexpr int kContentWidth = 500;
// The header names this number in its description of the rules, so the two have to change
// together.
constexpr int kMinLength = 8;
const QColor kTipColor = QColor::fromRgba(0xFFFFA000);

// The order here is the order of the chips and of the names in the error text. The view and
// failingPermanentPasswordRules both take their rules from here, so a new rule reaches both. "abc"
// fails three of the four: digit, uppercase and length.
std::vector<std::unique_ptr<password::ValidationRule>> permanentPasswordRules() {
  std::vector<std::unique_ptr<password::ValidationRule>> rules;
  rules.push_back(std::make_unique<password::DigitValidationRule>());
  rules.push_back(std::make_unique<password::UppercaseValidationRule>());
  rules.push_back(std::make_unique<password::LowercaseValidationRule>());
  rules.push_back(std::make_unique<password::MinCharactersValidationRule>(kMinLength));
  return rules;
}

// A flag whose read fails stays false. presetInUse is set only while localSet is false, so at most
// one of the two is true.
struct PasswordStatus {
  bool localSet = false;
  bool presetInUse = false;
};

// The body of one open dialog: the two fields, the strength bar, the tip and the rule chips.
// Its fields are emptied when the dialog closes and when the view goes.
class SetPasswordView : public SecretContent {
 public:
  SetPasswordView(WindowContext& context, const PasswordStatus& status, int maxLength)
      : context_(context), rules_(permanentPasswordRules()) {
    setObjectName(QStringLiteral("set-password-content"));
    setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    password_ = new DialogTextField(
        DialogTextField::Options{.title = translate(context, QStringLiteral("Password")),
                                 .maxLength = maxLength,
                                 .obscureText = true});
    password_->setObjectName(QStringLiteral("password-field"));
    column->addWidget(password_);
    strength_ = new PasswordStrengthIndicator(context);
    column->addWidget(strength_);
    column->addSpacing(8);
    confirmation_ = new DialogTextField(
        DialogTextField::Options{.title = translate(context, QStringLiteral("Confirmation")),
                                 .maxLength = maxLength,
                                 .obscureText = true});
    confirmation_->setObjectName(QStringLiteral("confirmation-field"));
    column->addWidget(confirmation_);
    addSecretField(password_->controller());
    addSecretField(confirmation_->controller());

    // A locally set password comes first. With neither flag set the tip is empty, and its row is
    // left out together with the spacing.
    const QString tip = status.localSet ? translate(context, QStringLiteral("password-hidden-tip"))
                        : status.presetInUse
                            ? translate(context, QStringLiteral("preset-password-in-use-tip"))
                            : QString();
    if (!tip.isEmpty()) {
      column->addSpacing(8);
      auto* row = new QHBoxLayout;
      row->setSpacing(6);
      auto* icon = plainLabel(QStringLiteral("\u24D8"));
      icon->setObjectName(QStringLiteral("password-tip-icon"));
      QPalette amber = icon->palette();
      amber.setColor(QPalette::WindowText, kTipColor);
      icon->setPalette(amber);
      row->addWidget(icon, 0, Qt::AlignTop);
      QLabel* text = smallText(tip, 13);
      text->setObjectName(QStringLiteral("password-tip"));
      row->addWidget(text, 1);
      column->addLayout(row);
    }
    column->addSpacing(8);
    chips_ = new RuleChips;
    column->addWidget(chips_);

    // textChanged also fires when code changes the text, not only on typing. passwordValue_ has to
    // be set before showRules, which reads it. It is trimmed like the text submit checks: "
    // Abc12345 " counts as "Abc12345", whose 8 characters meet all four rules.
    connect(password_->controller(), &QLineEdit::textChanged, this, [this] {
      passwordValue_ = password_->text().trimmed();
      password_->setErrorText(std::nullopt);
      updateCanSubmit();
      showRules();
    });
    connect(confirmation_->controller(), &QLineEdit::textChanged, this, [this] {
      confirmation_->setErrorText(std::nullopt);
      updateCanSubmit();
    });
    showRules();
    // passwordValue_ is a further copy of the typed text beside the two fields, so it needs a
    // wiper of its own.
    addWiper([this] { wipeText(passwordValue_); });
    // The view is still being built here and sits in no window yet, so the focus waits until
    // control is back in the event loop.
    QTimer::singleShot(0, password_->controller(),
                       [edit = QPointer<QLineEdit>(password_->controller())] {
                         if (edit) edit->setFocus(Qt::OtherFocusReason);
                       });
  }

  ~SetPasswordView() override {
    // Emptying the fields must not reach this half-destroyed view's handlers.
    password_->controller()->disconnect(this);
    confirmation_->controller()->disconnect(this);
    // The QWidget base deletes the child widgets only after this body, so both fields still exist
    // here.
    wipe();
  }

  bool canSubmit() const { return canSubmit_; }
  bool busy() const { return busy_; }
  void setBusy(bool busy) { busy_ = busy; }
  // The button is made after the view. Until this call ok_ is null and updateCanSubmit only keeps
  // the flag, which is applied to the button here.
  void setOkButton(QWidget* ok) {
    ok_ = ok;
    ok_->setEnabled(canSubmit_);
  }
  DialogTextField* password() const { return password_; }
  DialogTextField* confirmation() const { return confirmation_; }
  void clearErrors() {
    password_->setErrorText(std::nullopt);
    confirmation_->setErrorText(std::nullopt);
  }
  void setPasswordError(const QString& what) {
    password_->setErrorText(translate(context_, QStringLiteral("Prompt")) + QStringLiteral(": ") +
                            what);
  }
  void setConfirmationError(const QString& what) {
    confirmation_->setErrorText(translate(context_, QStringLiteral("Prompt")) +
                                QStringLiteral(": ") + what);
  }
  QStringList failing(const QString& text) const {
    QStringList names;
    for (const auto& rule : rules_)
      if (!rule->validate(text)) names << rule->name(context_);
    return names;
  }

 private:
  // Text in either field is enough, but spaces alone are not. With an empty password and "abc" as
  // confirmation OK is on, and submit then reports the mismatch. With both empty OK is off, so
  // emptying the fields does not remove a password; that takes the Remove button.
  void updateCanSubmit() {
    canSubmit_ =
        !password_->text().trimmed().isEmpty() || !confirmation_->text().trimmed().isEmpty();
    if (ok_) ok_->setEnabled(canSubmit_);
  }
  void showRules() {
    strength_->setPassword(passwordValue_);
    QList<RuleChips::Chip> chips;
    for (const auto& rule : rules_)
      chips << RuleChips::Chip{rule->name(context_), rule->validate(passwordValue_)};
    chips_->setChips(chips);
  }

  WindowContext& context_;
  std::vector<std::unique_ptr<password::ValidationRule>> rules_;
  DialogTextField* password_ = nullptr;
  DialogTextField* confirmation_ = nullptr;
  PasswordStrengthIndicator* strength_ = nullptr;
  RuleChips* chips_ = nullptr;
  QPointer<QWidget> ok_;
  QString passwordValue_;
  bool canSubmit_ = false;
  // True from the start of a store until its answer. OK and Remove do nothing meanwhile, while
  // Cancel still closes the dialog.
  bool busy_ = false;
};

// Stores password (empty: removes it); on success runs callback (when given) and closes.
TiedTask<void> storePassword(Tied<SetPasswordView> view, QString password, DialogHandle handle,
                             std::function<void()> callback) {
  WindowContext& context = handle.context();
  bool stored = false;
  try {
    stored = co_await core(context).mainSetPermanentPasswordWithResult(password);
  } catch (const OwnerGone&) {
    // Passed on instead of being logged below, because the lines after the handlers use the view.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("storing the permanent password failed: ") +
               QString::fromUtf8(e.what()));
  }
  // This copy is emptied on success and on failure. After a failure the dialog stays open with its
  // fields as typed, and with busy off the user can try again.
  wipeText(password);
  view->setBusy(false);
  if (!stored) {
    view->setPasswordError(translate(context, QStringLiteral("Failed")));
    co_return;
  }
  view->wipe();
  if (callback) callback();
  handle.close();
}

TiedTask<void> showSetPasswordDialog(Tied<WindowContext> ctx, std::function<void()> callback) {
  // The qualifier is needed: from its own declaration on, the name core means this reference and
  // hides the function.
  Pendrell& core = orvanta::core(*ctx);
  PasswordStatus status;
  try {
    status.localSet = co_await core.mainGetCommon(QStringLiteral("local-permanent-password-set")) ==
                      QLatin1String("true");
    // Tells a preset password from a local one: "true" here after "false" above means that a
    // password is in force which was not set on this computer.
    const bool set = co_await core.mainGetCommon(QStringLiteral("permanent-password-set")) ==
                     QLatin1String("true");
    status.presetInUse = set && !status.localSet;
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("reading the permanent password status failed: ") +
               QString::fromUtf8(e.what()));
  }
  int maxLength = 128;
  try {
    // The cap is applied to the 64-bit value before the cast, so a limit of 5000000000 becomes
    // 32767 instead of overflowing int. If the call fails, 128 stays.
    maxLength = int(std::min<quint64>(core.mainMaxEncryptLen(), 32767));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_max_encrypt_len failed: ") + QString::fromUtf8(e.what()));
  }
  OverlayDialogManager* manager = globalDialogManager(*ctx, "setPasswordDialog");
  if (manager == nullptr) co_return;
  // The builder captures by value because this coroutine does not wait for the dialog and its
  // locals end first.
  DialogBuilder builder = [status, maxLength, callback](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* view = new SetPasswordView(context, status, maxLength);
    QPointer<SetPasswordView> guard(view);
    DialogHandle handle = dialog;
    auto cancel = [guard, handle]() mutable {
      if (guard) guard->wipe();
      handle.close();
    };
    auto submit = [guard, handle, callback] {
      // onSubmit calls this without going through the OK button, so the button's disabled state is
      // not enough and the conditions are checked here again.
      if (!guard || !guard->canSubmit() || guard->busy()) return;
      WindowContext& context = handle.context();
      guard->clearErrors();
      QString password = guard->password()->text().trimmed();
      const QStringList failing = guard->failing(password);
      // An empty password skips the rules. canSubmit then means that the confirmation has text, so
      // the comparison below stops it.
      if (!password.isEmpty() && !failing.isEmpty()) {
        guard->setPasswordError(failing.join(QStringLiteral(", ")));
        wipeText(password);
        return;
      }
      QString confirmation = guard->confirmation()->text().trimmed();
      const bool same = confirmation == password;
      wipeText(confirmation);
      if (!same) {
        guard->setConfirmationError(
            translate(context, QStringLiteral("The confirmation is not identical.")));
        wipeText(password);
        return;
      }
      // Set before the spawn, since storePassword clears it: set afterwards, it could stay on for
      // good if the task had already finished.
      guard->setBusy(true);
      spawn(storePassword(guard.data(), std::move(password), handle, callback),
            QStringLiteral("setPasswordDialog"));
    };
    auto remove = [guard, handle] {
      if (!guard || guard->busy()) return;
      guard->clearErrors();
      guard->setBusy(true);
      // The empty text asks for removal, and the empty callback keeps notEmptyCallback from
      // running after it.
      spawn(storePassword(guard.data(), QString(), handle, {}),
            QStringLiteral("setPasswordDialog"));
    };
    QList<QWidget*> actions{
        dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
    // A preset password gets no Remove button, only the tip.
    if (status.localSet) {
      actions << dialogButton(
          context, QStringLiteral("Remove"), remove,
          {.buttonStyle = ThemeData::ButtonStyle{.background = QColor::fromRgba(0xFFE53935),
                                                 .foreground = QColor(Qt::white)}});
    }
    DialogButton* ok = dialogButton(context, QStringLiteral("OK"), submit);
    actions << ok;
    view->setOkButton(ok);
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(plainLabel(QStringLiteral("\U0001F511")));
    titleRow->addWidget(dialogTitle(context, QStringLiteral("Set Password")), 1);
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = title,
        .content = view,
        .actions = actions,
        .maxContentWidth = kContentWidth,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("setPasswordDialog"));
}

}  // namespace

// Builds a fresh rule list at each call, so it can be used without an open dialog.
QStringList failingPermanentPasswordRules(WindowContext& context, const QString& password) {
  QStringList names;
  for (const auto& rule : permanentPasswordRules())
    if (!rule->validate(password)) names << rule->name(context);
  return names;
}

void setPasswordDialog(WindowContext& context, std::function<void()> notEmptyCallback) {
  spawn(showSetPasswordDialog(context, std::move(notEmptyCallback)),
        QStringLiteral("setPasswordDialog"));
}

}  // namespace orvanta
