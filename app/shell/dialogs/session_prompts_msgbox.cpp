// The session's message boxes, drawn: every "msgbox" event is sorted by its type, title and text
// into a connection prompt, a reconnect, the waiting-for-image prompt, a relay hint or the
// generic box, and the event model's retry policy runs beside it (a reconnect after a doubling
// delay when the core offers a retry, automatic retries while a peer that was connected is
// offline, the silent reconnect after a peer restart).
#include <QPointer>
#include <chrono>

#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "shell/dialogs/conn_end_note.h"
#include "shell/dialogs/connection_prompts.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/session_prompts_impl.h"

namespace orvanta {

namespace {

// How long a failed privacy mode waits before its box is drawn.
constexpr std::chrono::milliseconds kPrivacyBoxDelay{3000};
// Time from the waiting-for-image prompt until the stored OS password may be sent, if no image has
// come by then.
constexpr std::chrono::milliseconds kWaitingForImagePassword{1500};

// Without braces, the id forms the first part of the tags of the relay hint and the waiting
// prompt, so each session has its own tags.
QString sessionTagText(const QUuid& id) {
  return id.toString(QUuid::WithoutBraces);
}

// The generic box with the connection-end note and the retry policy.
TiedTask<void> showMsgBox(Tied<FfiModel> model, QUuid sessionId, QString type, QString title,
                          QString text, QString link, bool hasRetry) {
  // The model and both guarded pointers are taken up front, because the note dialog below suspends
  // this coroutine and the session or its window can be gone when it resumes.
  FFI* ffi = model->parentFFI();
  if (ffi == nullptr) co_return;
  QPointer<FFI> guardedFfi(ffi);
  WindowContext& ctx = ffi->context();
  QPointer<WindowContext> guardedCtx(&ctx);
  // The note is asked for only where the options allow it, and only for a box titled "Connection
  // Error" or of type "restarting"; other boxes go straight to the generic box.
  const bool endNote =
      allowAskForNoteAtEndOfConnection(ffi, false) &&
      (title == QLatin1String("Connection Error") || type == QLatin1String("restarting"));

  // The retry policy is settled before any wait, so that the next box sees it.
  FfiModel* m = model.get();
  // Each new box drops the pending retry of the one before, so at most one reconnect is waiting.
  m->retryTimer.cancel();
  // Read before the field is advanced: with a stored value of 1, this box counts down and
  // reconnects after 1 second, while the next box gets what nextRetryDelaySeconds(1) returns.
  const int delay = m->retryDelaySeconds;
  if (hasRetry) {
    m->retryTimer = ctx.clock().singleShot(std::chrono::seconds(delay),
                                           [m, sessionId] { m->reconnect(sessionId, false); });
    m->retryDelaySeconds = nextRetryDelaySeconds(m->retryDelaySeconds);
  } else {
    // A box without a retry ends the series: the next retry starts again from 1 second and the
    // time since the peer went offline is forgotten.
    m->retryDelaySeconds = 1;
    m->offlineSince.reset();
  }

  // With nothing to retry, the note dialog takes the place of the box, and the connection closes
  // after it whatever the user chose there.
  if (endNote && !hasRetry) {
    co_await showConnEndAuditDialogCloseCanceled(guardedFfi.data(), type, title, text);
    // Checked after the wait, since the window may have been destroyed while the note dialog was
    // open.
    if (guardedCtx) closeConnection(*guardedCtx);
    co_return;
  }
  MsgBoxOptions options;
  if (hasRetry) {
    QPointer<FfiModel> self(m);
    // The box's own reconnect button goes through the same model call as the timer, but passes on
    // whether the user wants the relay.
    options.reconnect = [self](OverlayDialogManager&, const QUuid& id, bool forceRelay) {
      if (self) self->reconnect(id, forceRelay);
    };
    options.reconnectTimeout = delay;
  }
  // With a retry pending, the box is shown first and the note is asked only when the user submits
  // it.
  if (endNote && hasRetry) {
    QPointer<FfiModel> self(m);
    options.onSubmit = [self, guardedFfi, guardedCtx, type, title, text] {
      // Stopped before the note opens; otherwise the timer would reconnect the session while the
      // user is still typing.
      if (self) self->retryTimer.cancel();
      // The lambda has no captures and gets everything as parameters: a coroutine copies its
      // parameters into its frame, while captures would die with the temporary lambda at the first
      // suspension.
      spawn(
          [](QPointer<FFI> f, Tied<WindowContext> c, QString ty, QString ti,
             QString te) -> TiedTask<void> {
            co_await showConnEndAuditDialogCloseCanceled(f.data(), ty, ti, te);
            closeConnection(*c);
          }(guardedFfi, guardedCtx, type, title, text),
          QStringLiteral("connection-end note"));
    };
  }
  msgBox(sessionId, type, title, text, link, ffi->dialogManager(), std::move(options));
}

// Waits, then hands over to showMsgBox, so the retry timer and delay are touched only after the
// pause and a pending retry keeps running until then.
TiedTask<void> showPrivacyFailedDialog(Tied<FfiModel> model, QUuid sessionId, QString type,
                                       QString title, QString text, QString link, bool hasRetry) {
  WindowContext* ctx = model->windowContext();
  if (ctx == nullptr) co_return;
  co_await ctx->clock().sleep(kPrivacyBoxDelay);
  // A session closed meanwhile shows nothing more.
  if (FFI* ffi = model->parentFFI(); ffi == nullptr || ffi->closed()) co_return;
  co_await showMsgBox(model, sessionId, type, title, text, link, hasRetry);
}

// Offers a way out of a failed direct connection: close, retry as before, or retry through the
// relay. The relay tip is appended to the text unless the text reports a connection reset.
TiedTask<void> showRelayHintDialog(Tied<FfiModel> model, QUuid sessionId, QString type,
                                   QString title, QString text) {
  FFI* ffi = model->parentFFI();
  if (ffi == nullptr) co_return;
  WindowContext& ctx = ffi->context();
  QString body = translate(ctx, text);
  if (!isConnectionResetText(text))
    body += QStringLiteral("\n\n") + translate(ctx, QStringLiteral("relay_hint_tip"));

  // Once the peer's information has arrived, there was a real session to write a note about, so
  // the note dialog replaces the hint. Cancelling it leaves the connection as it is; any other end
  // closes it.
  if (allowAskForNoteAtEndOfConnection(ffi, false) && model->pi().isSet.value()) {
    QPointer<WindowContext> guardedCtx(&ctx);
    const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(ffi, type, title, body);
    if (!cancelled && guardedCtx) closeConnection(*guardedCtx);
    co_return;
  }

  QPointer<FfiModel> self(model.get());
  QPointer<OverlayDialogManager> manager(&ffi->dialogManager());
  const bool hint2 = type == QLatin1String("relay-hint2");
  DialogBuilder builder = [self, manager, sessionId, type, title, body,
                           hint2](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    QPointer<WindowContext> guarded(&c);
    auto close = [guarded, dialog]() mutable {
      if (guarded) closeConnection(*guarded);
      dialog.close();
    };
    // Makes a button handler for either route: retry(true) reconnects through the relay,
    // retry(false) does not force it.
    auto retry = [self, sessionId](bool relay) {
      return [self, sessionId, relay] {
        if (self) self->reconnect(sessionId, relay);
      };
    };
    const ThemeData::ButtonStyle green{.background = QColor::fromRgba(0xFF00A651)};
    // The type decides order and emphasis. "relay-hint" gives Close, Connect via relay, Retry;
    // "relay-hint2" gives Close, Retry, Connect via relay, the last in green.
    QList<QWidget*> actions{dialogButton(c, QStringLiteral("Close"), close, {.isOutline = true})};
    if (!hint2)
      actions << dialogButton(c, QStringLiteral("Connect via relay"), retry(true),
                              {.isOutline = true});
    actions << dialogButton(c, QStringLiteral("Retry"), retry(false));
    if (hint2)
      actions << dialogButton(c, QStringLiteral("Connect via relay"), retry(true),
                              {.buttonStyle = green});
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(c, type, title, body),
        .actions = actions,
        .maxContentWidth = 500,
        .onCancel = close,
    });
  };
  spawn(ffi->dialogManager().show(std::move(builder),
                                  {.tag = sessionTagText(sessionId) + QLatin1Char('-') + type}),
        QStringLiteral("relay hint"));
}

}  // namespace

