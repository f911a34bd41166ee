/*
 * Runs the dialogs for two-factor authentication, the notification bot and the trusted devices.
 * The public functions spawn a coroutine that first asks the core how things stand: a valid
 * two-factor or bot setting is turned off without a dialog, otherwise a dialog is shown to set one
 * up. A builder puts the widgets together and shares a small state object with the coroutine that
 * sends the typed code or token to the core. The state points at widgets through QPointer, because
 * the dialog may go while the core is being asked. On success the secret content is wiped, then
 * the callback runs, then the dialog closes.
 */
#include "settings/ui/two_factor_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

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
#include "settings/model/trusted_device.h"
#include "settings/ui/security_dialogs.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/qr_code_view.h"
#include "shell/dialogs/secret_text.h"
#include "shell/dialogs/waiting_spinner.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

constexpr int kMaxContentWidth = 500;
// Wide enough that the explanations wrap into a few lines, not a column of words.
constexpr int kMinContentWidth = 400;
constexpr int kQrSize = 160;

// ---------------------------------------------------------------------------------------------
// Two-factor authentication

struct TwoFactorState {
  // The whole provisioning text. The QR code and the secret label are both made from it, and the
  // content's wiper clears it.
  QString provisioning;
  // Set after a refused code and reset by the next edit. While it is empty, showError falls back
  // to the field's own error.
  std::optional<QString> error;
  QPointer<Dialog2FaField> field;
  QPointer<DialogButton> ok;
  // Empty until the builder has made the field. The OK button and the field's ready callback both
  // run it.
  std::function<void()> check;

  // The field shows the dialog's error, else its own.
  void showError() {
    // Null until the builder has stored the field, and again once the widget is destroyed.
    if (!field) return;
    field->codeField()->field()->setErrorText(error ? error : field->codeField()->errorHolder());
  }
  void followReady() {
    // OK gets the check as its press handler while the field is ready and an empty function
    // otherwise. The button is made after the field, so a call in between finds ok null and does
    // nothing.
    if (ok && field) ok->setOnPressed(field->isReady() ? check : std::function<void()>());
  }
};

// Sends the trimmed code to the core. A "no" from the core and a failed call end alike, with
// "wrong-2fa-code" as the dialog's error and the dialog left open for another try; a failed call
// is also logged.
TiedTask<void> verify2fa(Tied<SecretContent> view, std::shared_ptr<TwoFactorState> state,
                         DialogHandle handle, std::function<void()> callback) {
  if (!state->field) co_return;
  QString code = state->field->text().trimmed();
  WindowContext& context = handle.context();
  bool valid = false;
  try {
    valid = co_await core(context).mainVerify2Fa(code);
  } catch (const OwnerGone&) {
    // Ends the task here. The handler below would take it for a refused code and go on to touch
    // the dialog.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_verify2fa failed: ") + errorText(e));
  }
  // Done before the answer is looked at, so that it happens for a right and a wrong code alike.
  wipeText(code);
  if (valid) {
    view->wipe();
    if (callback) callback();
    handle.close();
    co_return;
  }
  state->error = translate(context, QStringLiteral("wrong-2fa-code"));
  state->showError();
}

