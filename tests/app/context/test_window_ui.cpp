// The window's user interface as its models see it: what a session's models ask (toasts, the
// session's dialogs and prompts) reaches the window's WindowUi with
// what the event said; the shell's own draws on the window, and its session dialogs are the
// dialog manager the pages use.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "base/spawn.h"
#include "context/translation.h"
#include "context/window_ui.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_dialogs_api.h"
#include "session/session_prompts.h"
#include "shell/dialogs/back_button_interceptor.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/frame/global_key.h"
#include "shell_fixtures/shell_window.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Both constants spell the same id. The recorders print ids without braces, so kSid must stay
// equal to kSession without them, or expected lines would no longer match recorded ones.
const QUuid kSession = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QString kSid = QStringLiteral("11111111-2222-3333-4444-555555555555");

// What the stand-ins were asked, one line a call.
struct Calls {
  // Compared whole and in order, so an extra call, a missing one or two swapped ones all fail a
  // row.
  QStringList lines;
  std::function<void()> loadingCancel;
};

class RecordingDialogs : public SessionDialogs {
 public:
  explicit RecordingDialogs(Calls& calls) : calls_(calls) {}
  void dismissAll() override { calls_.lines << QStringLiteral("dismissAll"); }
  void dismissByTag(const QString& tag) override {
    calls_.lines << QStringLiteral("dismissByTag ") + tag;
  }
  // Keeps the cancel callback without running it and hands back a fixed id, so nothing is drawn
  // and no timer or widget is involved.
  QString showLoading(const QString& text, std::function<void()> onCancel) override {
    calls_.lines << QStringLiteral("showLoading ") + text;
    calls_.loadingCancel = std::move(onCancel);
    return QStringLiteral("0");
  }

 private:
  Calls& calls_;
};

class RecordingPrompts : public SessionPrompts {
 public:
  explicit RecordingPrompts(Calls& calls) : calls_(calls) {}
  void handleMsgBox(FfiModel& model, const EventMap& evt, const QUuid& sessionId) override {
    // The last word tells whether the model handed over belongs to the session id that came with
    // it: "own" when the two agree, "other" when a model of a different session was passed.
    calls_.lines << QStringLiteral("handleMsgBox %1 %2 %3")
                        .arg(eventTextOr(evt, "type"), sessionText(sessionId),
                             model.sessionId() == sessionId ? "own" : "other");
  }
  void showConnectedWaitingForImage(FfiModel&, const QUuid& sessionId, const QString& type,
                                    const QString& title, const QString& text) override {
    // The bars between type, title and text make a swapped or shifted argument visible in the
    // line. All four values go into one arg call, which fills the markers in a single pass, so a
    // percent sign inside a text is not taken for a marker.
    calls_.lines << QStringLiteral("waitingForImage %1 %2|%3|%4")
                        .arg(sessionText(sessionId), type, title, text);
  }
  void msgBox(FFI&, const QUuid& sessionId, const QString& type, const QString& title,
              const QString& text, const QString& link) override {
    calls_.lines << QStringLiteral("msgBox %1 %2|%3|%4|%5")
                        .arg(sessionText(sessionId), type, title, text, link);
  }
  void screenshotTaken(FFI&, const QUuid& sessionId) override {
    calls_.lines << QStringLiteral("screenshotTaken ") + sessionText(sessionId);
  }
  void printerRequest(FFI&, const QUuid& sessionId, int id, const QString& path) override {
    // Chained arg calls fill the lowest marker left each time. The path goes in last, so a "%1"
    // inside it would stay as it is.
    calls_.lines
        << QStringLiteral("printerRequest %1 %2 %3").arg(sessionText(sessionId)).arg(id).arg(path);
  }
  void windowsSessions(FFI&, const QUuid& sessionId, const QString& title, const QString& text,
                       const QString& sessions) override {
    calls_.lines << QStringLiteral("windowsSessions %1 %2|%3|%4")
                        .arg(sessionText(sessionId), title, text, sessions);
  }

 private:
  static QString sessionText(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }
  Calls& calls_;
};

