// The session's message boxes: every "msgbox" event is sorted by its type, title and text into a
// connection prompt, a reconnect, the waiting-for-image prompt, a relay hint or the generic box,
// and the retry policy runs beside it (a reconnect after a doubling delay when the core offers a
// retry, automatic retries while a peer that was connected is offline, the silent reconnect after
// a peer restart). Withdrawn boxes and toasts belong to the same family.
#include <QPointer>
#include <chrono>
#include <climits>

#include "common/conn_end_note.h"
#include "common/connection_prompts.h"
#include "common/message_boxes.h"
#include "common/translation.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/platform_ffi.h"
#include "utils/spawn.h"

namespace orvanta {

namespace {

// How long handleRestarting gives its silent reconnect before a visible one follows.
constexpr std::chrono::milliseconds kRestartFallback{5000};
constexpr std::chrono::milliseconds kPrivacyBoxDelay{3000};
constexpr std::chrono::milliseconds kWaitingForImagePassword{1500};
// Compared in whole seconds with a strict "less than": 29.9 seconds after the first offline box
// still retries, 30 does not.
constexpr qint64 kOfflineRetryWindowSeconds = 30;
constexpr int kDefaultToastMs = 2000;

// The common start of the dialog tags below. Showing and dismissing must spell it the same way, or
// a box is not found again.
QString sessionText(const QUuid& id) {
  return id.toString(QUuid::WithoutBraces);
}

}  // namespace

// Doubles the delay up to kMaxRetryDelaySeconds. The comparison with half the cap comes before the
// multiplication, so the result neither passes the cap nor overflows; zero or a negative delay
// starts again at 1.
int nextRetryDelaySeconds(int delay) {
  if (delay < 1) return 1;
  if (delay >= kMaxRetryDelaySeconds / 2) return kMaxRetryDelaySeconds;
  return delay * 2;
}

bool isConnectionResetText(const QString& text) {
  // A run of digits counts only when nothing that belongs to a number, an address or a port
  // stands beside it.
  const auto joins = [](QChar c) {
    return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(':');
  };
  qsizetype i = 0;
  while (i < text.size()) {
    if (!text[i].isDigit()) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && text[end].isDigit()) ++end;
    const QStringView run = QStringView(text).mid(i, end - i);
    const bool before = i > 0 && joins(text[i - 1]);
    const bool after = end < text.size() && joins(text[end]);
    if (!before && !after && (run == u"104" || run == u"10054")) return true;
    // Continues behind the whole run, so the tail of a longer number is never tested by itself.
    i = end;
  }
  return false;
}

// Takes away the box of showConnectedWaitingForImage; the tag suffix must stay equal to the one
// used there.
void clearWaitingForImage(OverlayDialogManager& dialogManager, const QUuid& sessionId) {
  dialogManager.dismissByTag(sessionText(sessionId) + QStringLiteral("-waiting-for-image"));
}

// The order of the tests matters: known types win first, then the exact waiting text, then the
// privacy title, and what is left becomes the generic box. Text and title are compared
// untranslated, as the event carries them.
void FfiModel::handleMsgBox(const EventMap& evt, const QUuid& sessionId) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  OverlayDialogManager& dm = ffi->dialogManager();
  const QString type = eventTextOr(evt, "type");
  const QString title = eventTextOr(evt, "title");
  const QString text = eventTextOr(evt, "text");
  const QString link = eventTextOr(evt, "link");
  const bool hasRetry = eventTextOr(evt, "hasRetry") == QLatin1String("true");
  // Relative mouse mode ends with a connection error or a restart, once the input model has it.

  const auto is = [&type](const char* t) { return type == QLatin1String(t); };
  if (is("re-input-password")) {
    wrongPasswordDialog(sessionId, dm, type, title, text);
  } else if (is("input-2fa")) {
    enter2FaDialog(sessionId, dm);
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
    handleRestarting(sessionId);
  } else if (is("restarting-show")) {
    // Stops the fallback armed by handleRestarting, which would otherwise reconnect a second time.
    restartTimer.cancel();
    reconnect(sessionId, false);
  } else if (is("wait-remote-accept-nook")) {
    showWaitAcceptDialog(type, title, text, dm);
  } else if (is("on-uac") || is("on-foreground-elevated")) {
    showOnBlockDialog(sessionId, type, title, text, dm);
  } else if (is("wait-uac")) {
    showWaitUacDialog(sessionId, dm, type);
  } else if (is("elevation-error")) {
    showElevationError(sessionId, type, title, text, dm);
  } else if (is("relay-hint") || is("relay-hint2")) {
    spawn(showRelayHintDialog(sessionId, type, title, text), QStringLiteral("relay hint"));
  } else if (text == QLatin1String("Connected, waiting for image...")) {
    showConnectedWaitingForImage(sessionId, type, title, text);
  } else if (title == QLatin1String("Privacy mode")) {
    spawn(showPrivacyFailedDialog(sessionId, type, title, text, link, hasRetry),
          QStringLiteral("privacy mode box"));
  } else {
    // The offline test runs only when the core offers no retry. It has a side effect, the start of
    // the offline window, so swapping the two operands would change when that window begins.
    const bool retry = hasRetry || shouldAutoRetryOnOffline(type, title, text);
    spawn(showMsgBox(sessionId, type, title, text, link, retry), QStringLiteral("msgBox"));
  }
}

