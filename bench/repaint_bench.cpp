// Repaints per image update: four remote windows on the stand-in core's simulated peer
// (1920x1080, 30 frames per second, the quality monitor shown and fed once a second, the remote
// cursor moving), each window's paint events counted per widget class over a 5 s window after
// a 2 s warm-up. Prints, beside the image updates the windows received, the image surface's own
// paints per update and the area it painted, and the paints of every other widget per update
// (the goal is that nothing but the image repaints per frame: the other widgets repaint when
// they change, well below one paint per image update; the figure is printed as a ratio to
// 0.1 per update), with the classes that repainted most. Beside them, the image updates that
// changed the whole image and the canvas's changes (each repaints the whole view, and with it
// every overlay): both should be 0 while the peer's desktop changes in a few places only.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_repaint (ORVANTA_BENCH_SECONDS=N for a longer
// window; ORVANTA_BENCH_SHOT=file.png saves a picture of the first window at the end). Paint events
// are counted, not timed: the figures do not depend on the machine's load beyond the frames that
// reach the windows. The UI thread's processor time per image update is printed beside them (what
// the repaints cost; it varies with the machine).
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPaintEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bridge/core_library.h"
#include "context/platform_ffi.h"
#include "pendrell_test_sessions.h"
#include "remote/model/canvas_model.h"
#include "remote/model/image_model.h"
#include "remote/model/quality_monitor_model.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/toolbar_state.h"
#include "session/ffi.h"
#include "shell_fixtures/shell_window.h"
#include "task_wait.h"
#include "window_bench.h"

using namespace orvanta;
using namespace orvanta::bench;
using namespace orvanta::testing;

namespace {

constexpr int kWindows = 4;
// Paints of the other widgets per image update that still count as "when they change".
constexpr double kGoalPerUpdate = 0.1;

// Counts paint events of every widget of the application, by class and object name.
class PaintCounter : public QObject {
 public:
  bool counting = false;
  qint64 imagePaints = 0;
  double imagePaintedPixels = 0;
  double imageSurfacePixels = 0;
  QHash<QString, qint64> others;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (counting && event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->objectName() == QLatin1String("ImageSurface")) {
        ++imagePaints;
        double pixels = 0;
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
          pixels += double(r.width()) * r.height();
        imagePaintedPixels += pixels;
        imageSurfacePixels += double(widget->width()) * widget->height();
      } else {
        QString name = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->objectName().isEmpty()) name += QLatin1Char('#') + widget->objectName();
        ++others[name];
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

struct Window {
  std::unique_ptr<ShellWindow> shell;
  QPointer<RemotePage> page;
  qint64 updates = 0;
  // Updates that changed the whole image (a new image, or a frame that changed most of it).
  qint64 wholeUpdates = 0;
  // Changes of the canvas (offset, scale), each of which repaints the whole view.
  qint64 canvasChanges = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  useOwnConfigOffscreen(config);
  QApplication app(argc, argv);
  CoreLibrary library(QStringLiteral(ORVANTA_CORE_LIBRARY));
  configureEveryPeer(library, R"({"fps": 30, "width": 1920, "height": 1080, "quality_status": true,
                    "cursor_gesture_period_ms": 2000})");
  const int seconds = std::max(1, qEnvironmentVariableIntValue("ORVANTA_BENCH_SECONDS"));
  const int measureMs = 1000 * (qEnvironmentVariableIsSet("ORVANTA_BENCH_SECONDS") ? seconds : 5);

