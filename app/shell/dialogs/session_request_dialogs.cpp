/*
 * Asks the user about three things a running session needs decided: what to do with a screenshot,
 * where to print an incoming job, and which Windows session to connect to. Each dialog is built by
 * a callback run on the session's dialog manager, and its result goes to the core as a spawned
 * call. The screenshot and print dialogs owe the core an answer, so they share a flag between
 * their buttons and a coroutine that waits for the dialog to end: whoever sets it first answers,
 * and a dialog closed from outside counts as a refusal. That flag must therefore be set before the
 * dialog is closed. The save dialog and the printer list are reached through the window context,
 * with native versions supplied here.
 */
#include "shell/dialogs/session_request_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLibrary>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/widgets/combo_box.h"

namespace orvanta {

namespace {

constexpr int kMaxContentWidth = 500;
constexpr char kScreenshotType[] = "custom-nook-nocancel-hasclose";
// Height of one printer row in pixels, used for both the rows and the list's total height.
constexpr int kPrinterRow = 30;

// Turns the extensions into one filter, so "png" becomes "*.png". The file dialog blocks inside
// this coroutine until the user is done, and an empty path, which means cancelled, becomes no
// value.
QCoro::Task<std::optional<QString>> nativeSaveDialog(QString title, QStringList extensions,
                                                     QString suggestedName) {
  QStringList patterns;
  for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
  const QString path =
      QFileDialog::getSaveFileName(nullptr, title, suggestedName, patterns.join(QLatin1Char(' ')));
  if (path.isEmpty()) co_return std::nullopt;
  co_return path;
}

QString saveAsTitle(WindowContext& context) {
  return translate(context, QStringLiteral("Save as")) + QStringLiteral("...");
}

// Encodes the outcome of the save dialog for the core: "/tmp/a.png" gives "0:/tmp/a.png", and no
// path gives "2", the same answer as Cancel.
QString saveAction(const std::optional<QString>& path) {
  return path ? QStringLiteral("0:") + *path : QStringLiteral("2");
}

void showScreenshotError(const QUuid& sessionId, const QString& error,
                         OverlayDialogManager& manager) {
  msgBox(sessionId, QStringLiteral("custom-nook-nocancel-hasclose-error"),
         QStringLiteral("Take screenshot"), error, QString(), manager);
}

// Answers the core's screenshot question; a non-empty answer of a save is shown as an error.
// Tied to the session's dialog layer.
TiedTask<void> handleScreenshot(Tied<OverlayDialogManager> manager, QUuid sessionId,
                                QString action) {
  const QString error =
      co_await core(manager->context()).sessionHandleScreenshot(sessionId, action);
  if (!error.isEmpty()) showScreenshotError(sessionId, error, *manager);
}

// Tied to the session's dialog layer and to its window.
TiedTask<void> saveScreenshotIn(Tied<OverlayDialogManager> manager, Tied<WindowContext> ctx,
                                QUuid sessionId) {
  QStringList extensions;
  extensions << QString::fromLatin1("png");
  const std::optional<QString> path = co_await saveFileDialog(*ctx).show(
      saveAsTitle(*ctx), extensions, screenshotFileName(ctx->nowMs()));
  co_await handleScreenshot(manager, sessionId, saveAction(path));
}

// A plain function, not a coroutine: the manager is checked before its context is read, and a task
// that does nothing is returned when the session's dialogs are already gone.
QCoro::Task<void> saveScreenshot(QPointer<OverlayDialogManager> manager, QUuid sessionId) {
  if (!manager) return []() -> QCoro::Task<void> { co_return; }();
  return saveScreenshotIn(manager, manager->context(), sessionId);
}

// Shared by the dialog's widgets, its buttons and the coroutine that waits for its end, so it
// outlives the widgets. An empty action means the default printer, "selected" means the one named
// in selectedPrinter.
struct PrinterState {
  bool saveSettings = false;
  bool dontShowAgain = false;
  QString selectedPrinter;
  QString action;
  // Guarded, since the widget belongs to the dialog and is destroyed with it while this state may
  // live on.
  QPointer<QListWidget> list;
  // The core has its answer (OK, Cancel, or the dialog gone): it gets one, once.
  bool answered = false;
};

// The answer that the job is not printed: no file to print. Without it the core would keep the
// job waiting for an answer that never comes.
void refusePrintJob(const QPointer<WindowContext>& ctx, PrinterState& state, const QUuid& sessionId,
                    int id) {
  // The window is tested first, so the flag is set only when an answer can really be sent. A later
  // call finds it set and does nothing, which lets Cancel and the end of the dialog both call
  // this.
  if (!ctx || std::exchange(state.answered, true)) return;
  spawn(core(*ctx).sessionPrinterResponse(sessionId, id, QString(), QString()),
        QStringLiteral("session_printer_response"));
}

}  // namespace

SaveFileDialog& saveFileDialog(WindowContext& context) {
  return context.saveFileDialog();
}

SaveFileDialog nativeSaveFileDialog() {
  return SaveFileDialog{&nativeSaveDialog};
}

LocalPrinters& localPrinters(WindowContext& context) {
  return context.localPrinters();
}

// The lookup runs on the first call and its result is kept in a static, a failure included: after
// one failed load each later call logs the warning and returns an empty list.
LocalPrinters systemPrinters() {
  return LocalPrinters{[] {
    // The toolkit's printing library is loaded when the printers are first listed, for a print
    // job a peer sends: linked, every window's start would load it for this one call.
    using PrinterNames = QStringList (*)();
    static const auto printerNames = reinterpret_cast<PrinterNames>(QLibrary::resolve(
        QStringLiteral("Qt6PrintSupport"), QT_VERSION_MAJOR,
        "_ZN12QPrinterInfo21availablePrinterNamesEv"));  // QPrinterInfo::availablePrinterNames()
    if (printerNames == nullptr) {
      qWarning("The printing library could not be loaded: no printers are listed.");
      return QStringList();
    }
    return printerNames();
  }};
}

// Whole seconds name the file: 1700000000123 ms gives "screenshot_1700000000.png". Two screenshots
// within the same second get the same suggestion.
QString screenshotFileName(qint64 nowMs) {
  return QStringLiteral("screenshot_%1.png").arg(nowMs / 1000);
}

// Room for at least three rows and at most eight: no printers give 90, five give 150, twenty give
// 240, and the list scrolls beyond that.
int printerListHeight(int printers) {
  return kPrinterRow * std::clamp(printers, 3, 8);
}

// Closes the session's other dialogs, then offers save, copy or discard.
void showScreenshotActionDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager) {
  dialogManager.dismissAll();
  QPointer<OverlayDialogManager> manager(&dialogManager);
  // Answered once: by a button, or with "discard" when the dialog goes any other way.
  auto answered = std::make_shared<bool>(false);
  // Sends one answer at most; the flag is shared, so copies of this lambda in the buttons and in
  // the waiting coroutine see each other's answer.
  const auto answer = [manager, sessionId, answered](QString action) {
    if (std::exchange(*answered, true)) return;
    spawn(handleScreenshot(manager, sessionId, std::move(action)),
          QStringLiteral("session_handle_screenshot"));
  };
  DialogBuilder builder = [manager, sessionId, answered, answer](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    // Claims the answer before dismissing: the dismissal ends the dialog, and the waiting
    // coroutine would otherwise discard the screenshot before a file is chosen. The real answer
    // comes later from saveScreenshot, which does not look at the flag.
    auto save = [manager, sessionId, answered] {
      if (std::exchange(*answered, true)) return;
      if (manager) manager->dismissAll();
      // The save dialog opens once the action dialog is gone.
      QTimer::singleShot(0, [manager, sessionId] {
        spawn(saveScreenshot(manager, sessionId), QStringLiteral("save screenshot"));
      });
    };
    // Answers first and dismisses second, as the dismissal would otherwise let the discard answer
    // win.
    auto copy = [manager, answer] {
      answer(QStringLiteral("1"));
      if (manager) manager->dismissAll();
    };
    auto discard = [manager, answer] {
      answer(QStringLiteral("2"));
      if (manager) manager->dismissAll();
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(ctx, QString::fromLatin1(kScreenshotType),
                                 QStringLiteral("Take screenshot"),
                                 QStringLiteral("screenshot-action-tip")),
        .actions = {new DialogButton(
                        translate(ctx, QStringLiteral("Save as")) + QStringLiteral("..."), save,
                        {}),
                    dialogButton(ctx, QStringLiteral("Copy to clipboard"), copy),
                    dialogButton(ctx, QStringLiteral("Cancel"), discard)},
        .maxContentWidth = kMaxContentWidth,
        // Escape does what "Cancel" does.
        .onCancel = discard,
    });
  };
  const QString tag =
      QStringLiteral("custom-nook-nocancel-hasclose-Take screenshot-Take screenshot");
  // Passed as parameters and not captured, because the lambda object is gone before the coroutine
  // resumes. After a button was used, the final "2" meets a set flag and is dropped.
  spawn(
      [](QCoro::Task<QVariant> shown, std::function<void(QString)> answer) -> QCoro::Task<void> {
        co_await std::move(shown);
        // Dismissed from outside (another dialog, the tab closing): the screenshot is discarded.
        answer(QStringLiteral("2"));
      }(dialogManager.show(std::move(builder), {.tag = tag}), answer),
      QStringLiteral("screenshot dialog"));
}