// Takes the place of the shell's interface through setUi. Nothing is drawn; most requests become a
// line in calls_, and the answers the models need, dialogs and prompts, are recorders writing to
// the same list.
class RecordingUi : public WindowUi {
 public:
  explicit RecordingUi(Calls& calls) : calls_(calls), prompts_(calls) {}
  using WindowUi::showToast;
  // An override hides the base class's other overloads of the same name, so the using line above
  // keeps them callable on this type.
  void showToast(const QString& text, QPointF alignment, ToastOptions options) override {
    // The numbers are written in their shortest form, so an alignment of (0, 0.8) reads "0,0.8".
    // The last marker takes " error" with its leading blank, or nothing, which leaves no trailing
    // blank on an ordinary toast.
    calls_.lines << QStringLiteral("toast %1 at %2,%3 for %4 ms%5")
                        .arg(text)
                        .arg(alignment.x())
                        .arg(alignment.y())
                        .arg(options.duration.count())
                        .arg(options.error ? " error" : "");
  }
  void showLoadingOverlay(std::chrono::milliseconds duration) override {
    calls_.lines << QStringLiteral("spinner for %1 ms").arg(duration.count());
  }
  // Recorded because the moment matters: the line shows that a session asks for its dialogs on
  // first use, and a second line would show that it asked twice.
  std::unique_ptr<SessionDialogs> makeSessionDialogs(QObject*) override {
    calls_.lines << QStringLiteral("makeSessionDialogs");
    return std::make_unique<RecordingDialogs>(calls_);
  }
  SessionPrompts& sessionPrompts() override { return prompts_; }
  // Without a peer id the line says "<selected>", so an absent id can be told apart from an empty
  // one.
  void closeConnection(const std::optional<QString>& peerId) override {
    calls_.lines << QStringLiteral("closeConnection ") +
                        peerId.value_or(QStringLiteral("<selected>"));
  }
  void rebuildRoot() override { calls_.lines << QStringLiteral("rebuildRoot"); }
  void releaseFocusWithin(QObject*) override { calls_.lines << QStringLiteral("releaseFocus"); }
  QString tabLabel(const QString& peerId) override { return peerId; }

 private:
  Calls& calls_;
  RecordingPrompts prompts_;
};

// Builds the event a model would receive. It starts from an empty object, so a call without fields
// gives {} and not a JSON null, and a key named twice keeps the later value.
EventMap eventOf(std::initializer_list<std::pair<const char*, EventMap>> fields) {
  EventMap e = EventMap::object();
  for (const auto& [key, value] : fields) e[key] = value;
  return e;
}

}  // namespace

// Qt Test runs each private slot, once per row where a slot with the same name and "_data" exists.
// The model rows use RecordingUi; the other tests leave the shell's own interface in place and
// look at real dialogs and real focus.
class TestWindowUi : public QObject {
  Q_OBJECT

