// Sessions of the stand-in core through the real shared library and the generated bridge: the
// session stream, the frame road and its pacing, the simulated peer's scenarios, its record of
// input, textures and the per-session settings.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QTest>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/unanswered_calls.h"
#include "core_test_support.h"
#include "pendrell_test_sessions.h"
#include "session_frames.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::pixelAt;
using orvanta::testing::StandInCore;
using orvanta::testing::trackDisplaySizes;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;

namespace {

// The sessions' test control of the fixture's library.
struct Control {
  explicit Control(const CoreFixture& core) : core(core) {}

  // Reads a text that the sessions' test control returned, and releases it.
  QJsonDocument take(char* text) const {
    if (text == nullptr) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text));
    CORE_CONTROL(core, pendrell_test_sessions_free)(text);
    return doc;
  }
  void configure(const char* peer, const QJsonObject& settings) const {
    QCOMPARE(CORE_CONTROL(core, pendrell_test_sessions_configure_peer)(
                 peer, QJsonDocument(settings).toJson(QJsonDocument::Compact).constData()),
             0);
  }
  QJsonObject counters(const QByteArray& id) const {
    return take(CORE_CONTROL(core, pendrell_test_session_counters)(id.constData())).object();
  }
  QJsonArray record(const QByteArray& id) const {
    return take(CORE_CONTROL(core, pendrell_test_session_record)(id.constData())).array();
  }
  int peerCommand(const char* peer, const char* json) const {
    return CORE_CONTROL(core, pendrell_test_peer_command)(peer, json);
  }

  const CoreFixture& core;
};

// One session's stream as the UI's frame road handles it: every notice is acknowledged exactly
// once; a frame whose size is not width x height x 4 is skipped without being read.
struct Run {
  QUuid id = QUuid::createUuid();
  QByteArray idText = id.toString(QUuid::WithoutBraces).toUtf8();
  QStringList items;  // event names, "rgba:N", "texture:N:gpu" or "texture:N:pixelbuffer"
  QList<QJsonObject> events;
  int closeEvents = 0;
  bool done = false;
  QString error;
  bool autoAck = true;
  int notices = 0, acks = 0, zeroSize = 0, noBuffer = 0, wrongSize = 0, frames = 0;
  QHash<qint64, int> framesOf;
  QHash<qint64, QSize> sizes;
  QHash<qint64, QImage> last;
  // Holds each frame a while before acknowledging, to see that it stays unchanged meanwhile.
  int holdMs = 0;
  int changedWhileHeld = 0;
  QList<qint64> unacked;
  CoreSubscription subscription;

  QList<QJsonObject> named(const QString& name) const {
    QList<QJsonObject> out;
    for (const auto& e : events) {
      if (e.value(QStringLiteral("name")).toString() == name) out << e;
    }
    return out;
  }
  QJsonObject lastMsgBox() const {
    const auto boxes = named(QStringLiteral("msgbox"));
    return boxes.isEmpty() ? QJsonObject() : boxes.last();
  }
  int indexOf(const QString& item) const { return items.indexOf(item); }
};

QJsonObject object(std::initializer_list<std::pair<QString, QJsonValue>> values) {
  QJsonObject o;
  for (const auto& [k, v] : values) o.insert(k, v);
  return o;
}

}  // namespace

class TestSessions : public QObject {
  Q_OBJECT

  StandInCore standIn_;
  std::unique_ptr<CoreFixture> core_;
  std::unique_ptr<Control> ctl_;
  session_get_rgba_fn getRgba_ = nullptr;

  void onItem(Run& run, const EventToUI& item) {
    if (const auto* e = item.as<EventToUI_Event>()) {
      if (e->field0 == QStringLiteral("close")) {
        ++run.closeEvents;
        run.items << QStringLiteral("close");
        return;
      }
      const QJsonObject o = QJsonDocument::fromJson(e->field0.toUtf8()).object();
      const QString name = o.value(QStringLiteral("name")).toString();
      run.items << name;
      run.events << o;
      trackDisplaySizes(o, run.sizes);
    } else if (const auto* t = item.as<EventToUI_Texture>()) {
      run.items << QStringLiteral("texture:%1:%2")
                       .arg(t->field0)
                       .arg(t->field1 ? QStringLiteral("gpu") : QStringLiteral("pixelbuffer"));
    } else if (const auto* r = item.as<EventToUI_Rgba>()) {
      run.items << QStringLiteral("rgba:%1").arg(r->field0);
      ++run.notices;
      if (run.autoAck) {
        handleFrame(run, r->field0);
      } else {
        run.unacked << r->field0;
      }
    }
  }

  void handleFrame(Run& run, qint64 display) {
    const quint64 size = core_->api.sessionGetRgbaSize(run.id, display);
    auto ack = [&] {
      core_->api.sessionNextRgba(run.id, display);
      ++run.acks;
    };
    if (size == 0) {
      ++run.zeroSize;
      return ack();
    }
    const uint8_t* bytes = getRgba_(run.idText.constData(), static_cast<int32_t>(display));
    if (bytes == nullptr) {
      ++run.noBuffer;
      return ack();
    }
    const QSize s = run.sizes.value(display);
    if (size != static_cast<quint64>(s.width()) * s.height() * 4) {
      ++run.wrongSize;
      return ack();
    }
    QImage image(s, QImage::Format_RGBA8888);
    std::memcpy(image.bits(), bytes, size);
    if (run.holdMs > 0) {
      QThread::msleep(static_cast<unsigned long>(run.holdMs));
      if (std::memcmp(image.constBits(), bytes, size) != 0) ++run.changedWhileHeld;
    }
    run.last[display] = image;
    ++run.frames;
    ++run.framesOf[display];
    ack();
  }

  void listen(Run& run, CoreStream<EventToUI> stream) {
    run.subscription =
        stream.listen([this, &run](const EventToUI& item) { onItem(run, item); },
                      [&run](std::exception_ptr e) { run.error = orvanta::testing::errorText(e); },
                      [&run] { run.done = true; });
  }

  void start(Run& run, const QString& peer, const QString& password = QString()) {
    QCOMPARE(core_->api.sessionAddSync(run.id, peer, false, false, false, false, false, QString(),
                                       false, password, false, std::nullopt),
             QString());
    listen(run, core_->api.sessionStart(run.id, peer));
  }

  void close(Run& run) {
    waitTask(core_->api.sessionClose(run.id));
    QVERIFY(waitUntil([&] { return run.done; }));
    QCOMPARE(run.closeEvents, 1);
    QCOMPARE(run.items.last(), QStringLiteral("close"));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
  }

  bool waitFrames(Run& run, int n, qint64 display = 0) {
    const int target = run.framesOf.value(display) + n;
    return waitUntil([&] { return run.framesOf.value(display) >= target; });
  }

 private slots:
  void initTestCase() {
    QVERIFY(standIn_.load());
    core_ = std::make_unique<CoreFixture>(standIn_);
    ctl_ = std::make_unique<Control>(*core_);
    getRgba_ = reinterpret_cast<session_get_rgba_fn>(core_->library.lookup("session_get_rgba"));
  }

  void init() { CORE_CONTROL(*core_, pendrell_test_sessions_reset)(); }

  // "peer_info" (after the connection events) comes before the first frame; every frame has
  // width x height x 4 bytes, stays unchanged until acknowledged, and the acknowledgements equal
  // the notices. Closing posts "close" and ends the stream.
  void peerInfoThenFramesThenClose() {
    ctl_->configure("peer-basic", object({{"width", 640}, {"height", 360}, {"fps", 60}}));
    Run run;
    run.holdMs = 20;  // longer than a frame at 60 fps: the next one is drawn meanwhile
    start(run, QStringLiteral("peer-basic"));
    QVERIFY(waitFrames(run, 5));

    const int peerInfo = run.indexOf(QStringLiteral("peer_info"));
    QVERIFY(peerInfo >= 0);
    QVERIFY(run.indexOf(QStringLiteral("connection_ready")) < peerInfo);
    QVERIFY(peerInfo < run.indexOf(QStringLiteral("rgba:0")));
    const QJsonObject info = run.named(QStringLiteral("peer_info")).first();
    QCOMPARE(info.value(QStringLiteral("current_display")).toString(), QStringLiteral("0"));
    QCOMPARE(info.value(QStringLiteral("platform")).toString(), QStringLiteral("Windows"));
    QCOMPARE(run.sizes.value(0), QSize(640, 360));
    QCOMPARE(run.changedWhileHeld, 0);
    QCOMPARE(run.wrongSize + run.zeroSize + run.noBuffer, 0);

    // The desktop is no noise: the taskbar along the bottom, the same over the whole width.
    const QImage& frame = run.last[0];
    QCOMPARE(pixelAt(frame, 0, 359), pixelAt(frame, 639, 359));
    QCOMPARE(pixelAt(frame, 300, 358), 0xff302420u);

    close(run);
    const QJsonObject counters = ctl_->counters(run.idText);
    const QJsonObject d0 = counters[QStringLiteral("displays")].toArray().first().toObject();
    QCOMPARE(d0[QStringLiteral("notices")].toInt(), run.notices);
    QCOMPARE(d0[QStringLiteral("acks")].toInt(), run.notices);
    QCOMPARE(run.acks, run.notices);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
    QCOMPARE(counters[QStringLiteral("state")].toString(), QStringLiteral("closed"));

    // After the close the session's frames are gone.
    QCOMPARE(core_->api.sessionGetRgbaSize(run.id, 0), quint64{0});
    QVERIFY(getRgba_(run.idText.constData(), 0) == nullptr);
  }

