#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "codec.h"
#include "engine.h"
#include "receive_port.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::waitUntil;

namespace {

// A posted object built on the stack, as a core thread would.
struct Posted {
  PostedObject object{};
  std::vector<PostedObject> items;
  std::vector<PostedObject*> pointers;

  static Posted integer(int64_t v) {
    Posted p;
    p.object.kind = kPostedInt64;
    p.object.value.as_int64 = v;
    return p;
  }
};

std::atomic<int> g_released{0};
std::atomic<intptr_t> g_releasedLength{0};
void countRelease(intptr_t length, void* peer) {
  g_releasedLength = length;
  std::free(peer);
  g_released.fetch_add(1);
}

// A port's reader: records the thread it ran on and doubles a posted number.
std::atomic<std::thread::id> g_readerThread;
QVariant doubleNumber(QVariant message) {
  g_readerThread = std::this_thread::get_id();
  return QVariant(2 * message.toLongLong());
}

// A reader whose value shares the posted text, as a reader that parses a text and keeps it does.
QVariant keepText(QVariant message) {
  return QVariantList{message, message.toString().size()};
}

}  // namespace

class TestReceivePorts : public QObject {
  Q_OBJECT

 private slots:
  void copiesEveryKindAtOnce() {
    PortDispatcher ports;
    QVariant got;
    const int64_t port = ports.open([&](const QVariant& m) { got = m; });

    // [null, true, int32 -7, int64, 2.5, "héllo", int32 list [1,2]] — freed right after posting.
    char* text = strdup("h\xc3\xa9llo");
    int32_t ints[] = {1, 2};
    PostedObject items[7]{};
    items[0].kind = kPostedNull;
    items[1].kind = kPostedBool;
    items[1].value.as_bool = 1;
    items[2].kind = kPostedInt32;
    items[2].value.as_int32 = -7;
    items[3].kind = kPostedInt64;
    items[3].value.as_int64 = int64_t{1} << 40;
    items[4].kind = kPostedDouble;
    items[4].value.as_double = 2.5;
    items[5].kind = kPostedString;
    items[5].value.as_string = text;
    items[6].kind = kPostedTypedData;
    items[6].value.as_typed_data.type = kTypedInt32;
    items[6].value.as_typed_data.length = 2;
    items[6].value.as_typed_data.values = reinterpret_cast<uint8_t*>(ints);
    PostedObject* pointers[7];
    for (int i = 0; i < 7; ++i) pointers[i] = &items[i];
    PostedObject array{};
    array.kind = kPostedArray;
    array.value.as_array.length = 7;
    array.value.as_array.values = pointers;

    QVERIFY(postCObject(port, &array));
    // The value was copied: scribbling over the core's memory changes nothing.
    std::memset(text, 'x', 6);
    ints[0] = 99;
    free(text);
    QVERIFY(!got.isValid());  // never delivered inline

    QVERIFY(waitUntil([&] { return got.isValid(); }));
    const QVariantList list = got.toList();
    QCOMPARE(list.size(), 7);
    QVERIFY(list[0].isNull());
    QCOMPARE(list[1], QVariant(true));
    QCOMPARE(list[2].toLongLong(), -7);
    QCOMPARE(list[3].toLongLong(), int64_t{1} << 40);
    QCOMPARE(list[4].toDouble(), 2.5);
    QCOMPARE(list[5].toString(), QStringLiteral("héllo"));
    QCOMPARE(codecText(list[6]), QStringLiteral("[1, 2]"));
    QCOMPARE(codecText(got), QStringLiteral("[null, true, -7, 1099511627776, 2.5, héllo, [1, 2]]"));
  }