// Sorts one event; the first match wins. Types are tested before text and title, so a "relay-hint"
// event titled "Privacy mode" still becomes a relay hint.
void ShellSessionPrompts::handleMsgBox(FfiModel& model, const EventMap& evt,
                                       const QUuid& sessionId) {
  FFI* ffi = model.parentFFI();
  if (ffi == nullptr) return;
  OverlayDialogManager& dm = ffi->dialogManager();
  const QString type = eventTextOr(evt, "type");
  const QString title = eventTextOr(evt, "title");
  const QString text = eventTextOr(evt, "text");
  const QString link = eventTextOr(evt, "link");
  // Only the exact text "true" counts; a missing or different value means no retry.
  const bool hasRetry = eventTextOr(evt, "hasRetry") == QLatin1String("true");
  // Relative mouse mode ends with a connection error or a restart, once the input model has it.

  const auto is = [&type](const char* t) { return type == QLatin1String(t); };
  if (is("re-input-password")) {
    wrongPasswordDialog(sessionId, dm, type, title, text);
  } else if (is("input-2fa")) {
    enter2FaDialog(sessionId, dm, text);
  } else if (is("input-password")) {
    enterPasswordDialog(sessionId, dm);
  } else if (is("session-login") || is("session-re-login")) {
    enterUserLoginDialog(sessionId, dm, QStringLiteral("login_linux_tip"), true);
  } else if (is("session-login-password")) {
    enterUserLoginAndPasswordDialog(sessionId, dm, QStringLiteral("login_linux_tip"), true);
  } else if (is("terminal-admin-login")) {
    enterUserLoginDialog(sessionId, dm, QStringLiteral("terminal-admin-login-tip"), false);
  } else if (is("terminal-admin-login-password")) {
    enterUserLoginAndPasswordDialog(sessionId, dm, QStringLiteral("terminal-admin-login-tip"),
                                    false);
  } else if (is("restarting")) {
    model.handleRestarting(sessionId);
  } else if (is("restarting-show")) {
    // The reconnect happens now, so the timer of the restart must not fire a second one later.
    model.restartTimer.cancel();
    model.reconnect(sessionId, false);
  } else if (is("wait-remote-accept-nook")) {
    showWaitAcceptDialog(type, title, text, dm);
  } else if (is("on-uac") || is("on-foreground-elevated")) {
    showOnBlockDialog(sessionId, type, title, text, dm);
  } else if (is("wait-uac")) {
    showWaitUacDialog(sessionId, dm, type);
  } else if (is("elevation-error")) {
    showElevationError(sessionId, type, title, text, dm);
  } else if (is("relay-hint") || is("relay-hint2")) {
    spawn(showRelayHintDialog(model, sessionId, type, title, text), QStringLiteral("relay hint"));
  } else if (text == QLatin1String("Connected, waiting for image...")) {
    showConnectedWaitingForImage(model, sessionId, type, title, text);
  } else if (title == QLatin1String("Privacy mode")) {
    spawn(showPrivacyFailedDialog(model, sessionId, type, title, text, link, hasRetry),
          QStringLiteral("privacy mode box"));
  } else {
    // The offline check runs only when the core offers no retry itself; if it agrees, the box
    // follows the same delay and countdown as a retry from the core.
    const bool retry = hasRetry || model.shouldAutoRetryOnOffline(type, title, text);
    spawn(showMsgBox(model, sessionId, type, title, text, link, retry), QStringLiteral("msgBox"));
  }
}

