// The note about a connection that the user may write when it ends, filed with the connection's
// audit record: whether to ask, the note dialog (which is also the close confirmation and, for a
// connection error or a relay hint, the error box), the note field, and the request that sends
// the note to the account server.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPlainTextEdit>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace orvanta {

class FFI;
class WindowContext;

// The audit record's id in the audit server's answer body: a JSON string; empty while the record
// does not exist yet (a JSON null counts the same). Anything else raises an error.
QString auditGuidOf(const QByteArray& body);

// How long closing waits for the note to reach the server.
inline constexpr std::chrono::milliseconds kAuditNoteTimeLimit{6000};

// True only when the local option "allow-ask-for-note" is on, the session has an audit server
// for "conn" and an audit id, no note was sent yet, and (with checkWillClose) closing the session
// also ends its connection. False without a session object.
bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool checkWillClose);

// The note dialog; true when the user cancelled closing. Without type it is the close
// confirmation; with type, title and text the box of a connection that ended. False at once when
// no note is asked for, and for a dialog dismissed from outside.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI* ffi,
                                                      std::optional<QString> type = std::nullopt,
                                                      QString title = {}, QString text = {});

// The note field: several lines, at most 256 characters; Enter inserts a line break instead of
// reaching the dialog, Escape runs onEscape.
class NoteTextField : public QPlainTextEdit {
  Q_OBJECT
 public:
  NoteTextField(WindowContext& context, std::function<void()> onEscape, QWidget* parent = nullptr);
  static constexpr int kMaxLength = 256;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void limitLength();
  std::function<void()> onEscape_;
  bool shownOnce_ = false;
};

NoteTextField* buildNoteTextField(WindowContext& context, const QString& initial,
                                  std::function<void()> onEscape);

// PUT of {"guid", "note"} to the account server's "/api/audit", with the account headers. Logs
// the outcome to the debug output only (never the access token).
QCoro::Task<void> updateAuditNoteByGuid(WindowContext& context, QString guid, QString note);

}  // namespace orvanta
