// The terminal's output road, whole: a real shell on the stand-in core's pseudo-terminal runs
// `seq`, its output comes as Base64 events through the bridge and the session object into the
// terminal model and the libvterm emulator, and the view repaints on the offscreen platform.
// Reported: the megabytes of seq output per second, and the longest time the window's event
// loop went without turning (a 5 ms timer measures it) while the output streamed; beside them the
// same command read from a bare pseudo-terminal as fast as it comes (no emulator, no window), the
// bound the machine's own terminal layer sets; three passes of each in turns, their medians
// compared. seq writes a line at a time to a terminal, which costs the kernel more than the
// output itself; the second form prints the same bytes with cat, in large writes. Offscreen
// unless QT_QPA_PLATFORM says otherwise: run it under Xvfb with QT_QPA_PLATFORM=xcb for the view's
// painting through the window system, as the program's terminal window does.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <future>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "built_files.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "session/ffi.h"
#include "task_wait.h"
#include "terminal/model/session_terminals.h"
#include "terminal/model/terminal_emulator.h"
#include "terminal/model/terminal_model.h"
#include "terminal/ui/terminal_view.h"
#include "widget_bench_main.h"

using namespace orvanta;

namespace {

constexpr double kMinThroughputRatio = 0.9;
constexpr int kMaxStallMs = 50;
// Passes of the road and of the bare pseudo-terminal, taken in turns.
constexpr int kRounds = 3;

// The bytes that `seq 1 n` prints.
qint64 seqBytes(qint64 n) {
  qint64 total = 0;
  for (qint64 digits = 1, low = 1; low <= n; ++digits, low *= 10) {
    const qint64 high = std::min(n, low * 10 - 1);
    total += (high - low + 1) * (digits + 1);
  }
  return total;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Megabytes of the command's output per second through a bare pseudo-terminal.
double barePtyMBPerSecond(const QString& command, qint64 bytes) {
  QElapsedTimer clock;
  clock.start();
  int fd = -1;
  const QByteArray text = command.toLocal8Bit();
  const pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
  if (pid < 0) return 0;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", text.constData(), static_cast<char*>(nullptr));
    _exit(127);
  }
  static char buffer[1 << 18];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  waitpid(pid, nullptr, 0);
  return double(bytes) / 1e6 / (clock.nsecsElapsed() / 1e9);
}

void BM_TerminalSeqOutput(benchmark::State& state) {
  const qint64 lines = state.range(0);
  const bool viaCat = state.range(1) == 1;
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("seq.txt"));
  QString command = QStringLiteral("seq 1 %1").arg(lines);
  if (viaCat) {
    if (QProcess::execute(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), command + QStringLiteral(" > ") + file}) != 0)
      return state.SkipWithError("seq did not write its file");
    command = QStringLiteral("cat ") + file;
  }
  qputenv("PENDRELL_TERMINAL_SHELL", "/bin/sh");
  Engine engine;
  QWidget window;
  window.resize(1200, 800);
  engine.setWindow(&window);
  WindowContext* ctx = WindowContext::create(engine);
  ctx->setCurrentDesktopType(DesktopType::terminal);
  ctx->platformFFI().setCoreLibraryPath(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY));
  orvanta::testing::waitTask(ctx->platformFFI().init(QStringLiteral("terminal")));
  auto ffi = std::make_shared<FFI>(*ctx);
  FFI::StartOptions options;
  options.isTerminal = true;
  orvanta::testing::waitTask(ffi->start(QStringLiteral("bench-peer"), options));
  TerminalModel model(*ffi, 1);
  ffi->model<SessionTerminals>().registerTerminalModel(1, &model);
  auto* view = new TerminalView(model.terminal(), &window);
  view->resize(window.size());
  window.show();
  orvanta::testing::waitUntil([&] { return model.viewReady(); }, 5000);
  orvanta::testing::waitTask(model.openTerminal());
  orvanta::testing::waitUntil([&] { return model.isOpened(); }, 5000);

  // One pass of the command through the whole road.
  struct Pass {
    double seconds = 0;
    qint64 maxGap = 0;
    // The UI thread's own CPU time in the longest stall: on a loaded machine the rest of a stall
    // is the time the thread waited for a processor.
    double maxGapBusy = 0;
    // All the UI thread's CPU time while the output streamed: the work this road leaves to the
    // window's thread, which the machine's load does not change.
    double uiCpuMs = 0;
  };
  int round = 0;
  const auto runPass = [&] {
    Pass pass;
    const QString marker = QStringLiteral("END-OF-SEQ-%1-%2").arg(lines).arg(++round);
    double lastCpu = threadCpuMs();
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double cpu = threadCpuMs();
      const qint64 gap = sinceTick.restart();
      if (gap > pass.maxGap) {
        pass.maxGap = gap;
        pass.maxGapBusy = cpu - lastCpu;
      }
      lastCpu = cpu;
    });
    QEventLoop loop;
    QObject::connect(&model.terminal(), &TerminalEmulator::changed, &window, [&] {
      // The marker is the line above the prompt.
      const TerminalEmulator& t = model.terminal();
      if (t.lineText(t.historyLines() + t.cursor().y() - 1) == marker) loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    lastCpu = threadCpuMs();
    const double cpuAtStart = lastCpu;
    ticker.start();
    model.terminal().keyInput(0, Qt::NoModifier,
                              command + QStringLiteral("; echo ") + marker + QStringLiteral("\r"));
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
    loop.exec();
    pass.seconds = clock.nsecsElapsed() / 1e9;
    pass.uiCpuMs = threadCpuMs() - cpuAtStart;
    ticker.stop();
    QObject::disconnect(&model.terminal(), &TerminalEmulator::changed, &window, nullptr);
    return pass;
  };
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };

  for (auto _ : state) {
    // The road and the bare pseudo-terminal take turns, kRounds times each, and the figures are
    // the medians: the machine's own speed drifts from second to second, and one pass of each
    // compared the drift as often as the road.
    std::vector<double> rates, bareRates, uiCpu;
    std::vector<qint64> stalls;
    qint64 maxGap = 0;
    double maxGapBusy = 0;
    double seconds = 0;
    for (int i = 0; i < kRounds; ++i) {
      const Pass pass = runPass();
      rates.push_back(seqBytes(lines) / 1e6 / pass.seconds);
      uiCpu.push_back(pass.uiCpuMs);
      stalls.push_back(pass.maxGap);
      seconds += pass.seconds;
      if (pass.maxGap > maxGap) {
        maxGap = pass.maxGap;
        maxGapBusy = pass.maxGapBusy;
      }
      // On a thread of its own, the window's event loop turning meanwhile: a UI thread blocked in
      // the read would find the session's late events piled up at the next pass's start.
      auto bareRead = std::async(std::launch::async,
                                 [&] { return barePtyMBPerSecond(command, seqBytes(lines)); });
      orvanta::testing::waitUntil(
          [&] { return bareRead.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
          10 * 60 * 1000);
      bareRates.push_back(bareRead.get());
    }
    const double mbPerSecond = median(rates);
    const double bare = median(bareRates);
    const double uiCpuMs = median(uiCpu);
    state.SetIterationTime(seconds / kRounds);
    state.counters["MB_per_s"] = mbPerSecond;
    state.counters["MB"] = seqBytes(lines) / 1e6;
    state.counters["max_stall_ms"] = double(maxGap);
    state.counters["max_stall_busy_ms"] = maxGapBusy;
    state.counters["ui_thread_cpu_ms"] = uiCpuMs;
    state.counters["bare_pty_MB_per_s"] = bare;
    // The bars, measured in this run: throughput at least kMinThroughputRatio of the bare
    // pseudo-terminal's, and no stall of the event loop above kMaxStallMs in any pass.
    const double throughputRatio = bare > 0 ? mbPerSecond / bare : 0;
    const double stallRatio = double(maxGap) / kMaxStallMs;
    state.counters["throughput_vs_bare"] = throughputRatio;
    state.counters["stall_vs_limit"] = stallRatio;
    QStringList passes;
    for (int i = 0; i < kRounds; ++i)
      passes << QStringLiteral("%1/%2 %3 ms")
                    .arg(rates[size_t(i)], 0, 'f', 1)
                    .arg(bareRates[size_t(i)], 0, 'f', 1)
                    .arg(stalls[size_t(i)]);
    std::fprintf(stderr,
                 "terminal %s %lld lines: throughput %.2fx the bare pseudo-terminal (bar >= %.2f: "
                 "%s), longest stall %lld ms = %.2fx the %d ms limit (%s; the UI thread ran %.0f "
                 "ms of it); median %.1f MB/s against %.1f MB/s bare (passes, road/bare MB/s and "
                 "longest stall: %s); the "
                 "UI thread was busy %.0f ms a pass\n",
                 viaCat ? "cat" : "seq", static_cast<long long>(lines), throughputRatio,
                 kMinThroughputRatio, throughputRatio >= kMinThroughputRatio ? "met" : "MISSED",
                 static_cast<long long>(maxGap), stallRatio, kMaxStallMs,
                 stallRatio <= 1 ? "met" : "MISSED", maxGapBusy, mbPerSecond, bare,
                 qPrintable(passes.join(QStringLiteral(", "))), uiCpuMs);
  }
  ffi->model<SessionTerminals>().unregisterTerminalModel(1);
  model.dispose();
  orvanta::testing::waitTask(ffi->close());
}

