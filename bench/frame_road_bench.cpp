// The frame road through the bridge and the real shared library: for each frame notice, fetch the
// size, read the frame in place, copy it once into a QImage (RGBA8888, one memcpy) and acknowledge
// it. Reports per-frame medians of that work (waiting for the peer's next frame is not counted)
// and the ratio to one plain memcpy of a frame: done by hand on the bridge (BM_FrameRoad), and by
// the bridge holder's entry that the session model calls, PlatformFFI::takeRgbaImage, in a
// remote-desktop window's context (BM_PlatformFFIFrame), and the image model's step that converts
// the frame into the painter's format (BM_ImageModelFrame). The app's conversion alone against
// memcpy on cold buffers, both timed in each repetition (BM_PixelConversion: its "ratio" is the
// 4K frame step's limit, at most 1.2), and the same for the conversion that compares a frame with
// the one before it and finds what changed (BM_PixelConversionDamage), and for that step on a
// frame whose every pixel changed against a memcpy of it right after
// (BM_FrameStepEveryPixelChanged, goal at most 1.1). And the rate the simulated peer sustains when
// every frame is acknowledged at once.
//
// Run a Release build: scripts/build --release, then build-release/bench/bench_frame_road.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/pixel_convert.h"
#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "core_bridge_fixture.h"
#include "engine.h"
#include "pendrell_test_sessions.h"
#include "remote/model/image_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "widget_bench_main.h"
#include "window_bench.h"

using namespace orvanta;