void ShellSessionPrompts::showConnectedWaitingForImage(FfiModel& model, const QUuid& sessionId,
                                                       const QString& type, const QString& title,
                                                       const QString& text) {
  FFI* ffi = model.parentFFI();
  // The event can arrive after the first image, and then there is nothing left to wait for.
  if (ffi == nullptr || !model.waitForFirstImage.value()) return;
  WindowContext& ctx = ffi->context();
  DialogBuilder builder = [type, title, text](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    QPointer<WindowContext> guarded(&c);
    // Shared by the button and Escape: giving up the wait means closing the connection.
    auto cancel = [guarded] {
      if (guarded) closeConnection(*guarded);
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(c, type, title, text),
        .actions = {dialogButton(c, QStringLiteral("Cancel"), cancel, {.isOutline = true})},
        .maxContentWidth = 500,
        .onCancel = cancel,
    });
  };
  spawn(ffi->dialogManager().show(
            std::move(builder),
            {.tag = sessionTagText(sessionId) + QStringLiteral("-waiting-for-image")}),
        QStringLiteral("waiting for image"));
  model.waitingForImageShown.setValue(true);
  QPointer<WindowContext> guardedCtx(&ctx);
  FfiModel* m = &model;
  // Both flags are read again when the timer fires, because the image may have come or a render
  // switch begun in the meantime; in either case no password is sent.
  model.waitingForImageTimer = ctx.clock().singleShot(kWaitingForImagePassword, [m, sessionId] {
    if (!m->waitForFirstImage.value() || m->waitAfterRenderSwitch) return;
    m->sendOsPasswordAfterConnect(sessionId);
  });
  spawn(core(ctx).sessionOnWaitingForImageDialogShow(sessionId),
        QStringLiteral("session_on_waiting_for_image_dialog_show"));
}

}  // namespace orvanta
