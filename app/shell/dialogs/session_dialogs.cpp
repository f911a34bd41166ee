/*
 * Runs the dialogs of a remote session, from restart and image quality to OS credentials, notes
 * and closing. The public functions take references and pass them on as tied or guarded pointers
 * to a coroutine or to a builder, which the dialog manager calls to make the view. Button handlers
 * keep a copied dialog handle or a guarded manager, because a click or an answer from the core can
 * come after the function that opened the dialog has returned. Handlers that need the core spawn a
 * task for it rather than wait.
 */
#include "shell/dialogs/session_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "remote/model/input_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "shell/dialogs/conn_end_note.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/secret_text.h"
#include "shell/widgets/setting_widgets.h"

namespace orvanta {

namespace {

constexpr int kMaxContentWidth = 500;
// Records which of the two values has been sent since the dialog opened. The slider callbacks and
// Close share one instance, so a start value never replaces one the user has chosen.
struct QualitySent {
  bool quality = false;
  bool fps = false;
};

// Sends the values given, then the start value of whichever has not been sent yet. With a start of
// 50 and 30, moving quality to 80 sends 80 and then fps 30; moving fps to 60 after that sends only
// 60. Called with neither value, it just fills in what is still unsent.
QCoro::Task<void> setCustomValues(QPointer<WindowContext> context, QUuid sessionId,
                                  std::shared_ptr<QualitySent> sent, CustomQualityStart start,
                                  std::optional<int> quality, std::optional<int> fps) {
  debugPrint(QStringLiteral("setCustomValues quality:%1, fps:%2")
                 .arg(quality ? QString::number(*quality) : QStringLiteral("null"))
                 .arg(fps ? QString::number(*fps) : QStringLiteral("null")));
  if (!context) co_return;
  Pendrell& core = orvanta::core(*context);
  if (quality) {
    // Set before the wait, so that a second call running meanwhile does not take the value for
    // unsent and send the start value over it.
    sent->quality = true;
    co_await core.sessionSetCustomImageQuality(sessionId, *quality);
  }
  if (fps) {
    sent->fps = true;
    co_await core.sessionSetCustomFps(sessionId, *fps);
  }
  if (!sent->quality) {
    sent->quality = true;
    co_await core.sessionSetCustomImageQuality(sessionId, start.quality);
  }
  // When the fps slider is hidden the core gets no fps at all, as the user had no chance to see or
  // change it.
  if (!start.hideFps && !sent->fps) {
    sent->fps = true;
    co_await core.sessionSetCustomFps(sessionId, start.fps);
  }
}

}  // namespace

// Settles the sliders' start values and which ranges are offered. A relayed connection through a
// public server hides both extras; a negative comparison, meaning a peer older than the version in
// question, hides the one that belongs to it.
CustomQualityStart customQualityStart(std::optional<int> quality, const std::optional<QString>& fps,
                                      bool relayedPublic, int peerVersionCmp120,
                                      int peerVersionCmp122) {
  CustomQualityStart s;
  s.hideFps = relayedPublic || peerVersionCmp120 < 0;
  s.hideMoreQuality = relayedPublic || peerVersionCmp122 < 0;
  s.quality = quality.value_or(50);
  // Out-of-range values fall back to 50 instead of being clamped: a stored 150 is kept while the
  // limit is 2000 but becomes 50 when it is 100.
  if (s.quality < 10 || s.quality > (s.hideMoreQuality ? 100 : 2000)) s.quality = 50;
  bool ok = false;
  const int parsed = fps ? fps->toInt(&ok) : 0;
  // A missing option and text that is not a number both leave ok false and give 30. A number
  // outside 5 to 120, such as 200, is replaced by 30 on the next line.
  s.fps = ok ? parsed : 30;
  if (s.fps < 5 || s.fps > 120) s.fps = 30;
  return s;
}

namespace {

// Tied to the session's dialog layer: the question and, on OK, the restart.
TiedTask<void> confirmRestartRemoteDevice(Tied<OverlayDialogManager> dialogManager, QString body,
                                          QUuid sessionId) {
  DialogBuilder builder = [body](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    // Copied, so that the button handlers do not depend on the reference passed to the builder.
    DialogHandle handle = dialog;
    auto cancel = [handle]() mutable { handle.close(); };
    auto ok = [handle]() mutable { handle.close(true); };
    QLabel* text = smallText(body, 15);
    text->setObjectName(QStringLiteral("restart-text"));
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = iconTitle(ctx, QStringLiteral("assets/dialog/warning.svg"), QColor(Qt::red),
                           QStringLiteral("Restart remote device"), 28),
        .content = text,
        .actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(ctx, QStringLiteral("OK"), ok)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  const QVariant result = co_await dialogManager->show(std::move(builder));
  // Only OK closes with true; Cancel and a dismissal from outside give no result. Checking the
  // type as well as the value means that nothing but an explicit OK restarts the device.
  if (result.typeId() == QMetaType::Bool && result.toBool())
    co_await core(dialogManager->context()).sessionRestartRemoteDevice(sessionId);
}

}  // namespace

// Puts the question together before the task starts, so the coroutine owns its text and id, and pi
// and peerId need not outlive this call. User ann on host pc1 with id 123 reads "ann@pc1(123) ?"
// on the second line.
QCoro::Task<void> showRestartRemoteDevice(const PeerInfo& pi, const QString& peerId,
                                          const QUuid& sessionId,
                                          OverlayDialogManager& dialogManager) {
  WindowContext& context = dialogManager.context();
  QString body = translate(context, QStringLiteral("Are you sure you want to restart")) +
                 QStringLiteral(" \n") + pi.username + QLatin1Char('@') + pi.hostname +
                 QLatin1Char('(') + peerId + QStringLiteral(") ?");
  return confirmRestartRemoteDevice(dialogManager, std::move(body), sessionId);
}

// Cancel just closes the dialog. OK leaves the dialog's handle alone and starts a task that asks
// the core to switch sides and then closes the connection.
void showConfirmSwitchSidesDialog(const QUuid& sessionId, const QString& peerId,
                                  OverlayDialogManager& dialogManager) {
  DialogBuilder builder = [sessionId, peerId](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guarded(&ctx);
    DialogHandle handle = dialog;
    auto cancel = [handle]() mutable { handle.close(); };
    auto ok = [guarded, sessionId, peerId] {
      if (!guarded) return;
      // The coroutine lambda takes its values as parameters, not captures: parameters are copied
      // into the coroutine's frame, while captures would die with the temporary lambda at the end
      // of this statement, before the core has answered.
      spawn(
          [](Tied<WindowContext> c, QUuid id, QString peer) -> TiedTask<void> {
            // The connection is closed only after the core has answered, since the request goes
            // through this very session.
            co_await core(*c).sessionSwitchSides(id);
            closeConnection(*c, peer);
          }(guarded, sessionId, peerId),
          QStringLiteral("switch sides"));
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content =
            msgboxContent(ctx, QStringLiteral("info"), QStringLiteral("Switch Sides"),
                          QStringLiteral("Please confirm if you want to share your desktop?")),
        .actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(ctx, QStringLiteral("OK"), ok)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  spawn(dialogManager.show(std::move(builder)), QStringLiteral("switch sides"));
}

namespace {

// Tied to the window and to the session, either of which may go while the core answers.
TiedTask<void> runCustomImageQualityDialog(Tied<WindowContext> window, Tied<FFI> ffi,
                                           QUuid sessionId, QString peerId) {
  // The slider and Close callbacks run after this task has ended, so they hold a guarded pointer
  // to the window.
  const QPointer<WindowContext> ctx = window.pointer();
  Pendrell& core = orvanta::core(*window);
  bool direct = false;
  // A failed lookup must not keep the dialog from opening. direct then stays false, so on a public
  // server the connection counts as relayed: no fps slider, and quality limited to 100.
  try {
    direct = ConnectionTypeState::find(window->locator(), peerId).direct().value().isEmpty();
  } catch (const std::exception&) {
  }
  const bool isPublic = co_await core.mainIsUsingPublicServer();
  const std::optional<QList<qint32>> quality =
      co_await core.sessionGetCustomImageQuality(sessionId);
  const std::optional<QString> fps = co_await loadSessionOption(core, sessionId, kSessionCustomFps);
  const QString version = ffi->ffiModel().pi().version;
  // The core answers the quality as a list, of which the first entry counts. No list and an empty
  // one both mean unset, and the slider then starts at 50.
  const CustomQualityStart start = customQualityStart(
      quality && !quality->isEmpty() ? std::optional<int>(quality->first()) : std::nullopt, fps,
      isPublic && !direct, int(versionCmp(*ctx, version, QStringLiteral("1.2.0"))),
      int(versionCmp(*ctx, version, QStringLiteral("1.2.2"))));
  auto sent = std::make_shared<QualitySent>();

  // The shared sliders: each reports the value at which it rested for a second.
  QWidget* content = customImageQualityWidget(
      *ctx,
      {.qualityValue = double(start.quality),
       .fpsValue = double(start.fps),
       .onQuality =
           [ctx, sessionId, sent, start](double v) {
             // Sliders work in doubles and the core takes whole numbers; rounding turns 79.6 into
             // 80, where a plain cast would give 79.
             spawn(setCustomValues(ctx, sessionId, sent, start, int(std::lround(v)), std::nullopt),
                   QStringLiteral("setCustomValues"));
           },
       .onFps =
           [ctx, sessionId, sent, start](double v) {
             spawn(setCustomValues(ctx, sessionId, sent, start, std::nullopt, int(std::lround(v))),
                   QStringLiteral("setCustomValues"));
           },
       .includeFps = !start.hideFps,
       .allowMore = !start.hideMoreQuality});
  QPointer<OverlayDialogManager> manager(&ffi->dialogManager());
  // Close sends the start values of sliders that never reported, so even an untouched dialog sends
  // its quality, and its fps if shown. The dialog goes only after the core has taken them.
  auto close = [ctx, sessionId, sent, start, manager] {
    spawn(
        [](QPointer<WindowContext> c, QUuid id, std::shared_ptr<QualitySent> s,
           CustomQualityStart st, Tied<OverlayDialogManager> m) -> TiedTask<void> {
          co_await setCustomValues(c, id, s, st, std::nullopt, std::nullopt);
          // This callback has no handle to its own dialog, so it dismisses whatever the manager
          // has open.
          m->dismissAll();
        }(ctx, sessionId, sent, start, manager),
        QStringLiteral("custom quality"));
  };
  msgBoxCommon(*manager, QStringLiteral("Custom Image Quality"), content,
               {dialogButton(*ctx, QStringLiteral("Close"), close)});
}

}  // namespace

// Not a coroutine itself: the window is read from ffi right away, while the reference is sure to
// be valid, and the tied task takes over from there.
QCoro::Task<void> customImageQualityDialog(QUuid sessionId, QString peerId, FFI& ffi) {
  return runCustomImageQualityDialog(ffi.context(), ffi, sessionId, std::move(peerId));
}

// Remembers the speed at opening and compares it with the holder's on Close, so that only a real
// change reaches the session.
void trackpadSpeedDialog(const QUuid& sessionId, FFI& ffi) {
  WindowContext& context = ffi.context();
  QPointer<WindowContext> ctx(&context);
  QPointer<FFI> guardedFfi(&ffi);
  const int initial = ffi.model<InputModel>().trackpadSpeed;
  // The dialog reads the holder when it closes; the speed goes to the session only then.
  auto holder = std::make_shared<SimpleWrapper<int>>(initial);
  auto* content = new TrackpadSpeedWidget(context, holder);
  QPointer<OverlayDialogManager> manager(&ffi.dialogManager());
  // The holder is read at the click and its number passed by value, so the task works with the
  // speed that stood when Close was pressed.
  auto close = [ctx, guardedFfi, sessionId, holder, initial, manager] {
    spawn(
        [](Tied<WindowContext> c, Tied<FFI> f, QUuid id, int value, int start,
           Tied<OverlayDialogManager> m) -> TiedTask<void> {
          // From 100, a new 150 is sent, while 5 (out of range) or 100 (unchanged) is not; the
          // dialogs are dismissed in either case.
          if (value >= 10 && value <= 1000 && value != start) {
            co_await core(*c).sessionSetTrackpadSpeed(id, value);
            // Runs after the core has the new speed, so that the input model does not update from
            // the old one.
            co_await f->model<InputModel>().updateTrackpadSpeed();
          }
          m->dismissAll();
        }(ctx, guardedFfi, sessionId, holder->value, initial, manager),
        QStringLiteral("trackpad speed"));
  };
  msgBoxCommon(ffi.dialogManager(), QStringLiteral("Trackpad speed"), content,
               {dialogButton(context, QStringLiteral("Close"), close)});
}

namespace {

// Tied to the session's dialog layer and to its window.
TiedTask<void> runSetOSPassword(Tied<OverlayDialogManager> dialogs, Tied<WindowContext> window,
                                QUuid sessionId, bool loginNow,
                                std::optional<QString> presetPassword,
                                std::function<void()> callback) {
  const QPointer<OverlayDialogManager> manager = dialogs.pointer();
  const QPointer<WindowContext> ctx = window.pointer();
  Pendrell& core = orvanta::core(*window);
  // The core keeps the peer's OS password with its other options; the dialog shows it.
  QString password;
  // A preset, even an empty one, takes the place of the stored password, and the core is not asked
  // for it.
  if (presetPassword) {
    password = *presetPassword;
  } else {
    std::optional<QString> kept = co_await loadSessionOption(core, sessionId, kSessionOsPassword);
    password = kept.value_or(QString());
    if (kept) wipeText(*kept);
  }
  const std::optional<QString> autoLoginOption =
      co_await loadSessionOption(core, sessionId, kSessionAutoLogin);
  // Off only when the option is present and empty: unset and "Y" both tick the box. The value
  // lives outside the builder, so a rebuild through setState keeps the user's choice.
  auto autoLogin = std::make_shared<bool>(!(autoLoginOption && autoLoginOption->isEmpty()));

  DialogBuilder builder = [=](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("os-password-dialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* field = new PasswordWidget(c, {.autoFocus = true});
    field->setObjectName(QStringLiteral("os-password"));
    field->controller()->setText(password);
    // Registered so that the field is also emptied when the dialog goes without either button: the
    // content's destructor wipes it.
    content->addSecretField(field->controller());
    column->addWidget(field);
    auto* box = new QCheckBox(translate(c, QStringLiteral("Auto Login")));
    box->setObjectName(QStringLiteral("auto-login"));
    box->setChecked(*autoLogin);
    QObject::connect(box, &QCheckBox::toggled, content, [autoLogin](bool on) { *autoLogin = on; });
    column->addWidget(box);
    QPointer<PasswordWidget> guardedField(field);
    QPointer<SecretContent> view(content);
    DialogHandle handle = dialog;
    // The field is wiped while its view still exists, before the dialog closes. The callback comes
    // last and runs after OK too; it takes no argument, so it cannot tell the two apart.
    auto cancel = [handle, view, callback]() mutable {
      if (view) view->wipe();
      handle.close();
      if (callback) callback();
    };
    auto ok = [=]() mutable {
      // Without the window there is no core to write to, so nothing is stored and the callback
      // does not run.
      if (!ctx) return;
      // Blanks around the password are dropped before it is stored or sent; one made of blanks
      // alone counts as empty.
      QString pw = guardedField ? guardedField->controller()->text().trimmed() : QString();
      Pendrell& bridge = orvanta::core(*ctx);
      // Written even when empty, so clearing the field replaces the password kept before.
      spawn(writeSessionOption(bridge, sessionId, kSessionOsPassword, pw),
            QStringLiteral("session_peer_option"));
      // Must match how the option is read above: "Y" for on, an empty value for off.
      spawn(writeSessionOption(bridge, sessionId, kSessionAutoLogin,
                               *autoLogin ? QStringLiteral("Y") : QString()),
            QStringLiteral("session_peer_option"));
      // loginNow sends the password to the session at once, whatever the Auto Login box says. An
      // empty password is stored but not sent.
      if (!pw.isEmpty() && loginNow)
        spawn(bridge.sessionInputOsPassword(sessionId, pw),
              QStringLiteral("session_input_os_password"));
      wipeText(pw);
      if (view) view->wipe();
      handle.close();
      if (callback) callback();
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = iconTitle(c, QStringLiteral("assets/dialog/password.svg"),
                           QColor::fromRgba(0xFF0071FF), QStringLiteral("OS Password")),
        .content = content,
        .actions = {dialogButton(c, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(c, QStringLiteral("OK"), ok)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  // The dialog's answer is not awaited, because the handlers have done all the work by the time it
  // closes.
  spawn(manager->show(std::move(builder)), QStringLiteral("OS password"));
}

// Tied to the session's dialog layer and to its window.
TiedTask<void> runSetOSAccount(Tied<OverlayDialogManager> dialogs, Tied<WindowContext> window,
                               QUuid sessionId) {
  const QPointer<OverlayDialogManager> manager = dialogs.pointer();
  const QPointer<WindowContext> ctx = window.pointer();
  Pendrell& core = orvanta::core(*window);
  // Both values are loaded before the dialog is shown, so its fields open already filled.
  const std::optional<QString> username =
      co_await loadSessionOption(core, sessionId, kSessionOsUsername);
  std::optional<QString> kept = co_await loadSessionOption(core, sessionId, kSessionOsPassword);
  const QString initialName = username.value_or(QString());
  const QString password = kept.value_or(QString());
  if (kept) wipeText(*kept);
  DialogBuilder builder = [=](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("os-account-dialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(smallText(translate(c, QStringLiteral("os_account_desk_tip")), 16));
    auto* name = new DialogTextField({.title = translate(c, QStringLiteral("Username"))});
    name->setObjectName(QStringLiteral("os-username"));
    name->controller()->setText(initialName);
    column->addWidget(name);
    auto* field = new PasswordWidget(c, {.autoFocus = true});
    field->setObjectName(QStringLiteral("os-password"));
    field->controller()->setText(password);
    // Only the password is registered for wiping; the username is not treated as a secret.
    content->addSecretField(field->controller());
    column->addWidget(field);
    QPointer<DialogTextField> guardedName(name);
    QPointer<PasswordWidget> guardedField(field);
    QPointer<SecretContent> view(content);
    DialogHandle handle = dialog;
    auto cancel = [handle, view]() mutable {
      if (view) view->wipe();
      handle.close();
    };
    // Only stores the two values, empty ones included. Unlike the password dialog, it sends
    // nothing to the session for a login and has no callback to run.
    auto ok = [=]() mutable {
      if (!ctx) return;
      const QString user = guardedName ? guardedName->text().trimmed() : QString();
      QString pw = guardedField ? guardedField->controller()->text().trimmed() : QString();
      Pendrell& bridge = orvanta::core(*ctx);
      spawn(writeSessionOption(bridge, sessionId, kSessionOsUsername, user),
            QStringLiteral("session_peer_option"));
      spawn(writeSessionOption(bridge, sessionId, kSessionOsPassword, pw),
            QStringLiteral("session_peer_option"));
      wipeText(pw);
      if (view) view->wipe();
      handle.close();
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = iconTitle(c, QStringLiteral("assets/dialog/password.svg"),
                           QColor::fromRgba(0xFF0071FF), QStringLiteral("OS Account")),
        .content = content,
        .actions = {dialogButton(c, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(c, QStringLiteral("OK"), ok)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("OS account"));
}

}  // namespace

// Takes the window from the manager before anything suspends, then leaves the rest to the tied
// task. callback may be empty; the handlers test it before calling.
QCoro::Task<void> showSetOSPassword(QUuid sessionId, bool loginNow,
                                    OverlayDialogManager& dialogManager,
                                    std::optional<QString> presetPassword,
                                    std::function<void()> callback) {
  return runSetOSPassword(dialogManager, dialogManager.context(), sessionId, loginNow,
                          std::move(presetPassword), std::move(callback));
}

QCoro::Task<void> showSetOSAccount(QUuid sessionId, OverlayDialogManager& dialogManager) {
  return runSetOSAccount(dialogManager, dialogManager.context(), sessionId);
}

// Opens the note field filled with the session's last note. OK sends the text as it stands, even
// when empty or unchanged; Cancel sends nothing.
void showAuditDialog(FFI& ffi) {
  WindowContext& context = ffi.context();
  const QUuid sessionId = ffi.sessionId();
  const QString last = core(context).sessionGetLastAuditNote(sessionId);
  DialogBuilder builder = [sessionId, last](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guarded(&ctx);
    DialogHandle handle = dialog;
    auto cancel = [handle]() mutable { handle.close(); };
    NoteTextField* field = buildNoteTextField(ctx, last, cancel);
    field->setFixedSize(250, 120);
    QPointer<NoteTextField> note(field);
    // Closing stands outside the check: if the window or the field has gone, the note is dropped
    // but the dialog still completes.
    auto ok = [handle, note, guarded, sessionId]() mutable {
      if (guarded && note)
        spawn(core(*guarded).sessionSendNote(sessionId, note->toPlainText()),
              QStringLiteral("session_send_note"));
      handle.close();
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(ctx, QStringLiteral("Note")),
        .content = field,
        .actions = {dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(ctx, QStringLiteral("OK"), ok)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  spawn(ffi.dialogManager().show(std::move(builder)), QStringLiteral("note"));
}

namespace {

// Tied to the window, not to the session: the window still closes when the session ends while
// the note is open.
TiedTask<void> askNoteThenClose(Tied<WindowContext> ctx, QPointer<FFI> ffi) {
  // Cancelling the note also cancels the close, so the connection stays open.
  const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(ffi.data());
  if (!cancelled) closeConnection(*ctx);
}

}  // namespace

// Asks once before closing, in one of two ways. Where a note is to be asked for, the note dialog
// stands in for the confirmation, and the returned task lasts until it is answered. Otherwise a
// message box puts the question and the task returned is already finished, so awaiting it says
// nothing about the user's choice.
QCoro::Task<void> clientClose(const QUuid& sessionId, FFI& ffi) {
  if (allowAskForNoteAtEndOfConnection(&ffi, true))
    return askNoteThenClose(ffi.context(), QPointer<FFI>(&ffi));
  msgBox(sessionId, QStringLiteral("info"), QStringLiteral("Close"),
         QStringLiteral("Are you sure to close the connection?"), QString(), ffi.dialogManager());
  // This function is no coroutine, so it needs a task to return; the empty one completes at once
  // and captures nothing that could go out of scope.
  return []() -> QCoro::Task<void> { co_return; }();
}

}  // namespace orvanta
