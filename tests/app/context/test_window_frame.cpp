// Window frames: the stored record's exact text, saving per kind and per peer with the debouncer
// and flush, restoring with offsets, size limits and the visible-screen test (two offscreen
// screens), the environment switch, full screen and maximized, the new-connection frame and the
// screen rectangles.
#include <QApplication>
#include <QScreen>
#include <QTest>

#include "context/desktop_multi_window.h"
#include "context/last_window_position.h"
#include "context/multi_window_helpers.h"
#include "context/screen_list.h"
#include "context/window_frame.h"
#include "home/ui/incoming_only_sizes.h"
#include "native_plugins.h"
#include "offscreen_screens.h"
#include "shell/frame/window_border.h"
#include "shell_fixtures/window_fixtures.h"

// Lets the record be a column of a data-driven test. The macro has to stand outside every
// namespace and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(orvanta::LastWindowPosition)

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The key of a stored record is "wm_" and the name of the window kind. Peer records use the same
// key with the peer's id in front, such as "123/wm_RemoteDesktop".
const QString kRemoteKey = QStringLiteral("wm_RemoteDesktop");
const QString kMainKey = QStringLiteral("wm_Main");

// Size first, then offset, the reverse of QRectF: the window rectangle QRectF(10, 20, 800, 600) is
// stored as frame(800, 600, 10, 20).
LastWindowPosition frame(double w, double h, double l, double t, bool maximized = false,
                         bool fullscreen = false) {
  return LastWindowPosition{w, h, l, t, maximized, fullscreen};
}

// The two screens as the main window's window-size query reports them.
QList<ScreenInfo> twoScreens() {
  // The limits tested below come from these numbers: the first screen shows only 1040 of its 1080
  // rows, and the second starts at x = 1920 and ends at 3200.
  return {ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0},
          ScreenInfo{QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1024), 1.0}};
}

}  // namespace

// Most slots drive a remote sub-window with id 2. Its records live in core_, and what it asks of
// the host is recorded by host_, which also supplies the window's frame. Only the main-window
// slots move a real widget, through makeMain().
class TestWindowFrame : public QObject {
  Q_OBJECT

  WindowFakeCore core_;
  std::unique_ptr<ShellWindow> sub_;
  std::unique_ptr<RecordingHost> host_;
  QString remoteList_;
  QString screensJson_;

  WindowContext& ctx() { return sub_->ctx(); }
  // Drops the questions about the window and keeps the calls that change it, so a test can compare
  // the whole list and notice an extra move as well as a missing one.
  QStringList frameCalls() {
    QStringList out;
    for (const QString& t : host_->windowTexts())
      if (!t.startsWith("isMaximized") && !t.startsWith("getFrame")) out << t;
    return out;
  }

  // The two native plugins are registered by hand on this window's engine, so saving and restoring
  // act on the real widget and the screens of the application, not on the recording host.
  std::unique_ptr<ShellWindow> makeMain() {
    ShellWindowOptions options;
    options.desktopType = DesktopType::main;
    auto main = makeWindow(core_, options);
    for (const char* plugin : {plugins::kWindowManagerPlugin, plugins::kWindowSizePlugin})
      plugins::nativePluginEntry(plugin)(PluginRegistrar(*main->engine, plugin));
    return main;
  }

