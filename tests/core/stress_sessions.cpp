// The sessions under load from many threads, for ThreadSanitizer (and AddressSanitizer): four
// threads add, start, close and re-add a few sessions with shared ids through one wire object,
// while the UI thread listens to their streams, reads every frame in place, acknowledges it, and
// now and then drops a stream (its port closes while the core posts to it); eight threads read and
// write options meanwhile. The argument is the run's least length in seconds (default 3).
//
// It fails when the frame road never delivered a frame; races and uses after free are the
// sanitizer's to report.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::StandInCore;

namespace {

constexpr int kSessionThreads = 4;
constexpr int kOptionThreads = 8;
constexpr int kIds = 3;
const char kPeer[] = "peer-stress";
// A port that no listener has opened: whatever the core posts there is dropped.
constexpr int64_t kNoPort = -1;

struct Shared {
  explicit Shared(const CoreLibrary& library) : wire(library) {}

  // One wire object for all threads: its symbol slots are bound on first use from any of them.
  PendrellWire wire;
  std::array<QUuid, kIds> ids;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> adds{0}, starts{0}, closes{0}, optionCalls{0};

  wire_uint_8_list* bytes(const QByteArray& b) {
    wire_uint_8_list* list = wire.new_uint_8_list_0(static_cast<int32_t>(b.size()));
    std::memcpy(list->ptr, b.constData(), static_cast<size_t>(b.size()));
    return list;
  }
  wire_uint_8_list* idBytes(int i) { return bytes(ids[static_cast<size_t>(i)].toRfc4122()); }
  void sync(WireSyncReturn result) { wire.free_WireSyncReturn(result); }
};

void sessionThread(Shared& s, unsigned seed) {
  std::mt19937 rng(seed);
  while (!s.stop.load()) {
    const int i = static_cast<int>(rng() % kIds);
    switch (rng() % 4) {
      case 0:
      case 1:
        s.sync(s.wire.wire_session_add_sync(s.idBytes(i), s.bytes(kPeer), false, false, false,
                                            false, false, s.bytes(""), false, s.bytes(""), false,
                                            nullptr));
        ++s.adds;
        break;
      case 2:
        // A stream nobody listens to: it replaces the UI's stream, whose notices are then let go.
        s.wire.wire_session_start(kNoPort, s.idBytes(i), s.bytes(kPeer));
        ++s.starts;
        break;
      default:
        s.wire.wire_session_close(kNoPort, s.idBytes(i));
        ++s.closes;
        break;
    }
    // Paced so that the core's four workers keep up with the closes (each joins a session's
    // worker) even under a sanitizer: a backlog would hold ever more sessions and their threads.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 10000));
  }
}

void optionThread(Shared& s, unsigned seed) {
  std::mt19937 rng(seed);
  const QByteArray keys[] = {"stress-a", "stress-b", "image_quality", "view_style"};
  while (!s.stop.load()) {
    const QByteArray& key = keys[rng() % 4];
    const QByteArray value = QByteArray::number(rng() % 100);
    const int i = static_cast<int>(rng() % kIds);
    switch (rng() % 5) {
      case 0:
        s.sync(s.wire.wire_main_get_option_sync(s.bytes(key)));
        break;
      case 1:
        s.wire.wire_main_set_local_option(kNoPort, s.bytes(key), s.bytes(value));
        break;
      case 2:
        s.sync(s.wire.wire_main_get_local_option(s.bytes(key)));
        break;
      case 3:
        s.wire.wire_session_peer_option(kNoPort, s.idBytes(i), s.bytes(key), s.bytes(value));
        break;
      default:
        s.wire.wire_session_get_option(kNoPort, s.idBytes(i), s.bytes(key));
        break;
    }
    ++s.optionCalls;
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 3000));
  }
}

// The UI thread's side: one stream per id, frames read in place and acknowledged.
class Ui {
 public:
  Ui(CoreFixture& core, Shared& shared) : core_(core), shared_(shared) {
    getRgba_ = reinterpret_cast<session_get_rgba_fn>(core_.library.lookup("session_get_rgba"));
  }

