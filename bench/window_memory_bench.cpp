// The memory that each extra remote-desktop window costs in the real program: the benchmark
// starts its own Xvfb and build/Orvanta --connect to the stand-in core's simulated peer (one
// 1920x1080 display at 60 frames a second), then hands the running program three more --connect
// requests for other peers, one at a time, as a user opening more connections would (with new
// connections in windows, not tabs, each opens a window of its own). Once the frames of each new
// window have flowed for a while, it reads the resident memory (VmRSS) of the program's process
// tree and prints, per round, the memory with 1, 2, 3 and 4 windows and the growth per extra
// window; then min/median/max over the rounds. Each round starts the program afresh. The goal: at
// most 20 MB per extra window.
//
//   bench_window_memory [--rounds N] [--fps N] [--settle-ms N]
// Run it from a Release or RelWithDebInfo build; it needs Xvfb.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "built_files.h"

#include "process_windows.h"

namespace {

constexpr double kGoalMb = 20.0;
constexpr int kWindows = 4;

// The parent of a process, from /proc/PID/stat (0 when unknown).
qint64 parentOf(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.value(1).toLongLong();
}

// The resident memory of a process and all of its descendants, in MB.
double treeResidentMb(qint64 root) {
  std::vector<std::pair<qint64, qint64>> parents;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = name.toLongLong(&number);
    if (number) parents.emplace_back(pid, parentOf(pid));
  }
  std::vector<qint64> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  double sum = 0;
  for (qint64 pid : tree) sum += orvanta::bench::residentMb(pid);
  return sum;
}

// The mapped top-level windows of a process larger than a dialog.
int windowsOf(Display* d, qint64 pid) {
  int count = 0;
  for (const auto& w : orvanta::bench::shownWindowsOf(d, pid))
    if (w.attributes.width >= 400 && w.attributes.height >= 300) ++count;
  return count;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of the tree's resident memory sampled every 100 ms over a second: the frames in
// flight make a single reading jitter.
double settledResidentMb(qint64 pid) {
  std::vector<double> samples;
  for (int i = 0; i < 10; ++i) {
    samples.push_back(treeResidentMb(pid));
    QThread::msleep(100);
  }
  return median(samples);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 5, fps = 60, settleMs = 4000;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--rounds")) rounds = std::max(1, args[i + 1].toInt());
    if (args[i] == QLatin1String("--fps")) fps = std::clamp(args[i + 1].toInt(), 1, 120);
    if (args[i] == QLatin1String("--settle-ms")) settleMs = std::max(500, args[i + 1].toInt());
  }

  QProcess xvfb;
  const QString display = orvanta::bench::startXvfb(xvfb, 200, 260);
  if (display.isEmpty()) {
    std::fprintf(stderr, "bench_window_memory: Xvfb did not start\n");
    return 1;
  }
  Display* d = orvanta::bench::openDisplay(display);
  if (d == nullptr) {
    std::fprintf(stderr, "bench_window_memory: no display\n");
    return 1;
  }

  const QString program = orvanta::testing::builtFile(ORVANTA_PROGRAM);
  std::vector<double> perWindow;
  std::vector<double> firsts;
  for (int round = 1; round <= rounds; ++round) {
    QTemporaryDir work;
    for (const char* name : {"config", "home", "runtime"}) QDir(work.path()).mkpath(name);
    QFile(work.filePath(QStringLiteral("runtime")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile peer(work.filePath(QStringLiteral("config/simulated-peer.json")));
    if (peer.open(QIODevice::WriteOnly))
      peer.write(QStringLiteral(R"({"fps": %1, "width": 1920, "height": 1080, "displays": 1})")
                     .arg(fps)
                     .toUtf8());
    peer.close();
    // A connection opens a window of its own, not a tab of the first window.
    QFile local(work.filePath(QStringLiteral("config/local_options.json")));
    if (local.open(QIODevice::WriteOnly))
      local.write(R"([["enable-open-new-connections-in-tabs", "N"]])");
    local.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("PENDRELL_CONFIG_DIR"), work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("runtime")));

    QProcess main;
    main.setProcessEnvironment(env);
    main.setStandardOutputFile(QProcess::nullDevice());
    main.setStandardErrorFile(work.filePath(QStringLiteral("program.log")));
    main.start(program, {QStringLiteral("--connect"), QStringLiteral("700000001")});
    if (!main.waitForStarted()) {
      std::fprintf(stderr, "bench_window_memory: the program did not start\n");
      return 1;
    }
    const qint64 pid = main.processId();
    std::vector<double> rss;
    bool ok = true;
    for (int n = 1; n <= kWindows && ok; ++n) {
      if (n > 1) {
        // A second launch hands its request to the running program and ends.
        QProcess extra;
        extra.setProcessEnvironment(env);
        extra.setStandardOutputFile(QProcess::nullDevice());
        extra.setStandardErrorFile(QProcess::nullDevice());
        extra.start(program, {QStringLiteral("--connect"), QString::number(700000000 + n)});
        if (!extra.waitForFinished(15000)) extra.kill();
      }
      // With --connect the program shows the remote windows alone, not its main window.
      int shown = 0;
      for (int i = 0; i < 600 && shown < n; ++i) {
        shown = windowsOf(d, pid);
        if (shown < n) QThread::msleep(25);
      }
      if (shown < n) {
        std::fprintf(stderr, "bench_window_memory: round %d: %d windows shown, %d awaited\n", round,
                     shown, n);
        ok = false;
        break;
      }
      QThread::msleep(settleMs);
      rss.push_back(settledResidentMb(pid));
    }
    main.terminate();
    if (!main.waitForFinished(5000)) main.kill();
    main.waitForFinished(3000);
    if (!ok) continue;
    const double per = (rss.back() - rss.front()) / (kWindows - 1);
    perWindow.push_back(per);
    firsts.push_back(rss.front());
    std::printf(
        "round %d: RSS %.1f / %.1f / %.1f / %.1f MB with 1/2/3/4 remote windows: %.1f MB "
        "per extra window\n",
        round, rss[0], rss[1], rss[2], rss[3], per);
    std::fflush(stdout);
  }
  XCloseDisplay(d);
  xvfb.terminate();
  xvfb.waitForFinished(3000);
  if (perWindow.empty()) return 1;
  const auto [lo, hi] = std::minmax_element(perWindow.begin(), perWindow.end());
  std::printf("1920x1080 peers at %d fps, %zu rounds: RSS with 1 remote window %.1f MB (median)\n",
              fps, perWindow.size(), median(firsts));
  std::printf("  per extra remote window %.1f / %.1f / %.1f MB (min/median/max)\n", *lo,
              median(perWindow), *hi);
  std::printf("goal: median and max <= %.0f MB: %s\n", kGoalMb,
              *hi <= kGoalMb
                  ? "met"
                  : (median(perWindow) <= kGoalMb ? "median met, max MISSED" : "MISSED"));
  return 0;
}