// Settles the retry timer first, then shows the generic box, or the connection-end note in its
// place when a note is wanted and no retry is due. The arguments are taken by value because the
// coroutine can outlive the event they came from.
TiedTask<void> FfiModel::showMsgBox(QUuid sessionId, QString type, QString title, QString text,
                                    QString link, bool hasRetry) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) co_return;
  // The wait for the note dialog can outlast the session object and the window, so both are held
  // through guarded pointers.
  QPointer<FFI> guardedFfi(ffi);
  WindowContext& ctx = ffi->context();
  QPointer<WindowContext> guardedCtx(&ctx);
  const bool endNote =
      allowAskForNoteAtEndOfConnection(ffi, false) &&
      (title == QLatin1String("Connection Error") || type == QLatin1String("restarting"));

  // The retry policy is settled before any wait, so that the next box sees it.
  retryTimer.cancel();
  // Read before the doubling below, so the timer and the box use the same number. Starting from 1,
  // successive retry boxes wait 1, 2, 4 seconds and so on up to the cap.
  const int delay = retryDelaySeconds;
  if (hasRetry) {
    retryTimer = ctx.clock().singleShot(std::chrono::seconds(delay),
                                        [this, sessionId] { reconnect(sessionId, false); });
    retryDelaySeconds = nextRetryDelaySeconds(retryDelaySeconds);
  } else {
    // A box without retry ends the series: the next retry waits one second again, and the next
    // offline error opens a new window.
    retryDelaySeconds = 1;
    offlineSince.reset();
  }

  // No message box follows on this path. The connection closes once the note dialog is done,
  // whatever its result.
  if (endNote && !hasRetry) {
    co_await showConnEndAuditDialogCloseCanceled(guardedFfi.data(), type, title, text);
    if (guardedCtx) closeConnection(*guardedCtx);
    co_return;
  }
  MsgBoxOptions options;
  if (hasRetry) {
    QPointer<FfiModel> self(this);
    // The box may stay open longer than this model lives, hence the guarded pointer instead of a
    // plain this.
    options.reconnect = [self](OverlayDialogManager&, const QUuid& id, bool forceRelay) {
      if (self) self->reconnect(id, forceRelay);
    };
    options.reconnectTimeout = delay;
  }
  if (endNote && hasRetry) {
    QPointer<FfiModel> self(this);
    // With a retry pending, the note is asked for only when the user chooses it in the box. The
    // retry is cancelled first, so that no reconnect starts while the note is being written.
    options.onSubmit = [self, guardedFfi, guardedCtx, type, title, text] {
      if (self) self->retryTimer.cancel();
      // The inner coroutine gets its values as parameters, not captures: the lambda object is a
      // temporary that is gone after this statement, while parameters are kept in the coroutine's
      // own frame.
      spawn(
          [](QPointer<FFI> f, QPointer<WindowContext> c, QString ty, QString ti,
             QString te) -> QCoro::Task<void> {
            co_await showConnEndAuditDialogCloseCanceled(f.data(), ty, ti, te);
            if (c) closeConnection(*c);
          }(guardedFfi, guardedCtx, type, title, text),
          QStringLiteral("connection-end note"));
    };
  }
  msgBox(sessionId, type, title, text, link, ffi->dialogManager(), std::move(options));
}