// Starts from the stored choices and keeps the user's changes in a shared state until OK or
// Cancel. Other open dialogs stay, unlike with the screenshot dialog.
void showPrinterRequestDialog(const QUuid& sessionId, int id, const QString& path,
                              OverlayDialogManager& dialogManager) {
  WindowContext& context = dialogManager.context();
  auto state = std::make_shared<PrinterState>();
  state->saveSettings = readOption(context, kAllowPrinterDialogSave);
  state->selectedPrinter = readOption(context, kPrinterSelectedName);
  state->action = readOption(context, kPrinterIncommingJobAction);
  // A stored "dismiss" is not a printer choice, so the dialog opens with the default printer
  // selected.
  if (state->action == QLatin1String("dismiss")) state->action.clear();
  const QStringList printers = localPrinters(context).names();

  DialogBuilder builder = [state, printers, sessionId, id, path](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guardedCtx(&ctx);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("printer-request"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(
        smallText(translate(ctx, QStringLiteral("print-incoming-job-confirm-tip")), 14));
    auto* useDefault =
        new QRadioButton(translate(ctx, QStringLiteral("use-the-default-printer-tip")));
    useDefault->setObjectName(QStringLiteral("printer-default"));
    auto* useSelected =
        new QRadioButton(translate(ctx, QStringLiteral("use-the-selected-printer-tip")));
    useSelected->setObjectName(QStringLiteral("printer-selected"));
    auto* group = new QButtonGroup(content);
    group->addButton(useDefault);
    group->addButton(useSelected);
    (state->action.isEmpty() ? useDefault : useSelected)->setChecked(true);
    column->addWidget(useDefault);
    column->addWidget(useSelected);

    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("printer-list"));
    list->setFixedWidth(kMaxContentWidth);
    // Sized from the number of printers, so a short list does not leave a tall empty box.
    list->setFixedHeight(printerListHeight(int(printers.size())));
    QFont rowFont = list->font();
    rowFont.setPointSize(14);
    for (const QString& name : printers) {
      auto* item = new QListWidgetItem(name, list);
      item->setSizeHint(QSize(kMaxContentWidth, kPrinterRow));
      item->setFont(rowFont);
    }
    state->list = list;
    // Marks the row whose text equals the selected name. It is full blue while "selected" is
    // active and half transparent with the default printer, so the choice stays visible though it
    // is not in use.
    const auto paintRows = [state] {
      if (!state->list) return;
      const QColor blue = QColor::fromRgba(0xFF2C8CFF);
      const QColor chosen = state->action == QLatin1String("selected")
                                ? blue
                                : QColor(blue.red(), blue.green(), blue.blue(), 128);
      for (int i = 0; i < state->list->count(); ++i) {
        QListWidgetItem* item = state->list->item(i);
        item->setBackground(item->text() == state->selectedPrinter ? QBrush(chosen) : QBrush());
      }
    };
    paintRows();
    QObject::connect(list, &QListWidget::itemClicked, content,
                     [state, paintRows](QListWidgetItem* item) {
                       // Clicks count only while the selected-printer option is on; otherwise the
                       // remembered name stays as it was.
                       if (state->action != QLatin1String("selected")) return;
                       state->selectedPrinter = item->text();
                       paintRows();
                     });
    // A switch makes both radio buttons emit, one off and one on. Only the one turned on writes
    // the action, so the order of the two signals does not matter.
    QObject::connect(useDefault, &QRadioButton::toggled, content, [state, paintRows](bool on) {
      if (on) state->action.clear();
      paintRows();
    });
    QObject::connect(useSelected, &QRadioButton::toggled, content, [state, paintRows](bool on) {
      if (on) state->action = QStringLiteral("selected");
      paintRows();
    });
    column->addWidget(list);

    auto* save = new QCheckBox(translate(ctx, QStringLiteral("save-settings-tip")));
    save->setObjectName(QStringLiteral("printer-save-settings"));
    // Set before the signal is connected, so opening the dialog does not write the option back.
    save->setChecked(state->saveSettings);
    // Stored at once, so this tick is kept even when the job is then cancelled; the tick below is
    // only remembered until a button is pressed.
    QObject::connect(save, &QCheckBox::toggled, content, [state, guardedCtx](bool on) {
      state->saveSettings = on;
      if (guardedCtx)
        spawn(writeOption(*guardedCtx, kAllowPrinterDialogSave, on),
              kAllowPrinterDialogSave.keyText());
    });
    column->addWidget(save);
    auto* dontShow = new QCheckBox(translate(ctx, QStringLiteral("dont-show-again-tip")));
    dontShow->setObjectName(QStringLiteral("printer-dont-show-again"));
    dontShow->setChecked(state->dontShowAgain);
    QObject::connect(dontShow, &QCheckBox::toggled, content,
                     [state](bool on) { state->dontShowAgain = on; });
    column->addWidget(dontShow);

    DialogHandle handle = dialog;
    // Serves the button and the submit key alike; the flag makes a second run do nothing, and
    // setting it before the close keeps the waiting coroutine from refusing the job that was just
    // accepted.
    auto ok = [handle, state, guardedCtx, sessionId, id, path]() mutable {
      if (!guardedCtx || std::exchange(state->answered, true)) return;
      Pendrell& bridge = orvanta::core(*guardedCtx);
      // The default printer is sent as an empty name, even if a row is still highlighted.
      const QString printerName = state->action.isEmpty() ? QString() : state->selectedPrinter;
      spawn(bridge.sessionPrinterResponse(sessionId, id, path, printerName),
            QStringLiteral("session_printer_response"));
      // Either tick stores the choice. With the default printer both values are stored empty,
      // which replaces an earlier selected printer.
      if (state->saveSettings || state->dontShowAgain) {
        spawn(writeOption(*guardedCtx, kPrinterSelectedName, printerName),
              QStringLiteral("printer option"));
        spawn(writeOption(*guardedCtx, kPrinterIncommingJobAction, state->action),
              QStringLiteral("printer option"));
      }
      // Accepting with this tick turns on automatic printing; cancelling with it stores "dismiss"
      // instead.
      if (state->dontShowAgain)
        spawn(writeOption(*guardedCtx, kAllowPrinterAutoPrint, true),
              QStringLiteral("printer option"));
      handle.close(true);
    };
    // Refuses before closing; the coroutine that waits for the dialog then calls refusePrintJob
    // again without effect.
    auto cancel = [handle, state, guardedCtx, sessionId, id]() mutable {
      if (state->dontShowAgain && guardedCtx)
        spawn(writeOption(*guardedCtx, kPrinterIncommingJobAction, QStringLiteral("dismiss")),
              QStringLiteral("printer option"));
      refusePrintJob(guardedCtx, *state, sessionId, id);
      handle.close(false);
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(ctx, QStringLiteral("Incoming Print Job")),
        .content = content,
        .actions = {dialogButton(ctx, QStringLiteral("OK"), ok),
                    dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = ok,
        .onCancel = cancel,
    });
  };
  QPointer<WindowContext> guardedCtx(&context);
  // Runs after every end of the dialog. After OK or Cancel the flag is already set, so only a
  // dialog closed in another way leads to a refusal here.
  spawn(
      [](QCoro::Task<QVariant> shown, QPointer<WindowContext> ctx, std::shared_ptr<PrinterState> s,
         QUuid session, int job) -> QCoro::Task<void> {
        co_await std::move(shown);
        // Dismissed from outside (another dialog, the tab closing): the job is not printed.
        refusePrintJob(ctx, *s, session, job);
      }(dialogManager.show(std::move(builder)), guardedCtx, state, sessionId, id),
      QStringLiteral("printer request"));
}

