// A theme switch and a language switch with five windows open, all in one process on the
// stand-in core: the main window (its home) and four sub-windows (three remote-desktop windows,
// each showing the simulated peer at 1280x720 with frames flowing, and a file-transfer window).
// The main window switches the way its settings do: it stores the choice, switches itself and
// has the core tell the other windows ("theme": they switch; "language": they reload). A switch
// ends when every window has switched and then painted. Prints the median and the longest of
// the switches against the 100 ms limit (ratio = time / 100 ms).
//
// The UI thread's processor time per switch is printed beside (all windows share that thread;
// it holds better than the wall time on a loaded machine), with the windows' rebuilds per
// language switch. ORVANTA_BENCH_COMPARE=1 interleaves language switches in which every window
// also asks all sub-windows to rebuild (as the windows did before), for a comparison in one run.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_theme_switch (a Release build is best;
// ORVANTA_BENCH_SWITCHES=N switches of each kind, 20 by default).
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app.h"
#include "base/spawn.h"
#include "bridge/core_library.h"
#include "home/ui/orvanta_home_v2.h"
#include "pendrell_test_sessions.h"
#include "remote/ui/remote_tab_page.h"
#include "shell/context/multi_window_helpers.h"
#include "shell/context/platform_ffi.h"
#include "shell/context/state_global.h"
#include "shell/context/window_context.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/frame/sub_window_tab_page.h"
#include "shell/theme/my_theme.h"
#include "shell_fixtures/shell_window.h"
#include "shell_fixtures/window_fixtures.h"
#include "task_wait.h"
#include "window_bench.h"

namespace orvanta {
SubWindowTabPage* makeFileManagerTabPage(WindowContext& context, QVariantMap params);
}

using namespace orvanta;
using namespace orvanta::bench;
using namespace orvanta::testing;

