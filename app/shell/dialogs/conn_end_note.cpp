/*
 * Asks the user for a note when a connection ends and sends it to the API server. A gate first
 * checks that a note is wanted and possible; then a dialog collects the text and the "ask again"
 * choice in a shared NoteState. OK and the retry buttons run runSet, which sends the note under a
 * time limit and stores the choice, before the dialog closes. The caller learns from the boolean
 * result whether ending the connection was called off or replaced by a reconnect. The text field
 * and the request function at the end also stand on their own.
 */
#include "shell/dialogs/conn_end_note.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/time_limit.h"
#include "context/http_service.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"

namespace orvanta {

namespace {

// The dialog's state while it is open.
struct NoteState {
  // The widgets are held weakly because the state is shared with coroutines that may outlive the
  // dialog.
  QPointer<NoteTextField> note;
  QPointer<QProgressBar> progress;
  QList<QPointer<DialogButton>> disabledWhileSubmitting;
  bool askAgain = false;
  // When set, the check box is not built and the option is not written.
  bool optionFixed = false;
  bool submitting = false;
  // Set by the first runSet and not reset, so repeated clicks or submits start nothing more.
  bool setStarted = false;
};

// The note request raced against the window's clock: the request goes on after the limit, the
// caller does not wait for it.
QCoro::Task<void> sendNoteWithinLimit(QPointer<WindowContext> context, QString guid, QString note) {
  if (!context) co_return;
  // Slot and flag are shared because the request may finish after this function has returned and
  // still writes to both.
  auto slot = std::make_shared<SettleSlot>();
  auto done = std::make_shared<bool>(false);
  // Everything the request needs is passed as an argument rather than captured: arguments live in
  // the coroutine's frame, whereas captures would die with the temporary lambda at its first
  // suspension.
  spawn(
      [](QPointer<WindowContext> ctx, QString g, QString n, std::shared_ptr<SettleSlot> s,
         std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await updateAuditNoteByGuid(ctx, g, n);
        *d = true;
        s->settle();
      }(context, guid, note, slot, done),
      QStringLiteral("updateAuditNoteByGuid"));
  ClockTimer limit;
  // The request may already have finished inside spawn, for example when it ends without
  // suspending; then no timer is needed.
  if (!slot->settled)
    limit = context->clock().singleShot(kAuditNoteTimeLimit, [slot] { slot->settle(); });
  co_await SettleAwaiter{slot.get()};
  // The slot settles for either reason, so only the flag tells a finished request from an expired
  // limit.
  if (!*done) debugPrint(QStringLiteral("updateAuditNoteByGuid timeout after 6s"));
}

// Sends the note (when there is one) and stores the check box; runs once per dialog.
TiedTask<void> runSet(Tied<WindowContext> context, std::shared_ptr<NoteState> state, QString guid) {
  if (state->setStarted) co_return;
  state->setStarted = true;
  state->submitting = true;
  for (const auto& button : state->disabledWhileSubmitting)
    if (button) button->setEnabled(false);
  if (state->progress) state->progress->show();
  // Read after the buttons are disabled and before the first await. A field that is already gone
  // counts as an empty note, and nothing is sent.
  const QString note = state->note ? state->note->toPlainText() : QString();
  if (!note.isEmpty()) co_await sendNoteWithinLimit(context.pointer(), guid, note);
  if (!state->optionFixed) co_await writeOption(*context, kAllowAskForNote, state->askAgain);
}

}  // namespace

// Each condition can veto the question: the option is off, the session has no audit server or no
// audit guid, or a note already exists. With checkWillClose, the core must also say that closing
// this session really closes it.
bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool checkWillClose) {
  if (ffi == nullptr) return false;
  WindowContext& context = ffi->context();
  Pendrell& core = orvanta::core(context);
  const QUuid id = ffi->sessionId();
  if (!readOption(context, kAllowAskForNote)) return false;
  if (core.sessionGetAuditServerSync(id, QStringLiteral("conn")).isEmpty()) return false;
  if (core.sessionGetAuditGuid(id).isEmpty()) return false;
  if (!core.sessionGetLastAuditNote(id).isEmpty()) return false;
  if (checkWillClose && !core.willSessionCloseCloseSession(id)) return false;
  return true;
}