  // A message that the loop's own thread posts (a core answering inside the call) is handed over
  // later, never inline, in order with the messages of other threads.
  void postOnTheLoopsThreadKeepsOrderAndReachesOneShots() {
    PortDispatcher ports;
    std::vector<int64_t> got;
    const int64_t port = ports.open([&](const QVariant& m) { got.push_back(m.toLongLong()); });
    Posted first = Posted::integer(1);
    QVERIFY(postCObject(port, &first.object));
    QVERIFY(got.empty());  // never inline
    QVERIFY(waitUntil([&] { return got.size() == 1; }));

    // From another thread, then from the loop's own: the order of posting holds.
    std::thread([&] {
      Posted p = Posted::integer(2);
      postCObject(port, &p.object);
    }).join();
    Posted third = Posted::integer(3);
    QVERIFY(postCObject(port, &third.object));
    QVERIFY(waitUntil([&] { return got.size() == 3; }));
    QCOMPARE(got, (std::vector<int64_t>{1, 2, 3}));

    // A one-shot port answered on the loop's thread from a queued call: delivered, and closed.
    bool answered = false;
    const int64_t oneShot = ports.openOneShot([&](const QVariant&) { answered = true; });
    QTimer::singleShot(0, [&] {
      Posted p = Posted::integer(4);
      postCObject(oneShot, &p.object);
    });
    QVERIFY(waitUntil([&] { return answered; }));
    QVERIFY(!ports.isOpen(oneShot));
  }

