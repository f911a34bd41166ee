// The host channel's caller, raw pixels into images, the keyed store, the clocks, and the waits
// that end when what they wait on goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <memory>

#include "base/assets.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/image_utils.h"
#include "base/service_locator.h"
#include "base/tied_task.h"
#include "base/wait_ended.h"
#include "context/platform_channel.h"
#include "context/state_global.h"
#include "engine.h"
#include "method_channel.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

QCoro::Task<void> sleepOn(Clock& clock, std::chrono::milliseconds delay, int* after) {
  co_await clock.sleep(delay);
  ++*after;
}

// What a task tied to a window saw when it ended.
struct WindowTrace {
  int afterWait = 0;
  int localsGone = 0;
  bool servicesWholeAtEnd = false;
};

// A local that reads one of the window's services when it goes: under the sanitizers, a read
// of a service already destroyed is a fault.
struct ReadsServiceOnEnd {
  WindowContext* ctx;
  WindowTrace* trace;
  ~ReadsServiceOnEnd() {
    ++trace->localsGone;
    trace->servicesWholeAtEnd = ctx->stateGlobal().windowId() >= 0;
  }
};

TiedTask<void> tiedSleep(Tied<WindowContext> ctx, WindowTrace* trace) {
  ReadsServiceOnEnd local{ctx.get(), trace};
  co_await ctx->clock().sleep(std::chrono::hours(1));
  ++trace->afterWait;
  // A task that went on would start another wait here.
  co_await ctx->clock().sleep(std::chrono::hours(1));
}

}  // namespace

class TestUtils : public QObject {
  Q_OBJECT

 private slots:
  void bumpMouseCallsTheHost_data() {
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("expected");
    QTest::newRow("moved") << QVariant(true) << true;
    QTest::newRow("no cursor position") << QVariant(false) << false;
    QTest::newRow("no answer") << QVariant() << false;
    QTest::newRow("not a boolean") << QVariant(qint64(1)) << false;
  }

