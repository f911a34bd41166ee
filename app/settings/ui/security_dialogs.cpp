/*
 * Builds the dialogs for the IP whitelist, the ID change, setting and checking the unlock PIN, and
 * a plain confirmation. A dialog function hands a builder lambda to an OverlayDialogManager and
 * returns without waiting; the builder makes the content and wires the buttons, and results come
 * back through the callback where there is one. Rejected input or a failed call stays in the
 * dialog as an error text, while success closes it. Work that has to wait runs in spawned
 * coroutines tied to a view or context, and the ID change also counts its attempts so that late
 * answers are dropped.
 */
#include "settings/ui/security_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "settings/model/ip_whitelist.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/rule_chips.h"
#include "shell/dialogs/secret_text.h"
#include "shell/dialogs/validation_rules.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

constexpr int kMaxContentWidth = 500;
// Wide enough that the explanations wrap into a few lines, not a column of words.
constexpr int kMinContentWidth = 400;
// The counter in ChangeIdView spells this limit out as "/16" and "16/16", so the three have to
// change together.
constexpr int kIdMaxLength = 16;

// ---------------------------------------------------------------------------------------------
// IP whitelist

TiedTask<void> storeWhitelist([[maybe_unused]] Tied<QWidget> view, QPlainTextEdit* editor,
                              QLabel* error, QProgressBar* progress, DialogHandle handle,
                              std::function<void()> callback, QString defaultValue) {
  // Clears the message of an earlier attempt before the text is parsed again.
  setError(error, QString());
  progress->show();
  WindowContext& context = handle.context();
  const WhitelistParse parsed = parseWhitelist(editor->toPlainText());
  // One invalid entry stops the whole store: nothing is written, the entry is named in the error,
  // and the dialog stays open for a correction.
  if (parsed.invalid) {
    setError(error,
             translate(context, QStringLiteral("Invalid IP")) + QLatin1Char(' ') + *parsed.invalid);
    progress->hide();
    co_return;
  }
  QString value = parsed.entries.join(QLatin1Char(','));
  // Entries a and b are stored as "a,b". An editor without entries joins to an empty string, and
  // then the default is stored in its place.
  if (value.trimmed().isEmpty()) value = defaultValue;
  try {
    co_await writeOption(context, kWhitelist, value);
  } catch (const OwnerGone&) {
    // Passed on ahead of the general handler, which writes to error and progress and must not run
    // in this case.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("storing the whitelist failed: ") + errorText(e));
    // The dialog stays open with the text untouched, so OK can be pressed again.
    setError(error, translate(context, QStringLiteral("Failed")));
    progress->hide();
    co_return;
  }
  // Reached only after the write has succeeded, so the callback can rely on the new value having
  // been handed over. It runs before the dialog is closed.
  if (callback) callback();
  handle.close();
}

// Writes the default value without looking at the editor, so unsaved or invalid text there does
// not matter. A failure leaves the dialog open with the error shown.
TiedTask<void> clearWhitelist([[maybe_unused]] Tied<QWidget> view, QLabel* error,
                              DialogHandle handle, std::function<void()> callback,
                              QString defaultValue) {
  WindowContext& context = handle.context();
  try {
    co_await writeOption(context, kWhitelist, defaultValue);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("clearing the whitelist failed: ") + errorText(e));
    setError(error, translate(context, QStringLiteral("Failed")));
    co_return;
  }
  if (callback) callback();
  handle.close();
}

