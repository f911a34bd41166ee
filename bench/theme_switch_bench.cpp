// A theme switch and a language switch with five windows of the real program open, timed from
// the click in the main window's settings until the X display shows the switch in every window,
// beside five bare Qt windows restyled in the same run (the limit).
//
// The program runs in this process as the program runs it: the launcher's host window with the
// app module's main on the stand-in core, the module's application object, the sub-window host
// for the other windows. The main window opens three remote-desktop windows (the simulated peer
// at 1280x720, 30 frames per second) and a file-transfer window the way its connect does (each in
// a window of its own, as the option "enable-open-new-connections-in-tabs" set to "N" has it),
// then its Settings tab. A theme switch is a click on the "Dark" or "Light" radio of the Settings
// tab; a language switch a pick in its language list ("pt_PT" and "en" in turn: the stand-in
// core's Portuguese table covers the texts the main and file-transfer windows show, where its
// French one holds only a few of the settings' words, so that the display told only the main
// window's switch). Each window then
// switches through the program's own handlers (the main window stores the choice, the core tells
// the other windows).
//
// The display is read by a thread with a connection of its own (display_probe.h): rows of every
// window's pixels, over and over, until each shows the pixels that tell the awaited state from
// the other one (taken from captures of both states at rest before the timed switches). The five
// bare windows (a few labels, buttons and fields each, the same sizes) are restyled with the
// theme's palette and watched the same way, one turn after each program turn.
//
// Prints min / median / max of each kind against the goal (median <= 50 ms, max <= 100 ms) and
// the bare windows' figures, with the UI thread's processor time per switch and the time the
// core takes to store the theme by itself (the other windows hear of a switch only once it is
// stored, and the core writes it through to the disk).
//
// Run under Xvfb (one screen wide enough for the ten windows side by side):
//   Xvfb :91 -screen 0 6600x1700x24 & DISPLAY=:91 build/bench/bench_theme_switch
// ORVANTA_BENCH_SWITCHES=N switches of each kind (10 by default); ORVANTA_BENCH_VERBOSE=1 prints
// each switch.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "base/spawn.h"
#include "bridge/core_library.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "display_probe.h"
#include "engine_host.h"
#include "home/ui/desktop_tab_page.h"
#include "main.h"
#include "settings/ui/settings_controls.h"
#include "shell/frame/guarded_application.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/combo_box.h"
#include "sub_window_host.h"
#include "task_wait.h"
#include "ui_host_window.h"
#include "window_bench.h"

using namespace orvanta;
using namespace orvanta::bench;
using orvanta::testing::waitTask;

