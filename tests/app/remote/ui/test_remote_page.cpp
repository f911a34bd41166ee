// The session page on the stand-in core: the "Connecting..." box until the first image, the
// painted image in its rectangle and at its scale, the dialogs a rebuild dismisses (not within
// 3 s of a privacy-mode toggle), the disposal that closes the core session only when the session
// did not move to another window, keep-awake through minimize and restore, the pointer-lock
// centre's debounce, and the Wayland keyboard mode switched once.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/wakelock_manager.h"
#include "pendrell_test_sessions.h"
#include "remote/model/canvas_model.h"
#include "remote/model/image_model.h"
#include "remote/model/input_model.h"
#include "remote/ui/floating_overlays.h"
#include "remote/ui/image_paint.h"
#include "remote/ui/remote_input.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/remote_toolbar.h"
#include "remote/ui/toolbar_state.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/session_pages_state.h"
#include "session/shared_state.h"
#include "session_control.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell_fixtures/session_start.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

struct SessionControl : testing::CoreSessionControl {
  using CoreSessionControl::CoreSessionControl;
  // The live sessions of the core.
  int liveSessions() const { return int(sessions().size()); }
};

}  // namespace

class TestRemotePage : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<SessionControl> control_;
  std::unique_ptr<ShellWindow> window_;

  // A page of peer inside the window, where the window's tab page would put it.
  RemotePage* openPage(const QString& peer) {
    WindowContext& ctx = window_->ctx();
    SessionPageArgs args;
    args.id = peer;
    auto* state = new ToolbarState(ctx);
    auto* page = new RemotePage(ctx, args, state, window_->window.get());
    state->setParent(page);
    const double border = ctx.stateGlobal().windowBorderWidth().value();
    const QSize size = window_->window->size();
    page->setGeometry(int(border), int(28 + border), int(size.width() - 2 * border),
                      int(size.height() - 28 - 2 * border));
    page->show();
    return page;
  }

  bool waitFirstImage(SessionPage& page) {
    return waitUntil([&] {
      return !page.ffi().model<ImageModel>().image().isNull() &&
             !page.ffi().ffiModel().waitForFirstImage.value() &&
             page.ffi().model<CanvasModel>().size().width() > 0;
    });
  }

  // Deletes the page and waits until its session is closed or left.
  void closePage(SessionPage* page) {
    const QString peer = page->id();
    delete page;
    QVERIFY(waitUntil([&] { return !window_->ctx().locator().isRegistered<FFI>(peer); }));
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    control_ = std::make_unique<SessionControl>(core_.library());
    window_ = makeCoreRemoteWindow(core_, QSize(1300, 800));
    window_->window->show();
  }

  void init() { control_->pendrell_test_sessions_reset(); }

  // The box waits for the connection from the page's start on (before any event of the session
  // can be handled); the first image dismisses it.
  void connectingBoxUntilFirstImage() {
    control_->configure("700000001", R"({"connect_delay_ms": 300})");
    RemotePage* page = openPage(QStringLiteral("700000001"));
    OverlayDialogManager& dialogs = page->ffi().dialogManager();
    QCOMPARE(dialogs.tags().size(), 1);
    // The box lies on the page's own overlay, which is shown while it holds it.
    QCOMPARE(dialogs.overlay(), static_cast<QWidget*>(page->overlay()));
    QVERIFY(page->overlay()->isVisible());
    QVERIFY(page->overlay()->findChild<QLabel*>(QStringLiteral("loading-text")));
    QVERIFY(waitFirstImage(*page));
    QVERIFY(waitUntil([&] { return dialogs.tags().isEmpty(); }));
    // A fresh overlay for the running session, out of the way while it holds nothing.
    QCOMPARE(dialogs.overlay(), static_cast<QWidget*>(page->overlay()));
    QVERIFY(waitUntil([&] { return !page->overlay()->isVisible(); }));
    closePage(page);
  }

  // The image lands in its rectangle at the canvas's offset and scale. A fresh peer is shown
  // adaptive: the whole 1920 x 1080 screen fits the view, black beside it. In the original
  // style it is pixel for pixel at scale 1.
  void paintsTheImageRectangle() {
    RemotePage* page = openPage(QStringLiteral("700000002"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    CanvasModel& canvas = ffi.model<CanvasModel>();
    ImagePaint* view = page->imagePaint();
    QVERIFY(view);
    QVERIFY(waitUntil([&] { return canvas.viewStyle().style == QLatin1String("adaptive"); }));
    const double s = canvas.scale();
    QVERIFY(s < 1);
    QCoreApplication::processEvents();
    QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF target(std::trunc(canvas.x() / s) * s, std::trunc(canvas.y() / s) * s, 1920 * s,
                        1080 * s);
    QVERIFY(std::abs(target.width() - shot.width()) <= 1 ||
            std::abs(target.height() - shot.height()) <= 1);
    QVERIFY(QRectF(shot.rect()).adjusted(-1, -1, 1, 1).contains(target));
    const QRect inner = target.toAlignedRect().adjusted(2, 2, -2, -2);
    const auto isBlack = [&shot](int x, int y) { return shot.pixel(x, y) == qRgb(0, 0, 0); };
    int blackInside = 0;
    for (int x = inner.left(); x < inner.right(); x += 37)
      for (int y = inner.top(); y < inner.bottom(); y += 29) blackInside += isBlack(x, y);
    QCOMPARE(blackInside, 0);
    if (target.left() >= 2) {
      QVERIFY(isBlack(int(target.left()) - 2, shot.height() / 2));
      QVERIFY(!isBlack(int(target.left()) + 2, shot.height() / 2));
    } else {
      QVERIFY(isBlack(shot.width() / 2, int(target.top()) - 2));
      QVERIFY(!isBlack(shot.width() / 2, int(target.top()) + 2));
    }

    // Original: pixel for pixel at scale 1.
    waitTask(core(ffi.context()).sessionSetViewStyle(ffi.sessionId(), QStringLiteral("original")));
    waitTask(canvas.updateViewStyle());
    QCOMPARE(canvas.viewStyle().style, QStringLiteral("original"));
    QCOMPARE(canvas.scale(), 1.0);
    QCoreApplication::processEvents();
    shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage image = ffi.model<ImageModel>().image().copy();
    const int x0 = int(std::trunc(canvas.x()));
    const int y0 = int(std::trunc(canvas.y()));
    // The 1920 x 1080 image is larger than the view: centred, so its middle is the view's.
    for (const QPoint p : {QPoint(10, 10), QPoint(shot.width() / 2, shot.height() / 2),
                           QPoint(shot.width() - 3, shot.height() - 3)}) {
      QCOMPARE(shot.pixel(p), image.pixel(p.x() - x0, p.y() - y0));
    }
    closePage(page);
  }

  // Scroll bars: the image at full size in a scroll view, the bars driving the canvas's scroll
  // fractions and the content's place.
  void scrollBars() {
    RemotePage* page = openPage(QStringLiteral("700000011"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    CanvasModel& canvas = ffi.model<CanvasModel>();
    Pendrell& core = orvanta::core(window_->ctx());
    // Scroll bars belong to the original style (a fresh peer is shown adaptive).
    waitTask(core.sessionSetViewStyle(ffi.sessionId(), QStringLiteral("original")));
    waitTask(core.sessionSetScrollStyle(ffi.sessionId(), QStringLiteral("scrollbar")));
    waitTask(canvas.updateScrollStyle());
    waitTask(canvas.updateViewStyle());
    QVERIFY(waitUntil([&] { return canvas.scrollStyle() == ScrollStyle::scrollbar; }));
    ImagePaint* view = page->imagePaint();
    QVERIFY(waitUntil([&] { return view->scrollMode(); }));
    QVERIFY(!view->horizontalBar()->isHidden());
    QVERIFY(!view->verticalBar()->isHidden());
    QCOMPARE(view->region()->geometry().size(), QSize(1920, 1080));
    QCOMPARE(view->horizontalBar()->maximum(), 1920 - view->width());
    view->horizontalBar()->setValue(view->horizontalBar()->maximum() / 2);
    QCOMPARE(view->region()->x(), -(view->horizontalBar()->maximum() / 2));
    // The canvas reads the scroll view's fraction: pixels before over the whole extent.
    QVERIFY(std::abs(canvas.scrollX() - double(view->horizontalBar()->maximum() / 2) / 1920) <
            1e-9);
    waitTask(core.sessionSetScrollStyle(ffi.sessionId(), QStringLiteral("scrollauto")));
    waitTask(canvas.updateScrollStyle());
    QVERIFY(waitUntil([&] { return !view->scrollMode(); }));
    QVERIFY(view->horizontalBar()->isHidden());
    QCOMPARE(view->region()->geometry(), view->rect());
    closePage(page);
  }

  // After the first image every rebuild dismisses the session's dialogs and starts a fresh
  // overlay, except within 3 s of a privacy-mode toggle.
  void rebuildDismissesDialogsAfterThreeSeconds() {
    RemotePage* page = openPage(QStringLiteral("700000003"));
    QVERIFY(waitFirstImage(*page));
    OverlayDialogManager& dialogs = page->ffi().dialogManager();
    SessionPagesState& shared = sessionPagesState(window_->ctx());
    spawn(dialogs.show([](DialogHandle&) { return new QLabel(QStringLiteral("request")); },
                       {.tag = QStringLiteral("request")}));
    QVERIFY(dialogs.existing(QStringLiteral("request")));
    QPointer<BlockableOverlay> before = page->overlay();
    const qint64 now = window_->ctx().nowMs();
    shared.togglePrivacyModeTime = now - 3000 + 500;  // well within 3 s
    page->rebuild();
    QVERIFY(dialogs.existing(QStringLiteral("request")));
    QCOMPARE(page->overlay(), before.data());
    shared.togglePrivacyModeTime = window_->ctx().nowMs() - 3001;
    page->rebuild();
    QVERIFY(!dialogs.existing(QStringLiteral("request")));
    QVERIFY(before.isNull());
    QVERIFY(page->overlay() != nullptr);
    QCOMPARE(dialogs.overlay(), static_cast<QWidget*>(page->overlay()));
    shared.togglePrivacyModeTime.reset();
    closePage(page);
  }

  // Disposal closes the core session; a session handed to another window stays open, and the
  // entry that said so is gone afterwards.
  void disposeClosesOnlyWhenClosing() {
    RemotePage* page = openPage(QStringLiteral("700000004"));
    QVERIFY(waitFirstImage(*page));
    const QUuid first = page->ffi().sessionId();
    const QString key = page->pageKey();
    WakelockManager& wake = window_->ctx().wakelockManager();
    QVERIFY(wake.holds(key));
    closePage(page);
    QVERIFY2(
        waitUntil([&] { return control_->ops(first).contains(QStringLiteral("session_close")); }),
        qPrintable(control_->ops(first).join(",")));
    QVERIFY(!wake.holds(key));
    // The peer's states are gone with the page.
    QVERIFY(!window_->ctx().locator().isRegistered<Observable<bool>>(
        KeyboardEnabledState::tag(QStringLiteral("700000004"))));

    page = openPage(QStringLiteral("700000004"));
    QVERIFY(waitFirstImage(*page));
    const QUuid second = page->ffi().sessionId();
    SessionPagesState& shared = sessionPagesState(window_->ctx());
    shared.remoteCloseSessionOnDispose.insert(QStringLiteral("700000004"), false);
    closePage(page);
    QTest::qWait(100);
    QVERIFY(!control_->ops(second).contains(QStringLiteral("session_close")));
    QVERIFY(!shared.remoteCloseSessionOnDispose.contains(QStringLiteral("700000004")));
    // The handed-over session is the other window's to close.
    waitTask(orvanta::core(window_->ctx()).sessionClose(second));
  }

  // A page opened for a peer while the disposal of its previous page still waits for the close
  // keeps its session object and its states.
  void reopenedPeerKeepsItsStates() {
    RemotePage* page = openPage(QStringLiteral("700000005"));
    QVERIFY(waitFirstImage(*page));
    delete page;
    RemotePage* again = openPage(QStringLiteral("700000005"));
    QTest::qWait(200);
    ServiceLocator& store = window_->ctx().locator();
    QVERIFY(store.isRegistered<FFI>(QStringLiteral("700000005")));
    QCOMPARE(store.get<FFI>(QStringLiteral("700000005")).get(), &again->ffi());
    QVERIFY(store.isRegistered<Observable<bool>>(
        KeyboardEnabledState::tag(QStringLiteral("700000005"))));
    QVERIFY(waitFirstImage(*again));
    closePage(again);
  }

  void keepAwakeFollowsMinimize() {
    RemotePage* page = openPage(QStringLiteral("700000006"));
    WakelockManager& wake = window_->ctx().wakelockManager();
    QVERIFY(wake.holds(page->pageKey()));
    page->onWindowMinimize();
    QVERIFY(!wake.holds(page->pageKey()));
    page->onWindowBlur();
    QVERIFY(page->windowBlurred());
    QVERIFY(!window_->ctx().stateGlobal().isFocused().value());
    page->onWindowRestore();
    QVERIFY(wake.holds(page->pageKey()));
    QVERIFY(!page->windowBlurred());
    page->onWindowFocus();
    QVERIFY(window_->ctx().stateGlobal().isFocused().value());
    closePage(page);
  }

  // Ten resizes within 50 ms in relative mouse mode: one centre update, 100 ms after the last;
  // none when the mode is off, or turned off meanwhile.
  void pointerLockCentreDebounce() {
    RemotePage* page = openPage(QStringLiteral("700000007"));
    auto* clock = new ManualClock;
    window_->ctx().setClock(std::unique_ptr<Clock>(clock));
    QSignalSpy spy(page, &SessionPage::pointerLockCenterUpdateRequested);
    InputModel& input = page->ffi().model<InputModel>();
    page->onWindowResize();
    clock->advance(std::chrono::milliseconds(200));
    QCOMPARE(spy.count(), 0);
    input.relativeMouseMode.setValue(true);
    for (int i = 0; i < 10; ++i) {
      page->onWindowResize();
      clock->advance(std::chrono::milliseconds(5));
    }
    clock->advance(std::chrono::milliseconds(94));
    QCOMPARE(spy.count(), 0);
    clock->advance(std::chrono::milliseconds(1));
    QCOMPARE(spy.count(), 1);
    // Relative mode ends: the input model cancels the pending update through the page's hook.
    page->onWindowMaximize();
    QVERIFY(page->pointerLockCenterPending());
    QVERIFY(input.onRelativeMouseDisabled);
    input.onRelativeMouseDisabled();
    QVERIFY(!page->pointerLockCenterPending());
    clock->advance(std::chrono::milliseconds(200));
    QCOMPARE(spy.count(), 1);
    input.relativeMouseMode.setValue(false);
    window_->ctx().setClock(std::make_unique<SystemClock>());
    delete page;
    QVERIFY(waitUntil(
        [&] { return !window_->ctx().locator().isRegistered<FFI>(QStringLiteral("700000007")); }));
  }

  // A Linux peer on Wayland gets the "map" keyboard mode once the peer information arrives;
  // once done, a later description of the peer changes nothing.
  void waylandKeyboardModeOnce() {
    control_->configure("700000008", R"({"platform": "Linux", "wayland": true})");
    RemotePage* page = openPage(QStringLiteral("700000008"));
    FFI& ffi = page->ffi();
    Pendrell& core = orvanta::core(window_->ctx());
    QVERIFY(waitUntil([&] {
      return waitTask(core.sessionGetKeyboardMode(ffi.sessionId())) == QStringLiteral("map");
    }));
    waitTask(core.sessionSetKeyboardMode(ffi.sessionId(), QStringLiteral("legacy")));
    PeerInfo& pi = ffi.ffiModel().pi();
    pi.isSet.setValue(false);
    pi.isSet.setValue(true);
    QTest::qWait(100);
    QCOMPARE(waitTask(core.sessionGetKeyboardMode(ffi.sessionId())), QStringLiteral("legacy"));
    closePage(page);

    // A peer without "map" keeps its mode.
    control_->configure("700000009",
                        R"({"platform": "Linux", "wayland": true, "keyboard_modes": ["legacy"]})");
    page = openPage(QStringLiteral("700000009"));
    QVERIFY(waitUntil([&] { return page->ffi().ffiModel().pi().isSet.value(); }));
    QTest::qWait(100);
    QVERIFY(waitTask(core.sessionGetKeyboardMode(page->ffi().sessionId())) !=
            QStringLiteral("map"));
    closePage(page);
  }

  // Ten pages opened and closed leave no session, no timer and no keep-awake behind.
  void openAndCloseLeavesNothing() {
    QVERIFY(settle());
    const int before = control_->liveSessions();
    QList<QPointer<FFI>> sessions;
    for (int i = 0; i < 10; ++i) {
      RemotePage* page = openPage(QStringLiteral("700000010"));
      QVERIFY(waitFirstImage(*page));
      sessions << &page->ffi();
      closePage(page);
    }
    QVERIFY(settle());
    // The session objects themselves are gone.
    for (const QPointer<FFI>& ffi : sessions) QVERIFY(ffi.isNull());
    QCOMPARE(control_->liveSessions(), before);
    QCOMPARE(pendingOneShotTimers(), 0);
    QVERIFY(!window_->ctx().wakelockManager().isLockOn());
    QVERIFY(!window_->ctx().locator().isRegistered<FFI>(QStringLiteral("700000010")));
  }

  // A move without a button over the image, handed as the system hands it (to the widget under
  // the pointer), reaches the peer as a mouse move. The widget under the pointer is the pointer
  // region itself (the image surface lets the moves through), and a move leaves no reply behind
  // to come back to the loop: nothing awaits it.
  void hoverOverTheImageReachesThePeer() {
    RemotePage* page = openPage(QStringLiteral("700000012"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    // The start-up's own pointer move (to the display's origin) is out before the hover.
    QVERIFY(waitSessionStarted(ffi, [&] { return control_->record(ffi.sessionId()); }));
    Pendrell& core = orvanta::core(window_->ctx());
    waitTask(core.sessionSetViewStyle(ffi.sessionId(), QStringLiteral("adaptive")));
    waitTask(ffi.model<CanvasModel>().updateViewStyle());
    ImagePaint* view = page->imagePaint();
    QVERIFY(view);
    QWidget* top = window_->window.get();
    const auto moves = [&] {
      QStringList out;
      for (const QJsonObject& e :
           control_->entries(ffi.sessionId(), QStringLiteral("session_send_mouse"))) {
        const QJsonObject msg =
            QJsonDocument::fromJson(e[QStringLiteral("msg")].toString().toUtf8()).object();
        // A move carries an empty type and no button.
        if (msg.contains(QStringLiteral("type")) &&
            msg[QStringLiteral("type")].toString().isEmpty() &&
            msg[QStringLiteral("buttons")].toString().isEmpty())
          out << msg[QStringLiteral("x")].toString() + QLatin1Char(',') +
                     msg[QStringLiteral("y")].toString();
      }
      return out;
    };
    const auto hover = [&](QPoint at) {
      QWidget* under = top->childAt(at);
      QVERIFY(under != nullptr);
      QVERIFY(under != view->region());
      QVERIFY(view->region()->isAncestorOf(under));
      QCOMPARE(under->objectName(), QStringLiteral("RawPointerMouseRegion"));
      const size_t ports = window_->ctx().engine()->ports().openCount();
      QMouseEvent move(QEvent::MouseMove, QPointF(under->mapFrom(top, at)), QPointF(at),
                       QPointF(top->mapToGlobal(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(under, &move);
      QCOMPARE(window_->ctx().engine()->ports().openCount(), ports);
    };
    const QPoint centre = view->mapTo(top, view->rect().center());
    const qsizetype before = moves().size();
    hover(centre);
    // The image's middle is the peer's middle.
    const QString middle = QStringLiteral("958,538");
    QVERIFY2(waitUntil([&] { return moves().mid(before).contains(middle); }),
             qPrintable(moves().join(QLatin1Char(' '))));
    const qsizetype afterFirst = moves().size();
    hover(centre + QPoint(40, 30));
    QVERIFY2(waitUntil([&] {
               const QStringList later = moves().mid(afterFirst);
               return !later.isEmpty() && later.last() != middle;
             }),
             qPrintable(moves().join(QLatin1Char(' '))));
    closePage(page);
  }

  // The back action never takes the page away: it starts the close request of the connection,
  // which asks whether to close it.
  void backActionAsksToCloseTheConnection() {
    RemotePage* page = openPage(QStringLiteral("700000013"));
    QVERIFY(waitFirstImage(*page));
    OverlayDialogManager& dialogs = page->ffi().dialogManager();
    QVERIFY(waitUntil([&] { return dialogs.tags().isEmpty(); }));
    QTest::keyClick(page->keyScope(), Qt::Key_Back);
    QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    QVERIFY(page->isVisible());
    QVERIFY(!page->maybePop());
    dialogs.dismissAll();
    closePage(page);
  }

  // A frame repaints only what it changed: the simulated peer's frames change its clock window
  // (top right), nothing under the toolbar (top middle). While frames flow the image view
  // repaints a part of itself per frame and the toolbar, stacked over the image, does not
  // repaint at all.
  void framesRepaintOnlyWhereTheyChange() {
    RemotePage* page = openPage(QStringLiteral("700000031"));
    QVERIFY(waitFirstImage(*page));
    auto* surface = page->imagePaint()->findChild<QWidget*>(QStringLiteral("ImageSurface"));
    QWidget* toolbar = page->toolbar();
    QVERIFY(surface);
    QVERIFY(toolbar);
    QVERIFY(waitUntil([&] { return toolbar->isVisible(); }));
    // The page settles with its first frames (the toolbar's states, the canvas).
    int frames = 0;
    const QMetaObject::Connection counting = connect(
        &page->ffi().model<ImageModel>(), &ImageModel::imageChanged, this, [&frames] { ++frames; });
    QVERIFY(waitUntil([&] { return frames >= 10; }));
    disconnect(counting);
    struct Counter : QObject {
      QWidget* surface;
      QWidget* toolbar;
      int framePaints = 0;
      int toolbarPaints = 0;
      QRegion painted;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
          auto* w = static_cast<QWidget*>(watched);
          if (w == surface) {
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            // Whole-view paints (a layout, the toolbar's own change) start the count anew.
            if (region.boundingRect() == surface->rect()) {
              framePaints = 0;
              toolbarPaints = 0;
              painted = QRegion();
            } else {
              ++framePaints;
              painted += region;
            }
          } else if (w == toolbar || toolbar->isAncestorOf(w)) {
            ++toolbarPaints;
          }
        }
        return false;
      }
    } counter;
    counter.surface = surface;
    counter.toolbar = toolbar;
    qApp->installEventFilter(&counter);
    QVERIFY(waitUntil([&] { return counter.framePaints >= 6; }));
    qApp->removeEventFilter(&counter);
    QCOMPARE(counter.toolbarPaints, 0);
    const QRect under(surface->mapFromGlobal(toolbar->mapToGlobal(QPoint(0, 0))), toolbar->size());
    QVERIFY(!counter.painted.intersects(under));
    // The clock window lies in the right half of the peer's screen.
    QVERIFY(counter.painted.boundingRect().left() > surface->width() / 2);
    closePage(page);
  }

  void cleanupTestCase() { window_.reset(); }
};

QTEST_MAIN(TestRemotePage)
#include "test_remote_page.moc"
