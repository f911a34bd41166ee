// The remote pane of the program's file-transfer window on a folder of 100,000 entries (1,000
// folders and 99,000 files of mixed names, sizes and times), as a user gets it: the benchmark
// starts its own Xvfb with a window manager (openbox), the program (Orvanta --file-transfer to
// the stand-in core's simulated peer, whose files are a sandbox of this benchmark) with the UI
// thread's heartbeat preloaded (bench_heartbeat_probe: a precise 1 ms timer on the UI thread),
// and drives the window with the XTest extension as a keyboard and a mouse would: a click on the
// remote pane's location bar, the folder's path typed into its field, then Return.
// Each listing is timed from the Return key until the X display shows the pane's rows as they
// look once the folder is listed and the program rests (captured after a first, untimed open;
// the display is read from outside with GetImage, as a screen recording would). Beside it, in
// the same run right after: scandir + alphasort + a stat of each entry of the same folder (the
// limit; the goal is at most 1.2x), and the UI thread's longest stall from the key until the
// program rests again (the goal is none over 50 ms). Leaving the big folder (back to the home
// folder) is timed for its stall too.
// Printed per run and as min / median / max over the runs. With --scaling, folders of 12,500,
// 25,000, 50,000 and 100,000 entries (1x to 8x) are listed three times each the same way: the
// microseconds per entry stay flat when the cost is linear.
//
//   taskset -c 0-5 build/bench/bench_file_pane [--runs N] [--scaling]
// It needs Xvfb, openbox and libXtst; run it under dbus-run-session (the toolkit talks to the
// session bus). ORVANTA_HEARTBEAT_STACKS=FILE is passed on: the UI thread's stacks during each
// stall over 40 ms (see bench/heartbeat_probe.cpp).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "big_folder.h"
#include "built_files.h"

#include "process_windows.h"

// After the toolkit's headers (Xlib's macros).
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

constexpr int kEntries = 100000;
constexpr double kGoalRatio = 1.2;
constexpr double kGoalStallMs = 50;

// The window's layout at its first size (1300 x 740): the remote pane's location bar, and its
// list of rows, whose left part (the icons, the names, the times) the display is read from.
// Scaled to the window's actual size.
constexpr double kWidth = 1300, kHeight = 740;
constexpr int kBarX = 714, kBarY = 114;
constexpr int kListLeft = 500, kListTop = 210, kListRight = 780, kListBottom = 720;
// How often the display is read while a listing is awaited: often enough for the figure, seldom
// enough that the display server stays free for the program's own requests.
constexpr int kReadEveryUs = 4000;

using FakeKeyFn = int (*)(Display*, unsigned int keycode, Bool press, unsigned long delay);
using FakeButtonFn = int (*)(Display*, unsigned int button, Bool press, unsigned long delay);
using FakeMotionFn = int (*)(Display*, int screen, int x, int y, unsigned long delay);

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The heartbeat probe's shared counts (see heartbeat_probe.cpp).
class Heartbeat {
 public:
  explicit Heartbeat(const QString& path) : path_(path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, sizeof(Beats)) != 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    void* m = ::mmap(nullptr, sizeof(Beats), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m != MAP_FAILED) beats_ = static_cast<Beats*>(m);
  }
  const QString& path() const { return path_; }
  int64_t count() const { return beats_ ? beats_->count.load() : 0; }
  void reset() {
    if (beats_) beats_->maxGapNs.store(0);
  }
  // The longest gap since the reset, a gap still open included.
  double maxGapMs() const {
    if (!beats_) return -1;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const int64_t now = int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    const int64_t last = beats_->lastNs.load();
    return double(std::max(beats_->maxGapNs.load(), last ? now - last : 0)) / 1e6;
  }

 private:
  struct Beats {
    std::atomic<int64_t> lastNs;
    std::atomic<int64_t> maxGapNs;
    std::atomic<int64_t> count;
  };
  QString path_;
  Beats* beats_ = nullptr;
};

