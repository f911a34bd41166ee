// The memory that each extra remote session costs: ten sessions as tabs of one remote-desktop
// window, then ten as windows of their own, each on the stand-in core's simulated peer at
// 1920x1080 with frames flowing. Prints the growth of the process's resident memory per extra
// tab and per extra window, each measured after the frames have flowed for a while; the goals
// are below 10 MB per tab and 20 MB per window (printed as the ratio "of the goal"). What a
// window holds for good is its backing store and the image it shows; the core holds a frame only
// from its notice to its acknowledgement, so a UI thread that falls behind the frames (ten
// windows at 30 fps on a loaded machine) finds the core's frames of every window out at once:
// ORVANTA_BENCH_FPS=N measures at another frame rate.
//
// Then a tab moved into a window of its own, five times over: the new window's page takes the
// same core session over (the bench checks that the core closed none) and the time from the new
// window's page to its first frame shown is printed; the goal is below 500 ms.
//
// The windows here are the test shell's, offscreen and inside this process: an easier road than
// the program's. The memory per extra window of the real program, under the window system, is
// bench_window_memory's figure.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_tab_memory (a Release build is best).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bridge/core_library.h"
#include "context/state_global.h"
#include "pendrell_test_sessions.h"
#include "remote/model/image_model.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/remote_tab_page.h"
#include "remote/ui/toolbar_state.h"
#include "session/ffi.h"
#include "shell_fixtures/shell_window.h"
#include "shell_fixtures/window_fixtures.h"
#include "task_wait.h"
#include "window_bench.h"

using namespace orvanta;
using namespace orvanta::bench;
using namespace orvanta::testing;

namespace {

constexpr int kSessions = 10;
constexpr double kWindowGoalMb = 20;

double residentMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = statm.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * double(getpagesize()) / 1048576.0 : 0;
}

QString peerOf(int i) {
  return QString::number(720000000 + i);
}

// One remote-desktop window on the stand-in core behind a recording host.
struct TabWindow {
  TabWindow(int windowId, const QString& peer, QVariantMap extra = {},
            RecordingHost::Answer answer = {}) {
    shell = makeCoreRemoteWindow(QStringLiteral(ORVANTA_CORE_LIBRARY), QSize(1940, 1130));
    shell->ctx().setBootWindowId(windowId);
    shell->ctx().stateGlobal().setWindowId(windowId);
    host = std::make_unique<RecordingHost>(*shell->engine, windowId);
    host->windows[windowId].visible = true;
    host->answer = std::move(answer);
    QVariantMap params{{QStringLiteral("id"), peer}, {QStringLiteral("windowId"), windowId}};
    params.insert(extra);
    page = new ConnectionTabPage(shell->ctx(), params, shell->window.get());
    page->resize(shell->window->size());
    page->start();
    shell->window->show();
  }
  void addTab(const QString& peer) {
    const QString args = QStringLiteral("{\"id\":\"%1\"}").arg(peer);
    waitTask(page->calls().dispatch(
        MethodCall{newSessionMethod(WindowType::RemoteDesktop), QVariant(args)}, 0));
  }
  QVariant call(const QString& method, const QVariant& args) {
    return waitTask(page->calls().dispatch(MethodCall{method, args}, 0));
  }
  std::unique_ptr<ShellWindow> shell;
  std::unique_ptr<RecordingHost> host;
  QPointer<ConnectionTabPage> page;
};

// The frame buffers that the core holds for the session, in MB.
double coreFrameMb(const CoreLibrary& library, const QUuid& session) {
  auto counters = reinterpret_cast<pendrell_test_session_counters_fn>(
      library.lookup("pendrell_test_session_counters"));
  auto release = reinterpret_cast<pendrell_test_sessions_free_fn>(
      library.lookup("pendrell_test_sessions_free"));
  char* raw = counters(session.toString(QUuid::WithoutBraces).toUtf8().constData());
  const double bytes = QJsonDocument::fromJson(QByteArray(raw))
                           .object()
                           .value(QStringLiteral("frame_bytes"))
                           .toDouble();
  release(raw);
  return bytes / 1048576.0;
}

