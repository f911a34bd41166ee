// Pointer moves from the toolkit to the core: each move is a mouse event sent to the capture
// widget of a remote-desktop view, turned into the model's event, mapped through the canvas to the
// peer's desktop, written as the message text and handed to the stand-in core through the bridge
// (the core records the message on the calling thread, so a move has reached the core when its
// send returns). Reports the average time per move over batches of 10,000 (BM_PointerMoves), and
// that road split in two, measured in the same run: the UI's share (BM_PointerMovesUiShare: from
// the widget's event to the bridge's call, which returns at once there; goal at most 5 us a move,
// "goal_ratio" is the share over 5 us) and the core's share (BM_PointerMovesCoreShare: the
// bridge's call with the same messages, from the bridge's encoding to the core's return). Each
// prints its share of the whole road measured beside it ("share_of_road"). And the message text
// alone (BM_MouseMessageText).
//
// Run a Release build: scripts/build --release, then build-release/bench/bench_input.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <vector>

#include "bridge/core_library.h"
#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "engine.h"
#include "forwarding_bridge.h"
#include "pendrell_test_sessions.h"
#include "remote/model/input_model.h"
#include "remote/ui/remote_input.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "shell/context/platform_ffi.h"
#include "shell/context/window_context.h"
#include "widget_bench_main.h"

using namespace orvanta;