// Accepts only the exact offline error of a peer whose information had already arrived. The first
// such error stores the time and returns true. If that was at 1000 ms, an error at 30999 ms gives
// 29 whole seconds and retries, while one at 31000 ms gives 30 and does not.
bool FfiModel::shouldAutoRetryOnOffline(const QString& type, const QString& title,
                                        const QString& text) {
  if (type != QLatin1String("error") || title != QLatin1String("Connection Error") ||
      text != QLatin1String("Remote desktop is offline") || !pi().isSet.value())
    return false;
  WindowContext* ctx = windowContext();
  const qint64 now = ctx ? ctx->nowMs() : 0;
  if (!offlineSince) {
    offlineSince = now;
    return true;
  }
  return (now - *offlineSince) / 1000 < kOfflineRetryWindowSeconds;
}

// Delays the box by kPrivacyBoxDelay and then leaves the rest to showMsgBox, so the retry state
// stays untouched during the wait. The core's retry flag is passed on as it came, without the
// offline test.
TiedTask<void> FfiModel::showPrivacyFailedDialog(QUuid sessionId, QString type, QString title,
                                                 QString text, QString link, bool hasRetry) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) co_return;
  co_await ctx->clock().sleep(kPrivacyBoxDelay);
  // A session closed meanwhile shows nothing more.
  if (FFI* ffi = parentFFI(); ffi == nullptr || ffi->closed()) co_return;
  co_await showMsgBox(sessionId, type, title, text, link, hasRetry);
}

// Shows the choice between closing, retrying and connecting via relay. If a note is to be asked
// for and the peer had been connected, the note dialog takes the place of this choice.
TiedTask<void> FfiModel::showRelayHintDialog(QUuid sessionId, QString type, QString title,
                                             QString text) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) co_return;
  WindowContext& ctx = ffi->context();
  QString body = translate(ctx, text);
  // Tests the raw text, not the translated body. A connection reset leaves out the relay tip.
  if (!isConnectionResetText(text))
    body += QStringLiteral("\n\n") + translate(ctx, QStringLiteral("relay_hint_tip"));

  if (allowAskForNoteAtEndOfConnection(ffi, false) && pi().isSet.value()) {
    QPointer<WindowContext> guardedCtx(&ctx);
    const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(ffi, type, title, body);
    // A cancelled note leaves the connection as it is; otherwise it is closed, provided the window
    // still exists.
    if (!cancelled && guardedCtx) closeConnection(*guardedCtx);
    co_return;
  }

  QPointer<FfiModel> self(this);
  QPointer<OverlayDialogManager> manager(&ffi->dialogManager());
  const bool hint2 = type == QLatin1String("relay-hint2");
  // The builder is handed to a show that is spawned and not awaited, so it holds copies and
  // guarded pointers, never references to this coroutine's locals.
  DialogBuilder builder = [self, manager, sessionId, type, title, body,
                           hint2](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    QPointer<WindowContext> guarded(&c);
    auto close = [guarded, dialog]() mutable {
      if (guarded) closeConnection(*guarded);
      dialog.close();
    };
    // Makes one callback for each relay choice. It doesn't close the dialog itself, since
    // reconnect dismisses the open boxes.
    auto retry = [self, sessionId](bool relay) {
      return [self, sessionId, relay] {
        if (self) self->reconnect(sessionId, relay);
      };
    };
    const ThemeData::ButtonStyle green{.background = QColor::fromRgba(0xFF00A651)};
    QList<QWidget*> actions{dialogButton(c, QStringLiteral("Close"), close, {.isOutline = true})};
    // The type decides the order and weight of the buttons: "relay-hint" gives Close, Connect via
    // relay, Retry; "relay-hint2" gives Close, Retry and then a green Connect via relay.
    if (!hint2)
      actions << dialogButton(c, QStringLiteral("Connect via relay"), retry(true),
                              {.isOutline = true});
    actions << dialogButton(c, QStringLiteral("Retry"), retry(false));
    if (hint2)
      actions << dialogButton(c, QStringLiteral("Connect via relay"), retry(true),
                              {.buttonStyle = green});
    // Cancelling the dialog does the same as its Close button: it ends the connection too.
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(c, type, title, body),
        .actions = actions,
        .maxContentWidth = 500,
        .onCancel = close,
    });
  };
  // The tag ends in the event type, the form that cancelMsgBox rebuilds to withdraw a box.
  spawn(ffi->dialogManager().show(std::move(builder),
                                  {.tag = sessionText(sessionId) + QLatin1Char('-') + type}),
        QStringLiteral("relay hint"));
}

