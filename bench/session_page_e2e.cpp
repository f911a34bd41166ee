// The session page end to end: a real window (run it under Xvfb with QT_QPA_PLATFORM=xcb) shows
// the stand-in core's simulated peer at 60 frames per second and 1920x1080; prints the frames the
// page painted per second and the UI thread's share of one core, over a 10 s window after a 2 s
// warm-up. Timed by hand, like the benchmarks.
#include <time.h>

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "bridge/core_library.h"
#include "pendrell_test_sessions.h"
#include "remote/model/image_model.h"
#include "remote/ui/image_paint.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/toolbar_state.h"
#include "session/ffi.h"
#include "shell_fixtures/shell_window.h"
#include "window_bench.h"

using namespace orvanta;
using namespace orvanta::bench;
using namespace orvanta::testing;

namespace {

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// The resident memory of the process, in MB.
double residentMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = statm.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * double(getpagesize()) / 1048576.0 : 0;
}

// Opens a page, lets it show frames for a second, closes it.
void openAndClose(ShellWindow& window) {
  SessionPageArgs args;
  args.id = QStringLiteral("123456789");
  auto* state = new ToolbarState(window.ctx());
  auto* page = new RemotePage(window.ctx(), args, state, window.window.get());
  state->setParent(page);
  page->setGeometry(0, 28, 1940, 1102);
  page->show();
  runFor(1000);
  delete page;
  runFor(300);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  QApplication app(argc, argv);
  CoreLibrary library(QStringLiteral(ORVANTA_CORE_LIBRARY));
  auto configure = reinterpret_cast<pendrell_test_sessions_configure_peer_fn>(
      library.lookup("pendrell_test_sessions_configure_peer"));
  // ORVANTA_BENCH_FPS: another frame rate of the simulated peer.
  const QByteArray fps = qEnvironmentVariableIsSet("ORVANTA_BENCH_FPS")
                             ? qgetenv("ORVANTA_BENCH_FPS")
                             : QByteArray("60");
  configure("",
            QByteArray(R"({"fps": )" + fps + R"(, "width": 1920, "height": 1080})").constData());

  // A window large enough for the whole image at scale 1, below the tab bar.
  auto window = makeCoreRemoteWindow(QStringLiteral(ORVANTA_CORE_LIBRARY), QSize(1940, 1130));
  window->window->show();
  if (argc > 1 && QByteArray(argv[1]) == "--open-close") {
    // Opening and closing a page ten times, after one to warm up: the memory it keeps.
    openAndClose(*window);
    const double before = residentMb();
    for (int i = 0; i < 10; ++i) {
      openAndClose(*window);
      if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE"))
        std::printf("after %d: %.1f MB\n", i + 2, residentMb());
    }
    runFor(1000);
    std::printf("resident memory after 1 page: %.1f MB, after 10 more: %.1f MB (%+.1f MB)\n",
                before, residentMb(), residentMb() - before);
    return 0;
  }
  SessionPageArgs args;
  args.id = QStringLiteral("123456789");
  auto* state = new ToolbarState(window->ctx());
  auto* page = new RemotePage(window->ctx(), args, state, window->window.get());
  state->setParent(page);
  page->setGeometry(0, 28, 1940, 1102);
  page->show();

  PaintCounter counter;
  int frames = 0;
  QObject::connect(&page->ffi().model<ImageModel>(), &ImageModel::imageChanged, [&] { ++frames; });
  // The window's own event loop runs, as in the program; the figures are taken by timers.
  double cpuStart = 0;
  int paintsStart = 0;
  int framesStart = 0;
  QElapsedTimer measured;
  QTimer::singleShot(2000, [&] {
    for (QWidget* w : page->findChildren<QWidget*>()) {
      if (w->objectName() == QLatin1String("ImageSurface")) w->installEventFilter(&counter);
    }
    measured.start();
    cpuStart = threadCpuSeconds();
    paintsStart = counter.paints;
    framesStart = frames;
  });
  QTimer::singleShot(12000, [&] {
    const double seconds = double(measured.elapsed()) / 1000.0;
    const double cpu = threadCpuSeconds() - cpuStart;
    std::printf("frames received per second: %.1f\n", (frames - framesStart) / seconds);
    std::printf("frames painted per second:  %.1f\n", (counter.paints - paintsStart) / seconds);
    std::printf("UI thread CPU: %.1f %% of one core\n", 100.0 * cpu / seconds);
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  delete page;
  QElapsedTimer rest;
  rest.start();
  while (rest.elapsed() < 300) QCoreApplication::processEvents();
  return 0;
}