  // One notice per display is outstanding at most: the next comes only after the acknowledgement.
  void oneOutstandingNoticePerDisplay() {
    ctl_->configure("peer-pacing", object({{"width", 320}, {"height", 200}, {"fps", 120}}));
    Run run;
    run.autoAck = false;
    start(run, QStringLiteral("peer-pacing"));
    QVERIFY(waitUntil([&] { return run.notices == 1; }));
    QTest::qWait(150);  // many frame periods
    QCOMPARE(run.notices, 1);
    const quint64 size = core_->api.sessionGetRgbaSize(run.id, 0);
    QCOMPARE(size, quint64{320 * 200 * 4});
    QCOMPARE(core_->api.sessionGetRgbaSize(run.id, 0), size);  // reading the size twice is harmless
    for (int i = 0; i < 3; ++i) {
      core_->api.sessionNextRgba(run.id, run.unacked.takeFirst());
      QVERIFY(waitUntil([&] { return run.notices == i + 2; }));
      QTest::qWait(30);
      QCOMPARE(run.notices, i + 2);
    }
    core_->api.sessionNextRgba(run.id, 5);  // a display with no notice out
    core_->api.sessionNextRgba(run.id, run.unacked.takeFirst());
    close(run);
    const QJsonObject counters = ctl_->counters(run.idText);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 1);
  }

  // A session holds no frame besides the one its reader may be reading: while a notice is out
  // the next frame is not drawn ahead, and once it is answered the buffer goes until the next
  // frame is due.
  void onlyTheFrameOfTheNoticeOutIsHeld() {
    ctl_->configure("peer-lean", object({{"width", 320}, {"height", 200}, {"fps", 1}}));
    const qint64 frame = 320 * 200 * 4;
    Run run;
    run.autoAck = false;
    start(run, QStringLiteral("peer-lean"));
    auto frameBytes = [&] {
      return ctl_->counters(run.idText)[QStringLiteral("frame_bytes")].toInteger();
    };
    for (int n = 1; n <= 2; ++n) {
      QVERIFY(waitUntil([&] { return run.notices == n; }));
      QCOMPARE(frameBytes(), frame);
      core_->api.sessionNextRgba(run.id, run.unacked.takeFirst());
      // The next frame is a second away: its buffer is let go before.
      QVERIFY(waitUntil([&] { return frameBytes() == 0 || run.notices > n; }));
      QCOMPARE(run.notices, n);
    }
    close(run);
  }

  // Injected faults are acknowledged like any frame, exactly once each; a frame one row short is
  // skipped without a read past its end.
  void faultyFramesAreAcknowledgedOnce() {
    ctl_->configure("peer-faults", object({{"width", 320}, {"height", 240}, {"fps", 60}}));
    Run run;
    start(run, QStringLiteral("peer-faults"));
    QVERIFY(waitFrames(run, 2));
    const QList<QByteArray> faults = {"zero_size", "null_buffer", "wrong_size", "zero_size",
                                      "null_buffer"};
    for (const QByteArray& f : faults) {
      QCOMPARE(CORE_CONTROL(*core_, pendrell_test_session_inject_frame)(run.idText.constData(), 0,
                                                                        f.constData()),
               0);
    }
    QCOMPARE(CORE_CONTROL(*core_, pendrell_test_session_inject_frame)(run.idText.constData(), 0,
                                                                      "bogus"),
             -1);
    QVERIFY(waitUntil([&] { return run.zeroSize + run.noBuffer + run.wrongSize == 5; }));
    QVERIFY(waitFrames(run, 2));
    QCOMPARE(run.zeroSize, 2);
    QCOMPARE(run.noBuffer, 2);
    QCOMPARE(run.wrongSize, 1);
    close(run);

    const QJsonObject counters = ctl_->counters(run.idText);
    const QJsonObject d0 = counters[QStringLiteral("displays")].toArray().first().toObject();
    QCOMPARE(d0[QStringLiteral("notices")].toInt(), run.notices);
    QCOMPARE(d0[QStringLiteral("acks")].toInt(), run.notices);
    QCOMPARE(d0[QStringLiteral("size_queries")].toInt(), run.notices);
    QCOMPARE(d0[QStringLiteral("reads")].toInt(), run.notices - run.zeroSize);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
  }

  // A frame read in place stays valid and unchanged while its notice is unanswered, also when the
  // session's stream is replaced meanwhile (often: more often than frames were ever kept for) and
  // when the session closes. The answers to the replaced streams' notices are no stray ones.
  void replacedStreamsKeepTheirFramesUntilAnswered() {
    ctl_->configure("peer-replaced", object({{"width", 320}, {"height", 200}, {"fps", 60}}));
    std::vector<std::unique_ptr<Run>> runs;
    QList<QByteArray> copies;
    QList<const uint8_t*> held;
    for (int i = 0; i < 7; ++i) {
      auto run = std::make_unique<Run>();
      run->autoAck = false;
      if (runs.empty()) {
        start(*run, QStringLiteral("peer-replaced"));
      } else {
        run->id = runs.front()->id;
        run->idText = runs.front()->idText;
        listen(*run, core_->api.sessionStart(run->id, QStringLiteral("peer-replaced")));
      }
      QVERIFY(waitUntil([&] { return run->notices == 1; }));
      const quint64 size = core_->api.sessionGetRgbaSize(run->id, 0);
      QCOMPARE(size, quint64{320 * 200 * 4});
      const uint8_t* pixels = getRgba_(run->idText.constData(), 0);
      QVERIFY(pixels != nullptr);
      held << pixels;
      copies << QByteArray(reinterpret_cast<const char*>(pixels), static_cast<qsizetype>(size));
      runs.push_back(std::move(run));
    }
    const QUuid id = runs.front()->id;
    waitTask(core_->api.sessionClose(id));
    QVERIFY(waitUntil([&] { return runs.back()->done; }));

    auto unchanged = [&](qsizetype from) {
      for (qsizetype i = from; i < held.size(); ++i) {
        if (std::memcmp(held[i], copies[i].constData(), static_cast<size_t>(copies[i].size())))
          return false;
      }
      return true;
    };
    QVERIFY(unchanged(0));
    // The last stream's notice is the session's own; the others' frames stay after its answer.
    core_->api.sessionNextRgba(id, 0);
    held.removeLast();
    copies.removeLast();
    QVERIFY(unchanged(0));
    for (int i = 0; i < 6; ++i) core_->api.sessionNextRgba(id, 0);

    const QJsonObject counters = ctl_->counters(runs.front()->idText);
    QCOMPARE(counters[QStringLiteral("abandoned_notices")].toInt(), 6);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
    core_->api.sessionNextRgba(id, 0);  // one answer too many
    QCOMPARE(ctl_->counters(runs.front()->idText)[QStringLiteral("stray_acks")].toInt(), 1);
  }

  // A UI that lets go of the stream before closing the session reads no frame of it again: every
  // buffer goes with the close, also the frames of notices still queued for its listener. One
  // that keeps listening may be reading a frame: it stays until its notice is answered.
  void framesGoWithTheClose() {
    ctl_->configure("peer-gone", object({{"width", 320}, {"height", 200}, {"fps", 60}}));
    auto frameBytes = [&](const Run& run) {
      return ctl_->counters(run.idText)[QStringLiteral("frame_bytes")].toInteger();
    };
    {
      Run run;
      run.autoAck = false;
      start(run, QStringLiteral("peer-gone"));
      QVERIFY(waitUntil([&] { return run.notices == 1; }));
      QVERIFY(frameBytes(run) >= 320 * 200 * 4);
      run.subscription.cancel();
      waitTask(core_->api.sessionClose(run.id));
      QCOMPARE(frameBytes(run), 0);
      core_->api.sessionNextRgba(run.id, 0);  // a late answer is harmless
    }
    {
      Run run;
      run.autoAck = false;
      start(run, QStringLiteral("peer-gone"));
      QVERIFY(waitUntil([&] { return run.notices == 1; }));
      const uint8_t* pixels = getRgba_(run.idText.constData(), 0);
      QVERIFY(pixels != nullptr);
      const QByteArray copy(reinterpret_cast<const char*>(pixels), 320 * 200 * 4);
      close(run);
      QVERIFY(std::memcmp(pixels, copy.constData(), static_cast<size_t>(copy.size())) == 0);
      QCOMPARE(frameBytes(run), qint64{320 * 200 * 4});
      core_->api.sessionNextRgba(run.id, 0);
      QCOMPARE(frameBytes(run), 0);
    }
  }

  // A reader answering a notice of a replaced stream takes the display's current frame, which
  // may belong to a notice that reached nobody (its stream's listener had gone). Replacing the
  // stream again must not free that frame while the reader's notice is unanswered.
  void aFrameOfANoticeThatReachedNobodyStaysWhileOlderNoticesAreOut() {
    ctl_->configure("peer-unheard", object({{"width", 320}, {"height", 200}, {"fps", 60}}));
    Run first;
    first.autoAck = false;
    start(first, QStringLiteral("peer-unheard"));
    QVERIFY(waitUntil([&] { return first.notices == 1; }));
    // A second listener that goes at once: its notice is posted to a closed port.
    Run unheard;
    unheard.id = first.id;
    unheard.idText = first.idText;
    listen(unheard, core_->api.sessionStart(first.id, QStringLiteral("peer-unheard")));
    unheard.subscription.cancel();
    QVERIFY(waitUntil([&] { return core_->api.sessionGetRgbaSize(first.id, 0) != 0; }));
    // The first listener's reader takes the current frame: the unheard notice's.
    const quint64 size = core_->api.sessionGetRgbaSize(first.id, 0);
    const uint8_t* pixels = getRgba_(first.idText.constData(), 0);
    QVERIFY(pixels != nullptr);
    const QByteArray copy(reinterpret_cast<const char*>(pixels), static_cast<qsizetype>(size));
    Run third;
    third.id = first.id;
    third.idText = first.idText;
    listen(third, core_->api.sessionStart(first.id, QStringLiteral("peer-unheard")));
    QTest::qWait(50);
    QVERIFY(std::memcmp(pixels, copy.constData(), static_cast<size_t>(size)) == 0);
    core_->api.sessionNextRgba(first.id, 0);  // the first notice's answer lets it go
    third.subscription.cancel();
    waitTask(core_->api.sessionClose(first.id));
  }

  // A frame read in place stays mapped and unchanged until its reader answers, whatever other
  // callers do to the session meanwhile: replace its stream with one nobody hears and close it
  // (every buffer of the session goes then, but not the one read), close it and let it fall out of
  // the closed sessions that the core keeps, or answer the display's notice before the reader
  // does and change the display's size, so that the next frame needs a buffer of another size.
  // The reader is a thread of its own; the other callers act from the test's thread.
  void aFrameReadStaysUntilItsReaderAnswers() {
    ctl_->configure("peer-lent", object({{"width", 320}, {"height", 200}, {"fps", 60}}));
    const QString peer = QStringLiteral("peer-lent");
    QThread readerThread;
    readerThread.start();
    QObject reader;
    reader.moveToThread(&readerThread);
    auto onReader = [&](std::function<void()> fn) {
      QMetaObject::invokeMethod(&reader, fn, Qt::BlockingQueuedConnection);
    };
    auto frameBytes = [&](const Run& run) {
      return ctl_->counters(run.idText)[QStringLiteral("frame_bytes")].toInteger();
    };
    auto unchanged = [](const uint8_t* pixels, const QByteArray& copy) {
      return std::memcmp(pixels, copy.constData(), static_cast<size_t>(copy.size())) == 0;
    };
    enum class Meanwhile { streamLetGoAndClosed, droppedFromTheClosed, answeredAndResized };
    for (Meanwhile meanwhile : {Meanwhile::streamLetGoAndClosed, Meanwhile::droppedFromTheClosed,
                                Meanwhile::answeredAndResized}) {
      Run run;
      run.autoAck = false;
      start(run, peer);
      QVERIFY(waitUntil([&] { return run.notices == 1; }));
      quint64 size = 0;
      const uint8_t* pixels = nullptr;
      onReader([&] {
        size = core_->api.sessionGetRgbaSize(run.id, 0);
        pixels = getRgba_(run.idText.constData(), 0);
      });
      QCOMPARE(size, quint64{320 * 200 * 4});
      QVERIFY(pixels != nullptr);
      const QByteArray copy(reinterpret_cast<const char*>(pixels), static_cast<qsizetype>(size));

      switch (meanwhile) {
        case Meanwhile::streamLetGoAndClosed: {
          Run unheard;
          unheard.id = run.id;
          unheard.idText = run.idText;
          listen(unheard, core_->api.sessionStart(run.id, peer));
          unheard.subscription.cancel();
          run.subscription.cancel();
          waitTask(core_->api.sessionClose(run.id));
          QVERIFY(unchanged(pixels, copy));
          // The session let go of all its buffers; the one read is the reader's until it answers.
          QCOMPARE(frameBytes(run), qint64(size));
          onReader([&] { core_->api.sessionNextRgba(run.id, 0); });
          QCOMPARE(frameBytes(run), 0);
          break;
        }
        case Meanwhile::droppedFromTheClosed: {
          waitTask(core_->api.sessionClose(run.id));
          run.subscription.cancel();
          // More closed sessions than the core keeps: this one goes from it.
          for (int i = 0; i < 80; ++i) {
            const QUuid other = QUuid::createUuid();
            QCOMPARE(core_->api.sessionAddSync(other, peer, false, false, false, false, false,
                                               QString(), false, QString(), false, std::nullopt),
                     QString());
            waitTask(core_->api.sessionClose(other));
          }
          QVERIFY(ctl_->counters(run.idText).isEmpty());
          QVERIFY(unchanged(pixels, copy));
          onReader([&] { core_->api.sessionNextRgba(run.id, 0); });
          break;
        }
        case Meanwhile::answeredAndResized: {
          // A second stream: its reader (the test's thread) reads the new notice's frame.
          Run second;
          second.autoAck = false;
          second.id = run.id;
          second.idText = run.idText;
          listen(second, core_->api.sessionStart(run.id, peer));
          QVERIFY(waitUntil([&] { return second.notices == 1; }));
          const quint64 secondSize = core_->api.sessionGetRgbaSize(run.id, 0);
          const uint8_t* secondPixels = getRgba_(run.idText.constData(), 0);
          QVERIFY(secondPixels != nullptr);
          const QByteArray secondCopy(reinterpret_cast<const char*>(secondPixels),
                                      static_cast<qsizetype>(secondSize));
          waitTask(core_->api.sessionChangeResolution(run.id, 0, 640, 480));
          // The first reader's answer comes now: the session takes it for the notice out, and
          // draws the next frame, of the new size, while the second frame is still read.
          onReader([&] { core_->api.sessionNextRgba(run.id, 0); });
          QVERIFY(waitUntil([&] { return second.notices == 2; }));
          QCOMPARE(core_->api.sessionGetRgbaSize(run.id, 0), quint64{640 * 480 * 4});
          QVERIFY(unchanged(secondPixels, secondCopy));
          core_->api.sessionNextRgba(run.id, 0);
          second.subscription.cancel();
          run.subscription.cancel();
          waitTask(core_->api.sessionClose(run.id));
          break;
        }
      }
    }
    readerThread.quit();
    readerThread.wait();
  }

  // A session closed from several places at once (two closes, and an add of its id) is closed
  // once: one "close" on its stream and no crash. A close followed at once by an add of the same
  // id ends only the session it found: the new one stays.
  void closedFromSeveralPlacesAtOnce() {
    ctl_->configure("peer-closing", object({{"width", 160}, {"height", 100}, {"fps", 60}}));
    const QString peer = QStringLiteral("peer-closing");
    auto liveIds = [&] {
      QStringList ids;
      for (const auto& v : ctl_->take(CORE_CONTROL(*core_, pendrell_test_sessions_list)()).array())
        ids << v.toObject()[QStringLiteral("session_id")].toString();
      return ids;
    };
    for (int round = 0; round < 10; ++round) {
      Run run;
      start(run, peer);
      QVERIFY(waitFrames(run, 1));
      auto first = core_->api.sessionClose(run.id);
      auto second = core_->api.sessionClose(run.id);
      QCOMPARE(core_->api.sessionAddSync(run.id, peer, false, false, false, false, false, QString(),
                                         false, QString(), false, std::nullopt),
               QString());
      waitTask(std::move(first));
      waitTask(std::move(second));
      QVERIFY(waitUntil([&] { return run.done; }));
      QCOMPARE(run.closeEvents, 1);
      QVERIFY2(liveIds().contains(QString::fromUtf8(run.idText)), "the new session was removed");
      waitTask(core_->api.sessionClose(run.id));
      QVERIFY(!liveIds().contains(QString::fromUtf8(run.idText)));
    }
  }

  // Adding to a connection that does not exist answers a reason and opens nothing; adding a
  // display of a live connection shows only that display.
  void addExistedSession() {
    struct Case {
      const char* name;
      QString peer;
      QList<qint32> displays;
    };
    ctl_->configure("peer-multi", object({{"displays", 2}, {"width", 400}, {"height", 300}}));
    Run holder;
    start(holder, QStringLiteral("peer-multi"));
    QVERIFY(waitFrames(holder, 1));

    const QList<Case> failures = {
        {"no connection", QStringLiteral("peer-nobody"), {0}},
        {"no display", QStringLiteral("peer-multi"), {}},
        {"display out of range", QStringLiteral("peer-multi"), {2}},
    };
    for (const Case& c : failures) {
      const QUuid id = QUuid::createUuid();
      const QString reason = core_->api.sessionAddExistedSync(c.peer, id, c.displays, false);
      QVERIFY2(!reason.isEmpty(), c.name);
      const QByteArray idText = id.toString(QUuid::WithoutBraces).toUtf8();
      QVERIFY2(ctl_->take(CORE_CONTROL(*core_, pendrell_test_session_counters)(idText.constData()))
                   .isNull(),
               c.name);
      const QByteArray list =
          ctl_->take(CORE_CONTROL(*core_, pendrell_test_sessions_list)()).toJson();
      QVERIFY2(!list.contains(idText), c.name);
    }
    QVERIFY(!core_->api.sessionAddExistedSync(QStringLiteral("peer-multi"), holder.id, {1}, false)
                 .isEmpty());

    Run second;
    QCOMPARE(core_->api.sessionAddExistedSync(QStringLiteral("peer-multi"), second.id, {1}, false),
             QString());
    listen(second,
           core_->api.sessionStartWithDisplays(second.id, QStringLiteral("peer-multi"), {1}));
    QVERIFY(waitFrames(second, 2, 1));
    QCOMPARE(second.named(QStringLiteral("peer_info")).first()[QStringLiteral("current_display")],
             QJsonValue(QStringLiteral("1")));
    QCOMPARE(second.framesOf.value(0), 0);
    QCOMPARE(second.last[1].size(), QSize(400, 300));
    close(second);
    close(holder);
  }

  // The sessions open to a peer, counted by the UI's connection type; whether a close also ends
  // the connection (not while another session shares it); the current session. All follow the
  // sessions that are added and closed.
  void sessionCountsAndConnections() {
    enum ConnType { defaultConn, fileTransfer, viewCamera, portForward, rdp, terminal };
    const QString peer = QStringLiteral("peer-count");
    ctl_->configure("peer-count", object({{"displays", 2}, {"width", 320}, {"height", 200}}));
    auto count = [&](int connType) { return int(core_->api.peerGetSessionsCount(peer, connType)); };
    auto closes = [&](const Run& run) { return core_->api.willSessionCloseCloseSession(run.id); };
    auto current = [&] {
      QStringList ids;
      for (const auto& v :
           ctl_->take(CORE_CONTROL(*core_, pendrell_test_sessions_list)()).array()) {
        if (v.toObject()[QStringLiteral("current")].toBool())
          ids << v.toObject()[QStringLiteral("session_id")].toString();
      }
      return ids;
    };
    auto add = [&](Run& run, bool fileTransfer, bool camera, bool portForward, bool rdp) {
      QCOMPARE(core_->api.sessionAddSync(run.id, peer, fileTransfer, camera, portForward, rdp,
                                         false, QString(), false, QString(), false, std::nullopt),
               QString());
    };
    for (int t : {defaultConn, fileTransfer, viewCamera, portForward, rdp, terminal})
      QCOMPARE(count(t), 0);

    Run first, second, camera, files, tunnel;
    start(first, peer);
    QVERIFY(waitFrames(first, 1));
    QVERIFY(closes(first));
    // A display of the first session's connection opened in a window of its own.
    QCOMPARE(core_->api.sessionAddExistedSync(peer, second.id, {1}, false), QString());
    listen(second, core_->api.sessionStartWithDisplays(second.id, peer, {1}));
    add(camera, false, true, false, false);
    add(files, true, false, false, false);
    add(tunnel, false, false, true, true);  // a tunnel for the remote desktop protocol
    Run separate;
    start(separate, peer);

    QCOMPARE(count(defaultConn), 3);
    QCOMPARE(count(viewCamera), 1);
    QCOMPARE(count(fileTransfer), 1);
    QCOMPARE(count(portForward), 1);  // the UI counts the tunnel as a port forward
    QCOMPARE(count(rdp), 0);
    QCOMPARE(count(terminal), 0);
    QCOMPARE(int(core_->api.peerGetSessionsCount(QStringLiteral("peer-nobody"), defaultConn)), 0);
    // The two sessions on one connection: closing either leaves the connection to the other.
    QVERIFY(!closes(first));
    QVERIFY(!closes(second));
    QVERIFY(closes(separate));
    QVERIFY(closes(camera));
    QVERIFY(!core_->api.willSessionCloseCloseSession(QUuid::createUuid()));

    // Only a session the core holds becomes current; the last one marked wins.
    waitTask(core_->api.setCurSessionId(first.id));
    QCOMPARE(current(), QStringList{QString::fromUtf8(first.idText)});
    waitTask(core_->api.setCurSessionId(QUuid::createUuid()));
    QCOMPARE(current(), QStringList{QString::fromUtf8(first.idText)});
    waitTask(core_->api.setCurSessionId(second.id));
    QCOMPARE(current(), QStringList{QString::fromUtf8(second.idText)});

    close(second);
    QCOMPARE(count(defaultConn), 2);
    QVERIFY(closes(first));        // alone on its connection now
    QVERIFY(!closes(second));      // closed: no longer known
    QVERIFY(current().isEmpty());  // the current session went with its close
    waitTask(core_->api.setCurSessionId(second.id));
    QVERIFY(current().isEmpty());

    for (Run* run : {&first, &separate, &camera, &files, &tunnel}) {
      waitTask(core_->api.sessionClose(run->id));
    }
    for (int t : {defaultConn, fileTransfer, viewCamera, portForward, rdp, terminal})
      QCOMPARE(count(t), 0);
    // A session that a stream starts without an add (a tab moved to a new window) counts too.
    Run moved;
    listen(moved, core_->api.sessionStart(moved.id, peer));
    QVERIFY(waitFrames(moved, 1));
    QCOMPARE(count(defaultConn), 1);
    close(moved);
    QCOMPARE(count(defaultConn), 0);
  }

  // Every input message, key and action reaches the peer's record in the order sent, also pointer
  // moves sent without a reply port (as the UI sends them), which the core applies on a thread of
  // its own: a click or a key after them comes after them. The mouse moves the peer's cursor,
  // which the next frames show, and typed text appears on the desktop.
  void inputReachesThePeerInOrder() {
    ctl_->configure("peer-input", object({{"width", 800}, {"height", 600}, {"fps", 60}}));
    Run run;
    start(run, QStringLiteral("peer-input"));
    QVERIFY(waitFrames(run, 1));

    QStringList sent;
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 40; ++i) {
      const QString msg =
          i % 10 == 5 ? QStringLiteral("{\"type\":\"down\",\"buttons\":\"left\"}")
                      : QStringLiteral("{\"x\":\"%1\",\"y\":\"%2\"}").arg(10 + i).arg(20 + i);
      sent << msg;
      if (i % 2 == 1)
        QVERIFY(sessionSendMouseUnanswered(core_->api, run.id, msg));
      else
        tasks.push_back(core_->api.sessionSendMouse(run.id, msg));
    }
    tasks.push_back(core_->api.sessionInputString(run.id, QStringLiteral("Hi")));
    tasks.push_back(core_->api.sessionInputKey(run.id, QStringLiteral("VK_A"), true, false, false,
                                               false, false, false));
    tasks.push_back(
        core_->api.sessionHandleUiRawKeyEvent(run.id, QStringLiteral("b"), 66, 48, 0, true));
    tasks.push_back(core_->api.sessionCtrlAltDel(run.id));
    QVERIFY(sessionSendMouseUnanswered(core_->api, run.id,
                                       QStringLiteral("{\"x\":\"200\",\"y\":\"150\"}")));
    for (auto& t : tasks) waitTask(std::move(t));
    core_->api.sessionEnterOrLeave(run.id, true);

    const QJsonArray record = ctl_->record(run.idText);
    QStringList mouse;
    QStringList ops;
    for (const auto& v : record) {
      const QJsonObject e = v.toObject();
      ops << e[QStringLiteral("op")].toString();
      if (ops.last() == QStringLiteral("session_send_mouse"))
        mouse << e[QStringLiteral("msg")].toString();
    }
    QCOMPARE(ops.first(), QStringLiteral("session_add_sync"));
    QCOMPARE(record.first().toObject()[QStringLiteral("kind")].toString(),
             QStringLiteral("desktop"));
    QCOMPARE(mouse.mid(0, 40), sent);
    QCOMPARE(
        ops.mid(41),
        (QStringList{QStringLiteral("session_input_string"), QStringLiteral("session_input_key"),
                     QStringLiteral("session_handle_ui_raw_key_event"),
                     QStringLiteral("session_ctrl_alt_del"), QStringLiteral("session_send_mouse"),
                     QStringLiteral("session_enter_or_leave")}));
    // The peer's user copies the Notes text whenever typing changes it: one "clipboard" event
    // with the whole text for each of the three inputs, in order.
    QVERIFY(waitUntil([&] { return run.named(QStringLiteral("clipboard")).size() == 3; }));
    QStringList copied;
    for (const QJsonObject& e : run.named(QStringLiteral("clipboard")))
      copied << e[QStringLiteral("content")].toString();
    QVERIFY2(copied[0].endsWith(QLatin1String("Hi")) && copied[1] == copied[0] + "A" &&
                 copied[2] == copied[1] + "b",
             qPrintable(copied.join(QLatin1Char('|'))));

    // Frames drawn after the last move show the cursor's tip at (200, 150): black border, white
    // fill one pixel in.
    QVERIFY(waitFrames(run, 3));
    const QImage frame = run.last[0];
    if (!qEnvironmentVariableIsEmpty("ORVANTA_SAVE_FRAME")) {
      frame.save(qEnvironmentVariable("ORVANTA_SAVE_FRAME"));
    }
    QCOMPARE(pixelAt(frame, 200, 150), 0xff000000u);
    QCOMPARE(pixelAt(frame, 201, 152), 0xffffffffu);
    QVERIFY(pixelAt(frame, 195, 140) != 0xff000000u);
    close(run);
  }

  // Pointer input goes to the session that is live under its id when it is sent: none to a
  // session after it closed, and a session that takes the id again gets what is sent from then on.
  void pointerInputFollowsTheLiveSession() {
    Run first;
    start(first, QStringLiteral("peer-live-input"));
    QVERIFY(waitFrames(first, 1));
    const auto move = [&](int x) {
      return sessionSendMouseUnanswered(core_->api, first.id,
                                        QStringLiteral("{\"x\":\"%1\",\"y\":\"5\"}").arg(x));
    };
    const auto movesOf = [&](const QByteArray& idText) {
      QStringList moves;
      for (const auto& v : ctl_->record(idText)) {
        const QJsonObject e = v.toObject();
        if (e[QStringLiteral("op")].toString() == QStringLiteral("session_send_mouse"))
          moves << e[QStringLiteral("msg")].toString();
      }
      return moves;
    };
    QVERIFY(move(1));
    close(first);
    QVERIFY(move(2));
    QCOMPARE(movesOf(first.idText), QStringList{QStringLiteral("{\"x\":\"1\",\"y\":\"5\"}")});

    Run second;
    second.id = first.id;
    second.idText = first.idText;
    start(second, QStringLiteral("peer-live-input"));
    QVERIFY(waitFrames(second, 1));
    QVERIFY(move(3));
    QCOMPARE(movesOf(second.idText), QStringList{QStringLiteral("{\"x\":\"3\",\"y\":\"5\"}")});
    close(second);
  }

  // A session's record keeps its last 10,000 entries: pointer moves, which come hundreds of times
  // a second for as long as the session lasts, take no more memory than that.
  void recordKeepsTheLastEntries() {
    Run run;
    start(run, QStringLiteral("peer-record-bound"));
    constexpr int kMoves = 10'050;
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(kMoves);
    for (int i = 0; i < kMoves; ++i)
      tasks.push_back(
          core_->api.sessionSendMouse(run.id, QStringLiteral("{\"x\":\"%1\",\"y\":\"5\"}").arg(i)));
    for (auto& t : tasks) waitTask(std::move(t));
    const QJsonArray record = ctl_->record(run.idText);
    QCOMPARE(record.size(), 10'000);
    QCOMPARE(record.first().toObject()[QStringLiteral("msg")].toString(),
             QStringLiteral("{\"x\":\"%1\",\"y\":\"5\"}").arg(kMoves - 10'000));
    QCOMPARE(record.last().toObject()[QStringLiteral("msg")].toString(),
             QStringLiteral("{\"x\":\"%1\",\"y\":\"5\"}").arg(kMoves - 1));
    close(run);
  }

  // The last button, wheel step or pinch step that reaches the peer is written in its Notes
  // window (the line under the typed text); a touch message that is not a pinch changes nothing.
  void lastInputShowsOnTheDesktop() {
    ctl_->configure("peer-last-input", object({{"width", 800}, {"height", 600}, {"fps", 60}}));
    Run run;
    start(run, QStringLiteral("peer-last-input"));
    QVERIFY(waitFrames(run, 1));
    // The line of the last input in the Notes window of an 800 x 600 desktop.
    const QRect line(64, 324 + 16 + 28, 368, 7);
    const auto lineOf = [&] { return run.last[0].copy(line); };
    const QImage empty = lineOf();
    const auto after = [&](const QString& msg, bool pointer) {
      waitTask(pointer ? core_->api.sessionSendPointer(run.id, msg)
                       : core_->api.sessionSendMouse(run.id, msg));
      waitFrames(run, 3);
      return lineOf();
    };
    const QImage unknown =
        after(QStringLiteral(R"({"k":"touch","v":{"t":"pan_start","x":1,"y":2}})"), true);
    QCOMPARE(unknown, empty);
    const QImage pinch = after(QStringLiteral(R"({"k":"touch","v":{"t":"scale","v":250}})"), true);
    QVERIFY(pinch != empty);
    const QImage wheel = after(QStringLiteral(R"({"type":"wheel","y":"1"})"), false);
    QVERIFY(wheel != pinch && wheel != empty);
    close(run);
  }

  // The scenarios, chosen by settings: what the UI is asked and how the connection goes on.
  void passwordPrompts() {
    ctl_->configure("peer-pw", object({{"scenario", "password"}, {"password", "s3cret"}}));
    Run run;
    start(run, QStringLiteral("peer-pw"));
    QVERIFY(waitUntil([&] { return !run.lastMsgBox().isEmpty(); }));
    QCOMPARE(run.lastMsgBox()[QStringLiteral("type")].toString(), QStringLiteral("input-password"));
    QCOMPARE(run.indexOf(QStringLiteral("peer_info")), -1);

    waitTask(core_->api.sessionLogin(run.id, QString(), QString(), QStringLiteral("wrong"), false));
    QVERIFY(waitUntil([&] { return run.named(QStringLiteral("msgbox")).size() == 2; }));
    QCOMPARE(run.lastMsgBox()[QStringLiteral("type")].toString(),
             QStringLiteral("re-input-password"));

    waitTask(core_->api.sessionLogin(run.id, QString(), QString(), QStringLiteral("s3cret"), true));
    QVERIFY(waitFrames(run, 1));
    QCOMPARE(waitTask(core_->api.sessionGetRemember(run.id)), std::optional<bool>(true));
    // The record keeps no password.
    const QByteArray record = QJsonDocument(ctl_->record(run.idText)).toJson();
    QVERIFY(!record.contains("s3cret"));
    QVERIFY(record.contains("session_login"));
    close(run);

    // The right password given with the add connects without a prompt; "wrong-password" refuses
    // whatever is given.
    Run direct;
    start(direct, QStringLiteral("peer-pw"), QStringLiteral("s3cret"));
    QVERIFY(waitFrames(direct, 1));
    QCOMPARE(direct.named(QStringLiteral("msgbox")).first()[QStringLiteral("text")].toString(),
             QStringLiteral("Connected, waiting for image..."));
    close(direct);

    ctl_->configure("peer-refuses", object({{"scenario", "wrong-password"}}));
    Run refused;
    start(refused, QStringLiteral("peer-refuses"), QStringLiteral("anything"));
    QVERIFY(waitUntil([&] { return !refused.lastMsgBox().isEmpty(); }));
    QCOMPARE(refused.lastMsgBox()[QStringLiteral("type")].toString(),
             QStringLiteral("re-input-password"));
    QCOMPARE(refused.lastMsgBox()[QStringLiteral("title")].toString(),
             QStringLiteral("Password Error"));
    close(refused);
  }

  void twoFactor() {
    ctl_->configure("peer-2fa", object({{"two_factor", true}, {"two_factor_code", "123456"}}));
    Run run;
    start(run, QStringLiteral("peer-2fa"));
    QVERIFY(waitUntil([&] { return !run.lastMsgBox().isEmpty(); }));
    QCOMPARE(run.lastMsgBox()[QStringLiteral("type")].toString(), QStringLiteral("input-2fa"));
    QVERIFY(core_->api.sessionGetEnableTrustedDevices(run.id));
    waitTask(core_->api.sessionSend2Fa(run.id, QStringLiteral("000000"), false));
    QVERIFY(waitUntil([&] { return run.named(QStringLiteral("msgbox")).size() == 2; }));
    QCOMPARE(run.indexOf(QStringLiteral("peer_info")), -1);
    waitTask(core_->api.sessionSend2Fa(run.id, QStringLiteral("123456"), true));
    QVERIFY(waitFrames(run, 1));
    close(run);
  }

  void offlineAndConnectionErrors() {
    ctl_->configure("peer-off", object({{"scenario", "offline"}}));
    Run off;
    start(off, QStringLiteral("peer-off"));
    QVERIFY(waitUntil([&] { return !off.lastMsgBox().isEmpty(); }));
    const QJsonObject box = off.lastMsgBox();
    QCOMPARE(box[QStringLiteral("type")].toString(), QStringLiteral("error"));
    QCOMPARE(box[QStringLiteral("title")].toString(), QStringLiteral("Connection Error"));
    QCOMPARE(box[QStringLiteral("text")].toString(), QStringLiteral("Remote desktop is offline"));
    QCOMPARE(box[QStringLiteral("hasRetry")].toString(), QString());
    close(off);

    ctl_->configure("peer-flaky",
                    object({{"scenario", "connection-error"}, {"failures_before_connect", 2}}));
    Run flaky;
    start(flaky, QStringLiteral("peer-flaky"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
      QVERIFY(waitUntil([&] { return flaky.named(QStringLiteral("msgbox")).size() == attempt; }));
      QCOMPARE(flaky.lastMsgBox()[QStringLiteral("hasRetry")].toString(), QStringLiteral("true"));
      QCOMPARE(flaky.indexOf(QStringLiteral("peer_info")), -1);
      waitTask(core_->api.sessionReconnect(flaky.id, attempt == 2));
    }
    QVERIFY(waitFrames(flaky, 1));
    QCOMPARE(flaky.named(QStringLiteral("connection_ready")).last()[QStringLiteral("direct")],
             QJsonValue(QStringLiteral("false")));  // the last attempt went through the relay

    // A peer that was connected and goes offline.
    QCOMPARE(ctl_->peerCommand("peer-flaky", "{\"action\":\"offline\"}"), 0);
    QVERIFY(waitUntil([&] {
      return flaky.lastMsgBox()[QStringLiteral("text")].toString() ==
             QStringLiteral("Remote desktop is offline");
    }));
    close(flaky);
  }

  // A restart: every session of the peer gets "restarting"; a reconnect waits for the peer and
  // then gets "peer_info" and frames again over a new connection.
  void peerRestarts() {
    ctl_->configure("peer-restart",
                    object({{"restart_delay_ms", 1000}, {"width", 320}, {"height", 200}}));
    Run run;
    start(run, QStringLiteral("peer-restart"));
    QVERIFY(waitFrames(run, 1));
    const QString connBefore = core_->api.sessionGetConnSessionId(run.id);
    waitTask(core_->api.sessionRestartRemoteDevice(run.id));
    QVERIFY(waitUntil(
        [&] { return run.lastMsgBox()[QStringLiteral("type")] == QStringLiteral("restarting"); }));
    const int framesAtRestart = run.frames;
    waitTask(core_->api.sessionReconnect(run.id, false));
    QTest::qWait(100);
    QCOMPARE(run.named(QStringLiteral("peer_info")).size(), 1);  // the peer is still down
    QVERIFY(waitUntil([&] { return run.named(QStringLiteral("peer_info")).size() == 2; }));
    QVERIFY(waitUntil([&] { return run.frames > framesAtRestart; }));
    QCOMPARE(ctl_->counters(run.idText)[QStringLiteral("connections")].toInt(), 2);
    QVERIFY(core_->api.sessionGetConnSessionId(run.id) != connBefore);
    close(run);
  }

  // Several displays: all of them shown at once get frames each, at their own sizes; a changed
  // resolution is announced before the first frame of the new size.
  void severalDisplaysAndResolution() {
    ctl_->configure("peer-three",
                    object({{"display_sizes", QJsonArray{QJsonArray{320, 200}, QJsonArray{400, 300},
                                                         QJsonArray{256, 256}}},
                            {"fps", 60}}));
    Run run;
    start(run, QStringLiteral("peer-three"));
    QVERIFY(waitFrames(run, 1));
    QCOMPARE(run.sizes.size(), 3);
    waitTask(core_->api.sessionSwitchDisplay(true, run.id, {0, 1, 2}));
    for (int d = 0; d < 3; ++d) QVERIFY(waitFrames(run, 2, d));
    QCOMPARE(run.last[1].size(), QSize(400, 300));
    QCOMPARE(run.last[2].size(), QSize(256, 256));

    waitTask(core_->api.sessionChangeResolution(run.id, 1, 640, 480));
    QVERIFY(waitUntil([&] { return run.last[1].size() == QSize(640, 480); }));
    QCOMPARE(run.wrongSize, 0);  // the announcement came first
    close(run);
  }

  // A stream for a session the core does not hold yet, asking for displays the peer lacks: the
  // session shows the peer's first display.
  void startWithDisplaysThePeerLacks_data() {
    QTest::addColumn<QList<qint32>>("displays");
    QTest::newRow("one beyond") << QList<qint32>{1};
    QTest::newRow("beyond every slot") << QList<qint32>{9};
    QTest::newRow("negative") << QList<qint32>{-1};
  }
  void startWithDisplaysThePeerLacks() {
    QFETCH(QList<qint32>, displays);
    Run run;
    listen(run, core_->api.sessionStartWithDisplays(run.id, QStringLiteral("peer-one"), displays));
    QVERIFY(waitFrames(run, 2));
    QCOMPARE(run.framesOf.size(), 1);
    QCOMPARE(run.wrongSize, 0);
    close(run);
  }

  // With texture rendering on, a registered texture takes the display's frames: the core
  // announces it once and fills it; after the withdrawal (0) nothing more is written, and frame
  // notices resume. With it off, a registered texture changes nothing.
  void texturesRegistration() {
    ctl_->configure("peer-tex", object({{"width", 320}, {"height", 200}, {"fps", 60}}));
    Run run;
    start(run, QStringLiteral("peer-tex"));
    QVERIFY(waitFrames(run, 1));
    core_->api.sessionRegisterPixelbufferTexture(run.id, 0, 0x1234);
    const int framesOff = run.frames;
    QVERIFY(waitUntil([&] { return run.frames >= framesOff + 3; }));
    QVERIFY(!run.items.contains(QStringLiteral("texture:0:pixelbuffer")));
    waitTask(
        core_->api.mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("Y")));
    core_->api.sessionRegisterPixelbufferTexture(run.id, 0, 0x1234);
    QVERIFY(waitUntil([&] { return run.items.contains(QStringLiteral("texture:0:pixelbuffer")); }));
    auto writes = [&] {
      return ctl_->counters(run.idText)[QStringLiteral("displays")]
          .toArray()
          .first()
          .toObject()[QStringLiteral("texture_writes")]
          .toInt();
    };
    QVERIFY(waitUntil([&] { return writes() >= 3; }));
    core_->api.sessionRegisterPixelbufferTexture(run.id, 0, 0);
    const int atWithdrawal = writes();
    const int framesAtWithdrawal = run.frames;
    QTest::qWait(150);
    QCOMPARE(writes(), atWithdrawal);
    QVERIFY(waitUntil([&] { return run.frames > framesAtWithdrawal; }));

    const QJsonArray textures = ctl_->counters(run.idText)[QStringLiteral("textures")].toArray();
    QCOMPARE(textures.size(), 3);
    QCOMPARE(textures[1].toObject()[QStringLiteral("handle")].toInt(), 0x1234);
    QCOMPARE(textures[2].toObject()[QStringLiteral("handle")].toInt(), 0);
    waitTask(core_->api.mainSetLocalOption(QStringLiteral("use-texture-render"), QString()));
    close(run);
  }

  // The view of all displays draws each through its texture, whatever the texture option: with
  // several displays shown the registered textures take the frames; back on one display its
  // frame notices resume.
  void allDisplaysRenderThroughTextures() {
    ctl_->configure("peer-three-tex",
                    object({{"display_sizes", QJsonArray{QJsonArray{320, 200}, QJsonArray{400, 300},
                                                         QJsonArray{256, 256}}},
                            {"fps", 60}}));
    Run run;
    start(run, QStringLiteral("peer-three-tex"));
    QVERIFY(waitFrames(run, 1));
    for (int d = 0; d < 3; ++d)
      core_->api.sessionRegisterPixelbufferTexture(run.id, d, quintptr(0x1000 + d));
    const int framesOne = run.frames;
    QVERIFY(waitUntil([&] { return run.frames >= framesOne + 3; }));
    QVERIFY(!run.items.contains(QStringLiteral("texture:0:pixelbuffer")));

    waitTask(core_->api.sessionSwitchDisplay(true, run.id, {0, 1, 2}));
    auto writes = [&](int d) {
      return ctl_->counters(run.idText)[QStringLiteral("displays")]
          .toArray()[d]
          .toObject()[QStringLiteral("texture_writes")]
          .toInt();
    };
    for (int d = 0; d < 3; ++d) {
      QVERIFY(waitUntil(
          [&] { return run.items.contains(QStringLiteral("texture:%1:pixelbuffer").arg(d)); }));
      QVERIFY(waitUntil([&] { return writes(d) >= 2; }));
    }

    waitTask(core_->api.sessionSwitchDisplay(true, run.id, {1}));
    const int framesAll = run.framesOf.value(1);
    QVERIFY(waitUntil([&] { return run.framesOf.value(1) >= framesAll + 2; }));
    close(run);
  }

  // What the peer does by itself and answers: the figures once a second (frame rates of the
  // shown displays), a cursor gesture of its user (not while the controlling side moves the
  // mouse), a recording confirmed with its status, an elevation with its running service.
  void peerActivity() {
    ctl_->configure(
        "peer-activity",
        object({{"width", 320}, {"height", 200}, {"fps", 30}, {"cursor_gesture_period_ms", 2000}}));
    Run run;
    start(run, QStringLiteral("peer-activity"));
    QVERIFY(
        waitUntil([&] { return !run.named(QStringLiteral("update_quality_status")).isEmpty(); }));
    const QJsonObject quality = run.named(QStringLiteral("update_quality_status")).first();
    const QJsonObject fps =
        QJsonDocument::fromJson(quality[QStringLiteral("fps")].toString().toUtf8()).object();
    QCOMPARE(fps.keys(), QStringList{"0"});
    QVERIFY(fps[QStringLiteral("0")].toInt() > 0);
    for (const char* key : {"speed", "delay", "target_bitrate", "codec_format", "chroma"})
      QVERIFY2(!quality[QLatin1String(key)].toString().isEmpty(), key);

    // The gesture glides the cursor horizontally, positions as integer texts.
    QVERIFY(
        waitUntil([&] { return run.named(QStringLiteral("cursor_position")).size() >= 3; }, 6000));
    const auto positions = run.named(QStringLiteral("cursor_position"));
    QCOMPARE(positions[0][QStringLiteral("y")].toString(),
             positions[2][QStringLiteral("y")].toString());
    QVERIFY(positions[0][QStringLiteral("x")].toString() !=
            positions[2][QStringLiteral("x")].toString());

    QVERIFY(!core_->api.sessionGetIsRecording(run.id));
    waitTask(core_->api.sessionRecordScreen(run.id, true));
    QVERIFY(waitUntil([&] { return !run.named(QStringLiteral("record_status")).isEmpty(); }));
    QCOMPARE(run.named(QStringLiteral("record_status")).first()[QStringLiteral("start")].toString(),
             QStringLiteral("true"));
    QVERIFY(core_->api.sessionGetIsRecording(run.id));

    waitTask(core_->api.sessionElevateWithLogon(run.id, QStringLiteral("admin"), QString()));
    waitTask(core_->api.sessionElevateDirect(run.id));
    QVERIFY(waitUntil(
        [&] { return !run.named(QStringLiteral("portable_service_running")).isEmpty(); }));
    QCOMPARE(run.named(QStringLiteral("portable_service_running")).size(), 1);
    close(run);
  }

  // Every kind of session connects; remote desktop and camera sessions get frames.
  void sessionKinds() {
    struct Case {
      const char* name;
      bool fileTransfer, camera, portForward, rdp, terminal;
      QSize frame;  // empty: no frames
    };
    const QList<Case> cases = {
        {"camera", false, true, false, false, false, QSize(1280, 720)},
        {"file transfer", true, false, false, false, false, QSize()},
        {"terminal", false, false, false, false, true, QSize()},
        {"port forward", false, false, true, false, false, QSize()},
    };
    for (const Case& c : cases) {
      Run run;
      QCOMPARE(core_->api.sessionAddSync(run.id, QStringLiteral("peer-kinds"), c.fileTransfer,
                                         c.camera, c.portForward, c.rdp, c.terminal, QString(),
                                         false, QString(), false, std::nullopt),
               QString());
      listen(run, core_->api.sessionStart(run.id, QStringLiteral("peer-kinds")));
      QVERIFY2(waitUntil([&] { return run.indexOf(QStringLiteral("peer_info")) >= 0; }), c.name);
      if (c.frame.isEmpty()) {
        QTest::qWait(100);
        QVERIFY2(run.notices == 0, c.name);
      } else {
        QVERIFY2(waitFrames(run, 1), c.name);
        QCOMPARE(run.last[0].size(), c.frame);
      }
      close(run);
    }
  }

  // Settings kept per peer: they outlive the session and are read back as written.
  void settingsOfTheSession() {
    Run run;
    start(run, QStringLiteral("peer-settings"));
    QVERIFY(waitFrames(run, 1));
    // A new peer is shown fitted to the window.
    QCOMPARE(waitTask(core_->api.sessionGetViewStyle(run.id)),
             std::optional<QString>(QStringLiteral("adaptive")));
    waitTask(core_->api.sessionSetViewStyle(run.id, QStringLiteral("original")));
    waitTask(core_->api.sessionSetImageQuality(run.id, QStringLiteral("low")));
    // "low" quality reaches the picture: the peer sends coarser colours.
    QVERIFY(waitFrames(run, 3));
    QCOMPARE(pixelAt(run.last[0], 5, 5) & 0x001f1f1fu, 0u);
    waitTask(core_->api.sessionSetCustomFps(run.id, 24));
    waitTask(core_->api.sessionSetKeyboardMode(run.id, QStringLiteral("map")));
    waitTask(core_->api.sessionSetUiOption(run.id, QStringLiteral("custom_scale_percent"),
                                           QStringLiteral("150")));
    QVERIFY(!core_->api.sessionGetToggleOptionSync(run.id, QStringLiteral("show-remote-cursor")));
    waitTask(core_->api.sessionToggleOption(run.id, QStringLiteral("show-remote-cursor")));
    QCOMPARE(waitTask(core_->api.sessionGetOption(run.id, QStringLiteral("os-username"))),
             std::nullopt);
    QVERIFY(core_->api.sessionGetConnToken(run.id).has_value());
    close(run);

    Run again;
    start(again, QStringLiteral("peer-settings"));
    QCOMPARE(waitTask(core_->api.sessionGetViewStyle(again.id)),
             std::optional<QString>(QStringLiteral("original")));
    QCOMPARE(waitTask(core_->api.sessionGetImageQuality(again.id)),
             std::optional<QString>(QStringLiteral("low")));
    QCOMPARE(waitTask(core_->api.sessionGetOption(again.id, QStringLiteral("custom-fps"))),
             std::optional<QString>(QStringLiteral("24")));
    QCOMPARE(waitTask(core_->api.sessionGetKeyboardMode(again.id)),
             std::optional<QString>(QStringLiteral("map")));
    QCOMPARE(
        waitTask(core_->api.sessionGetUiOption(again.id, QStringLiteral("custom_scale_percent"))),
        std::optional<QString>(QStringLiteral("150")));
    QVERIFY(core_->api.sessionGetToggleOptionSync(again.id, QStringLiteral("show-remote-cursor")));
    QVERIFY(core_->api.sessionIsKeyboardModeSupported(again.id, QStringLiteral("translate")));
    QVERIFY(!core_->api.sessionIsKeyboardModeSupported(again.id, QStringLiteral("bogus")));
    const QJsonArray recent =
        ctl_->take(CORE_CONTROL(*core_, pendrell_test_sessions_recent_peers)()).array();
    QCOMPARE(recent.first().toString(), QStringLiteral("peer-settings"));
    close(again);
  }

  // The simulated peer's settings file in the config folder, with an entry for one peer ID.
  void settingsFile() {
    QVERIFY(standIn_.writeFile(
        QStringLiteral("simulated-peer.json"),
        "{\"hostname\": \"from-file\", \"peers\": {\"peer-file\": {\"displays\": 2,"
        " \"width\": 300, \"height\": 200}}}"));
    Run run;
    start(run, QStringLiteral("peer-file"));
    QVERIFY(waitFrames(run, 1));
    const QJsonObject info = run.named(QStringLiteral("peer_info")).first();
    QCOMPARE(info[QStringLiteral("hostname")].toString(), QStringLiteral("from-file"));
    QCOMPARE(run.sizes.size(), 2);
    QCOMPARE(run.sizes.value(1), QSize(300, 200));
    close(run);
    QFile::remove(standIn_.configFile(QStringLiteral("simulated-peer.json")));
  }

  // Test control posts any session event on the stream; the stream of a closed session is done.
  void injectedEvents() {
    Run run;
    start(run, QStringLiteral("peer-events"));
    QVERIFY(waitFrames(run, 1));
    QCOMPARE(CORE_CONTROL(*core_, pendrell_test_session_post_event)(
                 run.idText.constData(), "{\"name\":\"clipboard\",\"content\":\"x\"}"),
             0);
    QVERIFY(waitUntil([&] { return run.indexOf(QStringLiteral("clipboard")) >= 0; }));
    QCOMPARE(CORE_CONTROL(*core_, pendrell_test_session_post_event)(run.idText.constData(), "[1]"),
             -1);
    close(run);
    QCOMPARE(CORE_CONTROL(*core_, pendrell_test_session_post_event)(run.idText.constData(),
                                                                    "{\"name\":\"x\"}"),
             -1);
  }

  // What each platform reports beside its description, and a high-density display's scaled width.
  void platformsAndScaledDisplays_data() {
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QJsonObject>("additions");
    // A Windows peer has the own virtual display driver unless told otherwise.
    QTest::newRow("windows") << QJsonObject{} << QStringLiteral("Windows")
                             << QJsonObject{{"is_installed", true},
                                            {"idd_impl", "pendrell_idd"},
                                            {"pendrell_virtual_displays", QJsonArray{}}};
    QTest::newRow("windows without a driver")
        << object({{"idd_impl", ""}}) << QStringLiteral("Windows")
        << object({{"is_installed", true}});
    QTest::newRow("linux on wayland")
        << object({{"platform", "Linux"}, {"wayland", true}}) << QStringLiteral("Linux")
        << object({{"is_wayland", true}, {"headless", false}});
    QTest::newRow("mac os") << object({{"platform", "Mac OS"}}) << QStringLiteral("Mac OS")
                            << QJsonObject{};
    QTest::newRow("android") << object({{"platform", "Android"}}) << QStringLiteral("Android")
                             << QJsonObject{};
  }
  void platformsAndScaledDisplays() {
    QFETCH(QJsonObject, settings);
    QFETCH(QString, platform);
    QFETCH(QJsonObject, additions);
    settings.insert(QStringLiteral("display_sizes"),
                    QJsonArray{QJsonArray{640, 400}, QJsonArray{320, 200}});
    settings.insert(QStringLiteral("display_scales"), QJsonArray{2.0, 1.0});
    // A peer takes its settings when first reached: one peer per row.
    const QByteArray peer = QByteArray("peer-platform-") + QTest::currentDataTag();
    ctl_->configure(peer.constData(), settings);
    Run run;
    start(run, QString::fromUtf8(peer));
    QVERIFY(waitUntil([&] { return !run.named(QStringLiteral("fingerprint")).isEmpty(); }));
    const QJsonObject info = run.named(QStringLiteral("peer_info")).first();
    QCOMPARE(info[QStringLiteral("platform")].toString(), platform);
    QCOMPARE(QJsonDocument::fromJson(info[QStringLiteral("platform_additions")].toString().toUtf8())
                 .object(),
             additions);
    const QJsonArray displays =
        QJsonDocument::fromJson(info[QStringLiteral("displays")].toString().toUtf8()).array();
    QCOMPARE(displays.size(), 2);
    QCOMPARE(displays[0].toObject()[QStringLiteral("scaled_width")].toInt(), 320);
    QVERIFY(!displays[1].toObject().contains(QStringLiteral("scaled_width")));
    const QString print =
        run.named(QStringLiteral("fingerprint")).first()[QStringLiteral("fingerprint")].toString();
    QCOMPARE(print.size(), 32);
    close(run);
  }

  // The events a peer sends while the session runs: displays plugged in or out, a display to
  // follow, an option changed on its side, permissions granted or refused, "switch_display" after
  // the UI switched displays, and a peer that withdraws permissions by itself.
  void eventsWhileConnected() {
    ctl_->configure("peer-live", object({{"displays", 2}, {"width", 320}, {"height", 200}}));
    Run run;
    start(run, QStringLiteral("peer-live"));
    QVERIFY(waitFrames(run, 1));
    QCOMPARE(
        ctl_->peerCommand("peer-live", R"({"action":"set_displays","display_sizes":[[800,600]]})"),
        0);
    QVERIFY(waitUntil([&] { return !run.named(QStringLiteral("sync_peer_info")).isEmpty(); }));
    const QJsonArray plugged = QJsonDocument::fromJson(run.named(QStringLiteral("sync_peer_info"))
                                                           .first()[QStringLiteral("displays")]
                                                           .toString()
                                                           .toUtf8())
                                   .array();
    QCOMPARE(plugged.size(), 1);
    QCOMPARE(plugged[0].toObject()[QStringLiteral("width")].toInt(), 800);

    QCOMPARE(ctl_->peerCommand("peer-live", R"({"action":"follow_display","display":0})"), 0);
    QCOMPARE(ctl_->peerCommand("peer-live", R"({"action":"sync_option","k":"view-only","v":true})"),
             0);
    QCOMPARE(ctl_->peerCommand("peer-live",
                               R"({"action":"permissions","permissions":{"keyboard":false}})"),
             0);
    QCOMPARE(ctl_->peerCommand("peer-live", R"({"action":"follow_display","display":"0"})"), -1);
    QCOMPARE(ctl_->peerCommand("peer-live", R"({"action":"permissions","permissions":{"a":1}})"),
             -1);
    QVERIFY(waitUntil([&] { return run.named(QStringLiteral("permission")).size() == 2; }));
    QCOMPARE(run.named(QStringLiteral("follow_current_display")).first(),
             object({{"name", "follow_current_display"}, {"display_idx", "0"}}));
    QCOMPARE(run.named(QStringLiteral("sync_peer_option")).first(),
             object({{"name", "sync_peer_option"}, {"k", "view-only"}, {"v", true}}));
    QCOMPARE(run.named(QStringLiteral("permission")).last(),
             object({{"name", "permission"}, {"keyboard", "false"}}));

    const qsizetype switches = run.named(QStringLiteral("switch_display")).size();
    waitTask(core_->api.sessionSwitchDisplay(true, run.id, {0}));
    QVERIFY(waitUntil(
        [&] { return run.named(QStringLiteral("switch_display")).size() == switches + 1; }));
    QCOMPARE(run.named(QStringLiteral("switch_display")).last()[QStringLiteral("width")].toString(),
             QStringLiteral("800"));
    close(run);

    ctl_->configure("peer-withdraws", object({{"scenario", "withdraw-permissions"},
                                              {"withdraw_delay_ms", 0},
                                              {"withdrawn_permissions", QJsonArray{"audio"}}}));
    Run withdrawn;
    start(withdrawn, QStringLiteral("peer-withdraws"));
    QVERIFY(waitUntil([&] { return withdrawn.named(QStringLiteral("permission")).size() == 2; }));
    QCOMPARE(withdrawn.named(QStringLiteral("permission")).first()[QStringLiteral("audio")],
             QJsonValue(QStringLiteral("true")));
    QCOMPARE(withdrawn.named(QStringLiteral("permission")).last(),
             object({{"name", "permission"}, {"audio", "false"}}));
    close(withdrawn);
  }

  void cleanupTestCase() {
    ctl_.reset();
    core_.reset();
  }
};

QTEST_GUILESS_MAIN(TestSessions)
#include "test_sessions.moc"