 private slots:
  // A session's models ask the window's interface, with what the event carried; the session's
  // dialogs are made through it on first use, once.
  void modelsAskTheWindowsInterface_data() {
    QTest::addColumn<std::function<void(FFI&)>>("action");
    QTest::addColumn<QStringList>("expected");
    using Action = std::function<void(FFI&)>;
    // The %1 in the toast rows is left open on purpose: the text is translated, and the
    // translation needs a window context that exists only when the row runs.
    QTest::newRow("error toast") << Action([](FFI& f) {
      f.ffiModel().handleToast(
          eventOf({{"type", "custom-error"}, {"text", "Done"}, {"dur_msec", 500}}));
    }) << QStringList{QStringLiteral("toast %1 at 0,0.8 for 500 ms error")};
    // Without dur_msec the toast stays for 2000 ms, and without a type it is no error.
    QTest::newRow("info toast, default duration") << Action([](FFI& f) {
      f.ffiModel().handleToast(eventOf({{"text", "Done"}}));
    }) << QStringList{QStringLiteral("toast %1 at 0,0.8 for 2000 ms")};
    // A duration below zero is raised to zero: -5 gives "0 ms", not the 2000 ms of a missing
    // value.
    QTest::newRow("negative duration is none") << Action([](FFI& f) {
      f.ffiModel().handleToast(eventOf({{"text", "Done"}, {"dur_msec", -5}}));
    }) << QStringList{QStringLiteral("toast %1 at 0,0.8 for 0 ms")};
    // With no text there is nothing to show as a toast, so the same event asks for the spinner and
    // passes its 300 ms on.
    QTest::newRow("empty toast is the spinner") << Action([](FFI& f) {
      f.ffiModel().handleToast(eventOf({{"dur_msec", 300}}));
    }) << QStringList{QStringLiteral("spinner for 300 ms")};
    QTest::newRow("msgbox goes to the prompts") << Action([](FFI& f) {
      f.ffiModel().handleMsgBox(eventOf({{"type", "input-password"}}), kSession);
    }) << QStringList{QStringLiteral("handleMsgBox input-password %1 own").arg(kSid)};
    // Nothing has used the dialogs before, so the dismissal itself creates them, hence the first
    // line. The tag is prefixed with the session id, which keeps equal tags of two sessions apart.
    QTest::newRow("withdrawn box")
        << Action([](FFI& f) {
             f.ffiModel().cancelMsgBox(eventOf({{"tag", "relay-hint"}}), kSession);
           })
        << QStringList{QStringLiteral("makeSessionDialogs"),
                       QStringLiteral("dismissByTag %1-relay-hint").arg(kSid)};
    // The dialogs are created up front, so "makeSessionDialogs" appears once and not again at the
    // dismissals. The waiting prompt goes by its tag first, then everything else. The action waits
    // for the task, because the lines are compared right after it returns.
    QTest::newRow("first image clears the waiting prompt")
        << Action([](FFI& f) {
             f.dialogs();
             f.ffiModel().waitingForImageShown.setValue(true);
             waitTask(f.onEvent2UIRgba());
           })
        << QStringList{QStringLiteral("makeSessionDialogs"),
                       QStringLiteral("dismissByTag %1-waiting-for-image").arg(kSid),
                       QStringLiteral("dismissAll")};
    // A message in the event means failure and becomes a box. The line ends in a bar because the
    // link is empty.
    QTest::newRow("screenshot failed")
        << Action([](FFI& f) {
             f.ffiModel().handleScreenshot(eventOf({{"msg", "No space"}}), kSession);
           })
        << QStringList{
               QStringLiteral("msgBox %1 custom-nook-nocancel-hasclose|Take screenshot|No space|")
                   .arg(kSid)};
    // An event without a message means success, so the prompts are told that the screenshot is
    // there.
    QTest::newRow("screenshot taken")
        << Action([](FFI& f) { f.ffiModel().handleScreenshot(eventOf({}), kSession); })
        << QStringList{QStringLiteral("screenshotTaken %1").arg(kSid)};
    QTest::newRow("print job") << Action([](FFI& f) {
      f.ffiModel().handlePrinterRequest(eventOf({{"id", 7}, {"path", "/tmp/job.pdf"}}), kSession);
    }) << QStringList{QStringLiteral("printerRequest %1 7 /tmp/job.pdf").arg(kSid)};
    // The id must be a number. The text "7" throws before the prompts are reached, so the list
    // stays empty. A failed check inside the lambda leaves only the lambda, but the test is still
    // marked as failed.
    QTest::newRow("print job without an id asks nothing") << Action([](FFI& f) {
      QVERIFY_THROWS_EXCEPTION(EventValueError,
                               f.ffiModel().handlePrinterRequest(
                                   eventOf({{"id", "7"}, {"path", "/tmp/job.pdf"}}), kSession));
    }) << QStringList{};
    QTest::newRow("windows sessions") << Action([](FFI& f) {
      f.ffiModel().handleMultipleWindowsSession(eventOf({{"windows_sessions", "[]"}}), kSession);
    })
                                      << QStringList{QStringLiteral("windowsSessions %1 Multiple "
                                                                    "Windows sessions found|"
                                                                    "Please select the session "
                                                                    "you want to connect to|[]")
                                                         .arg(kSid)};
    QTest::newRow("connected, waiting for image")
        << Action([](FFI& f) {
             f.ffiModel().handleUseTextureRender(eventOf({{"v", "Y"}}), kSession);
           })
        << QStringList{QStringLiteral("waitingForImage %1 success|Successful|Connected, waiting "
                                      "for image...")
                           .arg(kSid)};
  }
  // Runs one action against a fresh window and session, then compares everything the recorders
  // wrote with the row's lines.
  void modelsAskTheWindowsInterface() {
    QFETCH(std::function<void(FFI&)>, action);
    QFETCH(QStringList, expected);
    FakeCore core;
    auto w = makeShellWindow(core);
    Calls calls;
    // Must come before the action: the session asks the window's interface for its dialogs on
    // first use, and that has to be the recorder by then.
    w->ctx().setUi(std::make_unique<RecordingUi>(calls));
    FFI session(w->ctx(), kSession);
    action(session);
    const QString done = translate(w->ctx(), QStringLiteral("Done"));
    for (QString& line : expected) {
      // Only the toast rows still hold a marker here; the session ids were filled in when the rows
      // were built. The check also spares the other lines the warning Qt prints when arg finds no
      // marker.
      if (line.contains(QLatin1String("%1"))) line = line.arg(done);
    }
    QCOMPARE(calls.lines, expected);
  }