  void keepsOrderPerPortAcrossThreads() {
    PortDispatcher ports;
    std::vector<int64_t> a, b;
    const int64_t portA = ports.open([&](const QVariant& m) { a.push_back(m.toLongLong()); });
    const int64_t portB = ports.open([&](const QVariant& m) { b.push_back(m.toLongLong()); });

    constexpr int kCount = 2000;
    std::mutex turn;
    int next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (;;) {
          std::lock_guard lock(turn);
          if (next >= kCount) return;
          Posted p = Posted::integer(next++);
          postCObject(portA, &p.object);
          postCObject(portB, &p.object);
        }
      });
    }
    for (auto& t : threads) t.join();
    QVERIFY(waitUntil([&] { return a.size() == kCount && b.size() == kCount; }));
    for (int i = 0; i < kCount; ++i) {
      QCOMPARE(a[i], i);
      QCOMPARE(b[i], i);
    }
  }

  // A port with a reader gets what the reader made of each copy, read neither on the loop's
  // thread nor on the poster's, in posting order, also from several posters at once (more than
  // the few that may wait for reading); a port beside it without one gets the plain copies.
  void readerRunsOffTheLoop() {
    PortDispatcher ports;
    std::vector<int64_t> read, copied;
    const int64_t withReader =
        ports.open([&](const QVariant& m) { read.push_back(m.toLongLong()); }, {}, &doubleNumber);
    const int64_t plain = ports.open([&](const QVariant& m) { copied.push_back(m.toLongLong()); });
    constexpr int kCount = 2000;
    std::mutex turn;
    int next = 0;
    std::vector<std::thread::id> posters;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        {
          std::lock_guard lock(turn);
          posters.push_back(std::this_thread::get_id());
        }
        for (;;) {
          std::lock_guard lock(turn);
          if (next >= kCount) return;
          Posted p = Posted::integer(next++);
          postCObject(withReader, &p.object);
          postCObject(plain, &p.object);
        }
      });
    }
    for (auto& t : threads) t.join();
    QVERIFY(waitUntil([&] { return read.size() == kCount && copied.size() == kCount; }));
    for (int i = 0; i < kCount; ++i) {
      QCOMPARE(read[i], 2 * i);
      QCOMPARE(copied[i], i);
    }
    QVERIFY(g_readerThread.load() != std::this_thread::get_id());
    for (const std::thread::id& poster : posters) QVERIFY(g_readerThread.load() != poster);
    ports.close(withReader);
    Posted late = Posted::integer(1);
    QVERIFY(!postCObject(withReader, &late.object));
  }

  // What a reader made may share its texts with the posted copy: it reaches the handler whole and
  // in order, and the reader keeps nothing of it once handed over (the sessions' stress run under
  // ThreadSanitizer watches the last releases).
  void readValuesAreTheLoopsAlone() {
    PortDispatcher ports;
    int handled = 0;
    bool intact = true;
    const int64_t port = ports.open(
        [&](const QVariant& m) {
          const QVariantList read = m.toList();
          const QString text = read.value(0).toString();
          intact = intact && text == QStringLiteral("text %1").arg(handled) &&
                   read.value(1).toLongLong() == text.size();
          ++handled;
        },
        {}, &keepText);
    constexpr int kCount = 2000;
    std::thread poster([port] {
      for (int i = 0; i < kCount; ++i) {
        const QByteArray text = QStringLiteral("text %1").arg(i).toUtf8();
        PostedObject object{};
        object.kind = kPostedString;
        object.value.as_string = const_cast<char*>(text.constData());
        postCObject(port, &object);
      }
    });
    poster.join();
    QVERIFY(waitUntil([&] { return handled == kCount; }));
    QVERIFY(intact);
  }

  void dropsMessagesOfClosedPorts() {
    PortDispatcher ports;
    int calls = 0;
    const int64_t port = ports.open([&](const QVariant&) { ++calls; });
    Posted p = Posted::integer(1);
    QVERIFY(postCObject(port, &p.object));
    ports.close(port);  // the queued message must not arrive
    QVERIFY(!postCObject(port, &p.object));
    QTest::qWait(50);
    QCOMPARE(calls, 0);
    QVERIFY(!postCObject(123456789012345, &p.object));
  }

  void oneShotPortTakesOnlyTheFirstMessage() {
    PortDispatcher ports;
    QList<qint64> seen;
    const int64_t port = ports.openOneShot([&](const QVariant& m) { seen << m.toLongLong(); });
    Posted one = Posted::integer(1), two = Posted::integer(2);
    QVERIFY(postCObject(port, &one.object));
    QVERIFY(postCObject(port, &two.object));  // still open when posted, dropped on delivery
    QVERIFY(waitUntil([&] { return !seen.isEmpty(); }));
    QTest::qWait(30);
    QCOMPARE(seen, QList<qint64>{1});
    QVERIFY(!ports.isOpen(port));
  }

  // The dispatcher going tells every port still open, including ports that one of those
  // callbacks opens on its way out; closed and delivered ports are not told.
  void droppedPortsAreToldWhenTheDispatcherGoes() {
    QStringList told;
    int64_t reopened = 0;
    {
      auto ports = std::make_unique<PortDispatcher>();
      PortDispatcher* raw = ports.get();
      // raw by value: this runs in the dispatcher's destructor, after raw's own scope ended.
      ports->open([](const QVariant&) {},
                  [&, raw] {
                    told << "open";
                    reopened =
                        raw->openOneShot([](const QVariant&) {}, [&] { told << "reopened"; });
                  });
      const int64_t closed = ports->open([](const QVariant&) {}, [&] { told << "closed"; });
      ports->close(closed);
      bool delivered = false;
      const int64_t answered = ports->openOneShot([&](const QVariant&) { delivered = true; },
                                                  [&] { told << "answered"; });
      Posted p = Posted::integer(1);
      QVERIFY(postCObject(answered, &p.object));
      QVERIFY(waitUntil([&] { return delivered; }));
    }
    QCOMPARE(told, (QStringList{"open", "reopened"}));
    Posted late = Posted::integer(2);
    QVERIFY(!postCObject(reopened, &late.object));
  }

  // A closing engine lets the objects it holds go before it tells the waiting ports: a task
  // resumed by the drop finds its owner gone (and ends) instead of carrying on into an engine
  // whose channels are already destroyed.
  void engineLetsItsObjectsGoBeforeDroppingPorts() {
    auto engine = std::make_unique<Engine>();
    QPointer<QObject> owner = new QObject(engine.get());
    QPointer<QObject> nested = new QObject(owner.data());
    int drops = 0;
    bool ownerAliveAtDrop = true;
    bool nestedAliveAtDrop = true;
    engine->ports().openOneShot([](const QVariant&) {},
                                [&] {
                                  ++drops;
                                  ownerAliveAtDrop = !owner.isNull();
                                  nestedAliveAtDrop = !nested.isNull();
                                });
    engine.reset();
    QCOMPARE(drops, 1);
    QVERIFY(!ownerAliveAtDrop);
    QVERIFY(!nestedAliveAtDrop);
  }

  void releasesExternalDataWhenDropped() {
    g_released = 0;
    PortDispatcher ports;
    QVariant kept;
    const int64_t port = ports.open([&](const QVariant& m) { kept = m; });
    auto makeExternal = [] {
      auto* data = static_cast<int32_t*>(std::malloc(3 * sizeof(int32_t)));
      data[0] = 4;
      data[1] = 5;
      data[2] = 6;
      PostedObject o{};
      o.kind = kPostedExternalTypedData;
      o.value.as_external_typed_data.type = kTypedInt32;
      o.value.as_external_typed_data.length = 3;
      o.value.as_external_typed_data.data = reinterpret_cast<uint8_t*>(data);
      o.value.as_external_typed_data.peer = data;
      o.value.as_external_typed_data.callback = &countRelease;
      return o;
    };
    PostedObject delivered = makeExternal();
    QVERIFY(postCObject(port, &delivered));
    QVERIFY(waitUntil([&] { return kept.isValid(); }));
    QCOMPARE(codecText(kept), QStringLiteral("[4, 5, 6]"));  // read in place, not copied
    QCOMPARE(g_released.load(), 0);
    kept = QVariant();
    QCOMPARE(g_released.load(), 1);
    QCOMPARE(g_releasedLength.load(), 3);

    // Posted to a port that is gone: dropped and released at once.
    PostedObject lost = makeExternal();
    ports.close(port);
    QVERIFY(!postCObject(port, &lost));
    QCOMPARE(g_released.load(), 2);
  }

  void portNumbersAreUniqueAcrossEngines() {
    Engine first, second;
    QSet<int64_t> numbers;
    for (int i = 0; i < 100; ++i) {
      numbers.insert(first.ports().open([](const QVariant&) {}));
      numbers.insert(second.ports().open([](const QVariant&) {}));
    }
    QCOMPARE(numbers.size(), 200);
    QVERIFY(first.engineId() != second.engineId());
  }

  void destroyedEngineTakesNoMore() {
    int64_t port = 0;
    {
      Engine engine;
      port = engine.ports().open([](const QVariant&) {});
      Posted p = Posted::integer(1);
      QVERIFY(postCObject(port, &p.object));  // queued, then the engine goes
    }
    Posted p = Posted::integer(2);
    QVERIFY(!postCObject(port, &p.object));
    QTest::qWait(20);  // the queued wake-up finds nobody
  }

  void unknownKindIsKeptAsUnknown() {
    PostedObject o{};
    o.kind = 42;
    const QVariant v = copyPosted(&o);
    QCOMPARE(v.metaType(), QMetaType::fromType<UnknownPosted>());
    QCOMPARE(codecText(v), QStringLiteral("<unknown kind 42>"));
  }

  // A posted double of any value has a text form: whole values get ".0", and NaN, the
  // infinities and magnitudes beyond 64-bit integers (undefined to convert) are written as such.
  void doubleText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1280.0 << QStringLiteral("1280.0");
    QTest::newRow("fraction") << 0.5 << QStringLiteral("0.5");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("nan");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QStringLiteral("inf");
    QTest::newRow("minus infinity")
        << -std::numeric_limits<double>::infinity() << QStringLiteral("-inf");
    QTest::newRow("2^63") << 9223372036854775808.0 << QStringLiteral("9.2233720368547758e+18");
    QTest::newRow("-2^64") << -18446744073709551616.0 << QStringLiteral("-1.8446744073709552e+19");
    QTest::newRow("largest") << std::numeric_limits<double>::max()
                             << QStringLiteral("1.7976931348623157e+308");
    QTest::newRow("whole below 2^53") << 9007199254740991.0 << QStringLiteral("9007199254740991.0");
  }
  void doubleText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    PostedObject o{};
    o.kind = kPostedDouble;
    o.value.as_double = value;
    const QVariant v = copyPosted(&o);
    QCOMPARE(codecText(v), text);
    QCOMPARE(codecText(QVariantList{v}), QLatin1Char('[') + text + QLatin1Char(']'));
  }

  void engineClaimsOnce() {
    Engine engine;
    QVERIFY(engine.claimOnce(QStringLiteral("X")));
    QVERIFY(!engine.claimOnce(QStringLiteral("X")));
    QVERIFY(engine.claimOnce(QStringLiteral("Y")));
  }
};

QTEST_GUILESS_MAIN(TestReceivePorts)
#include "test_receive_ports.moc"
