// Pointer moves through the window system into the real program: the benchmark starts its own
// Xvfb, the program (Orvanta --connect to the stand-in core's simulated peer, its remote page
// on the screen) and a bare Qt window, and moves the pointer over each of them in turns with the
// XTest extension, as a mouse would, at a steady rate. Each process carries the same preloaded
// probe (bench_input_probe) that counts the moves the toolkit hands to its windows. Reported per
// turn and as min/median/max over the turns:
//  - the UI thread's processor time per move received (read from the kernel's schedstat of the
//    process's main thread, less the same thread's time over an equal still stretch just before),
//    which holds everything the program does on that thread for a move: the window system's
//    event, the remote page's widgets, the input model, the bridge and the stand-in core's share
//    on the calling thread (it queues the move there; the session's input thread then records it
//    and moves the peer's cursor, off the UI thread);
//  - the moves received per second against the moves sent.
// The goal: the program's median at most the bare window's median + 10 us, and the program
// receiving at least as many moves as the bare window does (the toolkit merges moves that queue
// up while the thread is busy, so a slow road loses moves).
// The peer shows its desktop at one frame a second (and its own user never moves the cursor), so
// that the frames' cost, measured by the frame benchmarks, stays out of the still stretch and
// the moves' figure alike.
//
//   bench_input [--turns N] [--moves N] [--rate MOVES_PER_S]
// Run it from a Release or RelWithDebInfo build; it needs Xvfb and libXtst.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "built_files.h"

#include "process_windows.h"

namespace {

constexpr double kGoalExtraUs = 10.0;

using FakeMotionFn = int (*)(Display*, int screen, int x, int y, unsigned long delay);

double nowSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void sleepUntil(double seconds) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - double(t.tv_sec)) * 1e9);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// The processor time of a process's main thread (its UI thread), in seconds.
double mainThreadCpu(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().split(' ').value(0).toDouble() / 1e9;
}

// The probe's move count of one process, from its shared file.
class ProbeCount {
 public:
  explicit ProbeCount(const QString& path) : path_(path) {
    QFile(path).remove();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::ftruncate(fd, sizeof(int64_t)) != 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    void* m = ::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m != MAP_FAILED) count_ = static_cast<std::atomic<int64_t>*>(m);
  }
  int64_t value() const { return count_ ? count_->load() : 0; }
  const QString& path() const { return path_; }

 private:
  QString path_;
  std::atomic<int64_t>* count_ = nullptr;
};

struct Target {
  QString name;
  QProcess process;
  std::unique_ptr<ProbeCount> probe;
  Window window = 0;
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<double> usPerMove, receivedPerSecond;
};

