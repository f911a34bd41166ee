/*
 * Asks the user what a connecting session needs and passes the answers on. A public function
 * either starts the connectDialog() coroutine or builds its dialog through a builder lambda,
 * handed to the dialog manager and run by spawn(). The callbacks hold guarded pointers and a
 * shared state object, because they run after the function that made them has returned. Sending a
 * login or a code leads to the "Logging in..." prompt, and an elevation request leads to a wait
 * dialog. Tags made of the session id and a suffix let later calls find or dismiss those elevation
 * dialogs.
 */
#include "shell/dialogs/connection_prompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/secret_text.h"

namespace orvanta {

namespace {

// In pixels. CustomAlertDialog sets it as the maximum width of the content, so the connect dialog,
// with its minimum of 380, stays between 380 and 500 wide.
constexpr int kMaxContentWidth = 500;
// fromRgba() reads 0xAARRGGBB: alpha 0xFF is opaque, then red 0, green 0x71 (113) and blue 255.
const QColor kPasswordBlue = QColor::fromRgba(0xFF0071FF);

// The elevation tags start with this form of the id. A tag is found again only if it is spelled
// the same way, so build new ones from this function too.
QString sessionText(const QUuid& id) {
  return id.toString(QUuid::WithoutBraces);
}

// Closes the session's tab (the window's selected one: the session's dialogs show only there).
void closeConnectionOf(const QPointer<WindowContext>& context) {
  // The pointer turns null when the window's context is destroyed; a late Cancel then does
  // nothing.
  if (context) closeConnection(*context);
}

// The answers go through the window's global session object; a window without one (a bare
// test window) sends them straight to the core.
void sendLogin(WindowContext& context, const QString& osUsername, const QString& osPassword,
               const QUuid& sessionId, const QString& password, bool remember) {
  if (FFI* global = context.globalFFI()) {
    global->login(osUsername, osPassword, sessionId, password, remember);
    return;
  }
  // The core takes the session id first, while the global object takes it after the OS account.
  // The account name and the two passwords are all QString, so a swapped pair would still compile.
  spawn(core(context).sessionLogin(sessionId, osUsername, osPassword, password, remember),
        QStringLiteral("session_login"));
}

// Chooses its route as sendLogin() does: the global session object if the window has one, else the
// core directly.
void send2FA(WindowContext& context, const QUuid& sessionId, const QString& code, bool trust) {
  if (FFI* global = context.globalFFI()) {
    global->send2FA(sessionId, code, trust);
    return;
  }
  spawn(core(context).sessionSend2Fa(sessionId, code, trust), QStringLiteral("session_send2fa"));
}

// The "Logging in..." prompt that stands until the next prompt or the first image.
void showLoggingIn(OverlayDialogManager& manager) {
  // The cancel callback may run long after this call, so it holds a guarded pointer and not the
  // reference.
  QPointer<WindowContext> ctx(&manager.context());
  manager.showLoading(QStringLiteral("Logging in..."), [ctx] { closeConnectionOf(ctx); });
}

QWidget* titleRow(WindowContext& context, const QString& key) {
  return iconTitle(context, QStringLiteral("assets/dialog/password.svg"), kPasswordBlue, key);
}

// The initial state is set before the caller connects toggled, so seeding the box does not run the
// caller's handler; the caller's own flag must already hold the same value. The box has no parent
// until the caller adds it to a layout.
QCheckBox* checkBox(WindowContext& context, const QString& key, bool checked) {
  auto* box = new QCheckBox(translate(context, key));
  box->setChecked(checked);
  return box;
}

// What the password and OS account dialog keeps while open.
struct ConnectState {
  // The builder fills these pointers, and only for the fields it creates. The OK handler takes a
  // null pointer to mean that the field is not part of this dialog. They also turn null when the
  // widgets are destroyed.
  QPointer<DialogTextField> username;
  QPointer<PasswordWidget> osPassword;
  QPointer<PasswordWidget> password;
  QPointer<QLabel> usernameError;
  // Both flags are seeded from the core before the dialog is built, then follow their boxes. A
  // flag whose box is not shown stays false.
  bool rememberPassword = false;
  bool rememberAccount = false;
};

// Chooses the parts of the connect dialog. The two field groups are independent: either one or
// both may be shown.
struct ConnectDialogOptions {
  bool passwordField = false;
  bool osAccount = false;
  // A translation key; when empty, no tip label is added.
  QString osAccountDescTip;
  // Has an effect only together with osAccount.
  bool canRememberAccount = true;
};

// Reads the remembered flags, clears the dialogs on screen and shows the new one. The flags must
// be known before the builder runs, as it sets the boxes from them; that wait is why this is a
// coroutine and the other prompts are not.
TiedTask<void> connectDialog(Tied<OverlayDialogManager> manager, QUuid sessionId,
                             ConnectDialogOptions options) {
  WindowContext& context = manager->context();
  Pendrell& core = orvanta::core(context);
  auto state = std::make_shared<ConnectState>();
  if (options.passwordField)
    state->rememberPassword = (co_await core.sessionGetRemember(sessionId)).value_or(false);
  // Both boxes start from the same remembered flag of the session, read only for a box that will
  // be shown. No answer from the core counts as unticked.
  if (options.canRememberAccount && options.osAccount)
    state->rememberAccount = (co_await core.sessionGetRemember(sessionId)).value_or(false);
  // Comes after the reads, so the previous dialog stays up while they run, and before show(), as
  // it would otherwise dismiss the new dialog as well.
  manager->dismissAll();

  QPointer<OverlayDialogManager> guarded(manager.get());
  // Everything is captured by value, since the builder and the button callbacks made in it are
  // used outside this scope. The shared state is what links the check boxes to the OK handler.
  DialogBuilder builder = [state, options, sessionId, guarded](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guardedCtx(&ctx);
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("connect-dialog"));
    content->setMinimumWidth(380);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (options.osAccount) {
      if (!options.osAccountDescTip.isEmpty()) {
        QLabel* tip = smallText(translate(ctx, options.osAccountDescTip), 16);
        tip->setObjectName(QStringLiteral("os-account-tip"));
        column->addWidget(tip);
      }
      state->username = new DialogTextField({.title = translate(ctx, QStringLiteral("Username"))});
      state->username->setObjectName(QStringLiteral("os-username"));
      column->addWidget(state->username);
      state->usernameError = errorLabel(content);
      column->addWidget(state->usernameError);
      QPointer<QLabel> error = state->usernameError;
      // The first edit after "Empty Username" removes the message. With content as the
      // connection's context object, the handler goes when content does.
      QObject::connect(state->username->controller(), &QLineEdit::textChanged, content, [error] {
        if (error && !error->text().isEmpty()) setError(error, QString());
      });
      // No automatic focus here, because the username field above is to be filled in first.
      state->osPassword = new PasswordWidget(ctx, {.autoFocus = false});
      state->osPassword->setObjectName(QStringLiteral("os-password"));
      // Registers the field with content, whose wipe() the Cancel and OK handlers call.
      content->addSecretField(state->osPassword->controller());
      column->addWidget(state->osPassword);
      if (options.canRememberAccount) {
        QCheckBox* remember =
            checkBox(ctx, QStringLiteral("remember_account_tip"), state->rememberAccount);
        remember->setObjectName(QStringLiteral("remember-account"));
        QObject::connect(remember, &QCheckBox::toggled, content,
                         [state](bool on) { state->rememberAccount = on; });
        column->addWidget(remember);
      }
    }
    if (options.osAccount && options.passwordField) column->addSpacing(12);
    if (options.passwordField) {
      // Shown as it is, untranslated.
      column->addWidget(smallText(QStringLiteral("Verifique a senha do Orvanta"), 16));
      // Takes the focus only when it is the first field; with the OS account shown, the username
      // comes before it.
      state->password = new PasswordWidget(ctx, {.autoFocus = !options.osAccount});
      state->password->setObjectName(QStringLiteral("connection-password"));
      content->addSecretField(state->password->controller());
      column->addWidget(state->password);
      QCheckBox* remember =
          checkBox(ctx, QStringLiteral("Remember password"), state->rememberPassword);
      remember->setObjectName(QStringLiteral("remember-password"));
      QObject::connect(remember, &QCheckBox::toggled, content,
                       [state](bool on) { state->rememberPassword = on; });
      column->addWidget(remember);
    }

    QPointer<SecretContent> view(content);
    DialogHandle handle = dialog;
    // Giving up the login ends the connection too. The fields are wiped before close(), while they
    // still exist.
    auto cancel = [handle, guardedCtx, view]() mutable {
      if (view) view->wipe();
      handle.close();
      closeConnectionOf(guardedCtx);
    };
    // Runs for the OK button and for Enter. It checks the input first, and a failed check returns
    // with the dialog still open and nothing saved or sent. After that it saves the account if
    // asked, sends the login, wipes the text and swaps the dialog for the loading prompt.
    auto ok = [handle, state, sessionId, guarded, guardedCtx, view]() mutable {
      if (!guardedCtx) return;
      WindowContext& c = *guardedCtx;
      // The check uses the trimmed text, as the login does: three blanks count as empty, and " bob
      // " is sent as "bob".
      if (state->username && state->username->text().trimmed().isEmpty()) {
        if (state->usernameError)
          setError(state->usernameError, translate(c, QStringLiteral("Empty Username")));
        return;
      }
      QString osUsername = state->username ? state->username->text().trimmed() : QString();
      QString osPassword =
          state->osPassword ? state->osPassword->controller()->text().trimmed() : QString();
      QString password =
          state->password ? state->password->controller()->text().trimmed() : QString();
      // An empty connection password keeps the dialog open without a message. An empty OS password
      // is let through. Without a password field the pointer is null, and the login carries an
      // empty connection password.
      if (state->password && password.isEmpty()) return;
      Pendrell& bridge = orvanta::core(c);
      // Stores the account name and password as options of the session, only with the box ticked.
      // The connection password is not written here: its remember flag travels with the login.
      if (state->rememberAccount) {
        spawn(writeSessionOption(bridge, sessionId, kSessionOsUsername, osUsername),
              QStringLiteral("session_peer_option"));
        spawn(writeSessionOption(bridge, sessionId, kSessionOsPassword, osPassword),
              QStringLiteral("session_peer_option"));
      }
      sendLogin(c, osUsername, osPassword, sessionId, password, state->rememberPassword);
      // The local copies are cleared besides the fields, and only after the login call has used
      // them.
      wipeText(osPassword);
      wipeText(password);
      if (view) view->wipe();
      handle.close();
      if (guarded) showLoggingIn(*guarded);
    };
    // CustomAlertDialog calls onSubmit on Enter and onCancel on Escape, so the keys run the same
    // handlers as the buttons. Enter on a button reached by Tab presses that button instead.
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = titleRow(ctx, QStringLiteral("Password Required")),
        .content = content,
        .actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(ctx, QStringLiteral("OK"), ok)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  co_await manager->show(std::move(builder));
}

void startConnectDialog(const QUuid& sessionId, OverlayDialogManager& manager,
                        ConnectDialogOptions options) {
  // The callers are ordinary functions and cannot await the coroutine, so it is handed to spawn().
  spawn(connectDialog(&manager, sessionId, std::move(options)), QStringLiteral("connect dialog"));
}

// A dialog of message-box content and the given actions.
void showContentDialog(OverlayDialogManager& manager, const QString& type, const QString& title,
                       const QString& text,
                       std::function<QList<QWidget*>(DialogHandle&, std::function<void()>& submit,
                                                     std::function<void()>& cancel)>
                           actions,
                       std::optional<QString> tag, const char* what) {
  // The strings are captured as copies, so the builder does not depend on the caller's references.
  DialogBuilder builder = [type, title, text, actions](DialogHandle& dialog) -> QWidget* {
    std::function<void()> submit;
    std::function<void()> cancel;
    // The callback returns the buttons and fills submit and cancel as out-parameters. It must run
    // before the options are built, because they copy both functions. One left empty gives its key
    // no action of its own: Escape is swallowed, and Enter can then only press a button reached by
    // Tab.
    QList<QWidget*> buttons = actions(dialog, submit, cancel);
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(dialog.context(), type, title, text),
        .actions = buttons,
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  // The tag is what existing() and dismissByTag() look for; std::nullopt leaves the dialog without
  // one.
  spawn(manager.show(std::move(builder), {.tag = std::move(tag)}), QString::fromLatin1(what));
}

}  // namespace

void enterPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager) {
  // With no OS account fields, the login carries an empty OS username and OS password.
  startConnectDialog(sessionId, dialogManager, {.passwordField = true});
}

void enterUserLoginDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                          const QString& osAccountDescTip, bool canRememberAccount) {
  // With no password field, the login carries an empty connection password and a remember flag of
  // false.
  startConnectDialog(sessionId, dialogManager,
                     {.osAccount = true,
                      .osAccountDescTip = osAccountDescTip,
                      .canRememberAccount = canRememberAccount});
}

void enterUserLoginAndPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                                     const QString& osAccountDescTip, bool canRememberAccount) {
  // The OK handler checks the username before the connection password, so with both empty only the
  // username message appears.
  startConnectDialog(sessionId, dialogManager,
                     {.passwordField = true,
                      .osAccount = true,
                      .osAccountDescTip = osAccountDescTip,
                      .canRememberAccount = canRememberAccount});
}

void enter2FaDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                    const QString& error) {
  dialogManager.dismissAll();
  WindowContext& context = dialogManager.context();
  // Read once, before the builder: it decides whether the trust box exists in this dialog at all.
  const bool trustedDevices = core(context).sessionGetEnableTrustedDevices(sessionId);
  QPointer<OverlayDialogManager> guarded(&dialogManager);
  DialogBuilder builder = [sessionId, trustedDevices, guarded,
                           error](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guardedCtx(&ctx);
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("two-factor-dialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Shared by the box and the send handler. Without the box it stays false, so the code is sent
    // without trust.
    auto trust = std::make_shared<bool>(false);
    // Created before the field and without an action: its handler needs the field, and the field's
    // textChanged handler needs the button.
    DialogButton* okButton = dialogButton(ctx, QStringLiteral("OK"), {});
    QPointer<DialogButton> ok(okButton);
    // An empty error becomes std::nullopt and not an empty message; any other is translated as a
    // key.
    auto* field = new Dialog2FaField(
        ctx, Dialog2FaField::Options{
                 .title = translate(ctx, QStringLiteral("Verification code")),
                 .errorText = error.isEmpty() ? std::nullopt : std::optional(translate(ctx, error)),
             });
    QPointer<Dialog2FaField> code(field);
    content->addSecretField(field->controller());
    column->addWidget(field);
    if (trustedDevices) {
      QCheckBox* box = checkBox(ctx, QStringLiteral("Trust this device"), false);
      box->setObjectName(QStringLiteral("trust-this-device"));
      QObject::connect(box, &QCheckBox::toggled, content, [trust](bool on) { *trust = on; });
      column->addWidget(box);
    }
    QPointer<SecretContent> view(content);
    DialogHandle handle = dialog;
    // Used by the button and, through onSubmit, by Enter. Enter does not look at whether the
    // button is enabled, so the readiness check has to be made here as well.
    auto send = [handle, code, trust, sessionId, guarded, guardedCtx, view]() mutable {
      // A code that is not six digits is never sent, also not by Enter.
      if (!code || !guardedCtx || !code->isReady()) return;
      QString value = code->text().trimmed();
      send2FA(*guardedCtx, sessionId, value, *trust);
      wipeText(value);
      if (view) view->wipe();
      handle.close();
      if (guarded) showLoggingIn(*guarded);
    };
    // textChanged reports edits, not the initial state, so the button must start out disabled.
    okButton->setEnabled(false);
    // Each edit sets the action and the enabled state together. The sixth digit makes the code
    // ready and attaches send; deleting one detaches it and disables the button again.
    QObject::connect(field->controller(), &QLineEdit::textChanged, okButton, [ok, code, send] {
      if (!ok || !code) return;
      const bool ready = code->isReady();
      ok->setOnPressed(ready ? std::function<void()>(send) : std::function<void()>());
      ok->setEnabled(ready);
    });
    // Without a code the login cannot go on, so Cancel closes the connection as well.
    auto cancel = [handle, guardedCtx, view]() mutable {
      if (view) view->wipe();
      handle.close();
      closeConnectionOf(guardedCtx);
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(ctx, QStringLiteral("enter-2fa-title")),
        .content = content,
        .actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    okButton},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = send,
        .onCancel = cancel,
    });
  };
  spawn(dialogManager.show(std::move(builder)), QStringLiteral("two-factor dialog"));
}