  // The shell's interface: the session's dialogs are the dialog manager the pages reach, and a
  // dialog that the pages show is closed by the models' dismiss.
  void sessionDialogsAreThePagesDialogManager() {
    FakeCore core;
    auto w = makeShellWindow(core);
    w->ctx().globalKey().setCurrentWidget(w->window.get());
    FFI session(w->ctx(), kSession);
    SessionDialogs& dialogs = session.dialogs();
    OverlayDialogManager& manager = session.dialogManager();
    // Compared as pointers to the base, since a derived object and its base part may have
    // different addresses when there is more than one base.
    QCOMPARE(static_cast<SessionDialogs*>(&manager), &dialogs);
    // The session is the manager's QObject parent, so the manager is deleted with the session at
    // the latest.
    QCOMPARE(manager.parent(), &session);
    bool closed = false;
    // Starts with a value that is not null, so the null check further down proves that the dialog
    // delivered a result and not merely that nobody wrote one.
    QVariant result = QStringLiteral("unset");
    // The lambda takes its data as parameters and captures nothing. Captures live in the closure,
    // a temporary that is gone once the statement ends, while parameters are kept in the
    // coroutine's frame across the co_await.
    spawn(
        [](OverlayDialogManager& m, bool& done, QVariant& out) -> QCoro::Task<void> {
          out = co_await m.show([](DialogHandle&) { return new QWidget; },
                                {.tag = QStringLiteral("t")});
          done = true;
        }(manager, closed, result),
        QStringLiteral("dialog"));
    // Checked without waiting: the task runs at once up to its first suspension, by which time the
    // dialog is registered under its tag.
    QVERIFY(manager.existing(QStringLiteral("t")));
    dialogs.dismissByTag(QStringLiteral("t"));
    // The coroutine may resume later from the event loop, so this polls. It also makes sure that
    // the coroutine is past its writes to closed and result before those locals go out of scope.
    QVERIFY(waitUntil([&] { return closed; }));
    QVERIFY(result.isNull());
    QVERIFY(!manager.existing(QStringLiteral("t")));
  }

  // A window that goes with a session's dialog open, one that the back action closes: the
  // session objects go before the interceptor they registered with.
  void windowGoesWithOpenSessionDialogs() {
    FakeCore core;
    auto w = makeShellWindow(core);
    w->ctx().globalKey().setCurrentWidget(w->window.get());
    FFI& global = w->ctx().initGlobalFFI();
    spawn(global.dialogManager().show([](DialogHandle&) { return new QWidget; },
                                      {.tag = QStringLiteral("back"), .backDismiss = true}),
          QStringLiteral("dialog"));
    QVERIFY(global.dialogManager().existing(QStringLiteral("back")));
    // A QPointer turns null when its object is destroyed, so it can be asked after the reset
    // without touching the context itself.
    QPointer<WindowContext> context(&w->ctx());
    // Destroys the engine with the dialog still open and its task still suspended. From here on
    // the reference global must not be used; the null pointer below shows that the context went
    // too.
    w->engine.reset();
    QVERIFY(context.isNull());
  }

  // The focus leaves a text field inside the caller of a connect; the caller's own focus, a
  // field elsewhere, and a caller that is no widget are left alone.
  void focusLeavesTheCallersField_data() {
    // Widgets are named by text and looked up when the row runs, since they do not exist yet.
    // "object" stands for a plain QObject and the empty name for a null caller.
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("field inside the caller") << "inner"
                                             << "panel" << false;
    QTest::newRow("the caller itself") << "panel"
                                       << "panel" << true;
    QTest::newRow("field elsewhere") << "outer"
                                     << "panel" << true;
    QTest::newRow("caller no widget") << "inner"
                                      << "object" << true;
    QTest::newRow("no caller") << "inner"
                               << "" << true;
  }
  void focusLeavesTheCallersField() {
    QFETCH(QString, focused);
    QFETCH(QString, caller);
    QFETCH(bool, keeps);
    FakeCore core;
    auto w = makeShellWindow(core);
    QWidget* root = w->window.get();
    auto* layout = new QVBoxLayout(root);
    auto* panel = new QLineEdit(root);
    // A text field inside another text field: one small tree then serves both the row with focus
    // inside the caller and the row with focus on the caller itself. The layout does not manage
    // inner, which is fine as only its focus counts.
    auto* inner = new QLineEdit(panel);
    auto* outer = new QLineEdit(root);
    layout->addWidget(panel);
    layout->addWidget(outer);
    QObject object;
    const QMap<QString, QWidget*> widgets{{"panel", panel}, {"inner", inner}, {"outer", outer}};
    root->show();
    // hasFocus is true only in the active window, so the window is activated and waited for before
    // any focus is set.
    QApplication::setActiveWindow(root);
    QVERIFY(QTest::qWaitForWindowActive(root));
    widgets[focused]->setFocus();
    QVERIFY(waitUntil([&] { return widgets[focused]->hasFocus(); }));
    // value() gives a null pointer for a name the map does not hold, which is how the "no caller"
    // row gets its null target.
    QObject* target = caller == QLatin1String("object") ? &object : widgets.value(caller);
    // This goes to the shell's interface, as no recorder was set. The outcome is read straight
    // after the call, so the focus has to be released before it returns.
    w->ctx().ui().releaseFocusWithin(target);
    QCOMPARE(widgets[focused]->hasFocus(), keeps);
  }
};

// The widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestWindowUi)
#include "test_window_ui.moc"