 private slots:
  void init() {
    core_ = WindowFakeCore();
    // The handlers below read remoteList_ and screensJson_ when a call comes in, so a test may
    // change either one after init().
    remoteList_ = QStringLiteral("123,456");
    screensJson_ = screenListJson(twoScreens());
    ShellWindowOptions options;
    options.desktopType = DesktopType::remote;
    options.appType = QStringLiteral("remote");
    options.bootWindowId = 2;
    sub_ = makeWindow(core_, options);
    ctx().setBootWindowType(WindowType::RemoteDesktop);
    host_ = std::make_unique<RecordingHost>(*sub_->engine, 2);
    // The frame the host reports for window 2; saves that do not change it first must store
    // 800x600 at 10, 20.
    host_->windows[2].frame = QRectF(10, 20, 800, 600);
    // Window 0 stands for the main window and answers the screen list; other calls get null.
    host_->answer = [this](int target, const QString& method, const QVariant&) -> QVariant {
      if (target == 0 && method == QLatin1String("get_screen_list")) return screensJson_;
      return {};
    };
    installFullscreenRequest(ctx());
    DesktopMultiWindow::setMethodHandler(ctx(), [this](MethodCall call, int) {
      // The value is passed as a parameter and not captured: a coroutine keeps its own copy of its
      // parameters, while captures would go with this temporary lambda.
      return [](QVariant v) -> QCoro::Task<QVariant> {
        co_return v;
      }(call.method == QLatin1String("get_remote_list") ? QVariant(remoteList_) : QVariant());
    });
    // Long enough to see a save pending, short enough to wait for. The debounce test replaces it
    // with its own delay.
    setSaveWindowFrameDelay(ctx(), std::chrono::milliseconds(50));
  }
  void cleanup() {
    sub_.reset();
    host_.reset();
  }

  void recordTextIsExact() {
    const LastWindowPosition pos = frame(1280, 720, 100, 80.5, false, true);
    QCOMPARE(pos.toString(),
             QStringLiteral("{\"width\":1280.0,\"height\":720.0,\"offsetWidth\":100.0,"
                            "\"offsetHeight\":80.5,\"isMaximized\":false,\"isFullscreen\":true}"));
    // Absent values are written as null, not left out, so a record has the same six keys in the
    // same order whatever it holds.
    QCOMPARE(LastWindowPosition{}.toString(),
             QStringLiteral("{\"width\":null,\"height\":null,\"offsetWidth\":null,"
                            "\"offsetHeight\":null,\"isMaximized\":null,\"isFullscreen\":null}"));
    QCOMPARE(LastWindowPosition::loadFromString(pos.toString()), std::optional(pos));
    // Keys missing from the text stay empty, and loading does not judge the range: a negative
    // width loads here, since size limits are applied when a window is restored.
    QCOMPARE(LastWindowPosition::loadFromString("{\"width\":-0.5}"),
             std::optional(LastWindowPosition{-0.5}));
  }