namespace {

constexpr double kGoalMedianMs = 50;
constexpr double kGoalMaxMs = 100;
constexpr int kWidth = 1280;
constexpr int kHeight = 760;
constexpr int kColumn = 1310;
constexpr int kBareRow = 880;

void benchAppMain(Engine* engine, const QStringList* arguments) {
  WindowContext* ctx = WindowContext::create(*engine);
  ctx->platformFFI().setCoreLibraryPath(QStringLiteral(ORVANTA_CORE_LIBRARY));
  spawn(QCoro::Task<void>(orvanta::main(*ctx, *arguments)), QStringLiteral("main"));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Runs {
  std::vector<double> ms;
  std::vector<double> cpuMs;
  int failed = 0;
};

void report(const char* what, const Runs& runs, const Runs* limit) {
  if (runs.ms.empty()) {
    std::printf("%s: no switch completed (%d failed)\n", what, runs.failed);
    return;
  }
  const double lo = *std::min_element(runs.ms.begin(), runs.ms.end());
  const double hi = *std::max_element(runs.ms.begin(), runs.ms.end());
  const double med = median(runs.ms);
  std::printf("%s: min %.1f / median %.1f / max %.1f ms until the display shows it", what, lo, med,
              hi);
  if (limit != nullptr && !limit->ms.empty()) {
    const double bare = median(limit->ms);
    std::printf(
        "; 5 bare Qt windows restyled: min %.1f / median %.1f / max %.1f ms (median ratio "
        "%.2f)",
        *std::min_element(limit->ms.begin(), limit->ms.end()), bare,
        *std::max_element(limit->ms.begin(), limit->ms.end()), bare > 0 ? med / bare : 0);
  }
  std::printf(
      "\n  goal median <= %.0f ms: %s, max <= %.0f ms: %s; UI thread CPU median %.1f ms; "
      "%zu switches%s\n",
      kGoalMedianMs, med <= kGoalMedianMs ? "met" : "NOT met", kGoalMaxMs,
      hi <= kGoalMaxMs ? "met" : "NOT met", median(runs.cpuMs), runs.ms.size(),
      runs.failed > 0 ? qPrintable(QStringLiteral(", %1 never showed").arg(runs.failed)) : "");
}

// A bare Qt window of the limit: the kind of content a settings page has.
QWidget* bareWindow(int index) {
  auto* window = new QWidget;
  window->setWindowFlag(Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(window);
  for (int i = 0; i < 6; ++i) {
    layout->addWidget(new QLabel(QStringLiteral("Label %1 of window %2").arg(i).arg(index)));
    layout->addWidget(new QLineEdit(QStringLiteral("Text %1").arg(i)));
    auto* row = new QHBoxLayout;
    row->addWidget(new QCheckBox(QStringLiteral("Option %1").arg(i)));
    row->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i)));
    layout->addLayout(row);
  }
  layout->addStretch();
  window->setAutoFillBackground(true);
  window->setPalette(MyTheme::lightTheme().palette());
  window->setGeometry(index * kColumn, kBareRow, kWidth, kHeight);
  window->show();
  return window;
}

struct Probed {
  QPointer<QWidget> window;
  DisplayProbe::Area area;
};

DisplayProbe::Area areaOf(QWidget* window) {
  return {uint32_t(window->winId()), window->width(), window->height(), 12};
}

// Captures of every window at rest, a few in a row (for the pixels that hold still).
std::vector<std::vector<DisplayProbe::Pixels>> restingCaptures(DisplayProbe& probe,
                                                               const std::vector<Probed>& windows) {
  std::vector<std::vector<DisplayProbe::Pixels>> out(windows.size());
  for (int round = 0; round < 6; ++round) {
    runFor(round == 0 ? 1500 : 300);
    for (size_t i = 0; i < windows.size(); ++i) out[i].push_back(probe.capture(windows[i].area));
  }
  return out;
}

// For each state, what is watched: per window, the telling pixels and their values in that state.
struct States {
  std::vector<DisplayProbe::Watch> a;
  std::vector<DisplayProbe::Watch> b;
};

States statesOf(const std::vector<Probed>& windows,
                const std::vector<std::vector<DisplayProbe::Pixels>>& capturesA,
                const std::vector<std::vector<DisplayProbe::Pixels>>& capturesB, const char* what,
                const QStringList& names) {
  States states;
  for (size_t i = 0; i < windows.size(); ++i) {
    const std::vector<uint32_t> offsets = DisplayProbe::telling(capturesA[i], capturesB[i]);
    // A window that shows next to nothing of the change (a remote window shows no text that a
    // language changes) is not watched: the display cannot tell when it switched.
    const bool watched = offsets.size() >= 20;
    std::printf("  %s, %s: %zu pixels of %zu sampled tell the states apart%s\n", what,
                qPrintable(names.value(int(i))), offsets.size(), capturesA[i].front().size(),
                watched ? "" : " (not watched)");
    if (!watched) continue;
    // One in two hundred of the telling pixels, as a live part of the window may hold some.
    const int64_t tolerance = int64_t(offsets.size() / 200);
    DisplayProbe::Watch wa{windows[i].area, offsets, {}, tolerance};
    DisplayProbe::Watch wb{windows[i].area, offsets, {}, tolerance};
    for (uint32_t at : offsets) {
      wa.expected.push_back(capturesA[i].front()[at]);
      wb.expected.push_back(capturesB[i].front()[at]);
    }
    states.a.push_back(std::move(wa));
    states.b.push_back(std::move(wb));
  }
  return states;
}