// The emulator alone: seq's output written in pieces of one size, as events of that size bring
// it (they come as large as the pseudo-terminal's reads, which are small while the window keeps
// up). Reported: the UI thread's processor time per megabyte, which the machine's load does not
// change.
void BM_TerminalEmulatorPlainLines(benchmark::State& state) {
  const qsizetype piece = state.range(0);
  QByteArray text;
  text.reserve(17 * 1024 * 1024);
  for (int i = 1; text.size() < 16 * 1024 * 1024; ++i) text += QByteArray::number(i) + "\r\n";
  for (auto _ : state) {
    TerminalEmulator terminal(TerminalModel::kHistoryLines);
    terminal.resize(150, 47, 8, 17);
    const double start = threadCpuMs();
    for (qsizetype at = 0; at < text.size(); at += piece)
      terminal.writeUtf8(
          QByteArray::fromRawData(text.constData() + at, std::min(piece, text.size() - at)));
    const double ms = threadCpuMs() - start;
    state.SetIterationTime(ms / 1e3);
    state.counters["cpu_ms_per_MB"] = ms / (double(text.size()) / 1e6);
    std::fprintf(stderr, "emulator, pieces of %lld bytes: %.1f ms of processor time per MB\n",
                 static_cast<long long>(piece), ms / (double(text.size()) / 1e6));
  }
}

}  // namespace

BENCHMARK(BM_TerminalEmulatorPlainLines)
    ->ArgName("piece")
    ->Arg(512)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 6,200,000 lines: 48.5 MB of output (50.8 MB with the terminal's carriage returns); by seq
// itself, and by cat from a file; and cat of an eighth, a quarter and half of it, for the scaling
// (1x/2x/4x/8x).
BENCHMARK(BM_TerminalSeqOutput)
    ->ArgNames({"lines", "cat"})
    ->Args({6200000, 0})
    ->Args({6200000, 1})
    ->Args({775000, 1})
    ->Args({1550000, 1})
    ->Args({3100000, 1})
    ->Args({200000, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

ORVANTA_WIDGET_BENCHMARK_MAIN()
