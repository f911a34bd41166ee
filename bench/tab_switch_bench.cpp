// Switching tabs in a window of forty: a remote-desktop window's frame (title bar, strip, page
// view) with forty session tabs, shown offscreen at 1280 x 720. Each iteration selects another
// tab (pairs far apart and side by side), lets the strip update, moves the page view to it (the
// move the controller runs 100 ms later, here at once) and paints the window; the median is the
// time a user waits from the click to the new tab on screen. The goal is below 16 ms.
//
// Run a Release build: scripts/build --release, then build-release/bench/bench_tab_switch.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "built_files.h"
#include "context/desktop_tab_controller.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "shell/frame/tabbar_widget.h"
#include "widget_bench_main.h"

using namespace orvanta;

namespace {

struct Window {
  Window() : context(WindowContext::create(engine)) {
    context->setCurrentDesktopType(DesktopType::remote);
    context->setBootWindowId(1);
    context->setBootWindowType(WindowType::RemoteDesktop);
    PlatformFFI& ffi = context->platformFFI();
    ffi.setCoreLibraryPath(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY));
    bool done = false;
    auto init = [](PlatformFFI* ffi, bool* done) -> QCoro::Task<void> {
      co_await ffi->init(QStringLiteral("remote"));
      *done = true;
    };
    auto task = init(&ffi, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    root = new QWidget;
    engine.setWindow(root);
    controller = new DesktopTabController(DesktopTabType::remoteScreen, root);
    tab = new DesktopTab(*context, *controller,
                         {.labelGetter = DesktopTab::tablabelGetter(*context),
                          .selectedBorderColor = QColor(0xFF0071FF)},
                         root);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab);
    for (int i = 0; i < 40; ++i) {
      const QString id = QString::number(100000000 + i * 7919);
      auto* page = new QLabel(QStringLiteral("session ") + id);
      page->setAlignment(Qt::AlignCenter);
      page->setAutoFillBackground(true);
      controller->add(TabInfo{.key = id,
                              .label = id,
                              .selectedIcon = TabbarGlyph::desktop,
                              .unselectedIcon = TabbarGlyph::desktopOutlined,
                              .closable = true,
                              .page = page});
    }
    root->resize(1280, 720);
    root->show();
    QCoreApplication::processEvents();
  }
  Engine engine;
  WindowContext* context;
  QWidget* root;
  DesktopTabController* controller;
  DesktopTab* tab;
};

Window& window() {
  // Never destroyed: its engine would outlive the application object.
  static Window& w = *new Window;
  return w;
}

void BM_SwitchTab(benchmark::State& state) {
  Window& w = window();
  const int stride = int(state.range(0));
  int index = 0;
  for (auto _ : state) {
    index = (index + stride) % 40;
    w.controller->jumpTo(index);
    QCoreApplication::processEvents();
    w.tab->movePage(index, w.controller->length());
    w.root->repaint();
  }
  state.counters["tabs"] = w.controller->length();
}
// 17: far apart, across the hidden ones; 1: the neighbour.
BENCHMARK(BM_SwitchTab)
    ->Arg(17)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

ORVANTA_WIDGET_BENCHMARK_MAIN()
