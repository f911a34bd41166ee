// Cold start of the real program to the first painted main window: each run starts build/Orvanta
// (staged with the stand-in core and the real app module, or a small fixture module that only
// shows its window) and times the launch until the host window reports its first paint, or until
// the home screen has painted this computer's ID and one-time password ("home-ready"; its
// counter "rss_mb" is the program's resident memory then, the home screen shown, and "ratio" its
// time over the fixture app's first paint measured in the same launches). Run by hand in a
// Release build:
//   build-release/bench/bench_startup [--benchmark_repetitions=...]
// The platform is offscreen unless ORVANTA_BENCH_PLATFORM names another (e.g. xcb under Xvfb).
// BM_StartUpSettledOnDisplay reads the X display and needs Xvfb; the figure of the start-up as a
// user sees it is that one:
//   Xvfb :91 -screen 0 1600x1000x24 &
//   DISPLAY=:91 build/bench/bench_startup --benchmark_filter=OnDisplay
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "built_files.h"
#include "display_probe.h"
#include "process_windows.h"

namespace {

struct Stage {
  QTemporaryDir dir;
  QString program;
  explicit Stage(const QString& appModule) {
    QDir(dir.path()).mkpath("data");
    QDir(dir.path()).mkpath("runtime");
    QFile(dir.path() + "/runtime")
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    program = dir.path() + "/Orvanta";
    QFile::copy(orvanta::testing::builtFile(ORVANTA_PROGRAM), program);
    QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    QFile::link(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY), dir.path() + "/libpendrell.so");
    QFile::link(appModule, dir.path() + "/data/libapp.so");
    QFile::link(QFileInfo(appModule).absolutePath() + "/assets", dir.path() + "/data/assets");
  }
};

// Milliseconds from the launch to the marker line; negative when it never came. rssMb: the
// resident memory once the marker came (after a short settle).
double launchToMarker(const Stage& stage, const QByteArray& marker, double* rssMb = nullptr) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString platform = env.value("ORVANTA_BENCH_PLATFORM", "offscreen");
  env.insert("QT_QPA_PLATFORM", platform);
  env.insert("ORVANTA_REPORT_FIRST_PAINT", "1");
  env.insert("XDG_RUNTIME_DIR", stage.dir.path() + "/runtime");
  env.insert("PENDRELL_CONFIG_DIR", stage.dir.path() + "/runtime");
  env.insert("ORVANTA_SECURE_STORE_BACKEND", "memory");
  process.setProcessEnvironment(env);
  QElapsedTimer timer;
  timer.start();
  process.start(stage.program, {});
  QByteArray out;
  double ms = -1;
  while (timer.elapsed() < 10000 && process.state() != QProcess::NotRunning) {
    process.waitForReadyRead(5);
    out += process.readAllStandardOutput();
    if (out.contains(marker)) {
      ms = timer.nsecsElapsed() / 1e6;
      break;
    }
  }
  if (rssMb && ms >= 0) {
    QThread::msleep(300);
    *rssMb = orvanta::bench::residentMb(process.processId());
  }
  process.kill();
  process.waitForFinished();
  return ms;
}

double launchToFirstPaint(const Stage& stage) {
  return launchToMarker(stage, "first-paint\n");
}