  // Starts a stream for a random id, dropping the one before (its port closes).
  void step(std::mt19937& rng) {
    const int i = static_cast<int>(rng() % kIds);
    subscriptions_[static_cast<size_t>(i)].cancel();
    const QUuid id = shared_.ids[static_cast<size_t>(i)];
    subscriptions_[static_cast<size_t>(i)] = core_.api.sessionStart(id, QString::fromLatin1(kPeer))
                                                 .listen([this, id](const EventToUI& item) {
                                                   if (const auto* r = item.as<EventToUI_Rgba>())
                                                     readFrame(id, r->field0);
                                                 });
  }

  void stopAll() {
    for (auto& s : subscriptions_) s.cancel();
  }

  uint64_t frames() const { return frames_; }

 private:
  void readFrame(const QUuid& id, qint64 display) {
    const quint64 size = core_.api.sessionGetRgbaSize(id, display);
    const QByteArray idText = id.toByteArray(QUuid::WithoutBraces);
    const uint8_t* pixels = size == 0 ? nullptr : getRgba_(idText.constData(), display);
    if (pixels != nullptr) {
      // In place, byte by byte, the way a painter reads it: slow enough that the other threads
      // act on the session meanwhile.
      uint32_t sum = 0;
      for (quint64 b = 0; b < size; ++b) sum += pixels[b];
      checksum_ += sum;
      ++frames_;
    }
    core_.api.sessionNextRgba(id, display);
  }

  CoreFixture& core_;
  Shared& shared_;
  session_get_rgba_fn getRgba_ = nullptr;
  std::array<CoreSubscription, kIds> subscriptions_;
  uint64_t frames_ = 0;
  uint64_t checksum_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  QApplication app(argc, argv);
  StandInCore standIn;
  if (!standIn.writeFile(
          QStringLiteral("simulated-peer.json"),
          R"({"displays": 2, "width": 96, "height": 64, "fps": 120, "connect_delay_ms": 0})") ||
      !standIn.load())
    return 1;

  CoreFixture core(standIn);
  Shared shared(core.library);
  for (auto& id : shared.ids) id = QUuid::createUuid();
  Ui ui(core, shared);

  std::vector<std::thread> threads;
  for (int t = 0; t < kSessionThreads; ++t) {
    threads.emplace_back(sessionThread, std::ref(shared), 100u + static_cast<unsigned>(t));
  }
  for (int t = 0; t < kOptionThreads; ++t) {
    threads.emplace_back(optionThread, std::ref(shared), 200u + static_cast<unsigned>(t));
  }

  std::mt19937 rng(7);
  QTimer restarts;
  QObject::connect(&restarts, &QTimer::timeout, [&] { ui.step(rng); });
  restarts.start(5);
  // The run lasts its length, and longer while no frame has come through yet: on a loaded machine
  // the threads' closes can cut every stream for a while. A frame road that never delivers still
  // fails, after a minute (or the run's length, when longer).
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer end;
  QObject::connect(&end, &QTimer::timeout, [&] {
    const qint64 length = static_cast<qint64>(seconds * 1000);
    if (elapsed.elapsed() >= length && (ui.frames() > 0 || elapsed.elapsed() >= 60000)) app.quit();
  });
  end.start(50);
  app.exec();
  const double ranSeconds = static_cast<double>(elapsed.elapsed()) / 1000.0;

  shared.stop = true;
  for (auto& t : threads) t.join();
  restarts.stop();
  ui.stopAll();
  for (const QUuid& id : shared.ids) orvanta::testing::waitTask(core.api.sessionClose(id));

  std::printf(
      "%.0f s: %llu frames read in place, %llu adds, %llu starts, %llu closes, %llu option "
      "calls\n",
      ranSeconds, static_cast<unsigned long long>(ui.frames()),
      static_cast<unsigned long long>(shared.adds.load()),
      static_cast<unsigned long long>(shared.starts.load()),
      static_cast<unsigned long long>(shared.closes.load()),
      static_cast<unsigned long long>(shared.optionCalls.load()));
  if (ui.frames() == 0) {
    std::fprintf(stderr, "FAIL: no frame reached the UI\n");
    return 1;
  }
  return 0;
}
