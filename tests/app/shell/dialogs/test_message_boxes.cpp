// Message boxes, the overlay dialog manager, the dialog frame's keys, the count-down button,
// link-aware text and toasts, driven with QTest on real widgets in a shown window. One box is
// rendered to a PNG (in ORVANTA_TEST_PNG_DIR when set) for a person to look at.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "plugin_channels.h"
#include "shell/dialogs/back_button_interceptor.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/toast.h"
#include "shell/frame/global_key.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/link_text.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// showBox passes this id with each box it opens. insecureConnectionBox spells the same id out,
// without braces, in the recorded call it expects, so the two must change together.
const QUuid kSession = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

// Stands in for the bridge so that a test can check what the dialogs send to the core. Each
// override writes its call to FakeCore, where tests read it back as text such as
// "set_local_ui_option(showMobileActions, N)", and local UI options are kept in memory.
class BoxBridge : public FakeBridge {
 public:
  BoxBridge(FakeCore& core, Engine& engine) : FakeBridge(core, engine), core_(core) {}
  QCoro::Task<void> sessionSetCommon(const QUuid& sessionId, const QString& key,
                                     const QString& value) override {
    // QCoro tasks start running at the call, so the record is made before the caller gets its task
    // back, whether or not the caller awaits it.
    core_.record(QStringLiteral("session_set_common"),
                 {sessionId.toString(QUuid::WithoutBraces), key, value});
    co_await delay(std::chrono::milliseconds(0));
  }

  QCoro::Task<void> setLocalUiOption(const QString& k, const QString& v) override {
    core_.record(QStringLiteral("set_local_ui_option"), {k, v});
    // Stored before the wait, so a read that follows the call at once already gets the new value.
    localUi.insert(k, v);
    co_await delay(std::chrono::milliseconds(0));
  }
  // A key that was not set reads as a null string, the default of QHash::value. mobileActionsFlag
  // starts from that state and expects the actions to be visible.
  QString getLocalUiOption(const QString& k) override { return localUi.value(k); }

  QHash<QString, QString> localUi;

 private:
  FakeCore& core_;
};

// A shown window with its overlay, a dialog manager, a connection closer that records, and the
// URL plugin's side that records what it is asked to open.
struct BoxWindow {
  // The order of the members matters because they are destroyed in reverse: the URL channel and
  // the manager go before the window whose engine and context they were made with, and the core,
  // which BoxBridge holds by reference, goes last.
  FakeCore core;
  std::unique_ptr<ShellWindow> window;
  std::unique_ptr<OverlayDialogManager> manager;
  QStringList closed;    // ids given to closeBy ("<selected>" without one)
  QStringList launched;  // URLs opened
  std::unique_ptr<MethodChannel> urlPlugin;

  WindowContext& ctx() { return window->ctx(); }
  QWidget* root() { return window->window.get(); }

  // The open dialogs, oldest first.
  QList<CustomAlertDialog*> dialogs() {
    // findChildren searches the whole tree below the window. The visibility test leaves out frames
    // that are hidden but still in that tree, so a size of 0 or 1 counts what the user would see.
    QList<CustomAlertDialog*> out;
    for (auto* d : root()->findChildren<CustomAlertDialog*>())
      if (d->isVisible()) out << d;
    return out;
  }
  CustomAlertDialog* dialog() {
    const auto all = dialogs();
    // With the oldest first, the last one is the newest dialog. The helpers below all act on it,
    // so with several open they say nothing about the older ones.
    return all.isEmpty() ? nullptr : all.last();
  }
  // Returns the button texts in the order the dialog holds its actions, which lets tests compare
  // order and count in one go. Without a dialog the list is empty, and actions that are not push
  // buttons are skipped.
  QStringList labels() {
    QStringList out;
    if (CustomAlertDialog* d = dialog())
      for (const auto& a : d->actions())
        if (auto* b = qobject_cast<QPushButton*>(a.data())) out << b->text();
    return out;
  }
  // Matches on the start of the text because a count-down button appends its seconds:
  // "<Reconnect>" finds "<Reconnect> (1s)". The first match wins. The result is null when there is
  // no dialog or no such button, and several tests use it without checking.
  DialogButton* button(const QString& label) {
    if (CustomAlertDialog* d = dialog())
      for (const auto& a : d->actions())
        if (auto* b = qobject_cast<DialogButton*>(a.data()); b && b->text().startsWith(label))
          return b;
    return nullptr;
  }
  // Null means either no dialog or a dialog without an icon. buttonsIconsAndColours compares the
  // labels first, which already needs an open dialog, so there null can be read as "no icon".
  QWidget* icon() {
    CustomAlertDialog* d = dialog();
    return d ? d->findChild<QWidget*>(QStringLiteral("msgbox-icon")) : nullptr;
  }
  void key(int k) {
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but the
    // calling slot carries on with its next line.
    QVERIFY(dialog());
    // The key goes to the frame itself, not to the focused widget, so this exercises the frame's
    // own handling of Enter and Escape.
    QTest::keyClick(dialog(), Qt::Key(k));
  }
};