// Whether the core's record of the session holds a close.
bool closedInCore(const CoreLibrary& library, const QUuid& session) {
  auto record = reinterpret_cast<pendrell_test_session_record_fn>(
      library.lookup("pendrell_test_session_record"));
  auto release = reinterpret_cast<pendrell_test_sessions_free_fn>(
      library.lookup("pendrell_test_sessions_free"));
  char* raw = record(session.toString(QUuid::WithoutBraces).toUtf8().constData());
  const bool closed = QByteArray(raw).contains("\"session_close\"");
  release(raw);
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  QApplication app(argc, argv);
  CoreLibrary library(QStringLiteral(ORVANTA_CORE_LIBRARY));
  auto configure = reinterpret_cast<pendrell_test_sessions_configure_peer_fn>(
      library.lookup("pendrell_test_sessions_configure_peer"));
  // ORVANTA_BENCH_FRAME=WxH measures at another frame size (a tiny one shows what a session
  // costs besides its frames).
  int width = 1920;
  int height = 1080;
  if (const QByteArray size = qgetenv("ORVANTA_BENCH_FRAME"); !size.isEmpty()) {
    const QList<QByteArray> parts = size.split('x');
    if (parts.size() == 2) {
      width = std::max(1, parts[0].toInt());
      height = std::max(1, parts[1].toInt());
    }
  }
  int fps = 30;
  if (const int asked = qEnvironmentVariableIntValue("ORVANTA_BENCH_FPS"); asked > 0) fps = asked;
  configure("", QStringLiteral(R"({"fps": %3, "width": %1, "height": %2, "displays": 1})")
                    .arg(width)
                    .arg(height)
                    .arg(fps)
                    .toUtf8()
                    .constData());

  // Tabs: the first session warms up; then nine more in the same window.
  {
    TabWindow window(1, peerOf(0));
    runFor(3000);
    const double one = residentMb();
    for (int i = 1; i < kSessions; ++i) {
      window.addTab(peerOf(i));
      runFor(1500);
    }
    runFor(2000);
    const double ten = residentMb();
    int held = 0;
    double coreFrames = 0;
    for (int i = 0; i < kSessions; ++i) {
      if (SessionPage* p = window.page->sessionPage(peerOf(i))) {
        held += p->ffi().model<ImageModel>().framesPaused() ? 1 : 0;
        coreFrames += coreFrameMb(library, p->ffi().sessionId());
      }
    }
    std::printf(
        "tabs: 1 session %.1f MB, %d sessions %.1f MB: %.1f MB per extra tab "
        "(%d tabs in the background take no frames; the core's frame buffers of all %d: "
        "%.1f MB)\n",
        one, kSessions, ten, (ten - one) / (kSessions - 1), held, kSessions, coreFrames);
  }
  runFor(1000);

  // Windows: one session each.
  {
    std::vector<std::unique_ptr<TabWindow>> windows;
    windows.push_back(std::make_unique<TabWindow>(1, peerOf(100)));
    runFor(3000);
    const double one = residentMb();
    for (int i = 1; i < kSessions; ++i) {
      windows.push_back(std::make_unique<TabWindow>(i + 1, peerOf(100 + i)));
      runFor(1500);
    }
    runFor(2000);
    const double ten = residentMb();
    // What a window holds for its frames: its backing store, the image it shows and the core's
    // buffers of the session.
    double coreFrames = 0;
    double shownFrames = 0;
    for (int i = 0; i < kSessions; ++i) {
      if (SessionPage* p = windows[i]->page->sessionPage(peerOf(100 + i))) {
        coreFrames += coreFrameMb(library, p->ffi().sessionId());
        shownFrames += double(p->ffi().model<ImageModel>().image().sizeInBytes()) / 1048576.0;
      }
    }
    const QSize window = windows.front()->shell->window->size();
    const double backingStore = double(window.width()) * window.height() * 4 / 1048576.0;
    const double perWindow = (ten - one) / (kSessions - 1);
    std::printf(
        "windows (%dx%d at %d fps): 1 window %.1f MB, %d windows %.1f MB: %.1f MB per extra "
        "window, %.2f of the goal of %.0f MB (each: %dx%d backing store %.1f MB, shown image "
        "%.1f MB, the core's buffers %.1f MB at the end)\n",
        width, height, fps, one, kSessions, ten, perWindow, perWindow / kWindowGoalMb,
        kWindowGoalMb, window.width(), window.height(), backingStore, shownFrames / kSessions,
        coreFrames / kSessions);
  }
  runFor(1000);

  // A tab moved to a window of its own.
  std::vector<qint64> times;
  bool oneSession = true;
  for (int round = 0; round < 5; ++round) {
    const QString peer = peerOf(200 + 2 * round);
    TabWindow from(1, peer);
    from.addTab(peerOf(201 + 2 * round));
    SessionPage* old = from.page->sessionPage(peer);
    QElapsedTimer waited;
    waited.start();
    while (old->ffi().model<ImageModel>().image().isNull() && waited.elapsed() < 10000) runFor(20);
    const QUuid session = old->ffi().sessionId();
    const QVariantMap moved{{QStringLiteral("session_id"), session.toString(QUuid::WithoutBraces)},
                            {QStringLiteral("tab_window_id"), 1}};
    QElapsedTimer shown;
    shown.start();
    TabWindow to(3, peer, moved, [&from](int target, const QString& method, const QVariant& args) {
      return target == 1 ? from.call(method, args) : QVariant();
    });
    SessionPage* page = to.page->sessionPage(peer);
    while (page != nullptr && page->ffi().model<ImageModel>().image().isNull() &&
           shown.elapsed() < 10000)
      bench::waitForEventsAtMost(5);
    times.push_back(shown.elapsed());
    runFor(100);
    oneSession = oneSession && page != nullptr && page->ffi().sessionId() == session &&
                 !closedInCore(library, session);
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "moved tab: first frame in the new window after %lld ms (median of %zu, worst %lld ms); "
      "one core session kept: %s\n",
      static_cast<long long>(times[times.size() / 2]), times.size(),
      static_cast<long long>(times.back()), oneSession ? "yes" : "NO");
  return 0;
}