// Runs the loop until the probe saw its target (or 5 s); milliseconds from startNs, -1 if never.
double untilShown(DisplayProbe& probe, int64_t startNs) {
  QElapsedTimer t;
  t.start();
  while (probe.doneNs() < 0 && t.elapsed() < 5000) waitForEventsAtMost(2);
  const int64_t done = probe.doneNs();
  if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE")) {
    std::printf("    each window shown after");
    for (int64_t at : probe.shownNs())
      std::printf(" %.1f", at < 0 ? -1.0 : double(at - startNs) / 1e6);
    std::printf(" ms\n");
  }
  if (done < 0) {
    std::fprintf(stderr, "  never shown: %lld pixels differ;", (long long)probe.mismatched());
    for (const DisplayProbe::Miss& miss : probe.misses())
      std::fprintf(stderr, " %lld (first at %d,%d)", (long long)miss.count, miss.x, miss.y);
    std::fprintf(stderr, "\n");
  }
  probe.stop();
  return done < 0 ? -1 : double(done - startNs) / 1e6;
}

// For a profile of the timed switches alone: perf record --control=fifo:CTL -D -1 with
// ORVANTA_BENCH_PERF_CONTROL=CTL has the profile taken from each click until the display shows it
// (ORVANTA_BENCH_PROFILE=theme or language: of those switches only).
void perfControl(const char* command) {
  static const QByteArray path = qgetenv("ORVANTA_BENCH_PERF_CONTROL");
  if (path.isEmpty()) return;
  if (FILE* f = std::fopen(path.constData(), "w")) {
    std::fputs(command, f);
    std::fclose(f);
  }
}