// Reads the stored list before a dialog exists. If the read fails, the error is logged and no
// dialog opens, so the user cannot overwrite a list that was not loaded.
TiedTask<void> showWhiteList(Tied<WindowContext> ctx, std::function<void()> callback) {
  QString stored;
  try {
    stored = co_await loadOption(ctx, kWhitelist);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("reading the whitelist failed: ") + errorText(e));
    co_return;
  }
  OverlayDialogManager* manager = globalDialogManager(*ctx, "changeWhiteList");
  if (manager == nullptr) co_return;
  const QString defaultValue = defaultOptionWhitelist(*ctx);
  // A fixed option can be looked at but not changed: the editor is disabled, and Clear and OK are
  // left out, which leaves Cancel as the one button.
  const bool fixed = isOptionFixed(*ctx, kWhitelist);
  const QString initial = whitelistEditorText(stored, defaultValue);
  // Captures by value because this coroutine ends right after handing the builder over, and its
  // locals end with it.
  DialogBuilder builder = [=](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("whitelist-content"));
    content->setMinimumWidth(kMinContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(smallText(translate(context, QStringLiteral("whitelist_sep")), 14));
    column->addSpacing(8);
    auto* editor = new QPlainTextEdit(initial);
    editor->setObjectName(QStringLiteral("whitelist-editor"));
    editor->setEnabled(!fixed);
    editor->setMinimumHeight(120);
    column->addWidget(editor);
    QLabel* error = errorLabel(content);
    column->addWidget(error);
    column->addSpacing(4);
    QProgressBar* progress = busyBar();
    column->addWidget(progress);
    // Focus is set one event loop turn later, after the builder has returned and the editor has
    // been placed in its dialog. With the editor as context object, the timer does nothing if the
    // editor is gone by then.
    QTimer::singleShot(0, editor, [editor] { editor->setFocus(Qt::OtherFocusReason); });

    DialogHandle handle = dialog;
    // editor, error and progress live inside content, so their raw pointers are good for as long
    // as view is. That is why the coroutines get view along with them.
    QPointer<QWidget> view(content);
    auto cancel = [handle]() mutable { handle.close(); };
    QList<QWidget*> actions{
        dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
    if (!fixed) {
      actions << dialogButton(context, QStringLiteral("Clear"),
                              [=] {
                                spawn(clearWhitelist(view, error, handle, callback, defaultValue),
                                      QStringLiteral("whitelist"));
                              },
                              {.isOutline = true});
      actions << dialogButton(context, QStringLiteral("OK"), [=] {
        spawn(storeWhitelist(view, editor, error, progress, handle, callback, defaultValue),
              QStringLiteral("whitelist"));
      });
    }
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(context, QStringLiteral("IP Whitelisting")),
        .content = content,
        .actions = actions,
        .maxContentWidth = kMaxContentWidth,
        .onCancel = cancel,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("changeWhiteList"));
}

// ---------------------------------------------------------------------------------------------
// Change ID