// Shows the message with Cancel and Retry. Cancel ends the connection, while Retry, also on Enter,
// goes back to the password prompt.
void wrongPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                         const QString& type, const QString& title, const QString& text) {
  dialogManager.dismissAll();
  QPointer<OverlayDialogManager> guarded(&dialogManager);
  showContentDialog(
      dialogManager, type, title, text,
      [sessionId, guarded](DialogHandle& dialog, std::function<void()>& submit,
                           std::function<void()>& cancel) {
        WindowContext& ctx = dialog.context();
        QPointer<WindowContext> guardedCtx(&ctx);
        DialogHandle handle = dialog;
        cancel = [handle, guardedCtx]() mutable {
          handle.close();
          closeConnectionOf(guardedCtx);
        };
        // Does not close this dialog itself. The connect dialog dismisses it once the remembered
        // flag has been read, so the message stays on screen until its successor is ready.
        submit = [sessionId, guarded] {
          if (guarded) enterPasswordDialog(sessionId, *guarded);
        };
        return QList<QWidget*>{
            dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
            dialogButton(ctx, QStringLiteral("Retry"), submit)};
      },
      std::nullopt, "wrong password");
}

void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager) {
  dialogManager.dismissAll();
  showContentDialog(
      dialogManager, type, title, text,
      [](DialogHandle& dialog, std::function<void()>&, std::function<void()>& cancel) {
        WindowContext& ctx = dialog.context();
        QPointer<WindowContext> guardedCtx(&ctx);
        cancel = [guardedCtx] { closeConnectionOf(guardedCtx); };
        return QList<QWidget*>{
            dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
      },
      std::nullopt, "wait for accept");
}

// Offers to request elevation. Unlike most prompts here it does not dismiss the others first, so
// it checks for a running elevation step itself.
void showOnBlockDialog(const QUuid& sessionId, const QString& type, const QString& title,
                       const QString& text, OverlayDialogManager& dialogManager) {
  const QString id = sessionText(sessionId);
  // With the request form or the wait dialog of this session already open, elevation is under way
  // and a second offer is dropped. The suffixes must match the tags set by
  // showRequestElevationDialog() and showWaitUacDialog().
  if (dialogManager.existing(id + QStringLiteral("-wait-uac")) ||
      dialogManager.existing(id + QStringLiteral("-request-elevation")))
    return;
  WindowContext& context = dialogManager.context();
  // A type containing "uac" puts the tip on the next line; any other type leaves a blank line
  // between the text and the tip.
  const QString body =
      translate(context, text) +
      (type.contains(QLatin1String("uac")) ? QStringLiteral("\n") : QStringLiteral("\n\n")) +
      translate(context, QStringLiteral("request_elevation_tip"));
  QPointer<OverlayDialogManager> guarded(&dialogManager);
  showContentDialog(
      dialogManager, type, title, body,
      [sessionId, guarded](DialogHandle& dialog, std::function<void()>& submit,
                           std::function<void()>& cancel) {
        WindowContext& ctx = dialog.context();
        DialogHandle handle = dialog;
        // "Wait" only closes the dialog; the session goes on.
        cancel = [handle]() mutable { handle.close(); };
        submit = [handle, sessionId, guarded]() mutable {
          handle.close();
          if (guarded) showRequestElevationDialog(sessionId, *guarded);
        };
        return QList<QWidget*>{
            dialogButton(ctx, QStringLiteral("Wait"), cancel, {.isOutline = true}),
            dialogButton(ctx, QStringLiteral("Request Elevation"), submit)};
      },
      id + QLatin1Char('-') + type, "on-block dialog");
}

void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                       const QString& type) {
  dialogManager.dismissAll();
  showContentDialog(
      dialogManager, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip"),
      [](DialogHandle& dialog, std::function<void()>&, std::function<void()>&) {
        DialogHandle handle = dialog;
        return QList<QWidget*>{dialogButton(dialog.context(), QStringLiteral("OK"),
                                            [handle]() mutable { handle.close(); })};
      },
      sessionText(sessionId) + QStringLiteral("-wait-uac"), "wait for elevation");
}

