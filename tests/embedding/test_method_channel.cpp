#include <QTest>
#include <QVBoxLayout>

#include "engine.h"
#include "method_channel.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::waitTask;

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
};

QTEST_MAIN(TestMethodChannel)
#include "test_method_channel.moc"