class ChangeIdView : public QWidget {
 public:
  // The content of the Change ID dialog. submit() starts an attempt, pollChangeId() follows it
  // from outside, and the attempt ends in finish(), timeOut() or cancel().
  ChangeIdView(WindowContext& context, DialogHandle handle)
      : context_(context), handle_(std::move(handle)), rules_(dialog::changeIdRules()) {
    setObjectName(QStringLiteral("change-id-content"));
    setMinimumWidth(kMinContentWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(smallText(translate(context, QStringLiteral("id_change_tip")), 14));
    column->addSpacing(12);
    field_ = new DialogTextField(DialogTextField::Options{
        .title = translate(context, QStringLiteral("Your new ID")), .maxLength = kIdMaxLength});
    column->addWidget(field_);
    // The counter inside the field, at its right end.
    counter_ = plainLabel(field_->controller());
    counter_->setObjectName(QStringLiteral("id-counter"));
    QFont f = counter_->font();
    f.setPixelSize(12);
    counter_->setFont(f);
    QPalette palette = counter_->palette();
    palette.setColor(QPalette::WindowText, QColor(Qt::gray));
    counter_->setPalette(palette);
    auto* inside = new QHBoxLayout(field_->controller());
    inside->setContentsMargins(0, 0, 8, 0);
    inside->addStretch();
    inside->addWidget(counter_);
    // Keeps typed text from running under the counter: the space reserved is the widest count,
    // "16/16", plus 12, of which 8 is the layout's right margin and 4 a gap.
    field_->controller()->setTextMargins(
        0, 0, counter_->fontMetrics().horizontalAdvance(QStringLiteral("16/16")) + 12, 0);
    column->addSpacing(8);
    chips_ = new RuleChips;
    column->addWidget(chips_);
    column->addSpacing(8);
    progress_ = busyBar();
    column->addWidget(progress_);
    // Connected after the counter and the chips exist, because onEdited() writes to both. The
    // direct call then fills them for the untouched field.
    connect(field_->controller(), &QLineEdit::textChanged, this, [this] { onEdited(); });
    onEdited();
  }
  ~ChangeIdView() override { ++generation_; }

  void submit();
  // Raising the count first makes a running poll stop at its next check. Nothing here tells the
  // core to give up a change it has already begun.
  void cancel() {
    ++generation_;
    handle_.close();
  }
  // The end of the core's job (status: its answer).
  void finish(int generation, const QString& status);
  void timeOut(int generation);
  int generation() const { return generation_; }
  WindowContext& context() const { return context_; }

 private:
  // Counter and rules look at the trimmed text, as submit() does: " ab12 " shows "4/16". An edit
  // also clears the last error, since that was about the old text.
  void onEdited() {
    const QString current = field_->text().trimmed();
    counter_->setText(QString::number(current.size()) + QStringLiteral("/16"));
    QList<RuleChips::Chip> chips;
    for (const auto& rule : rules_)
      chips << RuleChips::Chip{rule->name(context_), rule->validate(current)};
    chips_->setChips(chips);
    setMessage(QString());
  }
  // An empty message becomes nullopt, which takes the error away instead of showing a blank one.
  void setMessage(const QString& message) {
    field_->setErrorText(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
  }
  void setInProgress(bool on) { progress_->setVisible(on); }

  WindowContext& context_;
  DialogHandle handle_;
  std::vector<std::unique_ptr<dialog::ValidationRule>> rules_;
  DialogTextField* field_ = nullptr;
  QLabel* counter_ = nullptr;
  RuleChips* chips_ = nullptr;
  QProgressBar* progress_ = nullptr;
  // A newer attempt, or the dialog's end, makes the running poll's answer moot.
  int generation_ = 0;
};

// Follows the core's ID change until it ends, the deadline passes or the dialog goes.
TiedTask<void> pollChangeId(Tied<ChangeIdView> view, int generation) {
  Pendrell& core = orvanta::core(view->context());
  // Fixed once for the whole attempt, so slow status calls use up the same time as the sleeps
  // between them.
  const qint64 deadline = view->context().nowMs() + kChangeIdDeadline.count();
  for (;;) {
    QString status;
    try {
      status = co_await core.mainGetAsyncStatus();
    } catch (const OwnerGone&) {
      throw;
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("change id status failed: ") + errorText(e));
      // A failed status call ends the attempt like an error from the core; it is not tried again.
      status = QStringLiteral("Failed");
    }
    // Checked after both waits in the loop, because a cancel or a new submit can happen during
    // either.
    if (view->generation() != generation) co_return;
    // A single blank means the job is still running. Any other answer, the empty one included, is
    // final and goes to finish().
    if (status != QLatin1String(" ")) {
      view->finish(generation, status);
      co_return;
    }
    // Tested after the status, so an answer that arrives with the last call before the deadline
    // still counts.
    if (view->context().nowMs() >= deadline) {
      view->timeOut(generation);
      co_return;
    }
    co_await view->context().clock().sleep(kChangeIdPollInterval);
    if (view->generation() != generation) co_return;
  }
}

// Checks the rules again itself, since the chips only display them and do not hold back OK. With
// failing rules their names are listed in the error and the core is not called.
void ChangeIdView::submit() {
  const QString newId = field_->text().trimmed();
  QStringList failing;
  for (const auto& rule : rules_)
    if (!rule->validate(newId)) failing << rule->name(context_);
  if (!failing.isEmpty()) {
    setMessage(translate(context_, QStringLiteral("Prompt")) + QStringLiteral(":  ") +
               failing.join(QStringLiteral(", ")));
    return;
  }
  setMessage(QString());
  setInProgress(true);
  // Makes this the current attempt. If a first poll holds 1 and OK is pressed again, the count
  // becomes 2 and the first poll leaves without touching the view.
  const int generation = ++generation_;
  // Not awaited: the job is followed through its status.
  spawn(core(context_).mainChangeId(newId), QStringLiteral("main_change_id"));
  spawn(pollChangeId(this, generation), QStringLiteral("changeIdDialog"));
}

// An empty status means success and closes the dialog. Other text is taken as a message key,
// translated and shown, and the dialog stays open for another try.
void ChangeIdView::finish(int generation, const QString& status) {
  if (generation != generation_) return;
  if (status.isEmpty()) {
    handle_.close();
    return;
  }
  setInProgress(false);
  setMessage(translate(context_, QStringLiteral("Prompt")) + QStringLiteral(": ") +
             translate(context_, status));
}

// Ends the waiting but not the dialog: the user sees the timeout text and can submit again. The
// count is not raised, as the poll returns right after this call.
void ChangeIdView::timeOut(int generation) {
  if (generation != generation_) return;
  setInProgress(false);
  setMessage(translate(context_, QStringLiteral("Prompt")) + QStringLiteral(": ") +
             translate(context_, QStringLiteral("change-id-timeout-tip")));
}

}  // namespace