namespace {

constexpr double kLimitMs = 100;
const QSize kWindowSize(1280, 760);

// One window on the stand-in core: its engine, context, host and root (a RefreshWrapper, as
// every role's root is in the program).
struct Window {
  std::unique_ptr<ShellWindow> shell;
  std::unique_ptr<RecordingHost> host;
  QPointer<RefreshWrapper> root;
  // Set by the switch under way: the window has switched / painted since.
  bool switched = false;
  bool painted = false;
  // For ORVANTA_BENCH_VERBOSE: when the window switched and painted (ms into the switch).
  double switchedAt = 0;
  double paintedAt = 0;
  // Order stamps: the window's last rebuild and its last repaint.
  qint64 rebuiltSeq = 0;
  qint64 paintedSeq = 0;
  int rebuilds = 0;
};

QElapsedTimer g_switchClock;
qint64 g_seq = 0;
// ORVANTA_BENCH_COMPARE: every other language switch has each window ask all sub-windows to
// rebuild as well (what the windows did before), for a comparison in the same run.
bool g_languageToAll = false;
// "rebuild" calls between windows on their way, and handlers of the core's event not finished.
int g_pending = 0;

std::unique_ptr<Window> openWindow(DesktopType type, int windowId, const QString& appType,
                                   std::function<QWidget*(WindowContext&)> build) {
  auto w = std::make_unique<Window>();
  w->shell = std::make_unique<ShellWindow>();
  ShellWindow& s = *w->shell;
  s.engine = std::make_unique<Engine>();
  s.window = std::make_unique<QWidget>();
  s.window->resize(kWindowSize);
  s.engine->setWindow(s.window.get());
  s.context = WindowContext::create(*s.engine);
  WindowContext& ctx = s.ctx();
  ctx.setCurrentDesktopType(type);
  ctx.setBootWindowId(windowId);
  ctx.stateGlobal().setWindowId(windowId);
  w->host = std::make_unique<RecordingHost>(*s.engine, windowId);
  w->host->subWindowIdsAnswer = QVariantList();
  s.ffi().setCoreLibraryPath(QStringLiteral(ORVANTA_CORE_LIBRARY));
  waitTask(s.ffi().init(appType));
  if (type == DesktopType::main) ctx.initGlobalFFI();
  QPointer<WindowContext> weak(&ctx);
  w->root =
      new RefreshWrapper([weak, build]() -> QWidget* { return weak ? build(*weak) : nullptr; });
  auto* layout = new QVBoxLayout(s.window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(w->root);
  ctx.theme().attachWindow(s.window.get());
  // The toast and dialog layer: the content, as the roles' start-up sets it.
  if (ctx.globalKey().currentWidget() == nullptr)
    ctx.globalKey().setCurrentWidget(w->root->content());
  s.window->show();
  return w;
}

// Notes, for every window, its first repaint once it has switched.
class PaintWatch : public QObject {
 public:
  std::vector<Window*> windows;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      for (Window* w : windows) {
        if (w->shell->window.get() != watched || !w->switched || w->paintedSeq > w->rebuiltSeq)
          continue;
        // The window paints inside this event; it counts once that is done.
        const double started = double(g_switchClock.nsecsElapsed()) / 1e6;
        watched->event(event);  // QObject::event is public; it dispatches to QWidget's
        w->painted = true;
        w->paintedSeq = ++g_seq;
        w->switchedAt = std::max(w->switchedAt, started);
        w->paintedAt = double(g_switchClock.nsecsElapsed()) / 1e6;
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void report(const char* what, const std::vector<double>& ms, int failed) {
  const double med = median(ms);
  const double max = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  std::printf(
      "%s switch, 5 windows: median %.1f ms (ratio %.2f), max %.1f ms (ratio %.2f) against %.0f "
      "ms; %zu switches%s\n",
      what, med, med / kLimitMs, max, max / kLimitMs, kLimitMs, ms.size(),
      failed > 0 ? qPrintable(QStringLiteral(", %1 did not complete in 10 s").arg(failed)) : "");
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  useOwnConfigOffscreen(config);
  QApplication app(argc, argv);
  CoreLibrary library(QStringLiteral(ORVANTA_CORE_LIBRARY));
  configureEveryPeer(library, R"({"fps": 30, "width": 1280, "height": 720})");
  const int switches = qEnvironmentVariableIsSet("ORVANTA_BENCH_SWITCHES")
                           ? std::max(1, qEnvironmentVariableIntValue("ORVANTA_BENCH_SWITCHES"))
                           : 20;

  // As the program's start does before the main window is built.
  OrvantaHomeV2::preloadImages();
  std::vector<std::unique_ptr<Window>> windows;
  windows.push_back(openWindow(DesktopType::main, 0, QStringLiteral("main"),
                               [](WindowContext& ctx) { return new App(ctx); }));
  for (int i = 1; i <= 4; ++i) {
    const bool files = i == 4;
    const QVariantMap params{{QStringLiteral("id"), QString::number(740000000 + i)},
                             {QStringLiteral("windowId"), i}};
    windows.push_back(openWindow(files ? DesktopType::fileTransfer : DesktopType::remote, i,
                                 files ? QStringLiteral("file transfer") : QStringLiteral("remote"),
                                 [files, params](WindowContext& ctx) -> QWidget* {
                                   SubWindowTabPage* page =
                                       files ? makeFileManagerTabPage(ctx, params)
                                             : new ConnectionTabPage(ctx, params);
                                   page->start();
                                   return page;
                                 }));
  }
  // The other windows follow the main window's changes, as their start-up has them do.
  for (size_t i = 1; i < windows.size(); ++i) {
    WindowContext* ctx = &windows[i]->shell->ctx();
    Window* w = windows[i].get();
    const auto theme = [ctx, w](QJsonObject event) -> QCoro::Task<void> {
      // The switch itself runs before the handler's first wait, so the window's next repaint
      // comes after it.
      w->switched = true;
      w->switchedAt = double(g_switchClock.nsecsElapsed()) / 1e6;
      w->rebuiltSeq = ++g_seq;
      ++g_pending;
      co_await ctx->theme().onThemeEvent(std::move(event));
      --g_pending;
    };
    // As the app's handler: the window rebuilds itself (the main window asks the sub-windows).
    const auto language = [ctx, w](QJsonObject) -> QCoro::Task<void> {
      w->switched = true;
      w->switchedAt = double(g_switchClock.nsecsElapsed()) / 1e6;
      w->rebuiltSeq = ++g_seq;
      ++w->rebuilds;
      if (!g_languageToAll) {
        reloadCurrentWindow(*ctx);
        co_return;
      }
      ++g_pending;
      co_await reloadAllWindows(ctx);
      w->rebuiltSeq = ++g_seq;
      --g_pending;
    };
    ctx->platformFFI().registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"),
                                            theme);
    ctx->platformFFI().registerEventHandler(QStringLiteral("language"), QStringLiteral("language"),
                                            language);
  }
  // The hosts list the four sub-windows and carry calls between windows, as the sub-window host
  // does: a window's "rebuild" to every sub-window reaches that window's calls.
  QVariantList subWindowIds;
  for (size_t i = 1; i < windows.size(); ++i) subWindowIds << qint64(i);
  for (const auto& w : windows) {
    w->host->subWindowIdsAnswer = subWindowIds;
    const int from = w->shell->ctx().stateGlobal().windowId();
    w->host->answer = [&windows, from](int target, const QString& method,
                                       const QVariant& args) -> QVariant {
      if (target < 1 || target >= int(windows.size())) return {};
      Window* to = windows[size_t(target)].get();
      const QVariantMap delivered{{QStringLiteral("fromWindowId"), from},
                                  {QStringLiteral("arguments"), args}};
      ++g_pending;
      spawn(
          [](Window* to, MethodCall call) -> QCoro::Task<void> {
            const bool rebuild = call.method == QLatin1String("rebuild");
            co_await to->shell->engine->messenger().send(
                QString::fromLatin1(plugins::kSubWindowEventChannel), ChannelSide::Platform,
                std::move(call));
            if (rebuild) {
              to->rebuiltSeq = ++g_seq;
              ++to->rebuilds;
            }
            --g_pending;
          }(to, MethodCall{method, delivered}),
          QStringLiteral("bench delivery"));
      return {};
    };
  }
  runFor(4000);

  PaintWatch watch;
  for (const auto& w : windows) {
    watch.windows.push_back(w.get());
    w->shell->window->installEventFilter(&watch);
  }
  WindowContext& main = windows[0]->shell->ctx();
  const auto untilDone = [&]() -> double {
    QElapsedTimer t;
    t.start();
    // Every window switched, nothing on its way, and each repainted after its last rebuild.
    const auto done = [&] {
      return g_pending == 0 && std::all_of(windows.begin(), windows.end(), [](const auto& w) {
               return w->switched && w->paintedSeq > w->rebuiltSeq;
             });
    };
    while (!done() && t.elapsed() < 10000) bench::waitForEventsAtMost(5);
    if (!done()) {
      for (size_t i = 0; i < windows.size(); ++i)
        std::fprintf(stderr, "window %zu: switched %d painted %d\n", i, windows[i]->switched,
                     windows[i]->painted);
      return -1;
    }
    if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE")) {
      for (size_t i = 0; i < windows.size(); ++i)
        std::printf("  window %zu: switch from %.1f ms, painted %.1f ms\n", i,
                    windows[i]->switchedAt, windows[i]->paintedAt);
    }
    return double(t.nsecsElapsed()) / 1e6;
  };
  const auto reset = [&] {
    for (const auto& w : windows) {
      w->switched = w->painted = false;
      w->switchedAt = w->paintedAt = 0;
      w->rebuilds = 0;
    }
    g_switchClock.start();
  };

  std::vector<double> theme;
  std::vector<double> themeCpu;
  int themeFailed = 0;
  for (int i = 0; i < switches; ++i) {
    runFor(300);
    reset();
    const ThemeMode target = main.theme().isDark() ? ThemeMode::light : ThemeMode::dark;
    QElapsedTimer t;
    t.start();
    const double cpuStart = threadCpuSeconds() * 1e3;
    windows[0]->rebuiltSeq = ++g_seq;
    spawn(main.theme().changeDarkMode(target), QStringLiteral("theme"));
    windows[0]->switched = true;
    const double ms = untilDone();
    if (ms < 0) {
      ++themeFailed;
    } else {
      theme.push_back(double(t.nsecsElapsed()) / 1e6);
      themeCpu.push_back(threadCpuSeconds() * 1e3 - cpuStart);
    }
  }

  // Each kind of language switch: its wall times, its UI thread CPU times, failures, rebuilds.
  struct Runs {
    std::vector<double> wall, cpu;
    int failed = 0;
    int rebuilds = 0;
  };
  Runs language, languageToAll;
  const bool compare = qEnvironmentVariableIsSet("ORVANTA_BENCH_COMPARE");
  Pendrell& core = orvanta::core(main);
  for (int i = 0; i < (compare ? 2 * switches : switches); ++i) {
    runFor(300);
    reset();
    g_languageToAll = compare && i % 2 == 1;
    Runs& runs = g_languageToAll ? languageToAll : language;
    const QString code = i % 4 < 2 ? QStringLiteral("fr") : QStringLiteral("en");
    QElapsedTimer t;
    t.start();
    const double cpuStart = threadCpuSeconds() * 1e3;
    // As the language setting does: store, reload this window, have the core tell the others.
    waitTask(core.mainSetLocalOption(QStringLiteral("lang"), code));
    const double stored = double(t.nsecsElapsed()) / 1e6;
    windows[0]->rebuiltSeq = ++g_seq;
    ++windows[0]->rebuilds;
    ++g_pending;
    spawn(
        [](WindowContext* ctx) -> QCoro::Task<void> {
          co_await reloadAllWindows(ctx);
          --g_pending;
        }(&main),
        QStringLiteral("reloadAllWindows"));
    if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE"))
      std::printf("  stored after %.1f ms, main window reloaded after %.1f ms\n", stored,
                  double(t.nsecsElapsed()) / 1e6);
    windows[0]->switched = true;
    spawn(core.mainChangeLanguage(code), QStringLiteral("main_change_language"));
    const double ms = untilDone();
    if (ms < 0) {
      ++runs.failed;
    } else {
      runs.wall.push_back(double(t.nsecsElapsed()) / 1e6);
      runs.cpu.push_back(threadCpuSeconds() * 1e3 - cpuStart);
    }
    for (const auto& w : windows) runs.rebuilds += w->rebuilds;
  }
  g_languageToAll = false;
  report("theme", theme, themeFailed);
  std::printf("  UI thread CPU per theme switch: median %.1f ms\n", median(themeCpu));
  report("language", language.wall, language.failed);
  std::printf(
      "  UI thread CPU per language switch: median %.1f ms; window rebuilds per switch: %.1f\n",
      median(language.cpu), double(language.rebuilds) / switches);
  if (compare) {
    report("language (each window asking all sub-windows too)", languageToAll.wall,
           languageToAll.failed);
    std::printf(
        "  UI thread CPU per such switch: median %.1f ms; window rebuilds per switch: %.1f\n",
        median(languageToAll.cpu), double(languageToAll.rebuilds) / switches);
  }

  for (auto& w : windows) delete w->root;
  windows.clear();
  runFor(300);
  return 0;
}