namespace {

// Shared by the radio buttons and the OK handler. logon is true when the administrator's account
// is to be sent, and also decides whether the panel with its fields is visible.
struct ElevationState {
  bool logon = false;
  QPointer<DialogTextField> username;
  QPointer<PasswordWidget> password;
  QPointer<QLabel> usernameError;
  QPointer<QLabel> passwordError;
  QPointer<QWidget> logonPanel;
};

}  // namespace

void showRequestElevationDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager) {
  // Also removes the dialog that led here, such as the block notice or an elevation error.
  dialogManager.dismissAll();
  auto state = std::make_shared<ElevationState>();
  QPointer<OverlayDialogManager> guarded(&dialogManager);
  DialogBuilder builder = [state, sessionId, guarded](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guardedCtx(&ctx);
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("request-elevation"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* ask =
        new QRadioButton(translate(ctx, QStringLiteral("Ask the remote user for authentication")));
    ask->setObjectName(QStringLiteral("elevation-ask"));
    auto* logon = new QRadioButton(
        translate(ctx, QStringLiteral("Transmit the username and password of administrator")));
    logon->setObjectName(QStringLiteral("elevation-logon"));
    // The group is exclusive by default, so checking one button unchecks the other.
    auto* group = new QButtonGroup(content);
    group->addButton(ask);
    group->addButton(logon);
    (state->logon ? logon : ask)->setChecked(true);
    column->addWidget(ask);
    column->addWidget(smallText(
        translate(ctx, QStringLiteral("Choose this if the remote account is administrator")), 13));
    column->addWidget(logon);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("elevation-logon-panel"));
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(20, 0, 0, 0);
    QLabel* uacTip = smallText(translate(ctx, QStringLiteral("still_click_uac_tip")), 13);
    uacTip->setFrameShape(QFrame::StyledPanel);
    panelColumn->addWidget(uacTip);
    state->username =
        new DialogTextField({.title = translate(ctx, QStringLiteral("Username")),
                             .hintText = translate(ctx, QStringLiteral("elevation_username_tip"))});
    state->username->setObjectName(QStringLiteral("elevation-username"));
    panelColumn->addWidget(state->username);
    state->usernameError = errorLabel(content);
    panelColumn->addWidget(state->usernameError);
    state->password = new PasswordWidget(ctx, {});
    state->password->setObjectName(QStringLiteral("elevation-password"));
    content->addSecretField(state->password->controller());
    panelColumn->addWidget(state->password);
    state->passwordError = errorLabel(content);
    panelColumn->addWidget(state->passwordError);
    // Set by hand, because the initial choice was made before the toggled handler below was
    // connected.
    panel->setVisible(state->logon);
    state->logonPanel = panel;
    column->addWidget(panel);
    // Listening to one button is enough: choosing the other one unchecks it, and toggled(false)
    // then hides the panel.
    QObject::connect(logon, &QRadioButton::toggled, content, [state](bool on) {
      state->logon = on;
      if (state->logonPanel) state->logonPanel->setVisible(on);
    });

    QPointer<SecretContent> view(content);
    DialogHandle handle = dialog;
    // Only drops the request. The session stays connected, unlike Cancel in the login prompts.
    auto cancel = [handle, view]() mutable {
      if (view) view->wipe();
      handle.close();
    };
    // Runs for OK and Enter. With the account option it needs both fields and returns at the first
    // empty one, leaving the dialog open; the direct request carries no credentials. Either way
    // the form is then wiped, closed and replaced by the wait dialog.
    auto ok = [handle, state, sessionId, guarded, guardedCtx, view]() mutable {
      if (!guardedCtx) return;
      WindowContext& c = *guardedCtx;
      Pendrell& bridge = core(c);
      if (state->logon) {
        // As typed: an administrator's account may begin or end with a blank.
        const QString user = state->username ? state->username->text() : QString();
        QString pass = state->password ? state->password->controller()->text() : QString();
        // Not trimmed, so a name of one blank passes this check, while in the connect dialog it
        // would count as empty.
        if (user.isEmpty()) {
          setError(state->usernameError, translate(c, QStringLiteral("Empty Username")));
          return;
        }
        if (pass.isEmpty()) {
          setError(state->passwordError, translate(c, QStringLiteral("Empty Password")));
          return;
        }
        spawn(bridge.sessionElevateWithLogon(sessionId, user, pass),
              QStringLiteral("session_elevate_with_logon"));
        // Clears the local copy once the call has been given the password; the field itself is
        // wiped below.
        wipeText(pass);
      } else {
        spawn(bridge.sessionElevateDirect(sessionId), QStringLiteral("session_elevate_direct"));
      }
      if (view) view->wipe();
      handle.close();
      if (guarded) showWaitUacDialog(sessionId, *guarded, QStringLiteral("wait-uac"));
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(ctx, QStringLiteral("Request Elevation")),
        .content = content,
        .actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(ctx, QStringLiteral("OK"), ok)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  // The tag makes showOnBlockDialog() hold back its offer while this form is open.
  spawn(dialogManager.show(std::move(builder),
                           {.tag = sessionText(sessionId) + QStringLiteral("-request-elevation")}),
        QStringLiteral("request elevation"));
}

// Reports a failed elevation in place of the wait dialog, and offers another try unless permission
// was refused.
void showElevationError(const QUuid& sessionId, const QString& type, const QString& title,
                        const QString& text, OverlayDialogManager& dialogManager) {
  QPointer<OverlayDialogManager> guarded(&dialogManager);
  // An exact, case-sensitive comparison with the untranslated text. "No permission" gives Cancel
  // alone; any other text adds Retry.
  const bool canRetry = text != QLatin1String("No permission");
  // The elevation it waited for has failed: its wait would stay under the error for good. Other
  // dialogs stay.
  dialogManager.dismissByTag(sessionText(sessionId) + QStringLiteral("-wait-uac"));
  showContentDialog(
      dialogManager, type, title, text,
      [sessionId, guarded, canRetry](DialogHandle& dialog, std::function<void()>& submit,
                                     std::function<void()>& cancel) {
        WindowContext& ctx = dialog.context();
        DialogHandle handle = dialog;
        // Closes the message only; the session goes on without elevation.
        cancel = [handle]() mutable { handle.close(); };
        QList<QWidget*> buttons{
            dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
        // Enter asks for elevation only where the Retry button is shown.
        if (canRetry) {
          // Goes back to the request form, which starts with a new state: asking the remote user
          // is selected and the fields are empty.
          submit = [handle, sessionId, guarded]() mutable {
            handle.close();
            if (guarded) showRequestElevationDialog(sessionId, *guarded);
          };
          buttons << dialogButton(ctx, QStringLiteral("Retry"), submit);
        }
        return buttons;
      },
      sessionText(sessionId) + QLatin1Char('-') + type, "elevation error");
}

}  // namespace orvanta
