// The host channel: "bumpMouse" argument shapes, the unreadable cursor, unknown methods, and the
// real cursor on the offscreen platform through the engine's channel.
#include <QApplication>
#include <QCursor>
#include <QTest>

#include "engine.h"
#include "host_channel.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::launcher;
using orvanta::testing::waitTask;

namespace {

// Stands in for the real cursor, so the handler can be tested without moving anything on screen.
// It stores whatever position it is given without limiting it, so any clamping seen in a test was
// done by the handler before the call.
class FakeCursor : public CursorControl {
 public:
  bool readable = true;
  std::pair<int32_t, int32_t> at{100, 200};
  int moves = 0;
  // An empty optional is how a cursor reports that its position can't be read; clearing readable
  // brings that about.
  std::optional<std::pair<int32_t, int32_t>> position() override {
    return readable ? std::optional(at) : std::nullopt;
  }
  bool setPosition(int32_t x, int32_t y) override {
    at = {x, y};
    ++moves;
    return true;
  }
};

}  // namespace

class TestHostChannel : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before bumpOffsets and then calls that once per row. The column names and
  // types must match its QFETCH lines.
  void bumpOffsets_data() {
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::newRow("map") << QVariant(QVariantMap{{"dx", 5}, {"dy", -7}}) << 5 << -7;
    QTest::newRow("map with dx only") << QVariant(QVariantMap{{"dx", 5}}) << 5 << 0;
    QTest::newRow("64-bit kind in range")
        << QVariant(QVariantMap{{"dx", qint64(-3)}, {"dy", qint64(4)}}) << -3 << 4;
    // Each offset is judged alone: the one out of range counts as 0, while the other keeps its 2.
    QTest::newRow("beyond 32 bits")
        << QVariant(QVariantMap{{"dx", qint64(1) << 33}, {"dy", 2}}) << 0 << 2;
    QTest::newRow("int32 limits") << QVariant(QVariantMap{{"dx", qint64(INT32_MIN)},
                                                          {"dy", qint64(INT32_MAX)}})
                                  << INT32_MIN << INT32_MAX;
    // Cutting 2^33 down to its low 32 bits would also give 0, so this row is the one that tells
    // rejection from truncation: INT32_MAX + 1 cut down would be INT32_MIN, not 0.
    QTest::newRow("just beyond") << QVariant(QVariantMap{{"dx", qint64(INT32_MAX) + 1},
                                                         {"dy", qint64(INT32_MIN) - 1}})
                                 << 0 << 0;
    // QVariant would convert these to 2 and 3 if asked, so the zeros show that the stored type
    // decides.
    QTest::newRow("other kinds") << QVariant(QVariantMap{{"dx", 2.0}, {"dy", QStringLiteral("3")}})
                                 << 0 << 0;
    QTest::newRow("bool is no number") << QVariant(QVariantMap{{"dx", true}}) << 0 << 0;
    QTest::newRow("list") << QVariant(QVariantList{3, 4, 99}) << 3 << 4;
    QTest::newRow("list of one") << QVariant(QVariantList{3}) << 3 << 0;
    QTest::newRow("empty list") << QVariant(QVariantList{}) << 0 << 0;
    QTest::newRow("null") << QVariant() << 0 << 0;
    QTest::newRow("text") << QVariant(QStringLiteral("5,5")) << 0 << 0;
  }
  void bumpOffsets() {
    QFETCH(QVariant, arguments);
    QFETCH(int, dx);
    QFETCH(int, dy);
    // The qualifier is needed because this slot's own name hides the function under test.
    QCOMPARE(launcher::bumpOffsets(arguments), (std::pair<int32_t, int32_t>{dx, dy}));
  }

  void bumpMouseMovesOrAnswersFalse() {
    FakeCursor cursor;
    QCOMPARE(handleHostMethodCall({"bumpMouse", QVariantMap{{"dx", 5}}}, cursor), QVariant(true));
    QCOMPARE(cursor.at, (std::pair<int32_t, int32_t>{105, 200}));
    QCOMPARE(handleHostMethodCall({"bumpMouse", {}}, cursor), QVariant(true));  // moved by nothing
    QCOMPARE(cursor.at, (std::pair<int32_t, int32_t>{105, 200}));
    // One step inside each limit, so adding 10 and -10 would overflow both coordinates; the sums
    // stop at the limits instead.
    cursor.at = {INT32_MAX - 1, INT32_MIN + 1};
    handleHostMethodCall({"bumpMouse", QVariantList{10, -10}}, cursor);
    QCOMPARE(cursor.at, (std::pair<int32_t, int32_t>{INT32_MAX, INT32_MIN}));  // no wrap

    cursor.readable = false;
    // With no position to add the offset to, the answer is false and setPosition must not run, so
    // the count stays as it was.
    const int moves = cursor.moves;
    QCOMPARE(handleHostMethodCall({"bumpMouse", QVariantMap{{"dx", 1}}}, cursor), QVariant(false));
    QCOMPARE(cursor.moves, moves);
    // Method names are matched by exact case.
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, handleHostMethodCall({"bumpmouse", {}}, cursor));
  }

  void channelMovesTheRealCursor() {
    Engine engine;
    installHostChannel(engine.messenger(), std::make_shared<QtCursorControl>());
    QCursor::setPos(300, 300);
    // Read back rather than assumed to be (300, 300), so the check below measures only the bump.
    const QPoint before = QCursor::pos();
    MethodChannel host(engine, QString::fromLatin1(kHostChannel));
    QCOMPARE(waitTask(host.invokeMethod("bumpMouse", QVariantMap{{"dx", 5}, {"dy", -2}})),
             QVariant(true));
    QCOMPARE(QCursor::pos(), before + QPoint(5, -2));
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, waitTask(host.invokeMethod("moveMouse")));
  }
};

QTEST_MAIN(TestHostChannel)
#include "test_host_channel.moc"
