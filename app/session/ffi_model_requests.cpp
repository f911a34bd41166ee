// What the peer or the core asks of a running session: a ready (or failed) screenshot, an
// incoming print job, and the choice of a Windows peer's user session.
#include <QPointer>

#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "context/window_ui.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_prompts.h"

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
  // The keys: the dialog translates them, again when its window changes language.
  ffi->context().ui().sessionPrompts().windowsSessions(
      *ffi, sessionId, QStringLiteral("Multiple Windows sessions found"),
      QStringLiteral("Please select the session you want to connect to"),
      eventTextOr(evt, "windows_sessions"));
}

void FfiModel::sendOsPasswordAfterConnect(const QUuid& sessionId) {
  // The empty text: the core types the OS password it keeps for the peer when auto login is on.
  FFI* ffi = parentFFI();
  if (ffi == nullptr) return;
  spawn(core(ffi->context()).sessionInputOsPassword(sessionId, QString()),
        QStringLiteral("session_input_os_password"));
}

}  // namespace orvanta
