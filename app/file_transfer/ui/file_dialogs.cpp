/*
 * Asks the user about overwriting, removing and renaming files through the session's overlay
 * dialogs, and waits for the answers in coroutines. The overwrite and remove questions fill a
 * Question, which ask shows and turns into a FileDialogAnswer. Renaming instead keeps its dialog
 * open while the submitted name is tried, and closes it only on success or cancel, unless it is
 * closed from outside. What the widgets and the waiting coroutine both need lives in shared
 * pointers, so it outlasts the widgets. The session is held weakly: once it is gone, questions
 * return a default answer and the other calls do nothing.
 */
#include "file_transfer/model/file_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "file_transfer/ui/file_manager_view.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

// The QPointer turns null when the session object is destroyed, so the methods test it before use
// instead of holding a dangling reference.
struct OverlayFileDialogs::Guard {
  QPointer<FFI> ffi;
};

namespace {

QWidget* warningTitle(const QString& text) {
  auto* title = new QWidget;
  auto* row = new QHBoxLayout(title);
  row->setContentsMargins(0, 0, 0, 0);
  auto* icon = plainLabel(QStringLiteral("\u26A0"));
  icon->setStyleSheet(QStringLiteral("color: red;"));
  row->addWidget(icon);
  auto* label = plainLabel(text);
  label->setWordWrap(true);
  row->addWidget(label, 1);
  return title;
}

// A question with an optional "Do this for all conflicts" box; the answer's QVariant is true,
// false or null (skip, or closed from outside).
struct Question {
  QString title;
  QString text;
  QString path;
  QString tip;
  QString irreversible;
  bool withCheckbox = false;
  bool withSkip = false;
};

// The returned builder keeps a reference to the context, which must outlive the builder.
// applyToAll is shared with ask, which reads it after the dialog has closed, when the check box
// may no longer exist.
DialogBuilder questionBuilder(const Question& q, std::shared_ptr<bool> applyToAll,
                              WindowContext& context) {
  return [q, applyToAll, &context](DialogHandle& dialog) -> QWidget* {
    // The button callbacks run long after this call, so they hold copies of the handle rather than
    // the reference passed in.
    DialogHandle handle = dialog;
    auto* content = new QWidget;
    content->setFixedWidth(400);
    content->setMinimumHeight(100);
    auto* column = new QVBoxLayout(content);
    if (!q.text.isEmpty()) {
      auto* text = plainLabel(q.text);
      text->setWordWrap(true);
      QFont bold = text->font();
      bold.setBold(true);
      // Only one line is emphasised: with an irreversible warning below, the question stays in
      // normal weight and the red line stands out.
      if (q.irreversible.isEmpty()) text->setFont(bold);
      column->addWidget(text);
    }
    if (!q.path.isEmpty()) {
      // As the panes show names: bytes that were no UTF-8 as \xNN, set apart from its direction.
      auto* path = plainLabel(isolatedName(FileManagerView::shownName(q.path)));
      path->setWordWrap(true);
      column->addWidget(path);
    }
    if (!q.tip.isEmpty()) column->addWidget(plainLabel(q.tip));
    if (!q.irreversible.isEmpty()) {
      auto* warn = plainLabel(q.irreversible);
      warn->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
      column->addWidget(warn);
    }
    if (q.withCheckbox) {
      auto* box = new QCheckBox(translate(context, QStringLiteral("Do this for all conflicts")));
      // The box starts from the shared value, so if the builder runs again, the user's choice is
      // kept.
      box->setChecked(*applyToAll);
      QObject::connect(box, &QCheckBox::toggled, [applyToAll](bool on) { *applyToAll = on; });
      column->addWidget(box);
    }
    QList<QWidget*> actions;
    // The value passed to close is the answer: false for Cancel, a null QVariant for Skip, true
    // for OK. ask tells them apart by these values alone.
    actions << dialogButton(context, QStringLiteral("Cancel"),
                            [handle]() mutable { handle.close(false); }, {.isOutline = true});
    if (q.withSkip)
      actions << dialogButton(context, QStringLiteral("Skip"),
                              [handle]() mutable { handle.close(QVariant()); },
                              {.isOutline = true});
    actions << dialogButton(context, QStringLiteral("OK"),
                            [handle]() mutable { handle.close(true); });
    // Submitting the dialog counts as OK and cancelling it as Cancel, so neither is mistaken for
    // Skip.
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = warningTitle(q.title),
        .content = content,
        .actions = actions,
        .onSubmit = [handle]() mutable { handle.close(true); },
        .onCancel = [handle]() mutable { handle.close(false); },
    });
  };
}

// Both parameters are taken by value because the coroutine outlives its caller's locals. The
// session is used only up to the wait, so it may go away while the dialog is open.
QCoro::Task<FileDialogAnswer> ask(QPointer<FFI> ffi, Question q) {
  if (!ffi) co_return FileDialogAnswer{};
  auto applyToAll = std::make_shared<bool>(false);
  DialogBuilder builder = questionBuilder(q, applyToAll, ffi->context());
  QVariant result;
  try {
    result = co_await ffi->dialogManager().show(std::move(builder));
  } catch (const OverlayDialogError& e) {
    // A dialog that fails to show is logged and answered like a missing session, so callers need
    // not handle the exception.
    debugPrint(QString::fromUtf8(e.what()));
    co_return FileDialogAnswer{};
  }
  FileDialogAnswer answer;
  // A null result leaves decision at its initial value, so a skip is not turned into a "no". The
  // check box still counts: Skip with the box ticked returns applyToAll as true.
  if (result.isValid() && !result.isNull()) answer.decision = result.toBool();
  answer.applyToAll = *applyToAll;
  co_return answer;
}