void showEnable2fa(OverlayDialogManager& manager, QString provisioning,
                   std::function<void()> callback) {
  auto state = std::make_shared<TwoFactorState>();
  state->provisioning = std::move(provisioning);
  // The builder is handed to the manager and may run after this function has returned, so it
  // captures the state and the callback by value.
  DialogBuilder builder = [state, callback](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("enable-2fa-content"));
    content->setMinimumWidth(kMinContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(smallText(translate(context, QStringLiteral("enable-2fa-desc"))));
    column->addSpacing(12);
    auto* qr = new QrCodeView(state->provisioning.toUtf8(), kQrSize);
    column->addWidget(qr, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    // The QR code carries the whole text, the label only its secret, for typing in by hand. A text
    // without a secret leaves the label blank.
    QLabel* secret = smallText(provisioningSecret(state->provisioning).value_or(QString()));
    secret->setObjectName(QStringLiteral("2fa-secret"));
    secret->setAlignment(Qt::AlignHCenter);
    column->addWidget(secret);
    column->addSpacing(12);

    DialogHandle handle = dialog;
    QPointer<SecretContent> view(content);
    auto* field = new Dialog2FaField(
        context, Dialog2FaField::Options{
                     .changeCallback =
                         [state] {
                           // An edit makes the earlier refusal stale: the dialog's error is
                           // dropped before showError, which would otherwise put it back, and then
                           // OK is matched to the new text.
                           state->error.reset();
                           state->showError();
                           state->followReady();
                         },
                     .title = translate(context, QStringLiteral("Verification code")),
                     .readyCallback =
                         [state] {
                           // A complete code is checked at once, without a press on OK. The test
                           // covers a call that comes before the builder has set the check.
                           state->followReady();
                           if (state->check) state->check();
                         },
                 });
    column->addWidget(field);
    state->field = field;
    // The state holds its check: the check holds the state weakly.
    std::weak_ptr<TwoFactorState> weak = state;
    // A strong reference here would close a cycle and keep the state, with its provisioning text,
    // alive after the dialog is gone. The field's callbacks hold the state strongly, so it lives
    // at least as long as they do.
    state->check = [weak, view, handle, callback] {
      if (auto held = weak.lock(); held && view)
        spawn(verify2fa(view.data(), held, handle, callback), QStringLiteral("change2fa"));
    };
    content->addSecretField(field->controller());
    QPointer<QLabel> secretLabel(secret);
    QPointer<QrCodeView> qrView(qr);
    // Clears the places where this builder put the secret: the state's text, the label and the QR
    // view. The widgets are guarded because the wiper may outlive them.
    content->addWiper([state, secretLabel, qrView] {
      wipeText(state->provisioning);
      if (secretLabel) secretLabel->clear();
      if (qrView) qrView->clear();
    });

    // Shared by the Cancel button and the dialog's own onCancel, so that both ways out wipe the
    // content before closing.
    auto cancel = [handle, view]() mutable {
      if (view) view->wipe();
      handle.close();
    };
    // Made without a press handler; followReady supplies one when the field is ready.
    DialogButton* ok = dialogButton(context, QStringLiteral("OK"), {});
    state->ok = ok;
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(context, QStringLiteral("enable-2fa-title")),
        .content = content,
        .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    ok},
        .maxContentWidth = kMaxContentWidth,
        .onCancel = cancel,
    });
  };
  spawn(manager.show(std::move(builder)), QStringLiteral("change2fa"));
}

// Works as a switch. With a valid setting it clears the option and the trusted devices and runs
// the callback; without one it has the core generate a provisioning text and opens the dialog,
// which runs the callback after a successful check.
TiedTask<void> runChange2fa(Tied<WindowContext> ctx, std::function<void()> callback) {
  Pendrell& core = orvanta::core(*ctx);
  try {
    if (core.mainHasValid2FaSync()) {
      co_await writeOption(ctx, kTwoFactor, QString());
      // Devices trusted under the old secret go with it.
      co_await core.mainClearTrustedDevices();
      if (callback) callback();
      co_return;
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("turning two-factor authentication off failed: ") + errorText(e));
    // Stops here, so that a failed switch-off does not fall through to the set-up dialog.
    co_return;
  }
  QString provisioning;
  try {
    provisioning = co_await core.mainGenerate2Fa();
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_generate2fa failed: ") + errorText(e));
    co_return;
  }
  // Without a manager no dialog appears, but the provisioning text is still wiped below.
  OverlayDialogManager* manager = globalDialogManager(*ctx, "change2fa");
  if (manager != nullptr) showEnable2fa(*manager, provisioning, std::move(callback));
  wipeText(provisioning);
}

// ---------------------------------------------------------------------------------------------
// Notification bot

struct BotState {
  // True while a token is with the core. The submit handler reads it to ignore further presses.
  bool verifying = false;
  QPointer<PasswordWidget> field;
  QPointer<QLabel> error;
  QPointer<DialogButton> ok;
  QPointer<WaitingSpinner> spinner;

