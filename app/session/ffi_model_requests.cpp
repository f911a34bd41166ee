// What the peer or the core asks of a running session: a ready (or failed) screenshot, an
// incoming print job, and the choice of a Windows peer's user session.
#include <QPointer>
#include <QScopeGuard>

#include "base/spawn.h"
#include "base/tied_task.h"
#include "base/wipe_text.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/os_password_store.h"
#include "session/session_prompts.h"
#include "shell/context/platform_ffi.h"
#include "shell/context/translation.h"
#include "shell/context/window_context.h"
#include "shell/context/window_ui.h"

namespace orvanta {

void FfiModel::handleScreenshot(const EventMap& evt, const QUuid& sessionId) {
  pendingScreenshotTimer.cancel();
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  const QString message = eventTextOr(evt, "msg");
  if (!message.isEmpty()) {
    ffi->context().ui().sessionPrompts().msgBox(*ffi, sessionId,
                                                QStringLiteral("custom-nook-nocancel-hasclose"),
                                                QStringLiteral("Take screenshot"), message, {});
    return;
  }
  ffi->context().ui().sessionPrompts().screenshotTaken(*ffi, sessionId);
}

void FfiModel::handlePrinterRequest(const EventMap& evt, const QUuid& sessionId) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  const auto id = evt.find("id");
  if (id == evt.end() || !id->is_number_integer())
    throw EventValueError("\"id\" of \"printer_request\" is not an integer");
  const std::optional<QString> path = eventText(evt, "path");
  if (!path) throw EventValueError("\"path\" of \"printer_request\" is not a text");
  ffi->context().ui().sessionPrompts().printerRequest(*ffi, sessionId, id->get<int>(), *path);
}

void FfiModel::handleMultipleWindowsSession(const EventMap& evt, const QUuid& sessionId) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  WindowContext& ctx = ffi->context();
  ctx.ui().sessionPrompts().windowsSessions(
      *ffi, sessionId, translate(ctx, QStringLiteral("Multiple Windows sessions found")),
      translate(ctx, QStringLiteral("Please select the session you want to connect to")),
      eventTextOr(evt, "windows_sessions"));
}

void FfiModel::sendOsPasswordAfterConnect(const QUuid& sessionId) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  spawn(
      [](Tied<WindowContext> ctx, QUuid session, QString peerId) -> TiedTask<void> {
        // The core keeps no remote OS password: with auto login on, the one from the secure
        // store goes to the peer; otherwise the core gets the empty text and decides.
        Pendrell& core = orvanta::core(*ctx);
        const std::optional<QString> autoLogin =
            co_await core.sessionGetOption(session, QStringLiteral("auto-login"));
        std::optional<QString> kept;
        // Wiped however the task ends, the window's end included.
        const auto wipe = qScopeGuard([&kept] {
          if (kept) wipeText(*kept);
        });
        if (autoLogin == QStringLiteral("Y") && !peerId.isEmpty())
          kept = co_await osPasswordStore(*ctx).read(peerId);
        co_await core.sessionInputOsPassword(session, kept.value_or(QString()));
      }(&ffi->context(), sessionId, ffi->id()),
      QStringLiteral("session_input_os_password"));
}

}  // namespace orvanta