// Expects a list of objects with text fields, such as [{"sid":"1","name":"alice"}], and throws on
// anything else, a numeric sid included. One bad entry rejects the whole list; an empty list is
// valid and returned as such.
QList<WindowsSession> parseWindowsSessions(const QString& sessionsJson) {
  const nlohmann::json list = nlohmann::json::parse(sessionsJson.toStdString());
  if (!list.is_array()) throw std::runtime_error("windows_sessions is not a list");
  QList<WindowsSession> sessions;
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object()) throw std::runtime_error("a Windows session is not an object");
    const auto sid = entry.find("sid");
    const auto name = entry.find("name");
    if (sid == entry.end() || name == entry.end() || !sid->is_string() || !name->is_string())
      throw std::runtime_error("a Windows session without a text sid and name");
    sessions << WindowsSession{QString::fromStdString(sid->get<std::string>()),
                               QString::fromStdString(name->get<std::string>())};
  }
  return sessions;
}

// Adds the sid only to names that occur more than once: alice with sid 1, bob with 2 and alice
// with 3 become "alice (1)", "bob" and "alice (3)". The order is kept, so labels match the sids by
// position.
QStringList windowsSessionLabels(const QList<WindowsSession>& sessions) {
  QHash<QString, int> uses;
  for (const WindowsSession& session : sessions) ++uses[session.name];
  QStringList shown;
  for (const WindowsSession& session : sessions) {
    shown << (uses.value(session.name) > 1
                  ? session.name + QStringLiteral(" (") + session.sid + QLatin1Char(')')
                  : session.name);
  }
  return shown;
}

