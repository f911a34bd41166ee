// What the peer asks of a running session, drawn: the screenshot's actions, the print job, the
// choice of a Windows session, and the session's plain message box.
#include "session/ffi.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/session_prompts_impl.h"
#include "shell/dialogs/session_request_dialogs.h"

namespace orvanta {

void ShellSessionPrompts::msgBox(FFI& ffi, const QUuid& sessionId, const QString& type,
                                 const QString& title, const QString& text, const QString& link) {
  orvanta::msgBox(sessionId, type, title, text, link, ffi.dialogManager());
}

void ShellSessionPrompts::screenshotTaken(FFI& ffi, const QUuid& sessionId) {
  showScreenshotActionDialog(sessionId, ffi.dialogManager());
}

void ShellSessionPrompts::printerRequest(FFI& ffi, const QUuid& sessionId, int id,
                                         const QString& path) {
  showPrinterRequestDialog(sessionId, id, path, ffi.dialogManager());
}

void ShellSessionPrompts::windowsSessions(FFI& ffi, const QUuid& sessionId, const QString& title,
                                          const QString& text, const QString& sessions) {
  showWindowsSessionsDialog(title, text, ffi.dialogManager(), sessionId, sessions);
}

}  // namespace orvanta