namespace {

using Clock = std::chrono::steady_clock;

struct Bridge : bench::CoreBridge {
  Bridge() {
    getRgba = reinterpret_cast<session_get_rgba_fn>(library.lookup("session_get_rgba"));
    configure = reinterpret_cast<pendrell_test_sessions_configure_peer_fn>(
        library.lookup("pendrell_test_sessions_configure_peer"));
  }
  session_get_rgba_fn getRgba;
  pendrell_test_sessions_configure_peer_fn configure;
};

Bridge& bridge() {
  static Bridge b;
  return b;
}

// A remote-desktop window's context whose bridge holder has opened the stand-in core.
struct Window {
  Window() : context(WindowContext::create(engine)) {
    context->setCurrentDesktopType(DesktopType::remote);
    context->setBootWindowId(1);
    PlatformFFI& ffi = context->platformFFI();
    ffi.setCoreLibraryPath(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY));
    bool done = false;
    auto init = [](PlatformFFI* ffi, bool* done) -> QCoro::Task<void> {
      co_await ffi->init(QStringLiteral("remote"));
      *done = true;
    };
    auto task = init(&ffi, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  PlatformFFI& ffi() { return context->platformFFI(); }
  Engine engine;
  WindowContext* context;
};

Window& window() {
  // Never destroyed: its engine would outlive the application object.
  static Window& w = *new Window;
  return w;
}

// One session whose frame notices are queued for the benchmark loop.
struct Session {
  Session(int width, int height, int fps, const char* name = "bench")
      : Session(bridge().api, width, height, fps, name) {}
  Session(Pendrell& api, int width, int height, int fps, const char* name) : api(api) {
    Bridge& b = bridge();
    peer = QStringLiteral("%1-%2x%3-%4").arg(QLatin1String(name)).arg(width).arg(height).arg(fps);
    const QByteArray settings =
        QStringLiteral("{\"width\":%1,\"height\":%2,\"fps\":%3,\"connect_delay_ms\":0}")
            .arg(width)
            .arg(height)
            .arg(fps)
            .toUtf8();
    b.configure(peer.toUtf8().constData(), settings.constData());
    api.sessionAddSync(id, peer, false, false, false, false, false, QString(), false, QString(),
                       false, std::nullopt);
    subscription = api.sessionStart(id, peer).listen([this](const EventToUI& item) {
      if (const auto* r = item.as<EventToUI_Rgba>()) pending.push_back(r->field0);
    });
  }
  ~Session() {
    bool closed = false;
    auto close = [](Pendrell* api, QUuid id, bool& done) -> QCoro::Task<void> {
      co_await api->sessionClose(id);
      done = true;
    };
    auto task = close(&api, id, closed);
    while (!closed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    subscription.cancel();
  }
  // Runs the event loop until a notice is there; returns its display.
  qint64 nextNotice() {
    while (pending.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 d = pending.front();
    pending.erase(pending.begin());
    return d;
  }

  Pendrell& api;
  QUuid id = QUuid::createUuid();
  QByteArray idText = id.toString(QUuid::WithoutBraces).toUtf8();
  QString peer;
  std::vector<qint64> pending;
  CoreSubscription subscription;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The time that nine frames in ten stay under.
double percentile90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() * 9 / 10];
}

// The processor time of the calling thread.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One memcpy of a frame between buffers in memory: four pairs in turn, so that, as on the frame
// road, the source is not in the cache from the copy before.
double plainMemcpyMedianMs(size_t bytes) {
  std::vector<std::vector<uint8_t>> src(4, std::vector<uint8_t>(bytes, 7));
  std::vector<std::vector<uint8_t>> dst(4, std::vector<uint8_t>(bytes, 0));
  std::vector<double> times;
  for (int i = 0; i < 60; ++i) {
    const auto t0 = Clock::now();
    std::memcpy(dst[i % 4].data(), src[i % 4].data(), bytes);
    benchmark::DoNotOptimize(dst[i % 4].data());
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return median(times);
}

// The per-frame figures: median and 90th percentile, and the median against one plain memcpy of
// the frame.
void reportFrameTimes(benchmark::State& state, const std::vector<double>& times, size_t bytes) {
  const double road = median(times);
  const double copy = plainMemcpyMedianMs(bytes);
  state.counters["median_ms"] = road;
  state.counters["p90_ms"] = percentile90(times);
  state.counters["memcpy_ms"] = copy;
  state.counters["ratio"] = copy > 0 ? road / copy : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// 1920x1080 and 3840x2160, each with a new image per frame and with one image refilled.
void frameSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "reuse"})
      ->Args({1920, 1080, 0})
      ->Args({1920, 1080, 1})
      ->Args({3840, 2160, 0})
      ->Args({3840, 2160, 1})
      ->Iterations(120)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// Args: width, height, reuse (0: a new QImage per frame, as when the painted image is still
// held; 1: one QImage refilled in place).
void BM_FrameRoad(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool reuse = state.range(2) != 0;
  const size_t expected = static_cast<size_t>(width) * height * 4;
  Bridge& b = bridge();
  Session session(width, height, 60);
  QImage image;
  QImage shown;  // the image the view holds until the next one
  std::vector<double> times;
  for (auto _ : state) {
    const qint64 display = session.nextNotice();
    const auto t0 = Clock::now();
    const quint64 size = b.api.sessionGetRgbaSize(session.id, display);
    const uint8_t* bytes =
        size == expected ? b.getRgba(session.idText.constData(), display) : nullptr;
    if (bytes != nullptr) {
      if (!reuse || image.isNull()) image = QImage(width, height, QImage::Format_RGBA8888);
      std::memcpy(image.bits(), bytes, size);
    }
    b.api.sessionNextRgba(session.id, display);
    if (!reuse) shown = std::move(image);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    if (bytes == nullptr) state.SkipWithError("a frame could not be read");
  }
  reportFrameTimes(state, times, expected);
}
BENCHMARK(BM_FrameRoad)->Apply(frameSizes);

// PlatformFFI::takeRgbaImage per frame notice, as the session model calls it: size, check, read
// in place, one copy into a QImage, acknowledgement. The image is kept as the view keeps it, until
// the next one replaces it. Args: width, height, reuse (0: a new QImage per frame, as when the
// painter still shares the shown one; 1: the shown image is handed back to be refilled).
void BM_PlatformFFIFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool reuse = state.range(2) != 0;
  const size_t expected = static_cast<size_t>(width) * height * 4;
  PlatformFFI& ffi = window().ffi();
  Session session(core(*window().context), width, height, 60, "bench-ffi");
  QImage shown;
  std::vector<double> times;
  for (auto _ : state) {
    const qint64 display = session.nextNotice();
    const auto t0 = Clock::now();
    if (!reuse) shown = QImage();
    std::optional<QImage> image =
        ffi.takeRgbaImage(session.id, static_cast<int>(display), width, height, shown);
    if (image) shown = std::move(*image);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    if (!image) state.SkipWithError("a frame made no image");
  }
  reportFrameTimes(state, times, expected);
}
BENCHMARK(BM_PlatformFFIFrame)->Apply(frameSizes);

// The image model's decode step per frame notice, as a session runs it: the size read first and
// checked against the display's, the frame converted once into the painter's format over the image
// shown (no allocation), the acknowledgement, the image installed. Beside it, in
// the same run, one plain memcpy of the frame (memcpy_ms, ratio). Args: width, height.
void BM_ImageModelFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const size_t expected = static_cast<size_t>(width) * height * 4;
  Session session(core(*window().context), width, height, 60, "bench-image");
  FFI model(*window().context, session.id);
  model.ffiModel().pi().displays.setValue({orvanta::Display{0, 0, width, height}});
  int64_t images = 0;
  QObject::connect(&model.model<ImageModel>(), &ImageModel::imageChanged, [&images] { ++images; });
  std::vector<double> times;
  for (auto _ : state) {
    const qint64 display = session.nextNotice();
    const auto t0 = Clock::now();
    auto step = model.model<ImageModel>().onRgba(static_cast<int>(display), QString());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  // The first frame waits for the first-image step (the frames meanwhile replace the one that
  // waits); the others are installed at once.
  QElapsedTimer waited;
  waited.start();
  while (model.model<ImageModel>().image().isNull() && waited.elapsed() < 5000)
    bench::waitForEventsAtMost(50);
  if (model.model<ImageModel>().image().isNull() || images == 0)
    state.SkipWithError("no image shown");
  reportFrameTimes(state, times, expected);
}
BENCHMARK(BM_ImageModelFrame)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(120)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The conversion alone against memcpy, both on cold buffers: each has four source and destination
// pairs in turn, each as large as the frame, so no side is in the cache from its step before (as
// the core's buffer and the shown image are not). Each repetition times one conversion and one
// memcpy, so both see the same load of the machine; "ratio" is the median conversion over the
// median memcpy in wall-clock time, "cpu_ratio" the same in the thread's processor time (on a
// loaded machine the wall clock also holds other processes' turns). Args: width, height, stores
// (0: as the app chooses, 1: ordinary stores, 2: streaming stores).
void BM_PixelConversion(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * 4;
  const auto stores = static_cast<PixelStores>(state.range(2));
  std::vector<std::vector<uint8_t>> src(4), dst(4), copySrc(4), copyDst(4);
  for (int k = 0; k < 4; ++k) {
    src[k].resize(bytes);
    for (size_t j = 0; j < bytes; ++j) src[k][j] = static_cast<uint8_t>(j * 7 + k);
    dst[k].assign(bytes, 0);
    copySrc[k] = src[k];
    copyDst[k].assign(bytes, 0);
  }
  std::vector<double> convert, plain, convertCpu, plainCpu;
  int i = 0;
  for (auto _ : state) {
    const int k = i++ % 4;
    double cpu = threadCpuMs();
    auto t0 = Clock::now();
    rgbaToRgb32(src[k].data(), dst[k].data(), bytes / 4, stores);
    benchmark::DoNotOptimize(dst[k].data());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    convertCpu.push_back(threadCpuMs() - cpu);
    convert.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    // The memcpy has pairs of its own, so that neither warms the other's buffers.
    cpu = threadCpuMs();
    t0 = Clock::now();
    std::memcpy(copyDst[k].data(), copySrc[k].data(), bytes);
    benchmark::DoNotOptimize(copyDst[k].data());
    plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    plainCpu.push_back(threadCpuMs() - cpu);
  }
  const double c = median(convert);
  const double p = median(plain);
  const double cc = median(convertCpu);
  const double pc = median(plainCpu);
  state.counters["median_ms"] = c;
  state.counters["memcpy_ms"] = p;
  state.counters["ratio"] = p > 0 ? c / p : 0;
  state.counters["cpu_ms"] = cc;
  state.counters["memcpy_cpu_ms"] = pc;
  state.counters["cpu_ratio"] = pc > 0 ? cc / pc : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PixelConversion)
    ->ArgNames({"w", "h", "stores"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 2})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The conversion that compares each frame with the image it is written over (what the image
// model does in the steady state), against memcpy, both on cold buffers as in
// BM_PixelConversion. Each destination holds the conversion of its source but for one 64 x 64
// block that the frame changed (the clock and the pointer of a desktop), so the conversion reads
// both buffers and writes the block; "ratio" is its median over memcpy's. Args: width, height.
void BM_PixelConversionDamage(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  std::vector<std::vector<uint8_t>> src(4), dst(4), copySrc(4), copyDst(4);
  for (int k = 0; k < 4; ++k) {
    src[k].resize(bytes);
    for (size_t j = 0; j < bytes; ++j) src[k][j] = static_cast<uint8_t>(j * 7 + k);
    dst[k].assign(bytes, 0);
    rgbaToRgb32(src[k].data(), dst[k].data(), bytes / 4);
    copySrc[k] = src[k];
    copyDst[k].assign(bytes, 0);
  }
  std::vector<double> convert, plain;
  int64_t rects = 0;
  int i = 0;
  for (auto _ : state) {
    const int k = i++ % 4;
    // The block moves each frame; only its rows are touched before the clock starts.
    const int bx = (i * 97) % (width - 64);
    const int by = (i * 61) % (height - 64);
    for (int y = by; y < by + 64; ++y)
      for (int x = bx; x < bx + 64; ++x) src[k][(size_t(y) * width + x) * 4] ^= 0x5a;
    auto t0 = Clock::now();
    const QRegion damage =
        rgbaToRgb32Damage(src[k].data(), dst[k].data(), width, height, qsizetype(width) * 4);
    benchmark::DoNotOptimize(dst[k].data());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    rects += damage.rectCount();
    convert.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    t0 = Clock::now();
    std::memcpy(copyDst[k].data(), copySrc[k].data(), bytes);
    benchmark::DoNotOptimize(copyDst[k].data());
    plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double c = median(convert);
  const double p = median(plain);
  state.counters["median_ms"] = c;
  state.counters["memcpy_ms"] = p;
  state.counters["ratio"] = p > 0 ? c / p : 0;
  state.counters["rects"] = double(rects) / double(std::max<int64_t>(1, state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PixelConversionDamage)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The image model's frame step (rgbaToRgb32Damage, over the image shown) on a frame whose every
// pixel changed (a video, a scrolled page), against a memcpy of the same frame right after it,
// both in each repetition. Cold buffers as in BM_PixelConversion: three sets in turn, each of two
// frames that differ in every pixel, used alternately, so that the image shown always holds the
// other frame. "ratio" is the step's median over memcpy's; the goal is at most 1.1. Args: width,
// height.
void BM_FrameStepEveryPixelChanged(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  constexpr int kSets = 3;
  std::vector<std::vector<uint8_t>> frames(kSets * 2), shown(kSets), copies(kSets);
  for (int k = 0; k < kSets * 2; ++k) {
    frames[k].resize(bytes);
    // The two frames of a set differ in every pixel's red.
    for (size_t j = 0; j < bytes; ++j)
      frames[k][j] = static_cast<uint8_t>(j * 7 + (j % 4 == 0 ? 0x80 * (k % 2) : 0) + k / 2);
  }
  for (int k = 0; k < kSets; ++k) {
    shown[k].resize(bytes);
    rgbaToRgb32(frames[size_t(k) * 2 + 1].data(), shown[k].data(), bytes / 4);
    copies[k].assign(bytes, 0);
  }
  std::vector<double> step, plain;
  bool whole = true;
  int i = 0;
  for (auto _ : state) {
    const int k = i % kSets;
    const std::vector<uint8_t>& frame = frames[size_t(k) * 2 + size_t(i / kSets % 2)];
    ++i;
    auto t0 = Clock::now();
    const QRegion damage =
        rgbaToRgb32Damage(frame.data(), shown[k].data(), width, height, qsizetype(width) * 4);
    benchmark::DoNotOptimize(shown[k].data());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    std::memcpy(copies[k].data(), frame.data(), bytes);
    benchmark::DoNotOptimize(copies[k].data());
    plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    step.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    whole = whole && damage == QRegion(0, 0, width, height);
  }
  const double c = median(step);
  const double p = median(plain);
  state.counters["median_ms"] = c;
  state.counters["memcpy_ms"] = p;
  state.counters["ratio"] = p > 0 ? c / p : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  std::fprintf(stderr,
               "frame step, every pixel changed, %dx%d: %.2f ms, memcpy right after %.2f ms: "
               "%.2fx (goal <= 1.10: %s)\n",
               width, height, c, p, p > 0 ? c / p : 0, p > 0 && c / p <= 1.1 ? "met" : "MISSED");
  if (!whole) state.SkipWithError("the damage is not the whole frame");
}
BENCHMARK(BM_FrameStepEveryPixelChanged)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The peer's rate when every frame is fetched, copied and acknowledged at once: 60 frames a second
// asked for; "fps" is what arrived.
void BM_PeerRate(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int fps = static_cast<int>(state.range(2));
  const size_t expected = static_cast<size_t>(width) * height * 4;
  Bridge& b = bridge();
  Session session(width, height, fps);
  session.nextNotice();  // the first frame comes with the connection; start the clock after it
  b.api.sessionNextRgba(session.id, 0);
  QImage image(width, height, QImage::Format_RGBA8888);
  QElapsedTimer timer;
  timer.start();
  int64_t frames = 0;
  for (auto _ : state) {
    const qint64 display = session.nextNotice();
    const quint64 size = b.api.sessionGetRgbaSize(session.id, display);
    if (const uint8_t* bytes = b.getRgba(session.idText.constData(), display);
        bytes != nullptr && size == expected) {
      std::memcpy(image.bits(), bytes, size);
    }
    b.api.sessionNextRgba(session.id, display);
    ++frames;
  }
  state.counters["fps"] = frames * 1000.0 / static_cast<double>(timer.elapsed());
}
BENCHMARK(BM_PeerRate)
    ->ArgNames({"w", "h", "fps"})
    ->Args({1920, 1080, 60})
    ->Args({3840, 2160, 60})
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

ORVANTA_WIDGET_BENCHMARK_MAIN()