  // One bad field refuses the whole record. Numbers must carry a fraction, as toString() writes
  // them: 1280.0 is accepted and 1280 is not, even beside a valid width. Flags must be real bools,
  // not "true" or 1.
  void recordsThatDoNotDecodeAreRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("whole numbers")
        << "{\"width\":1280,\"height\":720,\"offsetWidth\":100,\"offsetHeight\":80,"
           "\"isMaximized\":false,\"isFullscreen\":false}";
    QTest::newRow("one whole number") << "{\"width\":1280.0,\"height\":720}";
    QTest::newRow("flag as text") << "{\"isMaximized\":\"true\"}";
    QTest::newRow("flag as number") << "{\"isFullscreen\":1}";
    QTest::newRow("number as text") << "{\"width\":\"1280.0\"}";
    QTest::newRow("list") << "[1280.0]";
    QTest::newRow("not json") << "width=1280.0";
  }
  void recordsThatDoNotDecodeAreRefused() {
    QFETCH(QString, text);
    LogCapture log;
    QCOMPARE(LastWindowPosition::loadFromString(text), std::nullopt);
    // The log repeats the refused text in full, so a bad stored record can be recognised.
    QVERIFY(log.has(QStringLiteral("Failed to load LastWindowPosition \"") + text + "\" "));
    // The empty text is simply no record.
    LogCapture quiet;
    QCOMPARE(LastWindowPosition::loadFromString(QString()), std::nullopt);
    QVERIFY(quiet.lines.isEmpty());
  }

  void saveIsDebouncedAndWritesKindAndPeers() {
    LogCapture log;
    // A delay no loaded machine reaches between two calls, while the save must wait.
    setSaveWindowFrameDelay(ctx(), std::chrono::hours(1));
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2));
    QVERIFY(isWindowFrameSavePending(ctx()));
    QVERIFY(core_.localUi.isEmpty());
    // The same frame again: the pending save stays, nothing is written yet.
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2));
    // Asking twice leaves one pending save and not two, which the single write counted further
    // down confirms.
    QVERIFY(isWindowFrameSavePending(ctx()));
    QVERIFY(core_.localUi.isEmpty());
    // The pending save runs once its (now short) delay has passed.
    setSaveWindowFrameDelay(ctx(), std::chrono::milliseconds(50));
    // Waits for the two peer records, one for each id in remoteList_. That they come at all shows
    // that the new delay also reached the save that was already waiting, which would otherwise sit
    // for an hour.
    QVERIFY(waitUntil([&] { return core_.peerUi.size() == 2; }));
    const QString text = frame(800, 600, 10, 20).toString();
    // One text goes to three places: the record of the window kind and one record for each open
    // peer.
    QCOMPARE(core_.localUi.value(kRemoteKey), text);
    QCOMPARE(core_.peerUi.value("123/" + kRemoteKey), text);
    QCOMPARE(core_.peerUi.value("456/" + kRemoteKey), text);
    QCOMPARE(core_.callsOf("set_local_ui_option").size(), 1);
    QVERIFY(
        log.has("Saving frame: 2: 800.0/600.0, offset:10.0/20.0, isMaximized:false, "
                "isFullscreen:false"));
    // The window asks itself for its peers once, although a save was requested twice: the question
    // belongs to the write and not to the scheduling.
    QCOMPARE(host_->interWindowOf("get_remote_list"), QStringList{"2 get_remote_list null"});
    // Unchanged and nothing pending: nothing happens, even with flush.
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    // Still one write: a frame equal to the last one saved is skipped, and flush does not override
    // that.
    QCOMPARE(core_.callsOf("set_local_ui_option").size(), 1);
  }

  void flushWritesAtOnceAndCancelsThePendingSave() {
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2));
    QVERIFY(isWindowFrameSavePending(ctx()));
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    QVERIFY(!isWindowFrameSavePending(ctx()));
    QCOMPARE(core_.callsOf("set_local_ui_option").size(), 1);
    // More than twice the 50 ms delay, so a timer that flush had failed to cancel would have fired
    // by now and raised the count.
    QTest::qWait(120);
    QCOMPARE(core_.callsOf("set_local_ui_option").size(), 1);
    // A changed frame with flush: written at once.
    host_->windows[2].frame = QRectF(30, 40, 900, 700);
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    QCOMPARE(core_.localUi.value(kRemoteKey), frame(900, 700, 30, 40).toString());
  }

  void nothingIsSavedForBadFrames() {
    LogCapture log;
    // A sub-window cannot be saved without its id, so this ends with a log line. The main window
    // needs none, as its own test shows.
    waitTask(saveWindowPosition(ctx(), WindowType::FileTransfer));
    QVERIFY(log.has("Error: windowId cannot be null when saving positions for sub window"));
    // One step beyond the limit: -10001 is refused, while 10000 in the next save is still stored.
    host_->windows[2].frame = QRectF(-10001, 20, 800, 600);
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    QVERIFY(log.has("Invalid position: Offset(-10001.0, 20.0), ignore saving position"));
    host_->windows[2].frame = QRectF(10, 10000, 800, 600);
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    QCOMPARE(log.count("Invalid position: "), 1);  // 10000 is still a position
    // A closed window gives no frame. The failure is logged and not thrown, so the waiting caller
    // carries on.
    host_->windows[2].closed = true;
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    QVERIFY(log.has("Failed to get frame of window 2, it may be hidden"));
    // What remains is the one good save, at 10, 10000: neither the refused position nor the closed
    // window replaced it.
    QCOMPARE(core_.localUi.value(kRemoteKey), frame(800, 600, 10, 10000).toString());
  }

  // In full screen the window's current frame is the screen's, so it must not overwrite the normal
  // one. The save keeps the earlier size and offset and only sets isFullscreen.
  void fullscreenWindowKeepsItsPeersNormalFrames() {
    core_.localUi.insert(kRemoteKey, frame(1600, 900, 100, 80).toString());
    // This peer has a size but no offset, so the save has to fill the gap from the record of the
    // window kind.
    core_.peerUi.insert("123/" + kRemoteKey, LastWindowPosition{1000, 700}.toString());
    ctx().stateGlobal().setFullscreen(true, false);
    host_->windows[2].frame = QRectF(0, 0, 1920, 1080);
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    QCOMPARE(core_.localUi.value(kRemoteKey), frame(1600, 900, 100, 80, false, true).toString());
    // The two sources meet here: 1000x700 from the peer's own record, offset 100, 80 from the
    // kind's. Peer 456 had no record, so all its values come from the kind's.
    QCOMPARE(core_.peerUi.value("123/" + kRemoteKey),
             frame(1000, 700, 100, 80, false, true).toString());
    QCOMPARE(core_.peerUi.value("456/" + kRemoteKey),
             frame(1600, 900, 100, 80, false, true).toString());
    // An empty list of peers writes no peer record.
    core_.peerUi.clear();
    // An empty text must mean no peers at all, and not one peer with an empty id.
    remoteList_.clear();
    // Leaving full screen makes the frame differ from the last one saved, so this save is not
    // skipped as unchanged and does get as far as the peers.
    ctx().stateGlobal().setFullscreen(false, false);
    waitTask(saveWindowPosition(ctx(), WindowType::RemoteDesktop, 2, true));
    QVERIFY(core_.peerUi.isEmpty());
  }

  void restoreMovesByWindowAndDisplay() {
    core_.localUi.insert(kRemoteKey, frame(1600, 900, 100, 80).toString());
    LogCapture log;
    waitTask(restoreWindowPosition(ctx(), WindowType::RemoteDesktop, 2, QStringLiteral("999"), 1));
    // Both offsets grow by 168: 100 becomes 268 and 80 becomes 248. Display 1 accounts for 56 of
    // it, as the peer record below shows, and the window for the other 112.
    QCOMPARE(frameCalls(), QStringList{"setFrame {height: 900.0, left: 268.0, top: 248.0, "
                                       "width: 1600.0, windowId: 2}"});
    QVERIFY(
        log.has("restore lpos: 1600.0/900.0, offset:268.0/248.0, isMaximized: false, "
                "isFullscreen: false"));
    // The peer's own record moves only by display.
    host_->clear();
    core_.peerUi.insert("999/" + kRemoteKey, frame(1000, 700, 300, 200).toString());
    waitTask(restoreWindowPosition(ctx(), WindowType::RemoteDesktop, 2, QStringLiteral("999"), 1));
    // Only the 56 for display 1 is added: 300 becomes 356 and 200 becomes 256. The peer's record
    // is also preferred to that of the window kind, which is still stored.
    QCOMPARE(frameCalls(), QStringList{"setFrame {height: 700.0, left: 356.0, top: 256.0, "
                                       "width: 1000.0, windowId: 2}"});
    // Other kinds do not move.
    host_->clear();
    core_.localUi.insert("wm_FileTransfer", frame(1000, 700, 300, 200).toString());
    waitTask(restoreWindowPosition(ctx(), WindowType::FileTransfer, 2));
    QCOMPARE(frameCalls(), QStringList{"setFrame {height: 700.0, left: 300.0, top: 200.0, "
                                       "width: 1000.0, windowId: 2}"});
  }

  // File transfer windows are used because their records are not moved by window or display, so
  // the expected offsets are the stored ones and only the limits show.
  void restoreLimitsTheSize_data() {
    QTest::addColumn<LastWindowPosition>("record");
    QTest::addColumn<QString>("expected");
    // Each side is judged on its own: the zero width becomes the default 1280 while the height of
    // 500 stays.
    QTest::newRow("zero width") << frame(0, 500, 10, 10)
                                << "setFrame {height: 500.0, left: 10.0, top: 10.0, width: "
                                   "1280.0, windowId: 2}";
    // A width beyond the limit is replaced by the default 1280; it is not cut down to 6480.
    QTest::newRow("beyond 6480") << frame(7000, 800, 10, 10)
                                 << "setFrame {height: 800.0, left: 10.0, top: 10.0, width: "
                                    "1280.0, windowId: 2}";
    QTest::newRow("no size") << LastWindowPosition{std::nullopt, std::nullopt, 10.0, 10.0}
                             << "setFrame {height: 720.0, left: 10.0, top: 10.0, width: "
                                "1280.0, windowId: 2}";
    // Cut to the visible part of the first screen, hence 1040 and not 1080 rows.
    QTest::newRow("larger than its screen")
        << frame(3000, 2000, 0, 0)
        << "setFrame {height: 1040.0, left: 0.0, top: 0.0, width: 1920.0, windowId: 2}";
    // The offset 2000 picks the second screen, whose 1280x1024 then limits the size. The offset
    // itself is kept, so the window reaches 2000 + 1280 = 3280, past the edge at 3200.
    QTest::newRow("on the second screen")
        << frame(1600, 1200, 2000, 0)
        << "setFrame {height: 1024.0, left: 2000.0, top: 0.0, width: 1280.0, windowId: 2}";
    QTest::newRow("off every screen") << frame(800, 600, 5000, 100) << "center 2";
    // The right edge is at -795 + 800 = 5, so only five columns would show. That is too little to
    // count as visible, and the window is centred.
    QTest::newRow("5 pixels on a screen") << frame(800, 600, -795, 100) << "center 2";
    // Without an offset the window is only centred: the stored size of 800x600 is not applied, as
    // no setFrame is expected.
    QTest::newRow("no offset") << LastWindowPosition{800.0, 600.0} << "center 2";
  }
  void restoreLimitsTheSize() {
    QFETCH(LastWindowPosition, record);
    QFETCH(QString, expected);
    core_.localUi.insert("wm_FileTransfer", record.toString());
    waitTask(restoreWindowPosition(ctx(), WindowType::FileTransfer, 2));
    QCOMPARE(frameCalls(), QStringList{expected});
  }

  // With no screens to test against, a fixed far edge decides: an offset of 3835 is too close to
  // it and centres the window, while 3825 is still placed.
  void restoreWithoutScreensUsesTheFarEdge() {
    screensJson_ = QStringLiteral("[]");
    core_.localUi.insert("wm_FileTransfer", frame(800, 600, 3835, 10).toString());
    waitTask(restoreWindowPosition(ctx(), WindowType::FileTransfer, 2));
    QCOMPARE(frameCalls(), QStringList{"center 2"});
    host_->clear();
    core_.localUi.insert("wm_FileTransfer", frame(800, 600, 3825, 10).toString());
    waitTask(restoreWindowPosition(ctx(), WindowType::FileTransfer, 2));
    // "setFrame" has exactly eight letters, so this tells a placed window from a centred one and
    // leaves the numbers aside.
    QCOMPARE(frameCalls().first().left(8), QStringLiteral("setFrame"));
    // A screen list that does not decode counts as none.
    host_->clear();
    // Valid JSON, but the frame is a number. The decoding error must not reach the restore, which
    // goes on with the record at 3825 as if the list were empty.
    screensJson_ = QStringLiteral("[{\"frame\":1}]");
    waitTask(restoreWindowPosition(ctx(), WindowType::FileTransfer, 2));
    QCOMPARE(frameCalls().first().left(8), QStringLiteral("setFrame"));
  }

  void restoreSwitchAndMissingRecords() {
    core_.localUi.insert("wm_FileTransfer", frame(800, 600, 10, 10).toString());
    // A good record is stored just before, so the missing calls can only come from the switch. It
    // stops the restore before the window is even asked for its frame.
    core_.env.insert("DISABLE_PENDRELL_RESTORE_WINDOW_POSITION", "1");
    waitTask(restoreWindowPosition(ctx(), WindowType::FileTransfer, 2));
    QVERIFY(host_->windowCalls.isEmpty());
    core_.env.clear();
    LogCapture log;
    waitTask(restoreWindowPosition(ctx(), WindowType::Terminal, 2));
    QVERIFY(log.has("No window position saved, trying to center the window."));
    // The log speaks of centring, yet a sub-window without a record gets no call at all. The main
    // window is centred in that case, as its own test shows.
    QVERIFY(host_->windowCalls.isEmpty());
    waitTask(restoreWindowPosition(ctx(), WindowType::Terminal));
    QVERIFY(log.has("Error: windowId cannot be null when saving positions for sub window"));
  }

  void restoreFullscreenAndMaximizedLater() {
    core_.localUi.insert(kRemoteKey, frame(1600, 900, 100, 80, false, true).toString());
    waitTask(restoreWindowPosition(ctx(), WindowType::RemoteDesktop, 2));
    // The restore finishes with the window still in its normal state; full screen follows later.
    // The size is therefore set first and the mode after it.
    QVERIFY(!ctx().stateGlobal().fullscreen().value());
    QVERIFY(waitUntil([&] { return ctx().stateGlobal().fullscreen().value(); }, 2000));
    // The state turns first and the host is told afterwards, so the two are waited for separately.
    QVERIFY(waitUntil([&] {
      return host_->windowTexts().contains("setFullscreen {fullscreen: true, windowId: 2}");
    }));
    // For another window the full screen is asked of that window.
    host_->clear();
    // Window 5 is not this window, whose id is 2, so its mode cannot be set from here. The restore
    // sends it a set_fullscreen call with the text "true".
    waitTask(restoreWindowPosition(ctx(), WindowType::RemoteDesktop, 5));
    QVERIFY(waitUntil([&] { return !host_->interWindowOf("set_fullscreen").isEmpty(); }));
    QCOMPARE(host_->interWindowOf("set_fullscreen"), QStringList{"5 set_fullscreen true"});
    host_->clear();
    core_.localUi.insert(kRemoteKey, frame(1600, 900, 100, 80, true, false).toString());
    waitTask(restoreWindowPosition(ctx(), WindowType::RemoteDesktop, 2));
    // Maximizing is put off just like full screen: not yet done when the restore returns, and seen
    // only after a wait.
    QVERIFY(!host_->windowMethods().contains("maximize"));
    QVERIFY(waitUntil([&] { return host_->windowMethods().contains("maximize"); }));
  }

  void newConnectionFrame() {
    // With a screen rectangle: near its corner, then full screen.
    waitTask(setNewConnectWindowFrame(ctx(), 2, "123", 0, WindowType::RemoteDesktop, std::nullopt,
                                      QRectF(QPointF(1920, 0), QPointF(3200, 1024))));
    // The corner of the rectangle is 1920, 0, and the window goes 30 further in each direction, to
    // 1950, 30. At 600x400 it lies wholly on the wanted screen before full screen is asked for.
    QCOMPARE(frameCalls(), QStringList{"setFrame {height: 400.0, left: 1950.0, top: 30.0, width: "
                                       "600.0, windowId: 2}"});
    QVERIFY(waitUntil([&] { return ctx().stateGlobal().fullscreen().value(); }));
    // The window hears of it on a later turn: that call comes before the next step.
    QVERIFY(waitUntil([&] { return host_->windowMethods().contains("setFullscreen"); }));
    // Already full screen there: nothing more.
    host_->clear();
    // The frame now equals the wanted rectangle and the state is already full screen; with both
    // true the call below has nothing left to do.
    host_->windows[2].frame = QRectF(1920, 0, 1280, 1024);
    waitTask(tryMoveToScreenAndSetFullscreen(ctx(), QRectF(QPointF(1920, 0), QPointF(3200, 1024))));
    QCOMPARE(frameCalls(), QStringList{});
    // Without one: restored for the peer only when the window had no tab.
    core_.localUi.insert(kRemoteKey, frame(1600, 900, 100, 80).toString());
    // The 1 is the number of tabs already open: with one there, the window is in use and must not
    // jump. The same call with 0 below places it once.
    waitTask(setNewConnectWindowFrame(ctx(), 2, "123", 1, WindowType::RemoteDesktop, std::nullopt,
                                      std::nullopt));
    QCOMPARE(frameCalls(), QStringList{});
    waitTask(
        setNewConnectWindowFrame(ctx(), 2, "123", 0, WindowType::RemoteDesktop, 0, std::nullopt));
    QCOMPARE(frameCalls().size(), 1);
  }

  void screenRectangles() {
    // The third display cannot be read. It costs only itself: the two good ones are still returned
    // and the failure is logged.
    core_.displays = QStringLiteral(
        "[{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080},{\"x\":1920,\"y\":-100,"
        "\"w\":1280,\"h\":1024},{\"x\":\"bad\"}]");
    LogCapture log;
    QCOMPARE(waitTask(getScreenRectList(ctx())),
             (QList<QRectF>{QRectF(0, 0, 1920, 1080), QRectF(1920, -100, 1280, 1024)}));
    QVERIFY(log.has("Failed to parse displays: "));
    // An empty text gives an empty list and is not an error.
    core_.displays.clear();
    QCOMPARE(waitTask(getScreenRectList(ctx())), QList<QRectF>{});
    // On Wayland a sub-window asks the main window.
    core_.wayland = true;
    // The core's own list is still empty, so these rectangles can only come from the
    // get_screen_list answer. They are the full frames: 1080 rows for the first screen and not the
    // visible 1040.
    QCOMPARE(waitTask(getScreenRectList(ctx())),
             (QList<QRectF>{QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)}));
    // The map holds edges, not sizes: 1920 to 3200 gives a width of 1280. Integers and fractions
    // may be mixed.
    QCOMPARE(parseParamScreenRect(QVariantMap{
                 {"screen_rect", QVariantMap{{"l", 1920}, {"t", 0}, {"r", 3200}, {"b", 1024.5}}}}),
             std::optional(QRectF(QPointF(1920, 0), QPointF(3200, 1024.5))));
    // Without a screen_rect entry there is no rectangle, and that is not an error.
    QCOMPARE(parseParamScreenRect(QVariantMap{{"id", "1"}}), std::nullopt);
  }

  void mainWindowSavesAndRestoresThroughItsControl() {
    auto main = makeMain();
    WindowContext& m = main->ctx();
    setSaveWindowFrameDelay(m, std::chrono::milliseconds(10));
    QWidget& window = *main->window;
    // Without a frame pos() and geometry() agree. With one, pos() would include the decoration and
    // the positions checked below would shift.
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(200, 150, 1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The main window needs no id, and flush makes the record readable on the next line without
    // waiting for the timer.
    waitTask(saveWindowPosition(m, WindowType::Main, std::nullopt, true));
    QCOMPARE(core_.localUi.value(kMainKey), frame(1000, 700, 200, 150).toString());

    // Restored onto the second screen, cut to its size and moved inside it.
    core_.localUi.insert(kMainKey, frame(1600, 900, 2000, 100).toString());
    waitTask(restoreWindowPosition(m, WindowType::Main));
    // The width is first cut from 1600 to the screen's 1280. At 2000 it would end at 3280, past
    // 3200, so the window moves back to 1920. The height fits, since 100 + 900 is below 1024.
    // Sub-windows, in contrast, keep their offset in this case.
    QCOMPARE(window.pos(), QPoint(1920, 100));
    QCOMPARE(window.size(), QSize(1280, 900));
    // Maximized: placed, then maximized; incoming-only builds only place it.
    core_.localUi.insert(kMainKey, frame(1000, 700, 300, 200, true).toString());
    waitTask(restoreWindowPosition(m, WindowType::Main));
    QVERIFY(waitUntil([&] { return window.isMaximized(); }));
    // Back to a normal window, so that the next restore is not judged on a maximized one.
    window.showNormal();
    core_.incomingOnly = true;
    // Incoming-only builds keep their record under a key of their own, apart from kMainKey. Its
    // position is applied and its size is not, which the two checks below show.
    core_.localUi.insert("wm_incoming_Main", frame(500, 400, 50, 60).toString());
    waitTask(restoreWindowPosition(m, WindowType::Main));
    QCOMPARE(window.pos(), QPoint(50, 60));
    QVERIFY(window.size() != QSize(500, 400));
    // Without a record the main window is centred.
    core_.incomingOnly = false;
    core_.localUi.clear();
    window.setGeometry(0, 0, 800, 600);
    waitTask(restoreWindowPosition(m, WindowType::Main));
    // Centred on the first screen: (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240, with the
    // size left as it was.
    QCOMPARE(window.geometry(), QRect(560, 240, 800, 600));
  }

  void mainWindowListsItsScreens() {
    auto main = makeMain();
    const QList<ScreenInfo> screens = waitTask(windowSizeScreenList(main->ctx()));
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens[1].frame, QRectF(1920, 0, 1280, 1024));
    // The second screen by itself, written with edges: it starts at 1920 and is 1280 wide, so r is
    // 3200.0.
    QCOMPARE(screenListJson(screens.mid(1)),
             QStringLiteral("[{\"frame\":{\"l\":1920.0,\"t\":0.0,\"r\":3200.0,\"b\":1024.0},"
                            "\"visibleFrame\":{\"l\":1920.0,\"t\":0.0,\"r\":3200.0,\"b\":1024.0},"
                            "\"scaleFactor\":1.0}]"));
  }

  void windowsTenBorderLine() {
    auto* content = new QWidget;
    QCOMPARE(workaroundWindowBorder(ctx(), content), content);  // Windows 11 here
    // The widget came back unwrapped and has no parent, so the test has to delete it.
    delete content;
    ShellWindowOptions options;
    // Build 19045 lies between 10240 and 22000, so this window counts as Windows 10 and gets the
    // border line.
    options.windowsBuild = 19045;
    auto win10 = makeWindow(core_, options);
    auto* other = new QWidget;
    // The pointer owns the wrapper, and the wrapper owns other as its child. Both go together at
    // the end, so other must not be deleted on its own as content was.
    std::unique_ptr<QWidget> wrapped(workaroundWindowBorder(win10->ctx(), other));
    QVERIFY(wrapped.get() != other);
    QCOMPARE(other->parentWidget(), wrapped.get());
    QCOMPARE(getIncomingOnlyHomeSize(), QSizeF(291, 338));
    QCOMPARE(getIncomingOnlySettingsSize(), QSizeF(768, 600));
  }
};

// QTEST_MAIN would create the application itself, too early for this test: the two offscreen
// screens have to be set up before QApplication starts the platform that reports them.
int main(int argc, char** argv) {
  orvanta::testing::useOffscreenScreens();
  QApplication app(argc, argv);
  TestWindowFrame test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window_frame.moc"
