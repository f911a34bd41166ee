// Pointer moves from the toolkit to the core: each move is a mouse event sent to the capture
// widget of a remote-desktop view, turned into the model's event, mapped through the canvas to the
// peer's desktop, written as the message text and handed to the stand-in core through the bridge
// (the core records the message on the calling thread, so a move has reached the core when its
// send returns). Reports the average time per move over batches of 10,000 (BM_PointerMoves), and
// the message text alone (BM_MouseMessageText).
//
// Run a Release build: scripts/build --release, then build-release/bench/bench_input.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTemporaryDir>

#include "built_files.h"
#include "common/shared_state.h"
#include "common/widgets/remote_input.h"
#include "common/window_context.h"
#include "core_library.h"
#include "engine.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/platform_ffi.h"
#include "pendrell_test_sessions.h"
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

// A remote-desktop window with one session shown in a pointer region.
struct View {
  View() : context(WindowContext::create(engine)) {
    window.resize(1920, 1080);
    engine.setWindow(&window);
    context->setCurrentDesktopType(DesktopType::remote);
    context->setBootWindowId(1);
    PlatformFFI& platform = context->platformFFI();
    platform.setCoreLibraryPath(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY));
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

void BM_PointerMoves(benchmark::State& state) {
  View& v = view();
  const QPointingDevice* mouse = QPointingDevice::primaryPointingDevice();
  const qsizetype before = mouseMessages(v);
  qsizetype injected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMoves; ++i) {
      // Steps of more than 12 pixels: the local user holds the mouse.
      const QPointF p(100 + (i % 2) * 40 + (i % 500), 100 + (i % 300));
      QMouseEvent move(QEvent::MouseMove, p, p, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier,
                       mouse);
      QApplication::sendEvent(v.region, &move);
    }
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