// Without a type the user is closing the connection, and the dialog asks for confirmation; with a
// type it shows the caller's own message along with the note field. True means Cancel, Retry or
// the relay button was chosen; false means OK, a dismissal without a boolean result, or that no
// dialog was shown.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI* ffi, std::optional<QString> type,
                                                      QString title, QString text) {
  const bool forClose = !type.has_value();
  if (!allowAskForNoteAtEndOfConnection(ffi, forClose)) co_return false;
  WindowContext& context = ffi->context();
  OverlayDialogManager& manager = ffi->dialogManager();
  const QUuid sessionId = ffi->sessionId();
  // Read before the dialog opens, so the note goes to this connection's record even if the session
  // changes meanwhile.
  const QString guid = core(context).sessionGetAuditGuid(sessionId);
  manager.dismissAll();
  auto state = std::make_shared<NoteState>();
  state->askAgain = readOption(context, kAllowAskForNote);
  state->optionFixed = isOptionFixed(context, kAllowAskForNote);
  const QString boxType = forClose ? QStringLiteral("info") : *type;
  const QString boxTitle = forClose ? QStringLiteral("Close") : title;
  const QString boxText = forClose ? QStringLiteral("Are you sure to close the connection?") : text;
  // A reconnect runs only after the note was sent, and the session object may be gone by then.
  QPointer<FFI> guardedFfi(ffi);

  DialogBuilder builder = [=](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guardedCtx(&ctx);
    DialogHandle handle = dialog;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("conn-end-note"));
    content->setMinimumWidth(350);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(msgboxContent(ctx, boxType, boxTitle, boxText));
    column->addSpacing(16);
    // Closes with true and without runSet, so neither the note nor the check box is stored. Escape
    // in the field, the dialog's cancel action and the Cancel button share it.
    auto cancelClose = [handle]() mutable { handle.close(true); };
    state->note = buildNoteTextField(ctx, QString(), cancelClose);
    state->note->setFixedHeight(120);
    column->addWidget(state->note);
    if (!state->optionFixed) {
      column->addSpacing(8);
      auto* ask = new QCheckBox(translate(ctx, QStringLiteral("note-at-conn-end-tip")));
      ask->setObjectName(QStringLiteral("ask-for-note"));
      ask->setChecked(state->askAgain);
      QObject::connect(ask, &QCheckBox::toggled, content,
                       [state](bool on) { state->askAgain = on; });
      column->addWidget(ask);
    }
    state->progress = busyBar();
    column->addWidget(state->progress);

    // Each button runs set first; the dialog closes once it has run.
    const auto thenClose = [state, guardedCtx, guid, handle](bool result,
                                                             std::function<void()> after) {
      // Builds the click handler; result becomes the dialog's result, and after runs once the
      // dialog is closed, so that a reconnect does not start under an open dialog.
      return [state, guardedCtx, guid, handle, result, after]() mutable {
        if (state->setStarted) return;
        spawn(
            [](QPointer<WindowContext> c, std::shared_ptr<NoteState> s, QString g, DialogHandle h,
               bool r, std::function<void()> a) -> QCoro::Task<void> {
              co_await runSet(c, s, g);
              h.close(r);
              if (a) a();
            }(guardedCtx, state, guid, handle, result, after),
            QStringLiteral("connection-end note"));
      };
    };
    const auto reconnect = [guardedFfi, sessionId](bool relay) {
      return [guardedFfi, sessionId, relay] {
        if (guardedFfi) guardedFfi->ffiModel().reconnect(sessionId, relay);
      };
    };
    auto ok = thenClose(false, {});
    QList<QWidget*> actions;
    DialogButton* okButton = dialogButton(ctx, QStringLiteral("OK"), ok);
    state->disabledWhileSubmitting << okButton;
    actions << okButton;
    // "relay-hint" offers Retry only, while "relay-hint2" offers Retry and a reconnect through the
    // relay.
    if (boxType == QLatin1String("relay-hint") || boxType == QLatin1String("relay-hint2"))
      actions << dialogButton(ctx, QStringLiteral("Retry"), thenClose(true, reconnect(false)));
    if (boxType == QLatin1String("relay-hint2"))
      actions << dialogButton(ctx, QStringLiteral("Connect via relay"),
                              thenClose(true, reconnect(true)));
    if (forClose) {
      DialogButton* cancel =
          dialogButton(ctx, QStringLiteral("Cancel"), cancelClose, {.isOutline = true});
      state->disabledWhileSubmitting << cancel;
      actions << cancel;
    }
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = content,
        .actions = actions,
        .maxContentWidth = 500,
        .onSubmit = ok,
        .onCancel = cancelClose,
    });
  };
  const QVariant result = co_await manager.show(std::move(builder));
  // The type is checked first because a dialog closed in another way may yield no boolean; that
  // counts as not canceled.
  co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