// Builds the window in steps that depend on each other: the bridge factory before init, then size,
// theme and current widget, then the manager with its recording closer and URL handler. The type
// says which kind of window it is, which decides whether OK in an error box closes a connection.
std::unique_ptr<BoxWindow> makeBoxWindow(DesktopType type = DesktopType::remote) {
  auto w = std::make_unique<BoxWindow>();
  // Initialisation is held back here so that the bridge factory can be installed first. The
  // explicit init further down then runs with BoxBridge in place.
  w->window = makeShellWindow(w->core, {.desktopType = type, .init = false});
  // The callbacks below capture this plain pointer rather than the local unique_ptr, which is
  // moved out on return. The object is on the heap, so its address stays valid after the move.
  BoxWindow* raw = w.get();
  w->window->ffi().setBridgeFactory(
      [raw](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
        return std::make_unique<BoxBridge>(raw->core, engine);
      });
  waitTask(w->window->ffi().init(QStringLiteral("remote")));
  // toasts works out its expected position from these numbers, with 450 as the horizontal centre
  // and 600 as the height, so a new size here means new numbers there.
  w->root()->resize(900, 600);
  // A fixed mode keeps colours independent of the desktop's own setting. renderOneBox compares a
  // background pixel, and scrollBarsFollowTheWindowTheme switches to dark and back from here.
  w->ctx().theme().setThemeMode(ThemeMode::light);
  w->ctx().theme().attachWindow(w->root());
  // The manager and the toasts find their overlay through this widget. With it set to null, show
  // fails with OverlayDialogError and showToast returns null, as two tests below check.
  w->ctx().globalKey().setCurrentWidget(w->root());
  w->root()->show();
  w->manager = std::make_unique<OverlayDialogManager>(w->ctx());
  auto closer = std::make_shared<ConnectionCloser>();
  closer->closeBy = [raw](const std::optional<QString>& id) {
    // A close without an id is written as "<selected>", so a test can tell it from a close of a
    // named connection and from no close at all.
    raw->closed << id.value_or(QStringLiteral("<selected>"));
  };
  setConnectionCloser(w->ctx(), closer);
  // Takes the platform's end of the URL channel, so a link opened by the code under test arrives
  // in the handler below instead of a browser. The handler answers true, as if the link had been
  // opened.
  w->urlPlugin = std::make_unique<MethodChannel>(
      *w->window->engine, QString::fromLatin1(plugins::kUrlLauncherChannel), ChannelSide::Platform);
  w->urlPlugin->setMethodCallHandler([raw](MethodCall call) -> QCoro::Task<QVariant> {
    raw->launched << call.arguments.toMap().value(QStringLiteral("url")).toString();
    co_return true;
  });
  return w;
}

// Opens a box for kSession and lets pending events run, so the frame is in place when the test
// looks at it. The default title and text also go into the box's tag, and
// showingABoxDismissesTheOthers repeats them literally.
void showBox(BoxWindow& w, const QString& type, const QString& title = QStringLiteral("Title"),
             const QString& text = QStringLiteral("Text"), const QString& link = QString(),
             MsgBoxOptions options = {}) {
  msgBox(kSession, type, title, text, link, *w.manager, std::move(options));
  QApplication::processEvents();
}

}  // namespace

