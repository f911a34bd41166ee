#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>

#include "engine.h"
#include "loop_delay.h"
#include "method_channel.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::waitTask;

namespace {

std::atomic<bool> lateDelayEnded{false};

QCoro::Task<void> waitLong() {
  co_await delay(std::chrono::hours(1));
  lateDelayEnded = true;
}

// Destroyed with its thread's other locals, after the thread's table of pending delays (it is
// made first), as a static window closed at the program's exit is.
struct LateDelayStarter {
  ~LateDelayStarter() { waitLong(); }
};

}  // namespace

class TestMethodChannel : public QObject {
  Q_OBJECT

 private slots:
  void callsReachTheOtherSide() {
    Engine engine;
    MethodChannel ui(engine, QStringLiteral("test/window"));
    MethodChannel platform(engine, QStringLiteral("test/window"), ChannelSide::Platform);
    QList<MethodCall> seen;
    platform.setMethodCallHandler([&seen](MethodCall call) -> QCoro::Task<QVariant> {
      seen << call;
      if (call.method == QStringLiteral("fail")) throw MethodCallError("E", "failed", 7);
      co_return QVariantMap{{"echo", call.arguments}};
    });

    auto task = ui.invokeMethod(QStringLiteral("show"), QVariantList{1, "a"});
    QVERIFY(seen.isEmpty());  // delivered on a later turn, never inside the caller
    const QVariant answer = waitTask(std::move(task));
    QCOMPARE(answer.toMap()["echo"], QVariant(QVariantList{1, "a"}));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QStringLiteral("show"));

    try {
      waitTask(ui.invokeMethod(QStringLiteral("fail")));
      QFAIL("expected an error");
    } catch (const MethodCallError& e) {
      QCOMPARE(e.code(), QStringLiteral("E"));
      QCOMPARE(e.details(), QVariant(7));
    }
    // The platform side calls the UI side the same way; nobody listens there yet.
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, waitTask(platform.invokeMethod("onEvent")));
  }

  void channelsAreNamedAndPerEngine() {
    Engine first, second;
    MethodChannel(first, QStringLiteral("c"), ChannelSide::Platform)
        .setMethodCallHandler([](MethodCall) -> QCoro::Task<QVariant> { co_return 1; });
    QCOMPARE(waitTask(MethodChannel(first, QStringLiteral("c")).invokeMethod("m")), QVariant(1));
    QVERIFY_THROWS_EXCEPTION(
        MissingPluginError, waitTask(MethodChannel(second, QStringLiteral("c")).invokeMethod("m")));
    QVERIFY_THROWS_EXCEPTION(MissingPluginError,
                             waitTask(MethodChannel(first, QStringLiteral("d")).invokeMethod("m")));
  }

  void observerSeesEveryCall() {
    Engine engine;
    QStringList seen;
    engine.messenger().setObserver([&](const QString& channel, ChannelSide, const MethodCall& c) {
      seen << channel + QStringLiteral(":") + c.method;
    });
    auto task = MethodChannel(engine, QStringLiteral("x")).invokeMethod("hello");
    QCOMPARE(seen, QStringList{"x:hello"});
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, waitTask(std::move(task)));
  }

  void widgetsFindTheirEngine() {
    Engine engine;
    QWidget window;
    auto* inner = new QWidget(&window);
    new QVBoxLayout(inner);
    engine.setWindow(&window);
    QCOMPARE(Engine::of(inner), &engine);
    QCOMPARE(Engine::of(&window), &engine);
    QWidget stray;
    QCOMPARE(Engine::of(&stray), nullptr);
  }

  // A delay started once its thread's locals are going cannot wait on a loop that will never
  // run again: it ends at once instead of touching the table that went before it.
  void delayStartedAsTheThreadEndsDoesNotWait() {
    std::unique_ptr<QThread> thread(QThread::create([] {
      thread_local LateDelayStarter starter;
      (void)&starter;
      QEventLoop loop;
      auto wait = [](QEventLoop* l) -> QCoro::Task<void> {
        co_await delay(std::chrono::milliseconds(0));
        l->quit();
      }(&loop);
      loop.exec();
    }));
    thread->start();
    QVERIFY(thread->wait(10000));
    // The thread's locals go after the wait returns: the thread counts as finished before then.
    QTRY_VERIFY_WITH_TIMEOUT(lateDelayEnded, 10000);
  }
};

QTEST_MAIN(TestMethodChannel)
#include "test_method_channel.moc"