NoteTextField::NoteTextField(WindowContext& context, std::function<void()> onEscape,
                             QWidget* parent)
    : QPlainTextEdit(parent), onEscape_(std::move(onEscape)) {
  setObjectName(QStringLiteral("note-field"));
  setPlaceholderText(translate(context, QStringLiteral("input note here")));
  // Tab moves to the next control instead of entering a tab character.
  setTabChangesFocus(true);
  document()->setDocumentMargin(12);
  // Room for five lines plus the document margin of 12 above and below: a line spacing of 16 gives
  // 5 * 16 + 24 = 104.
  setMinimumHeight(fontMetrics().lineSpacing() * 5 + 24);
  setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 1px solid #9e9e9e; border-radius: 8px; }"));
  connect(this, &QPlainTextEdit::textChanged, this, &NoteTextField::limitLength);
}

// Cuts from the end, so text inserted in the middle of a full field pushes the tail out rather
// than being refused.
void NoteTextField::limitLength() {
  const QString text = toPlainText();
  if (text.size() <= kMaxLength) return;
  QTextCursor cursor = textCursor();
  // setPlainText puts the cursor back at the start, so its place is saved first and limited to the
  // shortened text.
  const int position = std::min(cursor.position(), kMaxLength);
  // Keeps setPlainText from calling this slot again through textChanged.
  const QSignalBlocker block(this);
  setPlainText(text.left(kMaxLength));
  cursor = textCursor();
  cursor.setPosition(position);
  setTextCursor(cursor);
}

// Enter adds a line and Escape runs the callback; both are accepted so that they do not travel on
// to parent widgets.
void NoteTextField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    textCursor().insertText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (onEscape_) onEscape_();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// The releases are accepted as well, so that a parent does not see half of a key stroke handled
// here.
void NoteTextField::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyReleaseEvent(event);
}

void NoteTextField::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  // Only the first show takes the focus; a later one leaves it where the user put it.
  if (std::exchange(shownOnce_, true)) return;
  QPointer<NoteTextField> self(this);
  // Waits for the next turn of the event loop, when the show event has been fully handled.
  QTimer::singleShot(0, this, [self] {
    if (self) self->setFocus(Qt::OtherFocusReason);
  });
}

// The returned field has no parent; the layout it is added to gives it one.
NoteTextField* buildNoteTextField(WindowContext& context, const QString& initial,
                                  std::function<void()> onEscape) {
  auto* field = new NoteTextField(context, std::move(onEscape));
  field->setPlainText(initial.left(NoteTextField::kMaxLength));
  return field;
}

// Failures end in a debug message: an empty server address sends nothing, and a status other than
// 200 or a standard exception is only printed, so the caller cannot tell them from success.
TiedTask<void> updateAuditNoteByGuid(Tied<WindowContext> ctx, QString guid, QString note) {
  // The note is the user's own text about the connection; the guid names the record.
  debugPrint(QStringLiteral("Updating audit note for GUID: ") + guid + QStringLiteral(", note: ") +
             note);
  try {
    const QString server = co_await core(*ctx).mainGetApiServer();
    if (server.isEmpty()) {
      debugPrint(QStringLiteral("API server is empty, cannot update audit note"));
      co_return;
    }
    HttpHeaders headers = getHttpHeaders(*ctx);
    headers << qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    nlohmann::ordered_json body{{"guid", guid.toStdString()}, {"note", note.toStdString()}};
    const HttpResponse response =
        co_await http_service::put(*ctx, QUrl(server + QStringLiteral("/api/audit")), headers,
                                   QString::fromStdString(body.dump()));
    if (response.statusCode == 200) {
      debugPrint(QStringLiteral("Successfully updated audit note for GUID: ") + guid);
    } else {
      debugPrint(QStringLiteral("Failed to update audit note. Status: %1, Body: %2")
                     .arg(response.statusCode)
                     .arg(response.body()));
    }
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Error updating audit note: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace orvanta