// The processor seconds a process used.
double cpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = f.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Waits until the process used under a fifth of a processor for quietMs (its heartbeat costs
// some); false after limitMs.
bool waitIdle(qint64 pid, int quietMs = 600, int limitMs = 60000) {
  const double start = nowMs();
  double lastCpu = cpuSeconds(pid), lastT = nowMs(), quietSince = -1;
  while (nowMs() - start < limitMs) {
    QThread::msleep(100);
    const double cpu = cpuSeconds(pid), t = nowMs();
    if (cpu < 0) return false;
    const double busy = (cpu - lastCpu) * 1e3 / (t - lastT);
    lastCpu = cpu;
    lastT = t;
    if (busy < 0.2) {
      if (quietSince < 0) quietSince = t;
      if (t - quietSince >= quietMs) return true;
    } else {
      quietSince = -1;
    }
  }
  return false;
}

// The largest client window of pid that the window manager lists (_NET_CLIENT_LIST; it keeps
// the clients inside frames of its own), 0 when none yet.
Window programWindow(Display* d, qint64 pid) {
  const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", True);
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (clients == None || pidAtom == None) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 1024, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) != Success ||
      data == nullptr)
    return 0;
  Window best = 0;
  long bestArea = 0;
  const auto* windows = reinterpret_cast<const Window*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    unsigned char* owner = nullptr;
    unsigned long items = 0;
    if (XGetWindowProperty(d, windows[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &owner) != Success)
      continue;
    const bool ours = owner != nullptr && items == 1 && *reinterpret_cast<long*>(owner) == pid;
    if (owner) XFree(owner);
    XWindowAttributes a{};
    if (ours && XGetWindowAttributes(d, windows[i], &a) && a.map_state == IsViewable &&
        long(a.width) * a.height > bestArea) {
      bestArea = long(a.width) * a.height;
      best = windows[i];
    }
  }
  XFree(data);
  return best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void spread(const char* what, const std::vector<double>& v, const char* unit) {
  if (v.empty()) return;
  std::printf("  %-32s %9.1f / %9.1f / %9.1f %s (min/median/max)\n", what,
              *std::min_element(v.begin(), v.end()), median(v),
              *std::max_element(v.begin(), v.end()), unit);
}