void coldStartToFirstPaint(benchmark::State& state, const QString& appModule) {
  Stage stage(appModule);
  for (auto _ : state) {
    const double ms = launchToFirstPaint(stage);
    if (ms < 0) {
      state.SkipWithError("the program did not paint its window");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}
// The real program until its home screen shows the ID and the one-time password, each launch
// right after a launch of the fixture app (the launcher with a module that shows a bare window at
// once) on the same display, so that both meet the same load. Counters: "bare_ms" the fixture's
// median first paint, "ratio" the home screen's median over it (goal: at most 2), "rss_mb" the
// program's resident memory with the home screen shown (bar: under 60 MB).
void BM_ColdStartToHomeReady(benchmark::State& state) {
  Stage stage(orvanta::testing::builtFile(ORVANTA_APP_MODULE));
  Stage bare(orvanta::testing::builtFile(ORVANTA_BENCH_APP));
  double rss = 0;
  std::vector<double> homes;
  std::vector<double> bares;
  for (auto _ : state) {
    const double bareMs = launchToFirstPaint(bare);
    const double ms = launchToMarker(stage, "home-ready\n", &rss);
    if (ms < 0 || bareMs < 0) {
      state.SkipWithError(ms < 0 ? "the home screen never showed the ID and password"
                                 : "the fixture app did not paint its window");
      break;
    }
    homes.push_back(ms);
    bares.push_back(bareMs);
    state.SetIterationTime(ms / 1000.0);
  }
  if (homes.empty()) return;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["bare_ms"] = median(bares);
  state.counters["ratio"] = median(homes) / median(bares);
  state.counters["rss_mb"] = rss;
}
// What a launch showed on the display: when the screen first changed and when it last changed
// before it held still (milliseconds from the launch; negative when it never did).
struct Shown {
  double firstMs = -1;
  double settledMs = -1;
};

// Processor time of a process so far, from the scheduler's own figures (nanoseconds): its UI
// thread's running and its waiting for a processor, and the running of all its live threads.
struct ProcessorTime {
  double uiRunMs = 0;
  double uiWaitMs = 0;
  double allRunMs = 0;
};
ProcessorTime processorTime(qint64 pid) {
  ProcessorTime out;
  const auto read = [](const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QList<QByteArray>();
    return f.readAll().trimmed().split(' ');
  };
  const QList<QByteArray> ui = read(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
  if (ui.size() >= 2) {
    out.uiRunMs = ui[0].toDouble() / 1e6;
    out.uiWaitMs = ui[1].toDouble() / 1e6;
  }
  for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QList<QByteArray> t =
        read(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
    if (!t.isEmpty()) out.allRunMs += t[0].toDouble() / 1e6;
  }
  return out;
}

// The monotonic clock in milliseconds, the clock of the programs' marks.
double monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The marks ("mark NAME MS") in a launch's output, in milliseconds from the launch.
void printMarks(const QByteArray& output, double launchedAt) {
  QByteArray line = "      marks:";
  for (const QByteArray& text : output.split('\n')) {
    const QList<QByteArray> words = text.split(' ');
    if (words.size() != 3 || words[0] != "mark") continue;
    bool ok = false;
    const double at = words[2].toDouble(&ok);
    if (ok) line += " " + words[1] + " " + QByteArray::number(at - launchedAt, 'f', 0);
  }
  std::fprintf(stderr, "%s\n", line.constData());
}

// Launches program with arguments and watches the whole screen (every 8th row): the first
// change, and, with settle, the last change before the screen held still for a second. A change
// of a few pixels (a blinking text cursor) does not count. The process is then ended and the
// screen awaited back as it was.
Shown launchOnDisplay(orvanta::bench::DisplayProbe& probe, const QString& program,
                      const QProcessEnvironment& env, bool settle) {
  using orvanta::bench::DisplayProbe;
  constexpr int64_t kFewPixels = 24;
  const DisplayProbe::Area screen = probe.screenArea(8);
  const DisplayProbe::Pixels before = probe.capture(screen);
  DisplayProbe::Pixels shown = before;
  const bool verbose = qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE");
  QProcess process;
  QProcessEnvironment launchEnv = env;
  // The program's own marks of its phases (startup_marks.h), printed beside the screen's changes.
  if (verbose) launchEnv.insert("ORVANTA_REPORT_STARTUP_MARKS", "1");
  process.setProcessEnvironment(launchEnv);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (!verbose) process.setStandardOutputFile(QProcess::nullDevice());
  Shown out;
  QElapsedTimer timer;
  timer.start();
  const double launchedAt = monotonicMs();
  process.start(program, {});
  QByteArray output;
  while (timer.elapsed() < 15000 && process.state() != QProcess::NotRunning) {
    const DisplayProbe::Pixels now = probe.capture(screen);
    const double at = timer.nsecsElapsed() / 1e6;
    const int64_t changed = DisplayProbe::differing(now, shown);
    if (changed > kFewPixels) {
      if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE")) {
        // Where: the box around the changed pixels.
        int left = screen.width, right = -1, top = screen.height, bottom = -1;
        for (size_t i = 0; i < now.size() && i < shown.size(); ++i) {
          if ((now[i] & 0xFFFFFF) == (shown[i] & 0xFFFFFF)) continue;
          const int x = int(i % size_t(screen.width));
          const int y = screen.rowStep / 2 + int(i / size_t(screen.width)) * screen.rowStep;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
        std::fprintf(stderr, "    %.0f ms: %lld pixels changed in x %d-%d, y %d-%d\n", at,
                     (long long)changed, left, right, top, bottom);
      }
      if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE")) {
        const ProcessorTime t = processorTime(process.processId());
        std::fprintf(stderr,
                     "      UI thread ran %.1f ms, waited %.1f ms; all threads ran %.1f ms\n",
                     t.uiRunMs, t.uiWaitMs, t.allRunMs);
      }
      shown = now;
      if (out.firstMs < 0) out.firstMs = at;
      out.settledMs = at;
      if (!settle) break;
    } else if (out.firstMs >= 0 && at - out.settledMs >= 1000) {
      break;
    }
    // Read as it comes, so that the program never waits for room in the pipe.
    if (verbose && process.waitForReadyRead(0)) output += process.readAllStandardOutput();
    QThread::usleep(500);
  }
  if (settle && out.firstMs >= 0 && timer.nsecsElapsed() / 1e6 - out.settledMs < 1000)
    out.settledMs = -1;
  if (verbose) {
    process.waitForReadyRead(0);
    output += process.readAllStandardOutput();
    printMarks(output, launchedAt);
  }
  process.kill();
  process.waitForFinished();
  QElapsedTimer gone;
  gone.start();
  while (gone.elapsed() < 3000 &&
         DisplayProbe::differing(probe.capture(screen), before) > kFewPixels)
    QThread::msleep(5);
  return out;
}

// The program's start-up until its home screen has settled on the X display, each launch right
// after a launch of a bare Qt Widgets window (bench_bare_window) on the same display, timed to
// its first paint there: both meet the same load. Read on the display itself (display_probe.h),
// so it runs under Xvfb only (DISPLAY set, nothing else on the screen). The iteration time is
// the program's; counters: "bare_ms" the bare window's median first paint, "ratio" the median
// of the pairs' ratios (goal: at most 2 in every pair), "ratio_max" the largest, "pairs_over_2".
// ORVANTA_BENCH_VERBOSE=1 prints every change of the screen, and both programs' marks of their
// phases in milliseconds from the launch (startup_marks.h; the bare window marks its start, its
// application object and its first paint).
void BM_StartUpSettledOnDisplay(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    state.SkipWithError("reads the X display: run under Xvfb with DISPLAY set");
    return;
  }
  orvanta::bench::DisplayProbe probe;
  if (!probe.connected()) {
    state.SkipWithError("cannot read the display");
    return;
  }
  Stage stage(orvanta::testing::builtFile(ORVANTA_APP_MODULE));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_RUNTIME_DIR", stage.dir.path() + "/runtime");
  env.insert("PENDRELL_CONFIG_DIR", stage.dir.path() + "/runtime");
  env.insert("ORVANTA_SECURE_STORE_BACKEND", "memory");
  const QString bare = orvanta::testing::builtFile(ORVANTA_BARE_WINDOW);
  // A first launch of each, not counted: the program makes its configuration, the caches fill.
  launchOnDisplay(probe, bare, env, false);
  launchOnDisplay(probe, stage.program, env, true);
  std::vector<double> bares, ratios;
  for (auto _ : state) {
    const Shown b = launchOnDisplay(probe, bare, env, false);
    const Shown p = launchOnDisplay(probe, stage.program, env, true);
    if (b.firstMs < 0 || p.settledMs < 0) {
      state.SkipWithError(b.firstMs < 0 ? "the bare window never showed"
                                        : "the program's window never settled");
      break;
    }
    bares.push_back(b.firstMs);
    ratios.push_back(p.settledMs / b.firstMs);
    std::fprintf(stderr, "  pair: bare window %.0f ms, home screen settled %.0f ms, ratio %.2f\n",
                 b.firstMs, p.settledMs, p.settledMs / b.firstMs);
    state.SetIterationTime(p.settledMs / 1000.0);
  }
  if (ratios.empty()) return;
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  state.counters["bare_ms"] = median(bares);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["pairs_over_2"] =
      double(std::count_if(ratios.begin(), ratios.end(), [](double r) { return r > 2; }));
}

// The program with its real app module: the bar is 300 ms.
void BM_ColdStartToFirstPaint(benchmark::State& state) {
  coldStartToFirstPaint(state, orvanta::testing::builtFile(ORVANTA_APP_MODULE));
}
// The launcher alone, with a module that shows its window at once.
void BM_ColdStartToFirstPaint_FixtureApp(benchmark::State& state) {
  coldStartToFirstPaint(state, orvanta::testing::builtFile(ORVANTA_BENCH_APP));
}

// Five launches a repetition, and the median over the repetitions.
void launches(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
}

BENCHMARK(BM_ColdStartToFirstPaint)->Apply(launches);
BENCHMARK(BM_ColdStartToFirstPaint_FixtureApp)->Apply(launches);
BENCHMARK(BM_ColdStartToHomeReady)->Apply(launches);
BENCHMARK(BM_StartUpSettledOnDisplay)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