  void bumpMouseCallsTheHost() {
    QFETCH(QVariant, answer);
    QFETCH(bool, expected);
    Engine engine;
    WindowContext* context = WindowContext::create(engine);
    QList<MethodCall> received;
    MethodChannel host(engine, QString::fromLatin1(kHostChannelName), ChannelSide::Platform);
    host.setMethodCallHandler([&received, answer](MethodCall call) -> QCoro::Task<QVariant> {
      received << call;
      co_return answer;
    });
    QCOMPARE(waitTask(context->platformChannel().bumpMouse(-3, 7)), expected);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].method, QStringLiteral("bumpMouse"));
    const QVariantMap args = received[0].arguments.toMap();
    QCOMPARE(args.keys(), (QStringList{"dx", "dy"}));
    QCOMPARE(args.value("dx"), QVariant(qint64(-3)));
    QCOMPARE(args.value("dy"), QVariant(qint64(7)));
  }

  void bumpMouseFailuresReachTheCaller() {
    Engine engine;
    WindowContext* context = WindowContext::create(engine);
    QVERIFY_THROWS_EXCEPTION(MissingPluginError,
                             waitTask(context->platformChannel().bumpMouse(1, 1)));
    MethodChannel host(engine, QString::fromLatin1(kHostChannelName), ChannelSide::Platform);
    host.setMethodCallHandler([](MethodCall) -> QCoro::Task<QVariant> {
      throw MethodCallError(QStringLiteral("denied"));
      co_return QVariant();
    });
    QVERIFY_THROWS_EXCEPTION(MethodCallError, waitTask(context->platformChannel().bumpMouse(1, 1)));
  }

  void pixelsBecomeImages() {
    // Two pixels: opaque red, half-transparent blue.
    const QByteArray rgba("\xff\x00\x00\xff\x00\x00\xff\x80", 8);
    const std::optional<QImage> image = waitTask(decodeImageFromPixels(rgba, 2, 1));
    QVERIFY(image.has_value());
    QCOMPARE(image->size(), QSize(2, 1));
    QCOMPARE(image->pixelColor(0, 0), QColor(255, 0, 0, 255));
    QCOMPARE(image->pixelColor(1, 0).blue(), 255);
    QCOMPARE(image->pixelColor(1, 0).alpha(), 0x80);
    // The image owns its pixels.
    QVERIFY(image->constBits() != reinterpret_cast<const uchar*>(rgba.constData()));
  }

  void badPixelsGiveNothing_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("too few bytes") << 7 << 2 << 1;
    QTest::newRow("no width") << 8 << 0 << 1;
    QTest::newRow("negative height") << 8 << 2 << -1;
  }

  void badPixelsGiveNothing() {
    QFETCH(int, bytes);
    QFETCH(int, width);
    QFETCH(int, height);
    LogCapture log;
    QVERIFY(!waitTask(decodeImageFromPixels(QByteArray(bytes, '\x7f'), width, height)));
    QVERIFY(log.has("ImageDescriptor.raw failed: "));
  }

  // Pictures decoded ahead on other threads are the very pictures a read on the spot gives, in a
  // format a pixmap takes as it is, also when asked for before their decode ended, twice, or never
  // preloaded; a missing file gives a null image either way.
  void preloadedAssetImagesMatchTheFiles_data() {
    QTest::addColumn<QString>("asset");
    QTest::addColumn<bool>("preloaded");
    QTest::addColumn<bool>("exists");
    QTest::newRow("16-bit png") << QStringLiteral("assets/img_bloco_inicio.png") << true << true;
    QTest::newRow("palette png") << QStringLiteral("assets/tarnwick_logo.png") << true << true;
    QTest::newRow("missing") << QStringLiteral("assets/no_such_picture.png") << true << false;
    QTest::newRow("not preloaded") << QStringLiteral("assets/icon.png") << false << true;
  }
  void preloadedAssetImagesMatchTheFiles() {
    QFETCH(QString, asset);
    QFETCH(bool, preloaded);
    QFETCH(bool, exists);
    if (preloaded) {
      preloadAssetImages({asset});
      preloadAssetImages({asset});  // a second start decodes nothing again
    }
    const QImage direct(assetPath(asset));
    QCOMPARE(direct.isNull(), !exists);
    for (int i = 0; i < 2; ++i) {
      const QImage image = assetImage(asset);
      QCOMPARE(image.isNull(), !exists);
      if (!exists) continue;
      QVERIFY2(image.format() == QImage::Format_ARGB32_Premultiplied ||
                   image.format() == QImage::Format_RGB32,
               qPrintable(QString::number(image.format())));
      QCOMPARE(image, direct.convertToFormat(image.format()));
    }
  }

  // A picture asked for while the decode ahead is held up (here by an earlier picture of its
  // list, a pipe that nothing writes yet) is read at once, not awaited.
  void assetImageDoesNotWaitForADecodeAhead() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("held_up.png"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    const QString assets = QFileInfo(assetPath(QStringLiteral("x"))).absolutePath();
    const QString heldUp = QDir(assets).relativeFilePath(pipe);
    const QString logo = QStringLiteral("assets/orvanta_logo.png");
    preloadAssetImages({heldUp, logo});
    std::future<QImage> asked = std::async(std::launch::async, [logo] { return assetImage(logo); });
    const bool answered = QTest::qWaitFor(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // The pipe is let go either way, with a whole picture, so that the decode ahead ends.
    QFile picture(assetPath(logo));
    QVERIFY(picture.open(QIODevice::ReadOnly));
    const QByteArray bytes = picture.readAll();
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    QVERIFY(answered);
    const QImage image = asked.get();
    QVERIFY(!image.isNull());
    QCOMPARE(image, QImage(assetPath(logo)).convertToFormat(image.format()));
  }

  void permanentValuesStay() {
    ServiceLocator store;
    store.put(std::make_shared<int>(1), QString(), true);
    QVERIFY(!store.remove<int>());
    QVERIFY(store.remove<int>(QString(), true));
    QVERIFY(!store.isRegistered<int>());
    QVERIFY_THROWS_EXCEPTION(ServiceNotFoundError, store.find<int>());
  }

  void findOrPutMakesOnlyWhenAbsent() {
    ServiceLocator store;
    int made = 0;
    const auto make = [&made] { return std::make_shared<int>(++made); };
    int& first = store.findOrPut<int>(make, QStringLiteral("a"), true);
    QCOMPARE(first, 1);
    QCOMPARE(&store.findOrPut<int>(make, QStringLiteral("a")), &first);
    QCOMPARE(made, 1);
    QVERIFY(!store.remove<int>(QStringLiteral("a")));  // stored permanent
    QCOMPARE(store.findOrPut<int>(make), 2);           // another tag is another value
    QVERIFY(store.remove<int>());                      // stored not permanent
  }

  void getSharesOrGivesNull() {
    ServiceLocator store;
    QVERIFY(store.get<int>() == nullptr);
    auto value = std::make_shared<int>(7);
    store.put(value, QStringLiteral("t"));
    QVERIFY(store.get<int>() == nullptr);
    QCOMPARE(store.get<int>(QStringLiteral("t")), value);
  }

  // The stamp is taken anew with every value stored, replaced or removed, not with a look-up or
  // a refused removal, and no two stores share one: a value kept with it is still the stored one.
  void stampMarksEveryChange() {
    ServiceLocator store, other;
    QVERIFY(store.stamp() != other.stamp());
    const auto make = [] { return std::make_shared<int>(1); };
    const auto changes = [&store](auto&& step) {
      const uint64_t before = store.stamp();
      step();
      return store.stamp() != before;
    };
    QVERIFY(changes([&] { store.put(std::make_shared<int>(1), QStringLiteral("a")); }));
    QVERIFY(changes([&] { store.put(std::make_shared<int>(2), QStringLiteral("a")); }));
    QVERIFY(changes([&] { store.findOrPut<int>(make, QStringLiteral("b"), true); }));
    QVERIFY(!changes([&] {
      store.findOrPut<int>(make, QStringLiteral("a"));
      store.get<int>(QStringLiteral("a"));
      store.find<int>(QStringLiteral("a"));
      store.isRegistered<int>(QStringLiteral("c"));
      store.remove<int>(QStringLiteral("c"));  // none there
      store.remove<int>(QStringLiteral("b"));  // permanent
    }));
    QVERIFY(changes([&] { store.remove<int>(QStringLiteral("a")); }));
    QVERIFY(store.stamp() != other.stamp());
  }

  // The manual clock fires what falls due, in deadline order and each at its own moment; a
  // cancelled or dropped timer never fires; a periodic timer repeats; a wait ends on time.
  void manualClock() {
    ManualClock clock(1000);
    QStringList fired;
    ClockTimer late = clock.singleShot(std::chrono::milliseconds(300), [&] {
      fired << QStringLiteral("late@%1").arg(clock.nowMs());
    });
    ClockTimer early = clock.singleShot(std::chrono::milliseconds(100), [&] {
      fired << QStringLiteral("early@%1").arg(clock.nowMs());
    });
    ClockTimer cancelled = clock.singleShot(std::chrono::milliseconds(50), [&] { fired << "x"; });
    cancelled.cancel();
    {
      ClockTimer dropped = clock.singleShot(std::chrono::milliseconds(50), [&] { fired << "y"; });
    }
    ClockTimer tick = clock.periodic(std::chrono::milliseconds(120), [&] {
      fired << QStringLiteral("tick@%1").arg(clock.nowMs());
    });
    QCOMPARE(clock.pendingTimers(), 3);
    clock.advance(std::chrono::milliseconds(99));
    QVERIFY(fired.isEmpty());
    QVERIFY(early.isActive());
    clock.advance(std::chrono::milliseconds(200));
    QCOMPARE(fired, (QStringList{"early@1100", "tick@1120", "tick@1240"}));
    QVERIFY(!early.isActive());
    clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(fired.last(), QStringLiteral("late@1300"));
    tick.cancel();
    clock.advance(std::chrono::seconds(10));
    QCOMPARE(fired.size(), 4);
    QCOMPARE(clock.nowMs(), qint64(11300));

    bool woke = false;
    auto sleeper = [](ManualClock& c, bool& done) -> QCoro::Task<void> {
      co_await c.sleep(std::chrono::seconds(30));
      done = true;
    }(clock, woke);
    clock.advance(std::chrono::milliseconds(29999));
    QVERIFY(!woke);
    clock.advance(std::chrono::milliseconds(1));
    QVERIFY(woke);
  }

  // A sleep still pending when its clock goes (or its waits are ended) fails with WaitEnded
  // at once instead of staying suspended for ever; after the end a sleep fails at once and a
  // timer never runs.
  void pendingSleepsEndWithTheirClock_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("byDestruction");
    QTest::newRow("manual clock ended") << true << false;
    QTest::newRow("system clock ended") << false << false;
  }

  void pendingSleepsEndWithTheirClock() {
    QFETCH(bool, manual);
    QFETCH(bool, byDestruction);
    std::unique_ptr<Clock> clock;
    if (manual) {
      clock = std::make_unique<ManualClock>();
    } else {
      clock = std::make_unique<SystemClock>();
    }
    int after = 0;
    QCoro::Task<void> first = sleepOn(*clock, std::chrono::hours(1), &after);
    QCoro::Task<void> second = sleepOn(*clock, std::chrono::hours(2), &after);
    QCOMPARE(clock->pendingSleeps(), 2);
    QVERIFY(!first.isReady());
    if (byDestruction) {
      clock.reset();
    } else {
      clock->endWaits();
      QVERIFY(clock->waitsEnded());
      QCOMPARE(clock->pendingSleeps(), 0);
      int fired = 0;
      ClockTimer late = clock->singleShot(std::chrono::milliseconds(0), [&] { ++fired; });
      QVERIFY(!late.isActive());
      QVERIFY_THROWS_EXCEPTION(WaitEnded, waitTask(clock->sleep(std::chrono::milliseconds(1))));
      QTest::qWait(5);
      QCOMPARE(fired, 0);
    }
    QVERIFY(first.isReady());
    QVERIFY(second.isReady());
    QCOMPARE(after, 0);
    QVERIFY_THROWS_EXCEPTION(WaitEnded, waitTask(std::move(first)));
    QVERIFY_THROWS_EXCEPTION(WaitEnded, waitTask(std::move(second)));
  }

  // A system clock's sleeps run on their own timers: one still pending when the clock object
  // goes (a test sets another clock on the window) ends on time, as if nothing had happened.
  void aSystemClocksSleepOutlivesTheClockObject() {
    auto clock = std::make_unique<SystemClock>();
    int after = 0;
    QCoro::Task<void> sleeping = sleepOn(*clock, std::chrono::milliseconds(20), &after);
    clock.reset();
    QVERIFY(!sleeping.isReady());
    waitTask(std::move(sleeping));
    QCOMPARE(after, 1);
  }

  // A window that goes ends the sleeps on its clock before any of its services goes: a task tied
  // to it ends there (its locals go while the services are whole, nothing after the wait runs),
  // a spawned plain task ends without being reported as a failure.
  void aWindowsEndEndsTheWaitsOnItsClock() {
    LogCapture log;
    auto engine = std::make_unique<Engine>();
    WindowContext* context = WindowContext::create(*engine);
    context->stateGlobal().setWindowId(3);
    WindowTrace trace;
    spawn(tiedSleep(*context, &trace), QStringLiteral("tied sleep"));
    int after = 0;
    spawn(sleepOn(context->clock(), std::chrono::hours(1), &after), QStringLiteral("plain sleep"));
    QCOMPARE(context->clock().pendingSleeps(), 2);
    engine.reset();
    QCOMPARE(trace.afterWait, 0);
    QCOMPARE(trace.localsGone, 1);
    QVERIFY(trace.servicesWholeAtEnd);
    QCOMPARE(after, 0);
    QVERIFY2(!log.has(QStringLiteral("uncaught error")), qPrintable(log.lines.join('\n')));
  }

  // The last completer going unanswered ends the wait with WaitEnded; a copy keeps it open; a
  // waiter that hands its own hold over (std::move(waiter).future()) does not keep it open.
  void aCompleterLeftUnansweredEndsItsWait() {
    auto owner = std::make_unique<Completer<int>>();
    QCoro::Task<int> waiting = owner->future();
    auto copy = std::make_unique<Completer<int>>(*owner);
    owner.reset();
    QVERIFY(!waiting.isReady());
    copy.reset();
    QVERIFY(waiting.isReady());
    QVERIFY_THROWS_EXCEPTION(WaitEnded, waitTask(std::move(waiting)));

    // The waiting side registers a completer and hands its hold over, as a keyed waiter does.
    std::optional<Completer<int>> registered;
    QCoro::Task<int> keyed = [](std::optional<Completer<int>>* slot) -> QCoro::Task<int> {
      Completer<int> waiter;
      *slot = waiter;
      co_return co_await std::move(waiter).future();
    }(&registered);
    QVERIFY(!keyed.isReady());
    registered.reset();
    QVERIFY_THROWS_EXCEPTION(WaitEnded, waitTask(std::move(keyed)));

    // Answered, then dropped: the answer stands.
    Completer<int> answered;
    QCoro::Task<int> done = answered.future();
    {
      Completer<int> other = answered;
      other.complete(7);
    }
    answered = Completer<int>();
    QCOMPARE(waitTask(std::move(done)), 7);
  }

  // Real time: a timer of the system clock fires once.
  void systemClock() {
    SystemClock clock;
    int fired = 0;
    ClockTimer t = clock.singleShot(std::chrono::milliseconds(1), [&] { ++fired; });
    QTRY_COMPARE(fired, 1);
    QVERIFY(!t.isActive());
  }
};

QTEST_MAIN(TestUtils)
#include "test_utils.moc"