  std::vector<Window> windows(kWindows);
  for (int i = 0; i < kWindows; ++i) {
    Window& w = windows[i];
    w.shell = makeCoreRemoteWindow(QStringLiteral(ORVANTA_CORE_LIBRARY), QSize(1280, 760));
    SessionPageArgs args;
    args.id = QString::number(730000000 + i);
    auto* state = new ToolbarState(w.shell->ctx());
    w.page = new RemotePage(w.shell->ctx(), args, state, w.shell->window.get());
    state->setParent(w.page);
    w.page->setGeometry(0, 28, 1280, 732);
    w.page->show();
    w.shell->window->show();
    QObject::connect(&w.page->ffi().model<ImageModel>(), &ImageModel::imageChanged, [&w] {
      ++w.updates;
      const ImageModel& model = w.page->ffi().model<ImageModel>();
      if (model.damage().boundingRect() == model.image().rect()) ++w.wholeUpdates;
    });
    QObject::connect(&w.page->ffi().model<CanvasModel>(), &CanvasModel::changed,
                     [&w] { ++w.canvasChanges; });
  }
  // The quality monitor shows once the session has started.
  runFor(1500);
  for (Window& w : windows) {
    FFI& ffi = w.page->ffi();
    waitTask(core(w.shell->ctx())
                 .sessionToggleOption(ffi.sessionId(), QStringLiteral("show-quality-monitor")));
    waitTask(ffi.model<QualityMonitorModel>().checkShowQualityMonitor(ffi.sessionId()));
  }
  runFor(1500);

  PaintCounter counter;
  app.installEventFilter(&counter);
  for (Window& w : windows) w.updates = w.wholeUpdates = w.canvasChanges = 0;
  counter.counting = true;
  QElapsedTimer measured;
  measured.start();
  const double cpuStart = threadCpuSeconds();
  runFor(measureMs);
  const double cpu = threadCpuSeconds() - cpuStart;
  counter.counting = false;
  const double elapsed = double(measured.elapsed()) / 1000.0;

  qint64 updates = 0;
  qint64 wholeUpdates = 0;
  qint64 canvasChanges = 0;
  for (const Window& w : windows) {
    updates += w.updates;
    wholeUpdates += w.wholeUpdates;
    canvasChanges += w.canvasChanges;
  }
  qint64 others = 0;
  for (qint64 n : std::as_const(counter.others)) others += n;
  const double perUpdate = updates > 0 ? double(others) / double(updates) : 0;
  std::printf("%d windows, %.1f s: %lld image updates (%.1f per second)\n", kWindows, elapsed,
              static_cast<long long>(updates), double(updates) / elapsed);
  std::printf("image updates that changed the whole image: %lld; canvas changes: %lld\n",
              static_cast<long long>(wholeUpdates), static_cast<long long>(canvasChanges));
  std::printf("image surface: %lld paints, %.2f per update, %.0f %% of its area per paint\n",
              static_cast<long long>(counter.imagePaints),
              updates > 0 ? double(counter.imagePaints) / double(updates) : 0,
              counter.imageSurfacePixels > 0
                  ? 100.0 * counter.imagePaintedPixels / counter.imageSurfacePixels
                  : 0);
  std::printf(
      "other widgets: %lld paints (%.1f per second), %.3f per image update, goal_ratio %.2f "
      "(against %.1f per update)\n",
      static_cast<long long>(others), double(others) / elapsed, perUpdate,
      perUpdate / kGoalPerUpdate, kGoalPerUpdate);
  std::printf("UI thread CPU: %.1f %% of one core, %.2f ms per image update\n",
              100.0 * cpu / elapsed, updates > 0 ? 1000.0 * cpu / double(updates) : 0);
  std::vector<std::pair<qint64, QString>> ranked;
  for (auto it = counter.others.cbegin(); it != counter.others.cend(); ++it)
    ranked.emplace_back(it.value(), it.key());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (size_t i = 0; i < ranked.size() && i < 40; ++i)
    std::printf("  %7lld  %.3f per update  %s\n", static_cast<long long>(ranked[i].first),
                updates > 0 ? double(ranked[i].first) / double(updates) : 0,
                qPrintable(ranked[i].second));

  // ORVANTA_BENCH_SHOT=file.png saves the first window as it shows now (the panel over the
  // image), to look at.
  if (const QString shot = qEnvironmentVariable("ORVANTA_BENCH_SHOT"); !shot.isEmpty())
    windows.front().shell->window->grab().save(shot);
  for (Window& w : windows) delete w.page;
  runFor(300);
  return 0;
}
