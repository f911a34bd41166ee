// From the click on the home screen's connect button to the first frame of the simulated peer in
// the remote window, through the real program in one process (the launcher's host window, the
// app's main on the stand-in core, the sub-window host). Each iteration types the ID, clicks,
// waits until the remote window has taken its first frame from the core and painted its image
// view after that, then closes the tab and waits for the session's close. The iteration time is
// the click to that paint; the counter "read_ms" is the click to the frame's read. Run by hand in a
// Release build:
//   build-release/bench/bench_connect [--benchmark_repetitions=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>

#include "base/spawn.h"
#include "bridge/core_library.h"
#include "built_files.h"
#include "context/desktop_tab_controller.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine_host.h"
#include "home/ui/desktop_home_page.h"
#include "home/ui/desktop_tab_page.h"
#include "home/ui/orvanta_home_v2.h"
#include "main.h"
#include "pendrell_test_sessions.h"
#include "sub_window_host.h"
#include "task_wait.h"
#include "ui_host_window.h"

using namespace orvanta;

namespace {

void benchAppMain(Engine* engine, const QStringList* arguments) {
  WindowContext* ctx = WindowContext::create(*engine);
  ctx->platformFFI().setCoreLibraryPath(testing::builtFile(ORVANTA_CORE_LIBRARY));
  spawn(QCoro::Task<void>(orvanta::main(*ctx, *arguments)), QStringLiteral("main"));
}

struct Control {
  explicit Control(const CoreLibrary& lib) {
    list =
        reinterpret_cast<pendrell_test_sessions_list_fn>(lib.lookup("pendrell_test_sessions_list"));
    counters = reinterpret_cast<pendrell_test_session_counters_fn>(
        lib.lookup("pendrell_test_session_counters"));
    freeText =
        reinterpret_cast<pendrell_test_sessions_free_fn>(lib.lookup("pendrell_test_sessions_free"));
  }
  QJsonDocument take(char* raw) const {
    const QJsonDocument doc = QJsonDocument::fromJson(raw ? QByteArray(raw) : QByteArray());
    freeText(raw);
    return doc;
  }
  // The live session of the peer, or "".
  QString session(const QString& peer) const {
    for (const QJsonValue& s : take(list()).array())
      if (s.toObject().value("peer_id").toString() == peer)
        return s.toObject().value("session_id").toString();
    return {};
  }
  int reads(const QString& session) const {
    const QJsonArray displays =
        take(counters(session.toUtf8().constData())).object().value("displays").toArray();
    return displays.isEmpty() ? 0 : displays.first().toObject().value("reads").toInt();
  }
  pendrell_test_sessions_list_fn list;
  pendrell_test_session_counters_fn counters;
  pendrell_test_sessions_free_fn freeText;
};

// Notes the first paint of a session page's image view once the frame has been read.
class FirstPaint : public QObject {
 public:
  std::function<bool()> frameRead;
  qint64 paintedNs = -1;
  const QElapsedTimer* timer = nullptr;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (paintedNs < 0 && event->type() == QEvent::Paint && timer != nullptr &&
        watched->objectName() == QLatin1String("ImageSurface") && frameRead && frameRead())
      paintedNs = timer->nsecsElapsed();
    return false;
  }
};

void BM_ConnectToFirstFrame(benchmark::State& state) {
  CoreLibrary library(testing::builtFile(ORVANTA_CORE_LIBRARY));
  Control control(library);
  EngineHost::setAppMain(&benchAppMain);
  auto host = std::make_unique<launcher::UiHostWindow>(launcher::Project{{}});
  host->create(QStringLiteral("Orvanta"), launcher::Geometry{50, 50, 1200, 760}, true);
  DesktopTabPage* page = nullptr;
  testing::waitUntil([&] { return (page = host->findChild<DesktopTabPage*>()) != nullptr; });
  if (page == nullptr) {
    // Skipped before the loop: the library counts it as a failed repetition.
    state.SkipWithError("no main window");
    host.reset();
    testing::settle();
    return;
  }
  OrvantaHomeV2& home = page->homePage().home();
  plugins::SubWindowHost& windows = *plugins::SubWindowHost::of(*host->engine());
  const QString peer = QStringLiteral("123456789");
  FirstPaint paint;
  qApp->installEventFilter(&paint);
  double readMs = 0;
  for (auto _ : state) {
    home.idField()->setText(peer);
    QElapsedTimer timer;
    timer.start();
    QString session;
    paint.paintedNs = -1;
    paint.timer = &timer;
    paint.frameRead = [&] {
      if (session.isEmpty()) session = control.session(peer);
      return !session.isEmpty() && control.reads(session) >= 1;
    };
    QTest::mouseClick(home.connectButton(), Qt::LeftButton);
    qint64 readNs = -1;
    const bool framed = testing::waitUntil([&] {
      if (readNs < 0 && paint.frameRead()) readNs = timer.nsecsElapsed();
      return paint.paintedNs >= 0;
    });
    paint.frameRead = nullptr;
    // A failed connect fails this repetition (reported with its reason) and ends its loop; the
    // clean-up below still runs, and the next repetition starts anew.
    if (!framed) {
      state.SkipWithError(session.isEmpty() ? "no session was started for the connect"
                                            : "no frame was painted in the remote window");
      break;
    }
    state.SetIterationTime(paint.paintedNs / 1e9);
    readMs += (readNs >= 0 ? std::min(readNs, paint.paintedNs) : paint.paintedNs) / 1e6;
    // Close the tab; the next connect opens it anew.
    const QList<qint64> ids = windows.subWindowIds();
    WindowContext* remote =
        ids.isEmpty() ? nullptr : WindowContext::of(windows.engineOf(ids.first()));
    if (remote == nullptr) {
      state.SkipWithError("the remote window is gone");
      break;
    }
    if (DesktopTabController* tabs = remote->mainTabs()) tabs->closeBy(peer);
    if (!testing::waitUntil([&] { return control.session(peer).isEmpty(); })) {
      state.SkipWithError("the closed tab's session did not end");
      break;
    }
  }
  paint.frameRead = nullptr;
  paint.timer = nullptr;
  qApp->removeEventFilter(&paint);
  state.counters["read_ms"] = benchmark::Counter(readMs, benchmark::Counter::kAvgIterations);
  host.reset();
  testing::settle();
}

BENCHMARK(BM_ConnectToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  qputenv("LOCALAPPDATA", config.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