// QTest runs each private slot as a test, and a slot with a matching _data slot once per row. The
// tests share no state: each builds its own window and manager, so automatic tags start at "0" in
// each.
class TestMessageBoxes : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs a box type with the buttons, icon and colour it must produce. The words in the
  // type do the work: "nook" drops OK, "nocancel" drops Cancel and "hasclose" adds Close. The
  // angle brackets mark text that went through the fixture's translation, so a bare label would
  // fail.
  void buttonsIconsAndColours_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<uint>("colour");
    const int none = int(MsgBoxIconKind::none);
    QTest::newRow("input-password")
        << "input-password"
        << "Title" << QString() << QStringList{"<Cancel>", "<OK>"} << none << 0xFFAD448Eu;
    QTest::newRow("custom-os-password")
        << "custom-os-password"
        << "Title" << QString() << QStringList{"<Cancel>", "<OK>"} << none << 0xFFAD448Eu;
    QTest::newRow("only Close, info") << "custom-nook-nocancel-hasclose-info"
                                      << "Title" << QString() << QStringList{"<Close>"}
                                      << int(MsgBoxIconKind::info) << 0xFF2C8CFFu;
    QTest::newRow("error: no Cancel") << "error"
                                      << "Title" << QString() << QStringList{"<OK>"}
                                      << int(MsgBoxIconKind::cancel) << 0xFFE04F5Fu;
    QTest::newRow("connecting: no OK")
        << "connecting"
        << "Title" << QString() << QStringList{"<Cancel>"} << none << 0xFF2C8CFFu;
    QTest::newRow("success") << "success"
                             << "Title" << QString() << QStringList{"<Cancel>"}
                             << int(MsgBoxIconKind::checkCircle) << 0xFF32BEA6u;
    QTest::newRow("restarting") << "restarting"
                                << "Title" << QString() << QStringList{"<OK>"} << none
                                << 0xFF2C8CFFu;
    QTest::newRow("wait-uac") << "wait-uac"
                              << "Title" << QString() << QStringList{"<Cancel>", "<OK>"}
                              << int(MsgBoxIconKind::hourglass) << 0xFF2C8CFFu;
    QTest::newRow("wait-remote-accept-nook") << "wait-remote-accept-nook"
                                             << "Title" << QString() << QStringList{"<Cancel>"}
                                             << int(MsgBoxIconKind::hourglass) << 0xFF2C8CFFu;
    QTest::newRow("on-uac") << "on-uac"
                            << "Title" << QString() << QStringList{"<Cancel>", "<OK>"}
                            << int(MsgBoxIconKind::adminShield) << 0xFF2C8CFFu;
    QTest::newRow("re-input-password") << "re-input-password"
                                       << "Title" << QString() << QStringList{"<Cancel>", "<OK>"}
                                       << int(MsgBoxIconKind::cancel) << 0xFFE04F5Fu;
    // Brings all the optional buttons together and fixes their order. The link adds JumpLink, the
    // title "Connection Error" adds Reconnect with the 4 seconds set in the test, and "hasclose"
    // adds Close before the usual Cancel and OK.
    QTest::newRow("all five") << "custom-hasclose"
                              << "Connection Error" << QStringLiteral("https://help.example")
                              << QStringList{"<JumpLink>", "<Reconnect> (4s)", "<Close>",
                                             "<Cancel>", "<OK>"}
                              << none << 0xFF2C8CFFu;
    // The reconnect callback is set in this row too, so the missing Reconnect button is down to
    // the title.
    QTest::newRow("reconnect only for Connection Error")
        << "error"
        << "Other" << QString() << QStringList{"<OK>"} << int(MsgBoxIconKind::cancel)
        << 0xFFE04F5Fu;
  }
  void buttonsIconsAndColours() {
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QString, link);
    QFETCH(QStringList, buttons);
    QFETCH(int, icon);
    QFETCH(uint, colour);
    auto w = makeBoxWindow();
    MsgBoxOptions options;
    // Given for each row, so that a missing Reconnect button cannot be put down to a missing
    // callback. It does nothing because no row presses the button.
    options.reconnect = [](OverlayDialogManager&, const QUuid&, bool) {};
    options.reconnectTimeout = 4;
    showBox(*w, type, title, QStringLiteral("Text"), link, options);
    // Read right after the box opens, while the Reconnect count-down still shows its starting
    // value of 4.
    QCOMPARE(w->labels(), buttons);
    QCOMPARE(msgBoxColor(type).rgba(), colour);
    QCOMPARE(int(msgBoxIconKind(type)), icon);
    if (icon == int(MsgBoxIconKind::none)) {
      // A type without an icon must not create the widget at all; an empty one would fail here.
      QVERIFY(w->icon() == nullptr);
    } else {
      QVERIFY(w->icon() != nullptr);
      QCOMPARE(w->icon()->property("iconKind").toInt(), icon);
      QCOMPARE(w->icon()->property("iconColor").value<QColor>().rgba(), colour);
      // Every icon is painted in the type's colour just below its top edge, and its asset loads.
      const QImage painted = w->icon()->grab().toImage();
      // The point is a fraction of the grabbed image, not a fixed pixel, so it still fits when a
      // scaled display makes the grab larger. An image 50 pixels high is sampled at row 8, and one
      // 100 high at row 16, both in the middle column.
      QCOMPARE(painted.pixelColor(painted.width() / 2, painted.height() * 8 / 50).rgb(),
               QColor::fromRgba(colour).rgb());
    }
    // The tag is built from session, type, title, text and link together, so a change in any one
    // of them makes a different box to the manager. Comparing the whole list also shows that no
    // second dialog was opened.
    QCOMPARE(w->manager->tags(),
             QStringList{msgBoxTag(kSession, type, title, QStringLiteral("Text"), link)});
  }

  // Each row sends one key to a box and states whether the box stays and whether closeBy was
  // called. An empty closed list together with a dismissed box means the dialog went away and the
  // connection was left alone.
  void enterAndEscape_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("stillOpen");
    QTest::addColumn<QStringList>("closed");
    const int remote = int(DesktopType::remote);
    const int portForward = int(DesktopType::portForward);
    const QStringList selected{"<selected>"};
    QTest::newRow("input-password, Enter")
        << "input-password" << remote << int(Qt::Key_Return) << false << selected;
    QTest::newRow("input-password, keypad Enter")
        << "input-password" << remote << int(Qt::Key_Enter) << false << selected;
    // Escape takes the Cancel path: the box goes, but unlike Enter it asks for no connection to be
    // closed.
    QTest::newRow("input-password, Escape")
        << "input-password" << remote << int(Qt::Key_Escape) << false << QStringList();
    QTest::newRow("error, Escape does nothing")
        << "error" << remote << int(Qt::Key_Escape) << true << QStringList();
    QTest::newRow("error, Enter closes the tab")
        << "error" << remote << int(Qt::Key_Return) << false << selected;
    // The same type and key as the row above with a different window type: the box is still
    // dismissed, but closeBy is not called.
    QTest::newRow("error in the port-forward window")
        << "error" << portForward << int(Qt::Key_Return) << false << QStringList();
    // A type starting with "custom" is dismissed by OK without closing the connection, in contrast
    // to "error" in the same window.
    QTest::newRow("custom, Enter keeps the connection")
        << "custom-nocancel" << remote << int(Qt::Key_Return) << false << QStringList();
    QTest::newRow("no OK: Enter does nothing") << "custom-nook-nocancel-hasclose-info" << remote
                                               << int(Qt::Key_Return) << true << QStringList();
    QTest::newRow("no Cancel: Escape does nothing")
        << "custom-nook-nocancel-hasclose-info" << remote << int(Qt::Key_Escape) << true
        << QStringList();
  }
  void enterAndEscape() {
    QFETCH(QString, type);
    QFETCH(int, window);
    QFETCH(int, key);
    QFETCH(bool, stillOpen);
    QFETCH(QStringList, closed);
    auto w = makeBoxWindow(DesktopType(window));
    showBox(*w, type);
    w->key(key);
    QApplication::processEvents();
    // The manager's tag and the visible frame are checked separately, because an open box must
    // have both and a dismissed one neither.
    QCOMPARE(w->manager->tags().size(), stillOpen ? 1 : 0);
    QCOMPARE(w->dialog() != nullptr, stillOpen);
    QCOMPARE(w->closed, closed);
  }

  void closeButtonDismissesWithoutClosing() {
    auto w = makeBoxWindow();
    showBox(*w, QStringLiteral("custom-nook-nocancel-hasclose-info"));
    QTest::mouseClick(w->button(QStringLiteral("<Close>")), Qt::LeftButton);
    QVERIFY(w->manager->tags().isEmpty());
    QVERIFY(w->closed.isEmpty());
  }

  void onSubmitRunsInsteadOfClosing() {
    auto w = makeBoxWindow();
    int submitted = 0;
    showBox(*w, QStringLiteral("error"), QStringLiteral("T"), QStringLiteral("x"), QString(),
            {.onSubmit = [&] { ++submitted; }});
    QTest::mouseClick(w->button(QStringLiteral("<OK>")), Qt::LeftButton);
    QCOMPARE(submitted, 1);
    // OK in an "error" box normally calls closeBy, as enterAndEscape shows. Given onSubmit, the
    // box runs that instead and is still dismissed.
    QVERIFY(w->closed.isEmpty());
    QVERIFY(w->manager->tags().isEmpty());
  }

  void tabHandsEnterToTheFocusedButton() {
    auto w = makeBoxWindow();
    showBox(*w, QStringLiteral("input-password"));
    // The first Tab moves to the first action. An input-password box lists Cancel before OK, so
    // that is Cancel, and from then on Enter belongs to the focused button and not to the frame.
    QTest::keyClick(w->dialog(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w->button(QStringLiteral("<Cancel>")));
    // Enter now presses Cancel instead of submitting.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(w->manager->tags().isEmpty());
    // This tells the two outcomes apart: both Cancel and OK dismiss the box, but submitting would
    // have left "<selected>" here.
    QVERIFY(w->closed.isEmpty());
  }

  // Lets a one-second count-down run out and checks that nothing happens until the user clicks.
  // The click must pass on the same manager and session, and must work once only.
  void reconnectCountsDownWithoutPressingItself() {
    auto w = makeBoxWindow();
    QList<bool> reconnects;
    OverlayDialogManager* seenManager = nullptr;
    MsgBoxOptions options;
    options.reconnect = [&](OverlayDialogManager& m, const QUuid& id, bool arg) {
      seenManager = &m;
      QCOMPARE(id, kSession);
      reconnects << arg;
    };
    options.reconnectTimeout = 1;
    showBox(*w, QStringLiteral("error"), QStringLiteral("Connection Error"), QStringLiteral("x"),
            QString(), options);
    QCOMPARE(w->labels(), (QStringList{"<Reconnect> (1s)", "<OK>"}));
    auto* reconnect = qobject_cast<CountDownButton*>(w->button(QStringLiteral("<Reconnect>")));
    QVERIFY(reconnect);
    // The limit is well above the one second needed, so a slow machine does not fail the test,
    // while a count-down that never ends still does.
    QVERIFY(waitUntil([&] { return !reconnect->counting(); }, 4000));
    QCOMPARE(reconnect->text(), QStringLiteral("<Reconnect> (0s)"));
    QVERIFY(reconnects.isEmpty());
    // An "error" box has no Cancel, so Escape must leave it open even after the count-down has
    // finished.
    w->key(Qt::Key_Escape);
    QVERIFY(w->dialog());
    QTest::mouseClick(reconnect, Qt::LeftButton);
    QCOMPARE(reconnects, QList<bool>{false});
    QCOMPARE(seenManager, w->manager.get());
    // The first press disables the button, which is why the second click below leaves the number
    // of reconnects at 1.
    QVERIFY(!reconnect->isEnabled());
    QTest::mouseClick(reconnect, Qt::LeftButton);
    QCOMPARE(reconnects.size(), 1);
  }

  // The counterpart of the Reconnect test: submitTimeout puts a count-down on OK, and when it ends
  // the button presses itself. The close is recorded without any key or click from the test.
  void okCountsDownAndPressesItself() {
    auto w = makeBoxWindow();
    showBox(*w, QStringLiteral("error"), QStringLiteral("T"), QStringLiteral("x"), QString(),
            {.submitTimeout = 1});
    QCOMPARE(w->labels(), QStringList{"<OK> (1s)"});
    QVERIFY(waitUntil([&] { return !w->closed.isEmpty(); }, 4000));
    QCOMPARE(w->closed, QStringList{"<selected>"});
    QVERIFY(w->manager->tags().isEmpty());
  }

  void countDownPressesTheActionSetLast() {
    // The count-down presses the button's current action, not the one it was made with.
    auto w = makeBoxWindow();
    QStringList pressed;
    // Starts at 0 seconds, so the press is due as soon as the count-down gets to run. The new
    // action is set before the event loop is entered, which leaves it time to replace the first
    // one.
    CountDownButton button(
        w->ctx(), QStringLiteral("OK"), [&pressed] { pressed << QStringLiteral("first"); }, 0,
        true);
    button.setOnPressed([&pressed] { pressed << QStringLiteral("second"); });
    QVERIFY(waitUntil([&] { return !button.counting(); }, 4000));
    QCOMPARE(pressed, QStringList{QStringLiteral("second")});
  }

  void jumpLinkOpensOnlyWebLinks() {
    for (const QString& link :
         {QStringLiteral("https://help.example/x"), QStringLiteral("ftp://files.example")}) {
      // A new window for each link means launched starts empty, so the first link cannot affect
      // the check of the second.
      auto w = makeBoxWindow();
      showBox(*w, QStringLiteral("info"), QStringLiteral("T"), QStringLiteral("x"), link);
      QCOMPARE(w->labels().value(0), QStringLiteral("<JumpLink>"));
      QTest::mouseClick(w->button(QStringLiteral("<JumpLink>")), Qt::LeftButton);
      const QStringList expected =
          link.startsWith(QLatin1String("http")) ? QStringList{link} : QStringList();
      // For the ftp link the expected list is empty, so this wait succeeds at once. The short wait
      // after it gives a wrongly opened link time to arrive before the final comparison.
      QVERIFY(waitUntil([&] { return w->launched == expected; }));
      QTest::qWait(20);
      QCOMPARE(w->launched, expected);
    }
  }

  void showingABoxDismissesTheOthers() {
    auto w = makeBoxWindow();
    // A dismissed dialog answers with a null QVariant. Starting from a non-null marker lets the
    // test tell "dismissed" from "still waiting"; other tests below use the same marker.
    QVariant earlierAnswer = QStringLiteral("<pending>");
    // The manager and the result are passed as parameters, not captured. A coroutine copies its
    // parameters into its own frame, while captures live in the lambda object, which is gone at
    // the end of this statement although the coroutine is still waiting.
    auto earlier = [](OverlayDialogManager* m, QVariant* answer) -> QCoro::Task<void> {
      *answer = co_await m->show([](DialogHandle&) { return new QLabel(QStringLiteral("x")); });
    }(w->manager.get(), &earlierAnswer);
    // Holds without any event processing, because the coroutine ran up to its first wait inside
    // the call.
    QCOMPARE(w->manager->tags(), QStringList{"0"});
    showBox(*w, QStringLiteral("info"));
    QVERIFY(waitUntil([&] { return earlierAnswer.isNull(); }));
    // The same box once more has the same tag. It must replace the first one, not stack on it, so
    // one tag and one visible frame remain.
    showBox(*w, QStringLiteral("info"));
    QCOMPARE(w->manager->tags(),
             QStringList{msgBoxTag(kSession, "info", "Title", "Text", QString())});
    QCOMPARE(w->dialogs().size(), 1);
  }

  // This kind of box offers Continue and Disconnect instead of the usual buttons. Continue sends
  // "Y" and keeps the connection; Enter and Escape both count as Disconnect, which sends "N" and
  // closes it.
  void insecureConnectionBox() {
    {
      auto w = makeBoxWindow();
      showBox(*w, QStringLiteral("insecure-connection-error"));
      QCOMPARE(w->labels(), (QStringList{"<Continue>", "<Disconnect>"}));
      QVERIFY(w->button(QStringLiteral("<Continue>"))->isOutline());
      QTest::mouseClick(w->button(QStringLiteral("<Continue>")), Qt::LeftButton);
      QVERIFY(waitUntil(
          [&] { return !w->core.callsOf(QStringLiteral("session_set_common")).isEmpty(); }));
      QCOMPARE(w->core.callsOf(QStringLiteral("session_set_common")),
               QStringList{QStringLiteral("session_set_common(0f8fad5b-d9cb-469f-a165-"
                                          "70867728950e, continue-insecure-connection, Y)")});
      QVERIFY(w->manager->tags().isEmpty());
      QVERIFY(w->closed.isEmpty());
    }
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
      auto w = makeBoxWindow();
      showBox(*w, QStringLiteral("insecure-connection"));
      w->key(key);
      QVERIFY(waitUntil([&] { return !w->closed.isEmpty(); }));
      // value(0) gives an empty string when no call was recorded, so the check then fails cleanly
      // instead of reading past the end of the list.
      QVERIFY(w->core.callsOf(QStringLiteral("session_set_common"))
                  .value(0)
                  .endsWith(QStringLiteral("continue-insecure-connection, N)")));
      QVERIFY(w->manager->tags().isEmpty());
    }
  }

  // The fixture's translation puts angle brackets round each text it is given, so the expected
  // strings show where the text was cut. One pair of brackets is one separate lookup.
  void textTranslation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Text that starts with "Failed" is cut at each ": " and the pieces are translated one by one,
    // then joined again with ": ".
    QTest::newRow("Failed, three pieces") << "Failed to connect: Timeout: peer offline"
                                          << "<Failed to connect>: <Timeout>: <peer offline>";
    QTest::newRow("Failed at the start only") << "Failed: x"
                                              << "<Failed>: <x>";
    // When the first word ends in "_tip", it is translated by itself and everything after the
    // first space as a second piece.
    QTest::newRow("_tip and the rest") << "some_tip goes on here"
                                       << "<some_tip> <goes on here>";
    QTest::newRow("_tip alone") << "some_tip"
                                << "<some_tip>";
    // A colon alone does not split the text: without "Failed" at the start the whole line is one
    // lookup.
    QTest::newRow("plain") << "Connection refused: x"
                           << "<Connection refused: x>";
  }
  void textTranslation() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    auto w = makeBoxWindow();
    // Checks the function by itself first and then the label in a real box, so a failure shows
    // whether the translation or the box is at fault.
    QCOMPARE(translateMsgBoxText(w->ctx(), text), shown);
    showBox(*w, QStringLiteral("info"), QStringLiteral("A title"), text);
    auto* label = w->dialog()->findChild<LinkText*>(QStringLiteral("msgbox-text"));
    QVERIFY(label);
    QCOMPARE(label->text(), shown);
    QCOMPARE(w->dialog()->findChild<QLabel*>(QStringLiteral("msgbox-title"))->text(),
             QStringLiteral("<A title>"));
  }

  void linksInTextOpenWithoutTrailingPunctuation() {
    auto w = makeBoxWindow();
    // The text puts punctuation both inside and after links. The "?" within the first address must
    // stay, while the full stop after "y=1" and the "!," after "b.example" must not become part of
    // a link.
    LinkText text(w->ctx(),
                  QStringLiteral("See https://a.example/x?y=1. Or http://b.example!, ok"));
    QCOMPARE(text.links(), (QStringList{"https://a.example/x?y=1", "http://b.example"}));
    QVERIFY(text.text().contains(QStringLiteral("text-decoration:underline")));
    QVERIFY(text.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // Emits the label's own signal in place of a click, so the test need not work out where the
    // link is drawn.
    emit text.linkActivated(text.links().value(0));
    QVERIFY(waitUntil([&] { return !w->launched.isEmpty(); }));
    QCOMPARE(w->launched, QStringList{"https://a.example/x?y=1"});
    // Without a link the label stays in plain-text mode, so tags in a message are shown as typed
    // and not interpreted as markup.
    LinkText plain(w->ctx(), QStringLiteral("no <b>links</b> here"));
    QCOMPARE(plain.textFormat(), Qt::PlainText);
    QCOMPARE(plain.text(), QStringLiteral("no <b>links</b> here"));
  }

  void commonBoxClosesOnEscapeOnly() {
    auto w = makeBoxWindow();
    // This box gets neither a submit action nor a tag of its own. Enter therefore leaves it open,
    // the manager numbers it "0", and Escape still closes it.
    msgBoxCommon(*w->manager, QStringLiteral("Note"), new QLabel(QStringLiteral("body")),
                 {dialogButton(w->ctx(), QStringLiteral("OK"), [] {})});
    QApplication::processEvents();
    QVERIFY(w->dialog());
    QCOMPARE(w->manager->tags(), QStringList{"0"});
    QCOMPARE(w->dialog()->findChild<QLabel*>(QStringLiteral("msgbox-title"))->text(),
             QStringLiteral("<Note>"));
    w->key(Qt::Key_Return);
    QVERIFY(w->dialog());
    w->key(Qt::Key_Escape);
    QVERIFY(!w->dialog());
  }

  void managerTagsResultsAndMask() {
    auto w = makeBoxWindow();
    OverlayDialogManager& m = *w->manager;
    QVariant a = QStringLiteral("<pending>");
    QVariant b = QStringLiteral("<pending>");
    std::optional<DialogHandle> handleA;
    // Shows a dialog and stores its answer when it completes. The lambda captures nothing and
    // takes pointers, so the suspended coroutine does not depend on the lambda object. The
    // optional pointer hands out a copy of the handle for closing the dialog from outside.
    auto run = [](OverlayDialogManager* m, QVariant* out, std::optional<DialogHandle>* keep,
                  OverlayDialogManager::ShowOptions options) -> QCoro::Task<void> {
      *out = co_await m->show(
          [keep](DialogHandle& d) {
            if (keep) *keep = d;
            auto* label = new QLabel(QStringLiteral("dialog"));
            // The fixed size lets the clicks below be placed reliably: the centre of the overlay
            // falls on the label and a point near the corner does not.
            label->setFixedSize(200, 100);
            return label;
          },
          options);
    };
    auto ta = run(&m, &a, &handleA, {});
    auto tb = run(&m, &b, nullptr, {.clickMaskDismiss = true});
    QCOMPARE(m.tags(), (QStringList{"0", "1"}));
    // Closing through a handle completes that dialog alone: its value becomes the answer of the
    // matching show call, and the other dialog keeps its tag.
    handleA->close(QStringLiteral("done"));
    QVERIFY(waitUntil([&] { return a == QVariant(QStringLiteral("done")); }));
    QCOMPARE(m.tags(), QStringList{"1"});
    // A late close of a completed dialog changes nothing.
    handleA->close(QStringLiteral("again"));
    QCOMPARE(a, QVariant(QStringLiteral("done")));
    // A click inside the dialog keeps it; one on the mask closes it.
    auto entries = w->root()->findChildren<QWidget*>(QStringLiteral("dialog-overlay-entry"));
    QWidget* entry = nullptr;
    // Looks for the entry of the dialog that is still open; hidden entries that have not left the
    // tree are passed over.
    for (QWidget* e : entries)
      if (e->isVisible()) entry = e;
    QVERIFY(entry);
    // Both clicks are sent to the entry widget itself, so it is the position that decides between
    // inside and mask. The dialog allows dismissal by the mask because it was shown with
    // clickMaskDismiss.
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    QCOMPARE(m.tags(), QStringList{"1"});
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(waitUntil([&] { return b.isNull(); }));
    QVERIFY(m.tags().isEmpty());
    // Neither an unknown tag nor an empty manager is an error; both calls simply find nothing to
    // dismiss.
    m.dismissByTag(QStringLiteral("nothing"));
    m.dismissAll();

    // The same tag again: the older dialog is dismissed first, so one tag never stands for two
    // dialogs; the older one's late close leaves the newer one's tag alone.
    QVariant first = QStringLiteral("<pending>");
    QVariant second = QStringLiteral("<pending>");
    std::optional<DialogHandle> firstHandle;
    auto t1 = run(&m, &first, &firstHandle, {.tag = QStringLiteral("t")});
    auto t2 = run(&m, &second, nullptr, {.tag = QStringLiteral("t")});
    QVERIFY(waitUntil([&] { return first.isNull(); }));
    QCOMPARE(w->dialogs().size(), 0);  // QLabel views: no frames; the entries tell
    QCOMPARE(m.tags(), QStringList{"t"});
    // The first dialog was already completed with null when the second took its tag, so this value
    // must neither reach the first answer nor remove the tag that now belongs to the second.
    firstHandle->close(QStringLiteral("own"));
    QVERIFY(first.isNull());
    QVERIFY(m.existing(QStringLiteral("t")));
    m.dismissByTag(QStringLiteral("t"));
    QVERIFY(waitUntil([&] { return second.isNull(); }));
    QVERIFY(!m.existing(QStringLiteral("t")));
  }

  // Automatic tags are shared with the waiting dialog; Cancel (or Escape) in it dismisses every
  // dialog of the manager before its own action; the back action closes only the dialogs that
  // allow it and is consumed while any is open.
  void loadingTagsAndBack() {
    auto w = makeBoxWindow();
    OverlayDialogManager& m = *w->manager;
    auto simple = [](DialogHandle&) { return new QLabel(QStringLiteral("plain")); };
    QVariant a = QStringLiteral("<pending>");
    auto ta = [](OverlayDialogManager* m, QVariant* out, auto builder) -> QCoro::Task<void> {
      *out = co_await m->show(builder);
    }(&m, &a, simple);
    bool cancelled = false;
    const QString loading =
        m.showLoading(QStringLiteral("Connecting..."), [&] { cancelled = true; });
    auto tb = m.show(simple);
    // The waiting dialog takes the next number like any other, which puts it at "1" between the
    // two plain dialogs "0" and "2".
    QCOMPARE(loading, QStringLiteral("1"));
    QCOMPARE(m.tags(), (QStringList{"0", "1", "2"}));
    QApplication::processEvents();
    // The plain dialogs are bare labels without a CustomAlertDialog frame, so the loading text
    // inside a frame identifies the waiting dialog. dialog() is not used, as this search also
    // states which dialog is meant.
    CustomAlertDialog* wait = nullptr;
    for (auto* d : w->root()->findChildren<CustomAlertDialog*>())
      if (d->findChild<QLabel*>(QStringLiteral("loading-text"))) wait = d;
    QVERIFY(wait);
    QTest::keyClick(wait, Qt::Key_Escape);
    QVERIFY(cancelled);
    QVERIFY(m.tags().isEmpty());
    QVERIFY(waitUntil([&] { return a.isNull(); }));

    QVariant backable = QStringLiteral("<pending>");
    auto tc = [](OverlayDialogManager* m, QVariant* out, auto builder) -> QCoro::Task<void> {
      *out = co_await m->show(builder, {.backDismiss = true});
    }(&m, &backable, simple);
    auto td = m.show(simple, {.tag = QStringLiteral("stays")});
    BackButtonInterceptor& back = w->ctx().backButtonInterceptor();
    // True means the back action was consumed. Of the two open dialogs only the one shown with
    // backDismiss closes; "stays" was shown without it.
    QVERIFY(back.handleBack());
    QVERIFY(waitUntil([&] { return backable.isNull(); }));
    QCOMPARE(m.tags(), QStringList{"stays"});
    QVERIFY(back.handleBack());  // consumed, though nothing closes
    m.dismissAll();
    // With no dialog left the back action is no longer consumed and is free for whatever else
    // handles it.
    QVERIFY(!back.handleBack());
  }

  // The mobile-actions flag: stored as "Y" or "N", read back as visible unless "N".
  void mobileActionsFlag() {
    auto w = makeBoxWindow();
    OverlayDialogManager& m = *w->manager;
    QVERIFY(m.mobileActionsVisible().value());
    m.setMobileActionsOverlayVisible(false);
    QVERIFY(!m.mobileActionsVisible().value());
    // Only the call for "N" is expected so far. The flag itself has already changed by then, as
    // the line before checks.
    QVERIFY(waitUntil(
        [&] { return w->core.calls.contains("set_local_ui_option(showMobileActions, N)"); }));
    m.setMobileActionsOverlayVisible(true, /*store=*/false);
    // With store set to false the flag changes for this manager, but no second call goes to the
    // bridge, so the count stays at 1.
    QCOMPARE(w->core.callsOf("set_local_ui_option").size(), 1);
    m.hideMobileActionsOverlay();  // no entry held: nothing happens
    QVERIFY(m.mobileActionsVisible().value());
  }

  // The frame's keys: Escape is taken with or without a cancel action; Enter submits, also from
  // a field that Tab moved to (name, Tab, password, Enter), presses a button that Tab moved to,
  // and is passed on without a submit action.
  void frameKeys() {
    auto w = makeBoxWindow();
    int submitted = 0;
    int cancelled = 0;
    // Builds a frame with one field and one button, with or without each action. The explicit
    // std::function type is needed because a capturing lambda and nullptr have no common type for
    // the conditional expression.
    auto show = [&](bool withSubmit, bool withCancel) {
      auto* field = new QLineEdit;
      auto* ok = new QPushButton(QStringLiteral("OK"));
      auto* dialog = new CustomAlertDialog(
          {.content = field,
           .actions = {ok},
           .maxContentWidth = 500,
           .onSubmit = withSubmit ? std::function<void()>([&] { ++submitted; }) : nullptr,
           .onCancel = withCancel ? std::function<void()>([&] { ++cancelled; }) : nullptr},
          w->root());
      dialog->show();
      return dialog;
    };
    // Keys and the focus go to the active window, as a user's do.
    QApplication::setActiveWindow(w->root());
    QTRY_VERIFY(w->root()->isActiveWindow());
    // The dialog has a parent and an owner here. That works because deleting a widget removes it
    // from its parent, and this pointer is destroyed before the window it was declared after.
    std::unique_ptr<CustomAlertDialog> d(show(true, false));
    // Built by hand instead of with keyClick, because the test needs to read afterwards whether
    // the frame accepted the event.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d.get(), &escape);
    QVERIFY(escape.isAccepted());
    QCOMPARE(cancelled, 0);
    QTest::keyClick(d.get(), Qt::Key_Enter);
    QCOMPARE(submitted, 1);
    QTest::keyClick(d.get(), Qt::Key_Tab);
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    // Tab has moved the focus to the field, not to a button, so Enter must still submit, which
    // brings the count to 2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(submitted, 2);
    int pressed = 0;
    QObject::connect(qobject_cast<QPushButton*>(d->actions().value(0).data()),
                     &QPushButton::clicked, [&] { ++pressed; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
    // Now Tab has reached the button, so Enter clicks it and the submit count stays at 2. Running
    // both would do the action twice.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(pressed, 1);
    QCOMPARE(submitted, 2);
    // A rebuild forgets the Tab.
    d.reset(show(true, true));
    QTest::keyClick(d.get(), Qt::Key_Return);
    QCOMPARE(submitted, 3);
    QTest::keyClick(d.get(), Qt::Key_Escape);
    QCOMPARE(cancelled, 1);
    // The new dialog is created and shown before reset deletes the old one, because the argument
    // is evaluated first.
    d.reset(show(false, true));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // A new event starts out accepted. Clearing the flag first means it could only be set again by
    // something that handles the key.
    enter.ignore();
    QApplication::sendEvent(d.get(), &enter);
    QVERIFY(!enter.isAccepted());
  }

  // The code fields: a seventh digit shows the error and is not ready; deleting it again runs
  // the ready action with the error still shown; one more clears it. Blanks around a pasted code
  // change nothing; only digits get into the two-factor field. The e-mail field takes any six
  // characters. The 50 ms focus runs on the window's clock.
  void codeFields() {
    auto w = makeBoxWindow();
    auto clock = std::make_unique<ManualClock>();
    // The context takes ownership of the clock on the next lines, so this reference is what lets
    // the test move time forward. It stays valid as long as the context keeps that clock.
    ManualClock& time = *clock;
    w->ctx().setClock(std::move(clock));
    int changes = 0;
    int ready = 0;
    auto* code = new Dialog2FaField(
        w->ctx(), {.changeCallback = [&] { ++changes; }, .readyCallback = [&] { ++ready; }},
        w->root());
    QApplication::setActiveWindow(w->root());
    // Takes the focus first, so that the code field can only get it through its own delayed focus
    // request.
    auto* other = new QLineEdit(w->root());
    other->show();
    other->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(w->root()));
    QVERIFY(other->hasFocus());
    code->show();
    QApplication::processEvents();
    QLineEdit* edit = code->controller();
    QVERIFY(!edit->hasFocus());
    // Checks both sides of the limit: at 49 ms nothing has happened, and one more millisecond
    // makes 50 and moves the focus.
    time.advance(std::chrono::milliseconds(49));
    QVERIFY(!edit->hasFocus());
    time.advance(std::chrono::milliseconds(1));
    QVERIFY(edit->hasFocus());

    const auto error = [&] { return code->codeField()->field()->errorText(); };
    // The letter is dropped while typing, so seven key presses leave the six digits "123456". The
    // ready action runs once, at the sixth digit.
    QTest::keyClicks(edit, QStringLiteral("12a3456"));
    QCOMPARE(edit->text(), QStringLiteral("123456"));
    QCOMPARE(ready, 1);
    QVERIFY(!error());
    QTest::keyClicks(edit, QStringLiteral("7"));
    QCOMPARE(error(), std::optional<QString>(QStringLiteral("<2FA code must be 6 digits.>")));
    QCOMPARE(ready, 1);
    // Back to six digits: the ready action runs a second time while the error remains. The next
    // Backspace leaves "12345", and that is what clears the error.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(ready, 2);
    QVERIFY(error());
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(!error());
    const int before = changes;
    // The field holds "12345" at this point, so the same digits with blanks round them are no
    // change and the callback is not called. Five digits are not ready either.
    edit->setText(QStringLiteral(" 12345 "));
    QCOMPARE(changes, before);
    QVERIFY(!code->isReady());

    int emailReady = 0;
    auto* email = new DialogEmailCodeField(
        w->ctx(), {.changeCallback = [] {}, .readyCallback = [&] { ++emailReady; }}, w->root());
    email->controller()->setText(QStringLiteral("abcdef"));
    QCOMPARE(emailReady, 1);
    QVERIFY(email->isReady());
    email->controller()->setText(QStringLiteral("abcdefg"));
    QCOMPARE(
        email->codeField()->field()->errorText(),
        std::optional<QString>(QStringLiteral("<Email verification code must be 6 characters.>")));
    // The fields are deleted while the counters their callbacks refer to still exist. Left to the
    // window, they would be destroyed later than the counters, since the window was declared first
    // and goes last.
    delete email;
    delete code;
    delete other;
  }

  // The password field starts hidden and its eye shows the text; the combo box shows the first
  // value for a missing key, reports the first key of a duplicated value, and ignores a pick of
  // the shown value.
  void passwordAndComboBox() {
    auto w = makeBoxWindow();
    PasswordWidget password(w->ctx(), {});
    QCOMPARE(password.controller()->echoMode(), QLineEdit::Password);
    password.togglePasswordVisible();
    QCOMPARE(password.controller()->echoMode(), QLineEdit::Normal);
    QCOMPARE(password.field()->findChild<QLabel*>(QStringLiteral("field-title"))->text(),
             QStringLiteral("<Password>"));

    QStringList picked;
    // "One" stands under both "a" and "c". The unknown initial key shows the first value, "One",
    // so picking index 2 is a pick of what is already shown and reports nothing.
    ComboBox box({.keys = {"a", "b", "c"},
                  .values = {"One", "Two", "One"},
                  .initialKey = QStringLiteral("missing"),
                  .onChanged = [&](const QString& key) { picked << key; }});
    QCOMPARE(box.shownValue().value(), QStringLiteral("One"));
    box.pick(2);
    QVERIFY(picked.isEmpty());
    box.pick(1);
    // "Two" is shown now, so "One" is a change this time. The value is looked up from the front,
    // so index 2 reports "a" and not "c".
    box.pick(2);
    QCOMPARE(picked, (QStringList{"b", "a"}));
    QCOMPARE(box.height(), 47);
  }

  void withoutAnOverlayShowFails() {
    // Without a current widget there is nothing to put the dialog on. The error comes out of the
    // awaited task, so the test has to wait for the task inside the try block.
    auto w = makeBoxWindow();
    w->ctx().globalKey().setCurrentWidget(nullptr);
    try {
      waitTask(w->manager->show([](DialogHandle&) { return new QLabel; }));
      QFAIL("shown");
    } catch (const OverlayDialogError& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QString::fromLatin1(kNoOverlayError));
    }
    // No number was used.
    w->ctx().globalKey().setCurrentWidget(w->root());
    // Getting "0" here shows that the failed attempt did not use up a number.
    auto t = w->manager->show([](DialogHandle&) { return new QLabel; });
    QCOMPARE(w->manager->tags(), QStringList{"0"});
    w->manager->dismissAll();
    // Its own overlay wins over the window's.
    QWidget tab(w->root());
    tab.setGeometry(0, 0, 300, 200);
    tab.show();
    // The window's widget is still the current one, so finding the entry under this child shows
    // that the manager's own overlay takes precedence.
    w->manager->setOverlayState(&tab);
    auto t2 = w->manager->show([](DialogHandle&) { return new QLabel; });
    QCOMPARE(tab.findChildren<QWidget*>(QStringLiteral("dialog-overlay-entry")).size(), 1);
    w->manager->dismissAll();
  }

  void toasts() {
    auto w = makeBoxWindow();
    Toast* toast = showToast(w->ctx(), QStringLiteral("Copied"));
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    // The toast lies over the window without taking clicks from what is below it.
    QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(toast->text(), QStringLiteral("Copied"));
    // 80 % of the way from the centre to the bottom, centred across.
    const QRect g = toast->geometry();
    // Half of the window's 900 pixels is 450. The tolerance of 1 covers the rounding of
    // QRect::center, which works in whole pixels.
    QVERIFY(qAbs(g.center().x() - 450) <= 1);
    // A toast 40 pixels high would have its top at 280 when centred and at 560 at the bottom. 80 %
    // of the way is 280 + 0.8 * 280 = 504, the same as 280 * 1.8.
    QCOMPARE(g.top(), qRound((600 - g.height()) / 2.0 * 1.8));
    // A QPointer turns null when its object is deleted, so the wait shows that the toast destroys
    // itself and is not merely hidden.
    QPointer<Toast> gone(toast);
    QVERIFY(waitUntil([&] { return gone.isNull(); }, 5000));

    w->ctx().globalKey().setCurrentWidget(nullptr);
    QVERIFY(showToast(w->ctx(), QStringLiteral("nowhere")) == nullptr);
  }

  void scrollBarsFollowTheWindowTheme() {
    // The builders create the dialog before it is in a window: its scroll bars must still take
    // the colours of the window it is shown in, and follow that window's theme.
    auto w = makeBoxWindow();
    w->ctx().theme().setThemeMode(ThemeMode::dark);
    showBox(*w, QStringLiteral("info"));
    QVERIFY(w->dialog());
    auto* body = w->dialog()->findChild<QScrollArea*>();
    QVERIFY(body);
    const QString dark = w->ctx().theme().darkTheme().scrollBarStyleSheet();
    const QString light = w->ctx().theme().lightTheme().scrollBarStyleSheet();
    // If both themes had the same style sheet, the comparisons below would pass without showing
    // anything.
    QVERIFY(dark != light);
    QCOMPARE(body->styleSheet(), dark);
    // Switches the theme while the box is open, so the scroll area has to follow the change and
    // not just pick up the colours when it is shown.
    w->ctx().theme().setThemeMode(ThemeMode::light);
    QCOMPARE(body->styleSheet(), light);
  }

  void renderOneBox() {
    auto w = makeBoxWindow();
    MsgBoxOptions options;
    options.reconnect = [](OverlayDialogManager&, const QUuid&, bool) {};
    options.reconnectTimeout = 30;
    showBox(*w, QStringLiteral("error"), QStringLiteral("Connection Error"),
            QStringLiteral("Failed to connect: Timeout. See https://help.example/timeout."),
            QStringLiteral("https://help.example"), options);
    // Gives the window time to lay out and paint before the picture is taken.
    QTest::qWait(50);
    const QImage image = w->root()->grab().toImage();
    // The temporary directory is used when the variable is not set. The file name is fixed, so
    // each run overwrites the last picture.
    const QString dir = qEnvironmentVariable("ORVANTA_TEST_PNG_DIR", QDir::tempPath());
    QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("message_box.png"))));
    // The mask dims the corner; the cancel icon's red is on screen.
    QCOMPARE(image.pixelColor(2, 2).red(), 255 - 0x1F);
    bool red = false;
    // Looks at every second pixel in both directions and stops at the first exact match, since one
    // pixel of the icon's colour is enough to show it was drawn.
    for (int y = 0; y < image.height() && !red; y += 2)
      for (int x = 0; x < image.width() && !red; x += 2)
        red = image.pixelColor(x, y).rgb() == QColor::fromRgba(0xFFE04F5F).rgb();
    QVERIFY(red);
  }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMessageBoxes)
#include "test_message_boxes.moc"