  // Swaps the OK button and the spinner, so that one of them shows at a time.
  void setVerifying(bool on) {
    verifying = on;
    if (ok) ok->setVisible(!on);
    if (spinner) spinner->setVisible(on);
  }
  // An empty text hides the label, so its top margin takes no room while there is no error.
  void setError(const QString& text) {
    if (!error) return;
    error->setText(text);
    error->setVisible(!text.isEmpty());
  }
};

// An empty answer from the core means that the token was accepted. Other text is an error message,
// which is translated and shown. The verifying state is lifted only in that case, since success
// closes the dialog.
TiedTask<void> verifyBot(Tied<SecretContent> view, std::shared_ptr<BotState> state, QString token,
                         DialogHandle handle, std::function<void()> callback) {
  WindowContext& context = handle.context();
  QString answer;
  try {
    answer = co_await core(context).mainVerifyBot(token);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_verify_bot failed: ") + errorText(e));
    // Stands in for an answer from the core, so that a failed call takes the same path as a
    // refused token.
    answer = QStringLiteral("Failed");
  }
  wipeText(token);
  if (answer.isEmpty()) {
    view->wipe();
    if (callback) callback();
    handle.close();
    co_return;
  }
  state->setError(translate(context, answer));
  state->setVerifying(false);
}

void showEnableBot(OverlayDialogManager& manager, std::function<void()> callback) {
  auto state = std::make_shared<BotState>();
  DialogBuilder builder = [state, callback](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("enable-bot-content"));
    content->setMinimumWidth(kMinContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(smallText(translate(context, QStringLiteral("enable-bot-desc"))));
    column->addSpacing(12);
    // Obscured like a password (with the eye to check a pasted token): it is one.
    auto* field = new PasswordWidget(
        context, PasswordWidget::Options{
                     .autoFocus = true, .hintText = QStringLiteral("Token"), .title = QString()});
    field->setObjectName(QStringLiteral("bot-token-field"));
    column->addWidget(field);
    content->addSecretField(field->controller());
    auto* error = smallText(QString());
    error->setObjectName(QStringLiteral("dialog-error"));
    QPalette palette = error->palette();
    palette.setColor(QPalette::WindowText, QColor(Qt::red));
    error->setPalette(palette);
    error->setContentsMargins(0, 12, 0, 0);
    error->hide();
    column->addWidget(error);
    state->field = field;
    state->error = error;

    DialogHandle handle = dialog;
    QPointer<SecretContent> view(content);
    auto cancel = [handle, view]() mutable {
      if (view) view->wipe();
      handle.close();
    };
    // Holding the state strongly makes no cycle here: BotState stores no closures, only guarded
    // pointers to widgets.
    auto submit = [state, view, handle, callback] {
      if (!view || !state->field || state->verifying) return;
      QString token = state->field->controller()->text().trimmed();
      if (token.isEmpty()) return;
      // Set before the task is spawned, so a second press cannot start another check. The error of
      // the last try is hidden at the same moment.
      state->setVerifying(true);
      state->setError(QString());
      spawn(verifyBot(view.data(), state, token, handle, callback), QStringLiteral("changeBot"));
      // The coroutine took its own copy by value and wipes that one itself; this clears the local
      // one.
      wipeText(token);
    };
    DialogButton* ok = dialogButton(context, QStringLiteral("OK"), submit);
    // Sits among the actions next to OK and starts hidden, until setVerifying shows it in OK's
    // place.
    auto* spinner = new WaitingSpinner;
    spinner->hide();
    state->ok = ok;
    state->spinner = spinner;
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(context, QStringLiteral("Telegram bot")),
        .content = content,
        .actions = {dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    ok, spinner},
        .maxContentWidth = kMaxContentWidth,
        .onCancel = cancel,
    });
  };
  spawn(manager.show(std::move(builder)), QStringLiteral("changeBot"));
}

// The same switch as runChange2fa, but with nothing to generate beforehand: the user brings the
// token, so the dialog opens straight away when no valid bot is set.
TiedTask<void> runChangeBot(Tied<WindowContext> ctx, std::function<void()> callback) {
  Pendrell& core = orvanta::core(*ctx);
  try {
    if (core.mainHasValidBotSync()) {
      co_await writeOption(ctx, kBot, QString());
      if (callback) callback();
      co_return;
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("turning the bot off failed: ") + errorText(e));
    co_return;
  }
  OverlayDialogManager* manager = globalDialogManager(*ctx, "changeBot");
  if (manager != nullptr) showEnableBot(*manager, std::move(callback));
}