// Shows the waiting box unless the first image is already there, arms a timer that may send the OS
// password, and tells the core that the box is shown.
void FfiModel::showConnectedWaitingForImage(const QUuid& sessionId, const QString& type,
                                            const QString& title, const QString& text) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr || !waitForFirstImage.value()) return;
  WindowContext& ctx = ffi->context();
  DialogBuilder builder = [type, title, text](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    QPointer<WindowContext> guarded(&c);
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
            {.tag = sessionText(sessionId) + QStringLiteral("-waiting-for-image")}),
        QStringLiteral("waiting for image"));
  waitingForImageShown.setValue(true);
  QPointer<WindowContext> guardedCtx(&ctx);
  // The state is checked again when the timer fires, because the image may have arrived within the
  // 1.5 seconds, or the wait may come from a render switch; in both cases no password is sent.
  waitingForImageTimer = ctx.clock().singleShot(kWaitingForImagePassword, [this, sessionId] {
    if (!waitForFirstImage.value() || waitAfterRenderSwitch) return;
    sendOsPasswordAfterConnect(sessionId);
  });
  spawn(ctx.platformFFI().ffiBind().sessionOnWaitingForImageDialogShow(sessionId),
        QStringLiteral("session_on_waiting_for_image_dialog_show"));
}

// Asks the core for a new connection, directly or forced through a relay, and resets what belonged
// to the old one. The retry timer, the boxes' buttons and the restart handling all end up here.
void FfiModel::reconnect(const QUuid& sessionId, bool forceRelay) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  cancelPendingMonitorRestore();
  spawn(ctx->platformFFI().ffiBind().sessionReconnect(sessionId, forceRelay),
        QStringLiteral("session_reconnect"));
  clearPermissions();
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  // The old boxes go before the loading box is put up, so that dismissing everything applies to
  // them and not to the new one.
  ffi->dialogManager().dismissAll();
  QPointer<WindowContext> guarded(ctx);
  ffi->dialogManager().showLoading(QStringLiteral("Connecting..."), [guarded] {
    if (guarded) closeConnection(*guarded);
  });
}

// Reconnects without touching the open dialogs, unlike reconnect. While the timer runs, repeated
// events are ignored, so they neither start further reconnects nor push the fallback back.
void FfiModel::handleRestarting(const QUuid& sessionId) {
  if (restartTimer.isActive()) return;
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  cancelPendingMonitorRestore();
  spawn(ctx->platformFFI().ffiBind().sessionReconnect(sessionId, false),
        QStringLiteral("session_reconnect"));
  clearPermissions();
  // If nothing cancels this timer within five seconds, the visible reconnect with its loading box
  // follows. A session closed in the meantime is left alone.
  restartTimer = ctx->clock().singleShot(kRestartFallback, [this, sessionId] {
    FFI* ffi = parentFFI();
    if (ffi != nullptr && ffi->closed()) return;
    reconnect(sessionId, false);
  });
}

// Withdraws the box whose tag is the session id, a dash and the event's "tag". The value
// "relay-hint", for instance, removes the box that showRelayHintDialog opened for that type.
void FfiModel::cancelMsgBox(const EventMap& evt, const QUuid& sessionId) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  ffi->dialogManager().dismissByTag(sessionText(sessionId) + QLatin1Char('-') +
                                    eventTextOr(evt, "tag"));
}

// Shows a short message, or the loading overlay when the event has no text.
void FfiModel::handleToast(const EventMap& evt) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  const QString type = eventTextOr(evt, "type", QStringLiteral("info"));
  const QString text = eventTextOr(evt, "text");
  int duration = kDefaultToastMs;
  // A missing or non-integer duration keeps the default of 2000 ms.
  if (const auto it = evt.find("dur_msec"); it != evt.end() && it->is_number_integer()) {
    const long long ms = it->get<long long>();
    // Clamped while still 64 bits wide, so the cast to int cannot wrap: -5 becomes 0, and
    // 5000000000 becomes INT_MAX.
    duration = int(std::clamp<long long>(ms, 0, INT_MAX));
  }
  const std::chrono::milliseconds shown{duration};
  if (text.isEmpty()) {
    showLoadingOverlay(*ctx, shown);
    return;
  }
  // Any type that contains "error" gets the error look, not just the exact word.
  showToast(*ctx, translate(*ctx, text), kToastDefaultAlignment,
            ToastOptions{.duration = shown, .error = type.contains(QLatin1String("error"))});
}

}  // namespace orvanta