void timed(Runs& runs, DisplayProbe& probe, std::vector<DisplayProbe::Watch> watches,
           const std::function<void()>& act, bool profiled = false) {
  probe.start(std::move(watches));
  if (profiled) perfControl("enable\n");
  const double cpu = threadCpuSeconds();
  const int64_t start = steadyNs();
  act();
  const double ms = untilShown(probe, start);
  if (profiled) perfControl("disable\n");
  if (ms < 0) {
    ++runs.failed;
    return;
  }
  runs.ms.push_back(ms);
  runs.cpuMs.push_back((threadCpuSeconds() - cpu) * 1e3);
  if (qEnvironmentVariableIsSet("ORVANTA_BENCH_VERBOSE")) std::printf("    %.1f ms\n", ms);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  qputenv("LOCALAPPDATA", config.path().toUtf8());
  qputenv("DISABLE_PENDRELL_RESTORE_WINDOW_POSITION", "1");
  qputenv("ORVANTA_SECURE_STORE_BACKEND", "memory");
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr,
                 "bench_theme_switch reads the X display: run it under Xvfb (see its top)\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  std::unique_ptr<QApplication> app(orvanta_create_application(&argc, argv, nullptr));
  QApplication::setQuitOnLastWindowClosed(false);
  CoreLibrary library(QStringLiteral(ORVANTA_CORE_LIBRARY));
  configureEveryPeer(library, R"({"fps": 30, "width": 1280, "height": 720})");
  const int switches = qEnvironmentVariableIsSet("ORVANTA_BENCH_SWITCHES")
                           ? std::max(1, qEnvironmentVariableIntValue("ORVANTA_BENCH_SWITCHES"))
                           : 10;
  DisplayProbe probe;
  if (!probe.connected()) {
    std::fprintf(stderr, "cannot read the display\n");
    return 1;
  }

  EngineHost::setAppMain(&benchAppMain);
  auto host = std::make_unique<launcher::UiHostWindow>(launcher::Project{{}});
  host->create(QStringLiteral("Orvanta"), launcher::Geometry{0, 0, kWidth, kHeight}, true);
  DesktopTabPage* page = nullptr;
  testing::waitUntil([&] { return (page = host->findChild<DesktopTabPage*>()) != nullptr; });
  WindowContext* main = page != nullptr ? WindowContext::of(page) : nullptr;
  if (main == nullptr) {
    std::fprintf(stderr, "no main window\n");
    return 1;
  }
  waitTask(writeOption(*main, kEnableOpenNewConnectionsInTabs, false));
  for (int i = 1; i <= 4; ++i) {
    ConnectOptions options;
    options.isFileTransfer = i == 4;
    waitTask(connectMainDesktop(*main, QString::number(740000000 + i), false, options));
  }
  plugins::SubWindowHost& subWindows = *plugins::SubWindowHost::of(*host->engine());
  if (!testing::waitUntil([&] { return subWindows.subWindowIds().size() == 4; })) {
    std::fprintf(stderr, "the four windows did not open\n");
    return 1;
  }
  runFor(2000);
  DesktopTabPage::onAddSetting(*main);

  std::vector<Probed> windows;
  QStringList names{QStringLiteral("main window")};
  host->setGeometry(0, 0, kWidth, kHeight);
  windows.push_back({host.get(), {}});
  int column = 1;
  for (qint64 id : subWindows.subWindowIds()) {
    QWidget* w = subWindows.windowOf(id);
    w->setGeometry(column * kColumn, 0, kWidth, kHeight);
    windows.push_back({w, {}});
    names << (column == 4 ? QStringLiteral("file-transfer window")
                          : QStringLiteral("remote window %1").arg(column));
    ++column;
  }
  std::vector<Probed> bare;
  std::vector<std::unique_ptr<QWidget>> bareWindows;
  QStringList bareNames;
  for (int i = 0; i < 5; ++i) {
    bareWindows.emplace_back(bareWindow(i));
    bare.push_back({bareWindows.back().get(), {}});
    bareNames << QStringLiteral("bare window %1").arg(i);
  }
  runFor(2000);
  for (Probed& p : windows) p.area = areaOf(p.window);
  for (Probed& p : bare) p.area = areaOf(p.window);

  // The settings' controls, found anew before each switch (a language switch rebuilds them).
  const auto themeRadio = [&](const QString& value) -> QWidget* {
    if (main->mainTabs() == nullptr) return nullptr;
    for (SettingRadio* radio : host->findChildren<SettingRadio*>()) {
      QWidget* card = radio->parentWidget();
      while (card != nullptr && card->objectName() != QLatin1String("theme-card"))
        card = card->parentWidget();
      if (card != nullptr && radio->value() == value && radio->isVisible()) return radio;
    }
    return nullptr;
  };
  const auto settingsOpen = [&]() {
    if (themeRadio(QStringLiteral("dark")) != nullptr) return true;
    DesktopTabPage::onAddSetting(*main);
    return testing::waitUntil([&] { return themeRadio(QStringLiteral("dark")) != nullptr; });
  };
  const auto clickTheme = [&](const QString& value) {
    QWidget* radio = themeRadio(value);
    if (radio != nullptr)
      QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
  };
  const auto bareTheme = [&](bool dark) {
    const QPalette palette = (dark ? MyTheme::darkTheme() : MyTheme::lightTheme()).palette();
    for (const auto& w : bareWindows) w->setPalette(palette);
  };
  if (!settingsOpen()) {
    std::fprintf(stderr, "the Settings tab did not open\n");
    return 1;
  }

  // The states at rest: dark and light, twice each in turn (what changes with time, such as a
  // clock on the remote desktop, is then not taken for a sign of the theme), for the program's
  // windows and the bare ones.
  std::printf("Theme: the pixels watched\n");
  using Captures = std::vector<std::vector<DisplayProbe::Pixels>>;
  Captures darkCaptures(windows.size()), lightCaptures(windows.size());
  Captures bareDarkCaptures(bare.size()), bareLightCaptures(bare.size());
  const auto append = [](Captures& into, const Captures& more) {
    for (size_t i = 0; i < into.size(); ++i)
      into[i].insert(into[i].end(), more[i].begin(), more[i].end());
  };
  for (int round = 0; round < 2; ++round) {
    clickTheme(QStringLiteral("dark"));
    bareTheme(true);
    append(darkCaptures, restingCaptures(probe, windows));
    append(bareDarkCaptures, restingCaptures(probe, bare));
    clickTheme(QStringLiteral("light"));
    bareTheme(false);
    append(lightCaptures, restingCaptures(probe, windows));
    append(bareLightCaptures, restingCaptures(probe, bare));
  }
  const States theme = statesOf(windows, darkCaptures, lightCaptures, "theme", names);
  const States bareStates = statesOf(bare, bareDarkCaptures, bareLightCaptures, "theme", bareNames);

  Runs themeRuns, bareRuns;
  std::vector<double> stores;
  bool dark = false;
  for (int i = 0; i < switches; ++i) {
    dark = !dark;
    runFor(400);
    timed(
        themeRuns, probe, dark ? theme.a : theme.b,
        [&] { clickTheme(dark ? QStringLiteral("dark") : QStringLiteral("light")); },
        qgetenv("ORVANTA_BENCH_PROFILE") != "language");
    runFor(400);
    timed(bareRuns, probe, dark ? bareStates.a : bareStates.b, [&] { bareTheme(dark); });
    // The part the program waits for before the other windows hear of the switch: the core's
    // store of the choice (written through to the disk), timed by itself once more.
    runFor(200);
    const int64_t storeStart = steadyNs();
    waitTask(core(*main).mainSetLocalOption(
        QStringLiteral("theme"), dark ? QStringLiteral("dark") : QStringLiteral("light")));
    stores.push_back(double(steadyNs() - storeStart) / 1e6);
  }
  if (dark) clickTheme(QStringLiteral("light"));

  // The language: "pt_PT" and "en" in turn, picked in the Settings tab's list.
  const auto pickLanguage = [&](const QString& code) -> bool {
    if (!settingsOpen()) return false;
    ComboBox* list = nullptr;
    for (ComboBox* c : host->findChildren<ComboBox*>())
      if (c->objectName() == QLatin1String("lang") && c->isVisible()) list = c;
    if (list == nullptr) return false;
    // The list shows the languages' names; the stored code finds the row through the core's list.
    QComboBox* box = list->dropDown();
    for (int row = 0; row < box->count(); ++row) {
      const QString name = box->itemText(row);
      if ((code == QLatin1String("pt_PT") && name.startsWith(QStringLiteral("Portugu"))) ||
          (code == QLatin1String("en") && name == QLatin1String("English"))) {
        list->pick(row);
        return true;
      }
    }
    return false;
  };
  std::printf("Language: the pixels watched\n");
  if (!pickLanguage(QStringLiteral("pt_PT"))) {
    std::fprintf(stderr, "no language list in the Settings tab\n");
    return 1;
  }
  // The states the switches leave (a rebuilt main window may have closed its Settings tab),
  // twice each in turn.
  Captures ptCaptures(windows.size()), enCaptures(windows.size());
  append(ptCaptures, restingCaptures(probe, windows));
  pickLanguage(QStringLiteral("en"));
  append(enCaptures, restingCaptures(probe, windows));
  pickLanguage(QStringLiteral("pt_PT"));
  append(ptCaptures, restingCaptures(probe, windows));
  pickLanguage(QStringLiteral("en"));
  append(enCaptures, restingCaptures(probe, windows));
  const States language = statesOf(windows, ptCaptures, enCaptures, "language", names);
  Runs languageRuns;
  bool portuguese = false;
  for (int i = 0; i < switches; ++i) {
    portuguese = !portuguese;
    runFor(400);
    settingsOpen();
    runFor(400);
    timed(
        languageRuns, probe, portuguese ? language.a : language.b,
        [&] { pickLanguage(portuguese ? QStringLiteral("pt_PT") : QStringLiteral("en")); },
        qgetenv("ORVANTA_BENCH_PROFILE") != "theme");
  }

  report("theme switch, 5 windows", themeRuns, &bareRuns);
  if (!stores.empty())
    std::printf("  the core's store of the choice alone: min %.1f / median %.1f / max %.1f ms\n",
                *std::min_element(stores.begin(), stores.end()), median(stores),
                *std::max_element(stores.begin(), stores.end()));
  report("language switch, 5 windows", languageRuns, nullptr);

  bareWindows.clear();
  host.reset();
  runFor(300);
  return 0;
}
