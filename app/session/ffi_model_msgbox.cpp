// The session's message boxes, the model's side: the retry policy (the doubling delay, the
// automatic retries while a peer that was connected is offline, the silent reconnect after a
// peer restart), the reconnect with its loading prompt, withdrawn boxes and toasts. The boxes
// themselves are the window's session prompts.
#include <QPointer>
#include <chrono>
#include <climits>

#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_ui.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_dialogs_api.h"
#include "session/session_prompts.h"

namespace orvanta {

namespace {

constexpr std::chrono::milliseconds kRestartFallback{5000};
constexpr qint64 kOfflineRetryWindowSeconds = 30;
constexpr int kDefaultToastMs = 2000;

QString msgboxSessionText(const QUuid& id) {
  return id.toString(QUuid::WithoutBraces);
}

}  // namespace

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
    i = end;
  }
  return false;
}

void clearWaitingForImage(SessionDialogs& dialogs, const QUuid& sessionId) {
  dialogs.dismissByTag(msgboxSessionText(sessionId) + QStringLiteral("-waiting-for-image"));
}

void FfiModel::handleMsgBox(const EventMap& evt, const QUuid& sessionId) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  ctx->ui().sessionPrompts().handleMsgBox(*this, evt, sessionId);
}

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

void FfiModel::showConnectedWaitingForImage(const QUuid& sessionId, const QString& type,
                                            const QString& title, const QString& text) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  ctx->ui().sessionPrompts().showConnectedWaitingForImage(*this, sessionId, type, title, text);
}

namespace {

// Dismisses the session's dialogs and shows the loading prompt "Connecting...", whose cancel
// closes the connection.
void showConnecting(FfiModel& model) {
  WindowContext* ctx = model.windowContext();
  FFI* ffi = model.parentFFI();
  if (ctx == nullptr || ffi == nullptr) return;
  ffi->dialogs().dismissAll();
  QPointer<WindowContext> guarded(ctx);
  ffi->dialogs().showLoading(QStringLiteral("Connecting..."), [guarded] {
    if (guarded) guarded->ui().closeConnection(std::nullopt);
  });
}

}  // namespace

void FfiModel::reconnect(const QUuid& sessionId, bool forceRelay) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  cancelPendingMonitorRestore();
  spawn(core(*ctx).sessionReconnect(sessionId, forceRelay), QStringLiteral("session_reconnect"));
  clearPermissions();
  showConnecting(*this);
}

void FfiModel::handleRestarting(const QUuid& sessionId) {
  if (restartTimer.isActive()) return;
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  cancelPendingMonitorRestore();
  spawn(core(*ctx).sessionReconnect(sessionId, false), QStringLiteral("session_reconnect"));
  clearPermissions();
  // The image stops while the peer restarts: the user sees that the session reconnects, and can
  // give up waiting.
  showConnecting(*this);
  restartTimer = ctx->clock().singleShot(kRestartFallback, [this, sessionId] {
    FFI* ffi = parentFFI();
    if (ffi != nullptr && ffi->closed()) return;
    reconnect(sessionId, false);
  });
}

void FfiModel::cancelMsgBox(const EventMap& evt, const QUuid& sessionId) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  ffi->dialogs().dismissByTag(msgboxSessionText(sessionId) + QLatin1Char('-') +
                              eventTextOr(evt, "tag"));
}

void FfiModel::handleToast(const EventMap& evt) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  const QString type = eventTextOr(evt, "type", QStringLiteral("info"));
  const QString text = eventTextOr(evt, "text");
  int duration = kDefaultToastMs;
  if (const auto it = evt.find("dur_msec"); it != evt.end() && it->is_number_integer()) {
    const long long ms = it->get<long long>();
    duration = int(std::clamp<long long>(ms, 0, INT_MAX));
  }
  const std::chrono::milliseconds shown{duration};
  if (text.isEmpty()) {
    ctx->ui().showLoadingOverlay(shown);
    return;
  }
  ctx->ui().showToast(
      translate(*ctx, text), kToastDefaultAlignment,
      ToastOptions{.duration = shown, .error = type.contains(QLatin1String("error"))});
}

}  // namespace orvanta