// A failed read is logged and gives an empty string, so callers need no handler of their own.
QString currentUnlockPin(WindowContext& context) {
  try {
    return core(context).mainGetUnlockPin();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_get_unlock_pin failed: ") + errorText(e));
  }
  return QString();
}

void changeUnlockPinDialog(WindowContext& context, const QString& currentPin,
                           std::function<void()> callback) {
  OverlayDialogManager* manager = globalDialogManager(context, "changeUnlockPinDialog");
  if (manager == nullptr) return;
  int maxLength = 128;
  try {
    // The limit is cut down while still a quint64, so the conversion to int cannot overflow:
    // 100000 becomes 32767, while 200 stays 200. If the core cannot be asked, 128 is used.
    maxLength = int(std::min<quint64>(core(context).mainMaxEncryptLen(), 32767));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_max_encrypt_len failed: ") + errorText(e));
  }
  DialogBuilder builder = [maxLength, currentPin, callback](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("set-pin-content"));
    content->setMinimumWidth(kMinContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    auto* pin = new DialogTextField(DialogTextField::Options{
        .title = QStringLiteral("PIN"), .maxLength = maxLength, .obscureText = true});
    pin->setObjectName(QStringLiteral("pin-field"));
    auto* confirmation = new DialogTextField(
        DialogTextField::Options{.title = translate(context, QStringLiteral("Confirmation")),
                                 .maxLength = maxLength,
                                 .obscureText = true});
    confirmation->setObjectName(QStringLiteral("pin-confirmation-field"));
    column->addWidget(pin);
    column->addWidget(confirmation);
    // Both fields start with the current PIN, so pressing OK without an edit passes the
    // comparison.
    pin->controller()->setText(currentPin);
    confirmation->controller()->setText(currentPin);
    content->addSecretField(pin->controller());
    content->addSecretField(confirmation->controller());

    DialogHandle handle = dialog;
    QPointer<SecretContent> view(content);
    // view is checked because the content may already be gone when this runs; the handle is closed
    // either way.
    auto cancel = [handle, view]() mutable {
      if (view) view->wipe();
      handle.close();
    };
    auto submit = [handle, view, pin, confirmation, callback]() mutable {
      if (!view) return;
      WindowContext& context = handle.context();
      pin->setErrorText(std::nullopt);
      confirmation->setErrorText(std::nullopt);
      // The comparison and the core both get the trimmed text, so blanks around the PIN are not
      // stored. Two empty fields count as equal, and the empty string goes to the core.
      QString first = pin->text().trimmed();
      QString second = confirmation->text().trimmed();
      if (first != second) {
        confirmation->setErrorText(
            translate(context, QStringLiteral("The confirmation is not identical.")));
      } else {
        QString answer;
        try {
          answer = core(context).mainSetUnlockPin(first);
        } catch (const std::exception& e) {
          debugPrint(QStringLiteral("main_set_unlock_pin failed: ") + errorText(e));
          answer = QStringLiteral("Failed");
        }
        // The core answers with an empty string when it took the PIN. Other text is a message key,
        // shown under the PIN field, and the fields keep their content for another try.
        if (answer.isEmpty()) {
          view->wipe();
          if (callback) callback();
          handle.close();
        } else {
          pin->setErrorText(translate(context, answer));
        }
      }
      // Reached on success, mismatch and failure alike, so these two copies of the PIN do not
      // outlast the attempt in readable form.
      wipeText(first);
      wipeText(second);
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(context, QStringLiteral("Set PIN")),
        .content = content,
        .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(context, QStringLiteral("OK"), submit)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("changeUnlockPinDialog"));
}

// Compares what is typed with expectedPin inside the dialog, without asking the core. The callback
// runs on a match alone; Cancel closes the dialog without calling it.
void checkUnlockPinDialog(WindowContext& context, const QString& expectedPin,
                          std::function<void()> callback) {
  OverlayDialogManager* manager = globalDialogManager(context, "checkUnlockPinDialog");
  if (manager == nullptr) return;
  DialogBuilder builder = [expectedPin, callback](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("unlock-pin-content"));
    content->setMinimumWidth(kMinContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    auto* field = new PasswordWidget(
        context, PasswordWidget::Options{
                     .autoFocus = true, .hintText = QString(), .title = QStringLiteral("PIN")});
    column->addWidget(field);
    content->addSecretField(field->controller());
    // The dialog's own copy of the PIN goes with the typed text when the dialog ends; after
    // that nothing matches.
    struct Expected {
      QString pin;
      bool wiped = false;
    };
    // Shared, because the wiper and the copies of submit held by the OK button and onSubmit must
    // see the same PIN and the same flag.
    auto expected = std::make_shared<Expected>(Expected{expectedPin});
    content->addWiper([expected] {
      wipeText(expected->pin);
      expected->wiped = true;
    });

    DialogHandle handle = dialog;
    QPointer<SecretContent> view(content);
    auto cancel = [handle, view]() mutable {
      if (view) view->wipe();
      handle.close();
    };
    // The input is trimmed, the expected PIN is not: a PIN with surrounding blanks never matches.
    auto submit = [handle, view, field, expected, callback]() mutable {
      // The flag is needed beside the wiped text: otherwise an empty input could equal a PIN that
      // has been emptied.
      if (!view || expected->wiped) return;
      QString typed = field->controller()->text().trimmed();
      const bool match = typed == expected->pin;
      // The result is already held in match, so the typed copy can be wiped before either outcome
      // is handled.
      wipeText(typed);
      if (match) {
        view->wipe();
        if (callback) callback();
        handle.close();
        return;
      }
      // The dialog stays open after a wrong PIN, and this code sets no limit on the number of
      // tries.
      field->field()->setErrorText(translate(handle.context(), QStringLiteral("Wrong PIN")));
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = content,
        .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(context, QStringLiteral("OK"), submit)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("checkUnlockPinDialog"));
}

// The stored list has to be awaited before there is anything to show, so the work is done in a
// coroutine and this call returns at once.
void changeWhiteList(WindowContext& context, std::function<void()> callback) {
  spawn(showWhiteList(context, std::move(callback)), QStringLiteral("changeWhiteList"));
}

void changeIdDialog(WindowContext& context) {
  OverlayDialogManager* manager = globalDialogManager(context, "changeIdDialog");
  if (manager == nullptr) return;
  DialogBuilder builder = [](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* view = new ChangeIdView(context, dialog);
    QPointer<ChangeIdView> guard(view);
    // While the view exists, cancelling goes through it so that a running poll is called off as
    // well. Once it is gone, closing the handle is all that is left. The handle is copied because
    // dialog is just a reference parameter of the builder.
    auto cancel = [guard, handle = DialogHandle(dialog)]() mutable {
      if (guard) {
        guard->cancel();
      } else {
        handle.close();
      }
    };
    auto submit = [guard] {
      if (guard) guard->submit();
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(context, QStringLiteral("Change ID")),
        .content = view,
        .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(context, QStringLiteral("OK"), submit)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("changeIdDialog"));
}

// Takes the manager from the caller and the context from the dialog handle, so it needs no
// WindowContext of its own. The text is shown as given and must already be translated.
void CommonConfirmDialog(OverlayDialogManager& manager, const QString& text,
                         std::function<void()> callback) {
  DialogBuilder builder = [text, callback](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("confirm-content"));
    content->setMinimumWidth(kMinContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    auto* label = plainLabel(text);
    label->setObjectName(QStringLiteral("confirm-text"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = label->font();
    f.setPixelSize(15);
    label->setFont(f);
    column->addWidget(label);
    DialogHandle handle = dialog;
    auto cancel = [handle]() mutable { handle.close(); };
    // Closes before calling back, the reverse of the PIN and whitelist dialogs, so a callback that
    // opens another dialog does so after this one has been told to close.
    auto submit = [handle, callback]() mutable {
      handle.close();
      if (callback) callback();
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = content,
        .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(context, QStringLiteral("OK"), submit)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  spawn(manager.show(std::move(builder)), QStringLiteral("CommonConfirmDialog"));
}

}  // namespace orvanta