// The program's window on the display, driven with XTest.
class Driver {
 public:
  Driver(Display* d, Window window, FakeKeyFn key, FakeButtonFn button, FakeMotionFn motion)
      : d_(d), window_(window), key_(key), button_(button), motion_(motion) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, window, &a);
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x_, &y_, &child);
    w_ = a.width;
    h_ = a.height;
    list_ = {sx(kListLeft), sy(kListTop), sx(kListRight) - sx(kListLeft),
             sy(kListBottom) - sy(kListTop)};
  }
  int width() const { return w_; }
  int height() const { return h_; }

  // Opens the location field of the remote pane (a click on its bar) and types path into it,
  // all but the Return.
  void typePath(const QString& path) {
    if (!fieldOpen_) {
      motion_(d_, -1, x_ + sx(kBarX), y_ + sy(kBarY), 0);
      button_(d_, 1, True, 0);
      button_(d_, 1, False, 0);
      // The pointer rests off the window (the field keeps the keyboard): no tooltip or crossing
      // of the pointer takes the program's time while it lists.
      motion_(d_, -1, 2, 2, 0);
      XSync(d_, False);
      QThread::msleep(300);
      fieldOpen_ = true;
    }
    const KeyCode control = XKeysymToKeycode(d_, XK_Control_L);
    key_(d_, control, True, 0);
    tap(XK_a);
    key_(d_, control, False, 0);
    tap(XK_BackSpace);
    for (const QChar c : path) {
      KeySym sym = NoSymbol;
      if (c == QLatin1Char('/'))
        sym = XK_slash;
      else if (c == QLatin1Char('-'))
        sym = XK_minus;
      else
        sym = XStringToKeysym(QString(c).toLatin1().constData());
      tap(sym);
    }
    XSync(d_, False);
    QThread::msleep(200);
  }
  void pressReturn() {
    tap(XK_Return);
    XFlush(d_);
  }

  // The remote pane's rows as the display shows them.
  std::vector<char> list() const {
    std::vector<char> out;
    XImage* image = XGetImage(d_, window_, list_.x, list_.y, unsigned(list_.width),
                              unsigned(list_.height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.assign(image->data, image->data + size_t(image->bytes_per_line) * size_t(image->height));
    XDestroyImage(image);
    return out;
  }
  // Waits until the display shows want; the time it took from start in ms, -1 after limitMs.
  double waitForList(const std::vector<char>& want, double start, int limitMs = 60000) const {
    while (nowMs() - start < limitMs) {
      if (list() == want) return nowMs() - start;
      QThread::usleep(kReadEveryUs);
    }
    return -1;
  }

 private:
  int sx(int x) const { return int(x * w_ / kWidth); }
  int sy(int y) const { return int(y * h_ / kHeight); }
  void tap(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(d_, sym);
    key_(d_, code, True, 0);
    key_(d_, code, False, 0);
  }

  Display* d_;
  Window window_;
  FakeKeyFn key_;
  FakeButtonFn button_;
  FakeMotionFn motion_;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  struct {
    int x, y, width, height;
  } list_{};
  bool fieldOpen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = 5;
  bool scaling = false;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
      runs = std::max(1, args[++i].toInt());
    if (args[i] == QLatin1String("--scaling")) scaling = true;
  }

  QTemporaryDir work;
  const QString root = work.filePath(QStringLiteral("peer"));
  const QString home = QStringLiteral("/home/demo");
  std::vector<int> sizes = {kEntries};
  if (scaling) sizes = {12500, 25000, 50000, kEntries};
  const auto folderOf = [](int count) {
    return count == kEntries ? QStringLiteral("/home/demo/big")
                             : QStringLiteral("/home/demo/big-%1").arg(count);
  };
  std::printf("making the folders...\n");
  std::fflush(stdout);
  for (int count : sizes) makeBigFolder(root + folderOf(count), count);

  QProcess xvfb;
  const QString display = orvanta::bench::startXvfb(xvfb, 150, 210);
  if (display.isEmpty()) {
    std::fprintf(stderr, "bench_file_pane: Xvfb did not start\n");
    return 1;
  }
  Display* d = orvanta::bench::openDisplay(display);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto fakeKey = xtst ? reinterpret_cast<FakeKeyFn>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  auto fakeButton =
      xtst ? reinterpret_cast<FakeButtonFn>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
  auto fakeMotion =
      xtst ? reinterpret_cast<FakeMotionFn>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
  if (d == nullptr || fakeKey == nullptr || fakeButton == nullptr || fakeMotion == nullptr) {
    std::fprintf(stderr, "bench_file_pane: no display or no XTest\n");
    return 1;
  }
  QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
  base.insert(QStringLiteral("DISPLAY"), display);
  base.remove(QStringLiteral("WAYLAND_DISPLAY"));
  QProcess wm;
  wm.setProcessEnvironment(base);
  wm.setStandardOutputFile(QProcess::nullDevice());
  wm.setStandardErrorFile(QProcess::nullDevice());
  wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  QThread::msleep(500);

  Heartbeat heartbeat(work.filePath(QStringLiteral("beats")));
  QProcess program;
  {
    QProcessEnvironment env = base;
    for (const char* name : {"config", "home", "runtime"}) QDir(work.path()).mkpath(name);
    QFile(work.filePath(QStringLiteral("runtime")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PENDRELL_CONFIG_DIR"), work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DISABLE_PENDRELL_RESTORE_WINDOW_POSITION"), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_PRELOAD"), orvanta::testing::builtFile(ORVANTA_HEARTBEAT_PROBE));
    env.insert(QStringLiteral("ORVANTA_HEARTBEAT_PROBE"), heartbeat.path());
    QFile peer(work.filePath(QStringLiteral("config/simulated-peer.json")));
    if (peer.open(QIODevice::WriteOnly))
      peer.write(
          QStringLiteral(R"({"platform": "Linux", "files": {"root": "%1"}})").arg(root).toUtf8());
    peer.close();
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(work.filePath(QStringLiteral("program.log")));
    program.start(orvanta::testing::builtFile(ORVANTA_PROGRAM),
                  {QStringLiteral("--file-transfer"), QStringLiteral("123456789")});
  }
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "bench_file_pane: %s\n", what);
    if (!qEnvironmentVariableIsEmpty("ORVANTA_BENCH_SHOTS"))
      QFile::copy(work.filePath(QStringLiteral("program.log")),
                  qEnvironmentVariable("ORVANTA_BENCH_SHOTS") + QStringLiteral("/program.log"));
    program.kill();
    program.waitForFinished(3000);
    wm.kill();
    wm.waitForFinished(3000);
    xvfb.terminate();
    xvfb.waitForFinished(3000);
    return 1;
  };
  if (!program.waitForStarted()) return fail("the program did not start");
  const qint64 pid = program.processId();
  Window window = 0;
  for (int i = 0; i < 400 && window == 0; ++i) {
    window = programWindow(d, pid);
    if (window == 0) QThread::msleep(25);
  }
  if (window == 0) return fail("no window of the program");
  // The panes start (the peer's description, the home listings).
  QThread::msleep(1000);
  waitIdle(pid);
  Driver driver(d, window, fakeKey, fakeButton, fakeMotion);
  if (std::abs(driver.width() - kWidth) > 40 || std::abs(driver.height() - kHeight) > 40)
    std::printf("note: the window is %dx%d, the layout's points are scaled from %.0fx%.0f\n",
                driver.width(), driver.height(), kWidth, kHeight);

  // ORVANTA_BENCH_SHOTS=DIR keeps a screenshot of each settled state there (imagemagick).
  const QString shots = qEnvironmentVariable("ORVANTA_BENCH_SHOTS");
  int shot = 0;
  // Opens path (untimed) and keeps what the display shows once the program rests.
  const auto settle = [&](const QString& path) {
    driver.typePath(path);
    if (!shots.isEmpty()) {
      QProcess::execute(
          QStringLiteral("import"),
          {QStringLiteral("-display"), display, QStringLiteral("-window"), QStringLiteral("root"),
           QStringLiteral("%1/%2-typed.png").arg(shots).arg(shot + 1)});
    }
    driver.pressReturn();
    QThread::msleep(300);
    waitIdle(pid);
    if (!shots.isEmpty()) {
      QProcess::execute(
          QStringLiteral("import"),
          {QStringLiteral("-display"), display, QStringLiteral("-window"), QStringLiteral("root"),
           QStringLiteral("%1/%2.png").arg(shots).arg(++shot)});
    }
    return driver.list();
  };
  const std::vector<char> homeRows = settle(home);

  struct Figures {
    std::vector<double> listMs, limitMs, ratio, stallMs, leaveStallMs, usPerEntry;
    int notListed = 0;
  };
  // The pane's reads of the folder that ran out of time (the pane waits 2 s for a remote
  // listing, then keeps what it showed), from the program's log.
  const auto timedOutReads = [&](const QString& folder) {
    QFile log(work.filePath(QStringLiteral("program.log")));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return int(log.readAll().count((QStringLiteral("Failed to openDirectory ") + folder +
                                    QStringLiteral(": Failed to read dir, timeout"))
                                       .toUtf8()));
  };
  bool failed = false;
  const auto failedRun = [&](const QString& what) {
    failed = true;
    fail(qPrintable(what));
  };
  const auto measure = [&](int count, int times, Figures& f, bool print) {
    const QString folder = folderOf(count);
    std::vector<char> rows = settle(folder);
    for (int attempt = 1; attempt < 3 && rows == homeRows; ++attempt) {
      std::printf("the first listing of %s did not show (reads out of time so far: %d); again\n",
                  qPrintable(folder), timedOutReads(folder));
      rows = settle(folder);
    }
    if (rows == homeRows || rows.empty()) {
      failedRun(QStringLiteral("the pane did not change for ") + folder);
      return;
    }
    settle(home);
    for (int run = 0; run < times && !failed; ++run) {
      driver.typePath(folder);
      heartbeat.reset();
      const double start = nowMs();
      const int timedOutBefore = timedOutReads(folder);
      driver.pressReturn();
      const double ms = driver.waitForList(rows, start, 15000);
      waitIdle(pid);
      const double stall = heartbeat.maxGapMs();
      if (ms < 0) {
        if (timedOutReads(folder) == timedOutBefore) {
          failedRun(QStringLiteral("the display never showed the listing of ") + folder);
          return;
        }
        ++f.notListed;
        std::printf("run %d: %d entries NOT listed: the pane's read ran out of time\n", run + 1,
                    count);
        settle(home);
        continue;
      }
      const double limit = scandirStatMs(root + folder);
      // Back home: the stall of leaving the big folder.
      driver.typePath(home);
      heartbeat.reset();
      const double leaving = nowMs();
      driver.pressReturn();
      if (driver.waitForList(homeRows, leaving) < 0) {
        failedRun(QStringLiteral("the display never showed the home folder"));
        return;
      }
      waitIdle(pid);
      const double leaveStall = heartbeat.maxGapMs();
      f.listMs.push_back(ms);
      f.limitMs.push_back(limit);
      f.ratio.push_back(ms / limit);
      f.stallMs.push_back(stall);
      f.leaveStallMs.push_back(leaveStall);
      f.usPerEntry.push_back(ms * 1e3 / count);
      if (print) {
        std::printf(
            "run %d: %d entries listed in %.1f ms, scandir+alphasort+stat %.1f ms, ratio %.2f, "
            "longest stall %.1f ms, leaving %.1f ms\n",
            run + 1, count, ms, limit, ms / limit, stall, leaveStall);
        std::fflush(stdout);
      }
    }
  };

  Figures big;
  measure(kEntries, runs, big, true);
  if (!failed && !big.listMs.empty()) {
    std::printf("remote pane, %d entries, %d runs:\n", kEntries, runs);
    spread("listed on the display", big.listMs, "ms");
    spread("scandir+alphasort+stat (limit)", big.limitMs, "ms");
    spread("ratio (goal <= 1.2)", big.ratio, "x");
    spread("longest UI stall (goal <= 50)", big.stallMs, "ms");
    spread("longest UI stall leaving it", big.leaveStallMs, "ms");
    if (big.notListed > 0)
      std::printf("  NOT listed (the pane's read ran out of time): %d of %d runs\n", big.notListed,
                  runs);
    std::printf("goal: median ratio %.2f <= %.1f: %s; longest stall %.1f ms <= %.0f ms: %s\n",
                median(big.ratio), kGoalRatio, median(big.ratio) <= kGoalRatio ? "met" : "MISSED",
                *std::max_element(big.stallMs.begin(), big.stallMs.end()), kGoalStallMs,
                *std::max_element(big.stallMs.begin(), big.stallMs.end()) <= kGoalStallMs
                    ? "met"
                    : "MISSED");
  }
  if (scaling && !failed) {
    std::printf("scaling (3 runs each, medians):\n");
    for (int count : sizes) {
      Figures f;
      measure(count, 3, f, false);
      if (failed) break;
      std::printf(
          "  %6d entries: %8.1f ms, %6.2f us per entry, ratio %.2f, stall %.1f ms, not listed "
          "%d\n",
          count, median(f.listMs), median(f.usPerEntry), median(f.ratio), median(f.stallMs),
          f.notListed);
    }
  }
  std::fflush(stdout);

  program.terminate();
  if (!program.waitForFinished(5000)) program.kill();
  program.waitForFinished(3000);
  wm.terminate();
  wm.waitForFinished(3000);
  XCloseDisplay(d);
  xvfb.terminate();
  xvfb.waitForFinished(3000);
  return failed ? 1 : 0;
}