namespace {

template <class T>
T wait(QCoro::Task<T> task) {
  std::optional<T> result;
  auto run = [](QCoro::Task<T> t, std::optional<T>* out) -> QCoro::Task<void> {
    *out = co_await std::move(t);
  };
  auto waiting = run(std::move(task), &result);
  while (!result) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return *result;
}

void waitVoid(QCoro::Task<void> task) {
  bool done = false;
  auto run = [](QCoro::Task<void> t, bool* out) -> QCoro::Task<void> {
    co_await std::move(t);
    *out = true;
  };
  auto waiting = run(std::move(task), &done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

using orvanta::testing::ForwardingBridge;

// The bridge of the view: every operation goes to the core, except the mouse messages while
// `stopMouse` is set, which are counted and end at the bridge's door.
class MouseTapBridge final : public ForwardingBridge {
 public:
  using ForwardingBridge::ForwardingBridge;
  bool stopMouse = false;
  qint64 stopped = 0;
  // The first messages stopped, for the core's share to send the same.
  std::vector<QString> texts;

  QCoro::Task<void> sessionSendMouse(const QUuid& sessionId, const QString& msg) override {
    if (!stopMouse) return inner_->sessionSendMouse(sessionId, msg);
    if (++stopped <= kTexts) texts.push_back(msg);
    return done();
  }
  static constexpr qint64 kTexts = 10'000;

 private:
  static QCoro::Task<void> done() { co_return; }
};

// A remote-desktop window with one session shown in a pointer region.
struct View {
  View() : context(WindowContext::create(engine)) {
    window.resize(1920, 1080);
    engine.setWindow(&window);
    context->setCurrentDesktopType(DesktopType::remote);
    context->setBootWindowId(1);
    PlatformFFI& platform = context->platformFFI();
    platform.setCoreLibraryPath(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY));
    platform.setBridgeFactory(
        [this](Engine& engine, const CoreLibrary& library) -> std::unique_ptr<Pendrell> {
          auto bridge =
              std::make_unique<MouseTapBridge>(std::make_unique<PendrellImpl>(engine, library));
          tap = bridge.get();
          return bridge;
        });
    waitVoid(platform.init(QStringLiteral("remote")));
    initSharedStates(context->locator(), peer);
    ffi = std::make_unique<FFI>(*context);
    waitVoid(QCoro::Task<void>(ffi->start(peer, {})));
    while (!ffi->ffiModel().pi().isSet.value())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    region = new RawPointerMouseRegion(ffi->inputModel(), new QLabel(QStringLiteral("image")), {},
                                       std::nullopt, &window);
    region->resize(1920, 1080);
  }

  QString peer = QStringLiteral("bench-input");
  Engine engine;
  QWidget window;
  WindowContext* context;
  std::unique_ptr<FFI> ffi;
  RawPointerMouseRegion* region = nullptr;
  MouseTapBridge* tap = nullptr;
};

View& view() {
  // Never destroyed: its engine would outlive the application object.
  static View& v = *new View;
  return v;
}

// How many mouse messages the session's peer has received.
qsizetype mouseMessages(const View& v) {
  static CoreLibrary library(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY));
  static auto record = reinterpret_cast<pendrell_test_session_record_fn>(
      library.lookup("pendrell_test_session_record"));
  static auto release = reinterpret_cast<pendrell_test_sessions_free_fn>(
      library.lookup("pendrell_test_sessions_free"));
  const QByteArray id = v.ffi->sessionId().toString(QUuid::WithoutBraces).toUtf8();
  char* text = record(id.constData());
  const QJsonArray entries = QJsonDocument::fromJson(QByteArray(text)).array();
  release(text);
  qsizetype n = 0;
  for (const QJsonValue& e : entries)
    n += e.toObject().value(QStringLiteral("op")) == QLatin1String("session_send_mouse") ? 1 : 0;
  return n;
}

constexpr int kMoves = 10'000;

// Sends a batch of moves to the view's pointer region.
void sendMoves(View& v) {
  const QPointingDevice* mouse = QPointingDevice::primaryPointingDevice();
  for (int i = 0; i < kMoves; ++i) {
    // Steps of more than 12 pixels: the local user holds the mouse.
    const QPointF p(100 + (i % 2) * 40 + (i % 500), 100 + (i % 300));
    QMouseEvent move(QEvent::MouseMove, p, p, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier, mouse);
    QApplication::sendEvent(v.region, &move);
  }
}

void BM_PointerMoves(benchmark::State& state) {
  View& v = view();
  const qsizetype before = mouseMessages(v);
  qsizetype injected = 0;
  for (auto _ : state) {
    sendMoves(v);
    injected += kMoves;
  }
  state.counters["us_per_move"] = benchmark::Counter(
      double(injected), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
      benchmark::Counter::OneK::kIs1000);
  const qsizetype reached = mouseMessages(v) - before;
  state.counters["reached_core"] = double(reached);
  if (reached != injected) state.SkipWithError("not every move reached the core");
}
BENCHMARK(BM_PointerMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole road's time per move (the median of five batches), measured once per run for the
// shares below.
double roadUsPerMove() {
  static const double us = [] {
    View& v = view();
    std::vector<double> batches;
    for (int k = 0; k < 5; ++k) {
      QElapsedTimer timer;
      timer.start();
      sendMoves(v);
      batches.push_back(timer.nsecsElapsed() / 1000.0 / kMoves);
    }
    std::sort(batches.begin(), batches.end());
    return batches[2];
  }();
  return us;
}

// The processor time of the calling thread, in seconds.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// us_per_move is wall-clock time; cpu_us_per_move the UI thread's processor time (on a loaded
// machine the wall clock also holds other processes' turns), and goal_ratio holds both against
// the goal (goal_ratio, cpu_goal_ratio).
void reportShare(benchmark::State& state, qint64 moves, double seconds, double cpuSeconds,
                 double goalUs) {
  const double us = moves > 0 ? seconds * 1e6 / static_cast<double>(moves) : 0;
  const double cpuUs = moves > 0 ? cpuSeconds * 1e6 / static_cast<double>(moves) : 0;
  state.counters["cpu_us_per_move"] = cpuUs;
  if (goalUs > 0) state.counters["cpu_goal_ratio"] = cpuUs / goalUs;
  const double road = roadUsPerMove();
  state.counters["us_per_move"] = us;
  state.counters["road_us_per_move"] = road;
  state.counters["share_of_road"] = road > 0 ? us / road : 0;
  if (goalUs > 0) state.counters["goal_ratio"] = us / goalUs;
}

// The UI's share: the same moves as BM_PointerMoves, each ending at the bridge's call.
void BM_PointerMovesUiShare(benchmark::State& state) {
  View& v = view();
  roadUsPerMove();
  v.tap->stopMouse = true;
  v.tap->stopped = 0;
  v.tap->texts.clear();
  qint64 injected = 0;
  QElapsedTimer timer;
  qint64 ns = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = threadCpuSeconds();
    timer.start();
    sendMoves(v);
    ns += timer.nsecsElapsed();
    cpu += threadCpuSeconds() - cpu0;
    injected += kMoves;
  }
  v.tap->stopMouse = false;
  reportShare(state, injected, ns / 1e9, cpu, 5.0);
  state.counters["reached_bridge"] = double(v.tap->stopped);
  if (v.tap->stopped != injected) state.SkipWithError("not every move reached the bridge");
}
BENCHMARK(BM_PointerMovesUiShare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The core's share: the bridge's call with the messages those moves wrote, on the real core.
void BM_PointerMovesCoreShare(benchmark::State& state) {
  View& v = view();
  roadUsPerMove();
  Pendrell& core = orvanta::core(*v.context);
  const QUuid id = v.ffi->sessionId();
  if (v.tap->texts.size() < static_cast<size_t>(kMoves)) {
    // The UI's share has not run: one batch of moves writes the messages.
    v.tap->stopMouse = true;
    v.tap->stopped = 0;
    v.tap->texts.clear();
    sendMoves(v);
    v.tap->stopMouse = false;
  }
  const std::vector<QString> texts = v.tap->texts;
  const qsizetype before = mouseMessages(v);
  qint64 sent = 0;
  QElapsedTimer timer;
  qint64 ns = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = threadCpuSeconds();
    timer.start();
    for (const QString& text : texts) {
      auto task = core.sessionSendMouse(id, text);
      benchmark::DoNotOptimize(task);
    }
    ns += timer.nsecsElapsed();
    cpu += threadCpuSeconds() - cpu0;
    sent += kMoves;
  }
  reportShare(state, sent, ns / 1e9, cpu, 0);
  const qsizetype reached = mouseMessages(v) - before;
  state.counters["reached_core"] = double(reached);
  if (reached != sent) state.SkipWithError("not every message reached the core");
}
BENCHMARK(BM_PointerMovesCoreShare)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MouseMessageText(benchmark::State& state) {
  MouseMessage m;
  m.buttons = QLatin1StringView("");
  m.type = QLatin1StringView("");
  m.ctrl = true;
  qint64 i = 0;
  for (auto _ : state) {
    m.x = 1000 + (i & 255);
    m.y = 500 + (i & 127);
    benchmark::DoNotOptimize(m.toJson());
    ++i;
  }
}
BENCHMARK(BM_MouseMessageText);

}  // namespace

ORVANTA_WIDGET_BENCHMARK_MAIN()
