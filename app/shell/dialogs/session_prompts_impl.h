// The shell's session prompts: the dialogs of a session's message boxes and requests, on the
// session's dialog manager.
#pragma once

#include "session/session_prompts.h"

namespace orvanta {

class ShellSessionPrompts : public SessionPrompts {
 public:
  void handleMsgBox(FfiModel& model, const EventMap& evt, const QUuid& sessionId) override;
  void showConnectedWaitingForImage(FfiModel& model, const QUuid& sessionId, const QString& type,
                                    const QString& title, const QString& text) override;
  void msgBox(FFI& ffi, const QUuid& sessionId, const QString& type, const QString& title,
              const QString& text, const QString& link) override;
  void screenshotTaken(FFI& ffi, const QUuid& sessionId) override;
  void printerRequest(FFI& ffi, const QUuid& sessionId, int id, const QString& path) override;
  void windowsSessions(FFI& ffi, const QUuid& sessionId, const QString& title, const QString& text,
                       const QString& sessions) override;
};

}  // namespace orvanta