void showWindowsSessionsDialog(const QString& title, const QString& text,
                               OverlayDialogManager& dialogManager, const QUuid& sessionId,
                               const QString& sessionsJson) {
  QList<WindowsSession> sessions;
  try {
    // Malformed JSON throws as well, so bad text and bad entries both end in the log line below
    // and no dialog opens.
    sessions = parseWindowsSessions(sessionsJson);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to decode the Windows sessions: ") +
               QString::fromUtf8(e.what()));
    return;
  }
  // Needed before sids.first() below, which requires an entry. Open dialogs are dismissed only
  // after this point, so an unusable list leaves them alone.
  if (sessions.isEmpty()) return;
  QStringList sids;
  for (const WindowsSession& session : sessions) sids << session.sid;
  const QStringList shown = windowsSessionLabels(sessions);

  dialogManager.dismissAll();
  // The first session is preselected, so Connect has a valid sid even if the user does not touch
  // the box. It is shared because the combo box writes it and the button reads it.
  auto chosen = std::make_shared<QString>(sids.first());
  DialogBuilder builder = [title, text, sids, shown, chosen,
                           sessionId](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guardedCtx(&ctx);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("windows-sessions"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(msgboxContent(ctx, QString(), title, text));
    column->addSpacing(12);
    // Keys and labels are parallel lists: the user sees the label, and the change callback
    // receives the sid.
    auto* combo = new ComboBox(ComboBox::Options{
        .keys = sids,
        .values = shown,
        .initialKey = *chosen,
        .onChanged = [chosen](const QString& sid) { *chosen = sid; },
    });
    combo->setObjectName(QStringLiteral("windows-session-choice"));
    column->addWidget(combo);
    DialogHandle handle = dialog;
    // Sends the sid chosen at the moment of the click, then closes; without a window there is no
    // core to send to, and the dialog just closes.
    auto connect = [handle, chosen, guardedCtx, sessionId]() mutable {
      if (guardedCtx)
        spawn(core(*guardedCtx).sessionSendSelectedSessionId(sessionId, *chosen),
              QStringLiteral("session_send_selected_session_id"));
      handle.close();
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = content,
        .actions = {dialogButton(ctx, QStringLiteral("Connect"), connect)},
        .maxContentWidth = kMaxContentWidth,
    });
  };
  spawn(dialogManager.show(std::move(builder)), QStringLiteral("Windows sessions"));
}

}  // namespace orvanta
