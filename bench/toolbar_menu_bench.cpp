// Opening a toolbar menu: from the click on the toolbar's button to the painted menu, offscreen.
// The goal is under 50 ms per opening.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "shell/menu/popup_menu.h"
#include "shell/menu/toolbar_buttons.h"
#include "widget_bench_main.h"

using namespace orvanta;

namespace {

MenuEntries entries0() {
  MenuEntries list;
  for (int i = 0; i < 3; ++i)
    list.push_back(std::make_shared<toolbar::MenuButton>(
        QStringLiteral("Nested %1").arg(i), [] {}, nullptr));
  return list;
}

// Twelve entries with empty actions, one of each kind the toolbar menus mix: six buttons, a
// divider, a check box, three radios and a submenu.
MenuEntries entries() {
  MenuEntries list;
  for (int i = 0; i < 6; ++i)
    list.push_back(std::make_shared<toolbar::MenuButton>(
        QStringLiteral("Action %1").arg(i), [] {}, nullptr));
  list.push_back(std::make_shared<MenuEntryDivider>());
  list.push_back(std::make_shared<toolbar::CkbMenuButton>(
      QStringLiteral("Check"), true, [](bool) {}, nullptr));
  for (const char* v : {"original", "adaptive", "custom"})
    list.push_back(std::make_shared<toolbar::RdoMenuButton>(
        QLatin1String(v), QLatin1String(v), QStringLiteral("adaptive"), [](QString) {}, nullptr));
  // The nested entries are built together with the outer list, so their cost counts wherever the
  // list's does, though the benchmark never opens this submenu.
  list.push_back(
      std::make_shared<toolbar::SubmenuButton>(QStringLiteral("More"), entries0(), nullptr));
  return list;
}

}  // namespace

static void BM_OpenToolbarMenu(benchmark::State& state) {
  QWidget window;
  window.resize(1280, 800);
  window.show();
  // The window owns the button as its parent, so nothing here deletes it.
  auto* button = new IconSubmenuButton(
      nullptr, [](IconSubmenuButton&) { return entries(); }, QStringLiteral("Display Settings"),
      QStringLiteral("assets/display.svg"), {}, 32, toolbar_theme::kMenuPadding, &window);
  button->move(600, 0);
  button->show();
  // Handles the events of the first show before the loop, so that the first timed opening does not
  // pay for them.
  QApplication::processEvents();
  const QPointF at(10, 10);
  for (auto _ : state) {
    // A release alone serves as the click. sendEvent delivers it synchronously, so the menu is
    // looked up right after it.
    QMouseEvent press(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    PopupMenuRoute* route = button->submenu();
    if (!route) state.SkipWithError("no menu");
    // Painted: the window with its menu rendered.
    benchmark::DoNotOptimize(window.grab());
    // Closing is left out of the time, and each opening starts with the previous menu gone.
    state.PauseTiming();
    route->pop();
    // No event loop runs here to carry out deleteLater, so deferred deletions are forced;
    // otherwise they would pile up over the iterations.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenToolbarMenu)->Unit(benchmark::kMillisecond);

ORVANTA_WIDGET_BENCHMARK_MAIN();