// ---------------------------------------------------------------------------------------------
// Trusted devices

class TrustedDevicesTable : public QWidget {
 public:
  // The context is kept as a reference and must outlive the table. The device list moves into the
  // selection, which from then on is the one source of the rows and their ticks.
  TrustedDevicesTable(WindowContext& context, QList<TrustedDevice> devices)
      : context_(context), selection_(std::move(devices)) {
    setObjectName(QStringLiteral("trusted-devices-table"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(6);
    rebuild();
  }

  TrustedDeviceSelection& selection() { return selection_; }
  WindowContext& context() const { return context_; }
  // Runs after a rebuild queued by changed(), not after the one in the constructor. Whoever sets
  // it has to bring its own state up to date once.
  std::function<void()> onChanged;

  // Throws the whole grid away and builds it again from the selection, so the boxes never have to
  // be kept in step with each other: ticking "select-all" shows up in the rows through the next
  // rebuild.
  void rebuild() {
    // takeAt returns null once the grid is empty, which ends the loop. The layout does not delete
    // the widgets of items taken from it, so both are deleted here, the widget first because it is
    // reached through the item.
    while (QLayoutItem* item = grid_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    auto* all = new QCheckBox;
    all->setObjectName(QStringLiteral("select-all"));
    all->setChecked(selection_.allTicked());
    // Listens to clicked and not toggled: clicked comes from the user, while setChecked from code
    // does not emit it.
    connect(all, &QCheckBox::clicked, this, [this](bool ticked) {
      selection_.setAllTicked(ticked);
      changed();
    });
    grid_->addWidget(all, 0, 0);
    const QStringList headers{QStringLiteral("Platform"), QStringLiteral("ID"),
                              QStringLiteral("Username"), QStringLiteral("Days remaining")};
    for (int c = 0; c < headers.size(); ++c) {
      // Column 0 holds the check boxes, so header c goes to column c + 1, as do the device cells
      // below. "Platform" is in column 1 and "Days remaining" in column 4.
      auto* header = plainLabel(translate(context_, headers[c]));
      QFont f = header->font();
      f.setBold(true);
      header->setFont(f);
      grid_->addWidget(header, 0, c + 1);
    }
    // Read once, so that the remaining days in all rows are counted from the same moment.
    const qint64 now = context_.nowMs();
    int row = 1;
    for (const TrustedDevice& device : selection_.devices()) {
      auto* box = new QCheckBox;
      box->setObjectName(QStringLiteral("device-row"));
      box->setChecked(selection_.isSelected(device.hwid));
      // Copied for the handler, which runs long after the loop's reference has gone. Rows are told
      // apart by this key and not by their position.
      const QByteArray hwid = device.hwid;
      connect(box, &QCheckBox::clicked, this, [this, hwid](bool ticked) {
        selection_.setRowTicked(hwid, ticked);
        changed();
      });
      grid_->addWidget(box, row, 0);
      const QStringList cells{device.platform, device.id, device.name, device.daysRemaining(now)};
      for (int c = 0; c < cells.size(); ++c) grid_->addWidget(plainLabel(cells[c]), row, c + 1);
      ++row;
    }
  }

  // Rebuilds on the next turn: the box that was clicked is still inside its signal.
  void changed() {
    // With the table as the context object, Qt drops the queued call if the table is destroyed
    // first. onChanged runs after the rebuild.
    QMetaObject::invokeMethod(
        this,
        [this] {
          rebuild();
          if (onChanged) onChanged();
        },
        Qt::QueuedConnection);
  }

 private:
  WindowContext& context_;
  TrustedDeviceSelection selection_;
  QGridLayout* grid_;
};

// Asks the core first and changes the table only after it succeeded. After a failure the rows and
// ticks stay as they were, ready for another try.
TiedTask<void> deleteTrustedDevices(Tied<TrustedDevicesTable> table) {
  // Decided once, before the wait, and used again for applyDeletion, so that the table applies the
  // same kind of removal that the core was asked for.
  const TrustedDeviceSelection::Removal removal = table->selection().removal();
  if (removal == TrustedDeviceSelection::Removal::none) co_return;
  Pendrell& core = orvanta::core(table->context());
  try {
    if (removal == TrustedDeviceSelection::Removal::clearAll) {
      co_await core.mainClearTrustedDevices();
    } else {
      co_await core.mainRemoveTrustedDevices(trustedDeviceHwidsJson(table->selection().selected()));
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("removing trusted devices failed: ") + errorText(e));
    co_return;
  }
  table->selection().applyDeletion(removal);
  table->changed();
}

// Loads the list before the dialog is made, so the table starts with its rows in place.
TiedTask<void> runManageTrustedDevices(Tied<WindowContext> ctx) {
  QList<TrustedDevice> devices = co_await TrustedDevice::get(ctx);
  OverlayDialogManager* manager = globalDialogManager(*ctx, "manageTrustedDeviceDialog");
  if (manager == nullptr) co_return;
  QPointer<OverlayDialogManager> managerGuard(manager);
  DialogBuilder builder = [devices, managerGuard](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* table = new TrustedDevicesTable(context, devices);
    QPointer<TrustedDevicesTable> guard(table);
    DialogHandle handle = dialog;
    // Has no press handler until follow() below finds something to delete.
    DialogButton* remove = dialogButton(context, QStringLiteral("Delete"), {});
    remove->setObjectName(QStringLiteral("delete-devices"));
    QPointer<DialogButton> removeGuard(remove);
    auto askDelete = [guard, managerGuard] {
      // Looked at when the button is pressed, and the table once more when the user confirms,
      // since the dialog may have closed in between.
      if (!guard || !managerGuard) return;
      WindowContext& context = managerGuard->context();
      CommonConfirmDialog(
          *managerGuard, translate(context, QStringLiteral("Confirm Delete")) + QStringLiteral("?"),
          [guard] {
            if (guard)
              spawn(deleteTrustedDevices(guard.data()),
                    QStringLiteral("manageTrustedDeviceDialog"));
          });
    };
    // Gives Delete its handler while the selection allows deleting and an empty function
    // otherwise. The table stores this closure, which refers back to the table only through a
    // guard.
    auto follow = [guard, removeGuard, askDelete] {
      if (guard && removeGuard)
        removeGuard->setOnPressed(guard->selection().canDelete() ? askDelete
                                                                 : std::function<void()>());
    };
    table->onChanged = follow;
    // The table was built before onChanged was set, so the button's first state is worked out
    // here.
    follow();
    auto close = [handle]() mutable { handle.close(); };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(context, QStringLiteral("Manage trusted devices")),
        .content = table,
        .actions = {remove,
                    dialogButton(context, QStringLiteral("Close"), close, {.isOutline = true})},
        .maxContentWidth = kMaxContentWidth,
        .onCancel = close,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("manageTrustedDeviceDialog"));
}

}  // namespace

std::optional<QString> provisioningSecret(const QString& provisioning) {
  // Compiled once and reused. "secret=AB12&digits=6" gives "AB12", while "secret=&digits=6" gives
  // none because the group needs a character. The value is returned as it stands, without
  // percent-decoding.
  static const QRegularExpression pattern(QStringLiteral("secret=([^&]+)"));
  const QRegularExpressionMatch match = pattern.match(provisioning);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

// Does not report back by itself: the outcome reaches the caller through the callback, while
// failures of the core end up in the debug output.
void change2fa(WindowContext& context, std::function<void()> callback) {
  spawn(runChange2fa(context, std::move(callback)), QStringLiteral("change2fa"));
}

void changeBot(WindowContext& context, std::function<void()> callback) {
  spawn(runChangeBot(context, std::move(callback)), QStringLiteral("changeBot"));
}

void manageTrustedDeviceDialog(WindowContext& context) {
  spawn(runManageTrustedDevices(context), QStringLiteral("manageTrustedDeviceDialog"));
}

}  // namespace orvanta
