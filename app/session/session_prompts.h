// The session's prompts that the user answers: the boxes of "msgbox" events with their reconnect
// and retry policy, the waiting-for-image prompt, plain message boxes, and what the peer asks
// (a screenshot to keep, a print job, the choice of a Windows session). The session's event
// model decides when; the window's shell draws them.
#pragma once

#include <QString>
#include <QUuid>

#include "session/event_json.h"

namespace orvanta {

class FFI;
class FfiModel;

class SessionPrompts {
 public:
  virtual ~SessionPrompts() = default;

  // Sorts a "msgbox" event of model's session into its prompt, box or reconnect.
  virtual void handleMsgBox(FfiModel& model, const EventMap& evt, const QUuid& sessionId) = 0;
  // The prompt shown from the connection until the first image; its Cancel closes the window.
  virtual void showConnectedWaitingForImage(FfiModel& model, const QUuid& sessionId,
                                            const QString& type, const QString& title,
                                            const QString& text) = 0;
  // The session's message box, whose look and buttons follow from its type text.
  virtual void msgBox(FFI& ffi, const QUuid& sessionId, const QString& type, const QString& title,
                      const QString& text, const QString& link) = 0;

  // What to do with the screenshot the peer took.
  virtual void screenshotTaken(FFI& ffi, const QUuid& sessionId) = 0;
  // The peer's print job under id, its data at path.
  virtual void printerRequest(FFI& ffi, const QUuid& sessionId, int id, const QString& path) = 0;
  // The choice among the Windows sessions of the peer (sessions: the event's text); title and
  // text are keys, translated by the prompt, as a message box's are.
  virtual void windowsSessions(FFI& ffi, const QUuid& sessionId, const QString& title,
                               const QString& text, const QString& sessions) = 0;
};

}  // namespace orvanta