// Shared by the builder, the submit callback and the running rename. The field and the error line
// are filled from it, so a dialog built again keeps the typed text and the last error.
struct RenameState {
  QString text;
  QString error;
  bool busy = false;
};

void showRenameError(const std::shared_ptr<RenameState>& s, DialogHandle& h, const QString& e) {
  h.setState([s, e] { s->error = e; });
}

// Runs one rename attempt. An empty result from run means success and closes the dialog; a text is
// the reason for failure and leaves it open for another try.
QCoro::Task<void> runRenameSubmit(std::shared_ptr<RenameState> s, FileDialogs::RenameSubmit run,
                                  DialogHandle h) {
  const std::optional<QString> problem = co_await run(s->text);
  // Cleared before the error is shown, since onSubmit ignores presses while busy is set and the
  // user could not try again.
  s->busy = false;
  if (problem) {
    showRenameError(s, h, *problem);
  } else {
    h.close();
  }
}

DialogBuilder renameBuilder(const QString& label, std::shared_ptr<RenameState> state,
                            FileDialogs::RenameSubmit submit, WindowContext& context) {
  return [label, state, submit, &context](DialogHandle& dialog) -> QWidget* {
    DialogHandle handle = dialog;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(plainLabel(label));
    auto* field = new QLineEdit(state->text);
    column->addWidget(field);
    auto* error = plainLabel(state->error);
    error->setStyleSheet(QStringLiteral("color: red;"));
    error->setVisible(!state->error.isEmpty());
    column->addWidget(error);
    // Typing clears the error in the state as well as on screen; otherwise a later build would
    // bring back the old message for a changed name.
    QObject::connect(field, &QLineEdit::textChanged, [state, error](const QString& t) {
      state->text = t;
      state->error.clear();
      error->hide();
    });
    auto onSubmit = [state, submit, handle]() mutable {
      // The OK button and the dialog's submit hold separate copies of this callback, but busy sits
      // in the shared state, so a second press through either starts no second rename.
      if (state->busy) return;
      state->busy = true;
      spawn(runRenameSubmit(state, submit, handle), QStringLiteral("rename"));
    };
    QList<QWidget*> actions;
    actions << dialogButton(context, QStringLiteral("Cancel"),
                            [handle]() mutable { handle.close(); }, {.isOutline = true});
    actions << dialogButton(context, QStringLiteral("OK"), onSubmit);
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = content,
        .actions = actions,
        .maxContentWidth = 500,
        .onSubmit = onSubmit,
        .onCancel = [handle]() mutable { handle.close(); },
    });
  };
}

}  // namespace

OverlayFileDialogs::OverlayFileDialogs(FFI& ffi) : ffi_(std::make_unique<Guard>(Guard{&ffi})) {}
// Defined here because destroying a Guard needs its full definition, which only this file gives.
OverlayFileDialogs::~OverlayFileDialogs() = default;

bool OverlayFileDialogs::available() const {
  return !ffi_->ffi.isNull();
}

QCoro::Task<FileDialogAnswer> OverlayFileDialogs::confirmOverwrite(QString title, QString path,
                                                                   bool identical) {
  // Without a session the returned task yields a default answer, as if nothing had been chosen.
  if (!ffi_->ffi) return ask(nullptr, {});
  WindowContext& context = ffi_->ffi->context();
  Question q;
  q.title = title;
  q.text = translate(context, QStringLiteral("This file exists, skip or overwrite this file?"));
  q.path = path;
  if (identical) q.tip = translate(context, QStringLiteral("identical_file_tip"));
  q.withCheckbox = true;
  q.withSkip = true;
  return ask(ffi_->ffi, q);
}

QCoro::Task<FileDialogAnswer> OverlayFileDialogs::confirmRemove(QString title, QString content,
                                                                bool withCheckbox) {
  if (!ffi_->ffi) return ask(nullptr, {});
  Question q;
  q.title = title;
  q.text = content;
  q.irreversible = translate(ffi_->ffi->context(), QStringLiteral("This is irreversible!"));
  q.withCheckbox = withCheckbox;
  // No Skip button is offered here, so the dialog's own controls answer only true or false.
  return ask(ffi_->ffi, q);
}

QCoro::Task<void> OverlayFileDialogs::rename(QString label, QString initial, RenameSubmit submit) {
  // A local copy of the pointer, so that nothing after the wait reads this object, which may be
  // gone by then.
  QPointer<FFI> ffi = ffi_->ffi;
  if (!ffi) co_return;
  auto state = std::make_shared<RenameState>(RenameState{initial, {}, false});
  DialogBuilder builder = renameBuilder(label, state, std::move(submit), ffi->context());
  try {
    // Resumes once the dialog has closed. The result is dropped, as the submit callback has
    // already done the work.
    co_await ffi->dialogManager().show(std::move(builder));
  } catch (const OverlayDialogError& e) {
    debugPrint(QString::fromUtf8(e.what()));
  }
}

void OverlayFileDialogs::showError(QString type, QString title, QString text) {
  if (FFI* ffi = ffi_->ffi.data())
    msgBox(ffi->sessionId(), type, title, text, QString(), ffi->dialogManager());
}

void OverlayFileDialogs::showLoading(QString text) {
  if (FFI* ffi = ffi_->ffi.data()) ffi->dialogManager().showLoading(text);
}

void OverlayFileDialogs::dismissAll() {
  if (FFI* ffi = ffi_->ffi.data()) ffi->dialogManager().dismissAll();
}

}  // namespace orvanta