// The largest mapped top-level window whose _NET_WM_PID is pid (0 when none yet).
Window windowOf(Display* d, qint64 pid, int* x, int* y, int* w, int* h) {
  Window best = 0;
  long bestArea = 0;
  for (const auto& shown : orvanta::bench::shownWindowsOf(d, pid)) {
    const XWindowAttributes& a = shown.attributes;
    if (long(a.width) * a.height > bestArea) {
      bestArea = long(a.width) * a.height;
      best = shown.window;
      *x = a.x;
      *y = a.y;
      *w = a.width;
      *h = a.height;
    }
  }
  return best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void printSpread(const char* what, const std::vector<double>& v, const char* unit) {
  if (v.empty()) return;
  std::printf("  %-34s %8.1f / %8.1f / %8.1f %s (min/median/max)\n", what,
              *std::min_element(v.begin(), v.end()), median(v),
              *std::max_element(v.begin(), v.end()), unit);
}

// The bare window: one top-level widget that follows the pointer and does nothing with it.
int bareWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setMouseTracking(true);
  window.setWindowTitle(QStringLiteral("bare"));
  window.setGeometry(0, 0, 1600, 900);
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && qstrcmp(argv[1], "--bare-window") == 0) return bareWindow(argc, argv);
  QCoreApplication app(argc, argv);
  int turns = 5, moves = 3000;
  double rate = 1000;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--turns")) turns = std::max(1, args[i + 1].toInt());
    if (args[i] == QLatin1String("--moves")) moves = std::max(100, args[i + 1].toInt());
    if (args[i] == QLatin1String("--rate")) rate = std::max(10.0, args[i + 1].toDouble());
  }

  QTemporaryDir work;
  QProcess xvfb;
  const QString display = orvanta::bench::startXvfb(xvfb, 140, 200);
  if (display.isEmpty()) {
    std::fprintf(stderr, "bench_input: Xvfb did not start\n");
    return 1;
  }
  Display* d = orvanta::bench::openDisplay(display);
  // A window of a program may go between listing it and reading its attributes (the program's
  // first windows come and go while it starts): such a request fails, and that is no reason to
  // stop.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto fakeMotion =
      xtst ? reinterpret_cast<FakeMotionFn>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
  if (d == nullptr || fakeMotion == nullptr) {
    std::fprintf(stderr, "bench_input: no display or no XTest\n");
    return 1;
  }

  const QString probe = orvanta::testing::builtFile(ORVANTA_INPUT_PROBE);
  QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
  base.insert(QStringLiteral("DISPLAY"), display);
  base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  base.insert(QStringLiteral("LD_PRELOAD"), probe);
  base.remove(QStringLiteral("WAYLAND_DISPLAY"));

  Target bare, program;
  bare.name = QStringLiteral("bare Qt window");
  program.name = QStringLiteral("Orvanta remote page");
  {
    QProcessEnvironment env = base;
    bare.probe = std::make_unique<ProbeCount>(work.filePath(QStringLiteral("bare.count")));
    env.insert(QStringLiteral("ORVANTA_INPUT_PROBE"), bare.probe->path());
    bare.process.setProcessEnvironment(env);
    bare.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bare.process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")});
  }
  {
    QProcessEnvironment env = base;
    program.probe = std::make_unique<ProbeCount>(work.filePath(QStringLiteral("program.count")));
    env.insert(QStringLiteral("ORVANTA_INPUT_PROBE"), program.probe->path());
    for (const char* name : {"config", "home", "runtime"}) QDir(work.path()).mkpath(name);
    QFile(work.filePath(QStringLiteral("runtime")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("PENDRELL_CONFIG_DIR"), work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("runtime")));
    QFile peer(work.filePath(QStringLiteral("config/simulated-peer.json")));
    if (peer.open(QIODevice::WriteOnly)) peer.write(R"({"fps": 1, "cursor_gesture_period_ms": 0})");
    peer.close();
    program.process.setProcessEnvironment(env);
    program.process.setStandardOutputFile(QProcess::nullDevice());
    program.process.setStandardErrorFile(work.filePath(QStringLiteral("program.log")));
    program.process.start(orvanta::testing::builtFile(ORVANTA_PROGRAM),
                          {QStringLiteral("--connect"), QStringLiteral("123456789")});
  }
  for (Target* t : {&bare, &program}) {
    if (!t->process.waitForStarted()) {
      std::fprintf(stderr, "bench_input: %s did not start\n", qPrintable(t->name));
      return 1;
    }
    for (int i = 0; i < 400 && t->window == 0; ++i) {
      t->window = windowOf(d, t->process.processId(), &t->x, &t->y, &t->w, &t->h);
      if (t->window == 0) QThread::msleep(25);
    }
    if (t->window == 0) {
      std::fprintf(stderr, "bench_input: no window of %s\n", qPrintable(t->name));
      return 1;
    }
  }
  // The session connects and shows its first frames.
  QThread::msleep(3000);

  // One turn of a target: its window on top, the pointer parked in it, a still stretch, then the
  // moves at the rate, then a short wait for the last ones.
  int turn = 0;
  const auto runTurn = [&](Target& t) {
    // The program's windows may still change while it settles under load (the remote page
    // comes after the first window): each turn takes the largest one shown now.
    if (const Window now = windowOf(d, t.process.processId(), &t.x, &t.y, &t.w, &t.h); now != 0)
      t.window = now;
    XRaiseWindow(d, t.window);
    // Over the middle of the window, clear of its title bar, toolbar and status lines.
    const int left = t.x + t.w / 5, top = t.y + t.h / 4;
    const int spanX = std::max(50, t.w * 3 / 5), spanY = std::max(50, t.h / 2);
    fakeMotion(d, -1, left, top, 0);
    XSync(d, False);
    QThread::msleep(300);
    const qint64 pid = t.process.processId();
    const double stillSeconds = double(moves) / rate;
    const double s0 = nowSeconds(), c0 = mainThreadCpu(pid);
    sleepUntil(s0 + stillSeconds);
    const double s1 = nowSeconds(), c1 = mainThreadCpu(pid);
    const int64_t n0 = t.probe->value();
    const double m0 = nowSeconds(), cm0 = mainThreadCpu(pid);
    for (int i = 0; i < moves; ++i) {
      // Steps of more than 12 pixels (a user holding the mouse), all over the middle.
      const int px = left + (i * 37 + (i & 1) * 13) % spanX;
      const int py = top + (i * 23) % spanY;
      fakeMotion(d, -1, px, py, 0);
      XFlush(d);
      sleepUntil(m0 + double(i + 1) / rate);
    }
    XSync(d, False);
    QThread::msleep(200);
    const double m1 = nowSeconds(), cm1 = mainThreadCpu(pid);
    const int64_t received = t.probe->value() - n0;
    const double stillRate = (c1 - c0) / (s1 - s0);
    const double work = (cm1 - cm0) - stillRate * (m1 - m0);
    const double us = received > 0 ? work * 1e6 / double(received) : 0;
    const double perSecond = double(received) / (double(moves) / rate);
    t.usPerMove.push_back(us);
    t.receivedPerSecond.push_back(perSecond);
    std::printf(
        "turn %d %-20s %7.1f us per move, %5lld of %d moves received (%.0f/s), still "
        "%.1f ms/s\n",
        turn, qPrintable(t.name), us, static_cast<long long>(received), moves, perSecond,
        stillRate * 1e3);
    std::fflush(stdout);
  };
  // A first turn of each warms both up; it is not counted.
  runTurn(bare);
  runTurn(program);
  bare.usPerMove.clear();
  bare.receivedPerSecond.clear();
  program.usPerMove.clear();
  program.receivedPerSecond.clear();
  for (turn = 1; turn <= turns; ++turn) {
    runTurn(bare);
    runTurn(program);
  }

  std::printf("pointer moves, %d a turn at %.0f/s, %d turns:\n", moves, rate, turns);
  for (Target* t : {&bare, &program}) {
    std::printf(" %s\n", qPrintable(t->name));
    printSpread("UI-thread time per move received", t->usPerMove, "us");
    printSpread("moves received per second", t->receivedPerSecond, "/s");
  }
  const double limit = median(bare.usPerMove) + kGoalExtraUs;
  const double got = median(program.usPerMove);
  std::printf("goal: median %.1f us <= bare %.1f us + %.0f us = %.1f us: %s\n", got,
              median(bare.usPerMove), kGoalExtraUs, limit, got <= limit ? "met" : "MISSED");
  const double rb = median(bare.receivedPerSecond), rp = median(program.receivedPerSecond);
  std::printf("goal: moves received %.0f/s >= bare %.0f/s: %s\n", rp, rb,
              rp >= rb * 0.995 ? "met" : "MISSED");

  for (Target* t : {&bare, &program}) {
    t->process.terminate();
    if (!t->process.waitForFinished(3000)) t->process.kill();
    t->process.waitForFinished(3000);
  }
  XCloseDisplay(d);
  xvfb.terminate();
  xvfb.waitForFinished(3000);
  return 0;
}
