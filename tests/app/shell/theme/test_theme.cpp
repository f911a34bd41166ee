// The theme: both themes' tables, the extra colours and their animation, the stored choice, and
// a change travelling from the main window through the core to the other windows.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "base/platform/platform_brightness.h"
#include "built_files.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/combo_box.h"
#include "shell_fixtures/contrast.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Packs the colour as 0xAARRGGBB, alpha in the top byte, so one number checks opacity and colour
// together. 0x42000000 is black at alpha 0x42, that is 66 of 255, and differs from opaque black
// 0xFF000000.
quint32 argbOf(const QColor& c) {
  return c.rgba();
}

// The "theme" handler that the other windows' start-up registers.
void followThemeEvents(WindowContext& context) {
  // The handler keeps a bare pointer to the context's theme, so that theme must still exist
  // whenever an event is delivered.
  MyTheme* theme = &context.theme();
  context.platformFFI().registerEventHandler(
      "theme", "theme", [theme](QJsonObject event) { return theme->onThemeEvent(event); });
}

// Builds a window that is not the main one on a core shared with the test's other windows. It
// listens for theme events, and its theme is attached to its widget so that background() can read
// the result; a test that reads a plain makeShellWindow's background has to attach the theme
// itself. The caller owns the window.
std::unique_ptr<ShellWindow> otherWindow(FakeCore& core, DesktopType type, const QString& appType,
                                         int id) {
  ShellWindowOptions options;
  options.desktopType = type;
  options.appType = appType;
  options.bootWindowId = id;
  auto w = makeShellWindow(core, options);
  followThemeEvents(w->ctx());
  w->ctx().theme().attachWindow(w->window.get());
  return w;
}

// Reads the palette and not painted pixels, so the window needs neither showing nor a repaint
// before the check.
QColor background(const ShellWindow& w) {
  return w.window->palette().color(QPalette::Window);
}

}  // namespace

// Tests of the theme from the inside out: colour tables and their blending, then one window's
// mode, then several windows on one core, then painted pixels. The tests on a FakeCore build a new
// one for each run or loop round, so its options and call log start fresh; a slot ending in _data
// supplies the rows for the slot of the same name.
class TestTheme : public QObject {
  Q_OBJECT

  // Loaded by the one test that runs on it.
  StandInCore core_;

 private slots:
  void extraColours() {
    const ColorThemeExtension light = ColorThemeExtension::light();
    const ColorThemeExtension dark = ColorThemeExtension::dark();
    // One row is a colour's light value and its dark value, each next to the number it must equal.
    // Several are see-through: toolbarBorder's 0x42 is 66 of 255, about 26 % opaque, and its dark
    // 0x3D is 61, about 24 %.
    const QList<std::tuple<QColor, quint32, QColor, quint32>> rows = {
        {light.windowBorder, 0xFFCCCCCC, dark.windowBorder, 0xFF555555},
        {light.comboBoxBorder, 0xFFBBBBBB, dark.comboBoxBorder, 0xFFE5E5E5},
        {light.toolbarBorder, 0x42000000, dark.toolbarBorder, 0x3DFFFFFF},
        {light.dragHandle, 0xFF424242, dark.dragHandle, 0xFF9E9E9E},
        {light.shadow, 0xFF000000, dark.shadow, 0xFF9E9E9E},
        {light.toastBackground, 0x99000000, dark.toastBackground, 0x99FFFFFF},
        {light.toastText, 0xFFFFFFFF, dark.toastText, 0xFF000000},
        {light.divider, 0x61000000, dark.divider, 0x61FFFFFF}};
    for (const auto& [l, lv, d, dv] : rows) {
      QCOMPARE(argbOf(l), lv);
      QCOMPARE(argbOf(d), dv);
    }
  }

  void tabbarColours() {
    const TabbarTheme l = TabbarTheme::light();
    const TabbarTheme d = TabbarTheme::dark();
    // The four lists run in parallel: position i names the same colour in light, dark, lightValues
    // and darkValues. A colour put into one list must go into the other three at the same place.
    const QList<QColor> light = {l.selectedTabIconColor, l.unSelectedTabIconColor,
                                 l.selectedTextColor,    l.unSelectedTextColor,
                                 l.selectedIconColor,    l.unSelectedIconColor,
                                 l.dividerColor,         l.hoverColor,
                                 l.closeHoverColor,      l.selectedTabBackgroundColor};
    const QList<QColor> dark = {d.selectedTabIconColor, d.unSelectedTabIconColor,
                                d.selectedTextColor,    d.unSelectedTextColor,
                                d.selectedIconColor,    d.unSelectedIconColor,
                                d.dividerColor,         d.hoverColor,
                                d.closeHoverColor,      d.selectedTabBackgroundColor};
    const QList<quint32> lightValues = {0xFF0071FF, 0xFFA2CBF1, 0xFF000000, 0xFF707070, 0xFF1A1A1A,
                                        0xFF606060, 0xFFEEEEEE, 0x8AFFFFFF, 0xFFFFFFFF, 0x8AFFFFFF};
    const QList<quint32> darkValues = {0xFF0071FF, 0xFF1E4162, 0xFFFFFFFF, 0xFFC0C0C0, 0xFFC0C0C0,
                                       0xFFFFFFFF, 0xFF404040, 0x42000000, 0xFF000000, 0x42000000};
    // The bound is the length of the lists written by hand; a colour appended to them is compared
    // only once this number grows too.
    for (int i = 0; i < 10; ++i) {
      QCOMPARE(argbOf(light[i]), lightValues[i]);
      QCOMPARE(argbOf(dark[i]), darkValues[i]);
    }
    // Each colour between its own two values.
    const TabbarTheme half = l.lerp(&d, 0.5);
    QCOMPARE(half.unSelectedTabIconColor,
             lerpColor(l.unSelectedTabIconColor, d.unSelectedTabIconColor, 0.5));
    // Both themes have 0xFF0071FF here, so halfway between them is the same colour again.
    QCOMPARE(half.selectedTabIconColor, QColor::fromRgba(0xFF0071FF));
    // With no theme to move towards, the result is the starting one, whatever the fraction.
    QCOMPARE(l.lerp(nullptr, 0.5), l);
  }

  void themeTables() {
    const ThemeData light = ThemeData::makeLight();
    const ThemeData dark = ThemeData::makeDark();
    QCOMPARE(light.fontFamily, QStringLiteral("Arial"));
    // The u suffix keeps the literals unsigned like argbOf's result. 0xFFFFFFFF would be unsigned
    // without it, but 0x1FFFFFFF further down fits an int and would become one.
    QCOMPARE(argbOf(light.scaffoldBackground), 0xFFFFFFFFu);
    QCOMPARE(argbOf(dark.scaffoldBackground), 0xFF18191Eu);
    QCOMPARE(argbOf(dark.dialogBackground), 0xFF18191Eu);
    QCOMPARE(argbOf(light.cardColor), 0xFFEFEFF2u);
    QCOMPARE(argbOf(dark.cardColor), 0xFF24252Bu);
    QCOMPARE(argbOf(light.hoverColor), 0xFFE0E0E0u);
    QCOMPARE(argbOf(dark.hoverColor), 0xFF2D2E35u);
    QCOMPARE(argbOf(light.hintColor), 0xFFAAAAAAu);
    QCOMPARE(argbOf(light.colorScheme.secondary), 0xFF0071FFu);
    QCOMPARE(argbOf(light.colorScheme.error), 0xFFB00020u);
    QCOMPARE(argbOf(dark.colorScheme.error), 0xFFCF6679u);
    QCOMPARE(argbOf(dark.colorScheme.surface), 0xFF121212u);
    QCOMPARE(argbOf(dark.colorScheme.onPrimary), 0xFF000000u);
    QCOMPARE(argbOf(light.colorScheme.background), 0xFFEFEFF2u);
    QCOMPARE(argbOf(dark.colorScheme.background), 0xFF24252Bu);
    QCOMPARE(light.dialog.elevation, 15.0);
    QCOMPARE(light.dialog.radius, 18.0);
    QCOMPARE(argbOf(dark.dialog.border), 0xFF24252Bu);
    QCOMPARE(argbOf(light.input.fill), 0xFFEFEFF2u);
    QCOMPARE(dark.input.radius, 8.0);
    QCOMPARE(light.textButton.radius, 18.0);
    QVERIFY(!light.textButton.splash);
    // Fields read through * must be set in the table, as nothing tests them before they are read.
    QCOMPARE(argbOf(*dark.textButton.foreground), 0xB3FFFFFFu);
    QCOMPARE(argbOf(*light.elevatedButton.background), 0xFF0071FFu);
    QCOMPARE(argbOf(*dark.elevatedButton.disabledBackground), 0x1AFFFFFFu);
    QCOMPARE(argbOf(*dark.outlinedButton.border), 0x1FFFFFFFu);
    QCOMPARE(dark.outlinedButton.borderWidth, 0.5);
    QCOMPARE(argbOf(light.menuBarBackground), 0xFFFFFFFFu);
    QCOMPARE(argbOf(dark.menuBarBackground), 0xFF121212u);
    QCOMPARE(argbOf(light.popupMenu.border), 0xFFECECECu);
    QCOMPARE(argbOf(dark.popupMenu.border), 0x3DFFFFFFu);
    QCOMPARE(light.titleLarge.size, 19.0);
    QCOMPARE(light.bodySmall.size, 12.0);
    QCOMPARE(*light.bodyMedium.height, 1.25);
    QCOMPARE(argbOf(*light.labelLarge.color), 0xAA0071FFu);
    // Checks both sides at once: bold in dark and not in light, so one weight shared by the two
    // themes fails.
    QVERIFY(dark.labelLarge.bold && !light.labelLarge.bold);
    QCOMPARE(light.tooltipWaitMs, 1500);
    QCOMPARE(argbOf(light.scrollbar.thumbDragged), 0xFF212121u);
    QCOMPARE(argbOf(light.scrollbar.thumbHovered), 0xFF616161u);
    QCOMPARE(argbOf(dark.scrollbar.thumbDragged), 0xFFF5F5F5u);
    QCOMPARE(argbOf(dark.scrollbar.thumb), 0xFF9E9E9Eu);
    // Whole tables are compared, which ties the theme to the values that extraColours and
    // tabbarColours check one by one.
    QCOMPARE(light.colors, ColorThemeExtension::light());
    QCOMPARE(dark.tabbar, TabbarTheme::dark());
    // The Qt palette is derived from the table: the window ground comes from scaffoldBackground,
    // and the ground of entry fields from the input fill.
    QCOMPARE(light.palette().color(QPalette::Window), light.scaffoldBackground);
    QCOMPARE(dark.palette().color(QPalette::Base), dark.input.fill);
  }

  void extraColoursAnimateEachOnItsOwn() {
    const ColorThemeExtension light = ColorThemeExtension::light();
    const ColorThemeExtension dark = ColorThemeExtension::dark();
    // The two ends must be exact, so that a finished animation leaves the true theme and not a
    // colour close to it. With nothing to move towards, 0.7 of the way is still the start.
    QCOMPARE(light.lerp(&dark, 0.0), light);
    QCOMPARE(light.lerp(&dark, 1.0), dark);
    QCOMPARE(light.lerp(nullptr, 0.7), light);
    // Black at 60 % to white at 60 %: the alpha stays, the colour moves.
    const QColor toast = light.lerp(&dark, 0.5).toastBackground;
    // Alpha is blended like the other channels; it stays at 0x99 only because both ends have it.
    QCOMPARE(toast.alpha(), 0x99);
    // Halfway from 0 to 255 is 127.5, and the expected value is that cut down, not rounded up to
    // 128.
    QCOMPARE(toast.red(), 127);
    // A fraction other than one half shows the direction: a quarter of the way from 0xCC (204) to
    // 0x55 (85) is about 174, still near the light end. Swapped ends would give about 115.
    QCOMPARE(light.lerp(&dark, 0.25).windowBorder,
             lerpColor(light.windowBorder, dark.windowBorder, 0.25));
    // A fraction beyond 1 stops at the end colour; carried on, each channel would reach 510.
    QCOMPARE(lerpColor(QColor(0, 0, 0), QColor(255, 255, 255), 2.0), QColor(255, 255, 255));
  }

  // Only the exact lower-case words "light" and "dark" pick a theme. Other spellings, such as
  // "Dark", count as the system's choice and are not an error.
  void storedPreference_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("preference");
    QTest::newRow("light") << "light" << int(ThemeMode::light);
    QTest::newRow("dark") << "dark" << int(ThemeMode::dark);
    QTest::newRow("Dark") << "Dark" << int(ThemeMode::system);
    QTest::newRow("LIGHT") << "LIGHT" << int(ThemeMode::system);
    QTest::newRow("system") << "system" << int(ThemeMode::system);
    QTest::newRow("empty") << "" << int(ThemeMode::system);
  }

  void storedPreference() {
    QFETCH(QString, stored);
    QFETCH(int, preference);
    FakeCore core;
    // The option is in the core before the window is built, so the window can find it from its
    // start.
    core.localOptions.insert("theme", stored);
    // Not the main window: it would follow the brightness changes below.
    auto w = otherWindow(core, DesktopType::remote, "remote", 3);
    MyTheme& theme = w->ctx().theme();
    QCOMPARE(int(theme.getThemeModePreference()), preference);
    for (const bool platformDark : {false, true}) {
      theme.brightness().setDark(platformDark);
      // A fixed preference wins over the platform: "dark" expects dark in both rounds. With the
      // system preference the platform decides, so the expected mode goes from light to dark
      // between the rounds.
      const ThemeMode expected = preference != int(ThemeMode::system)
                                     ? ThemeMode(preference)
                                     : (platformDark ? ThemeMode::dark : ThemeMode::light);
      QCOMPARE(theme.currentThemeMode(), expected);
    }
  }

  // The stored text and the sent text are separate columns because they can differ: for the system
  // choice a standard build stores something other than the word it sends, while a custom build
  // stores and sends the same word.
  void mainWindowStoresAndBroadcasts_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("sent");
    QTest::newRow("standard, system") << false << int(ThemeMode::system) << ""
                                      << "system";
    QTest::newRow("custom, system") << true << int(ThemeMode::system) << "system"
                                    << "system";
    QTest::newRow("standard, dark") << false << int(ThemeMode::dark) << "dark"
                                    << "dark";
    QTest::newRow("custom, light") << true << int(ThemeMode::light) << "light"
                                   << "light";
  }

  void mainWindowStoresAndBroadcasts() {
    QFETCH(bool, custom);
    QFETCH(int, mode);
    QFETCH(QString, stored);
    QFETCH(QString, sent);
    FakeCore core;
    core.customClient = custom;
    auto w = makeShellWindow(core);
    MyTheme& theme = w->ctx().theme();
    // Starts from a mode other than the one asked for, so the check after the call cannot pass on
    // the old value: light starts from dark, dark and system start from light.
    theme.setThemeMode(mode == int(ThemeMode::light) ? ThemeMode::dark : ThemeMode::light);
    // The task is kept and not waited for. A QCoro coroutine runs by itself up to its first wait,
    // so whatever changeDarkMode does before that wait is already visible on the next line.
    auto task = theme.changeDarkMode(ThemeMode(mode));
    // This window switched at once, before the core has the choice.
    QCOMPARE(int(theme.themeMode()), mode);
    // From here the task has finished, so the core's call log is complete and can be compared.
    waitTask(std::move(task));
    // Comparing with a list of one entry checks the number of calls as well as the arguments: a
    // second store would fail too.
    QCOMPARE(core.callsOf("main_set_local_option"),
             QStringList{QStringLiteral("main_set_local_option(theme, %1)").arg(stored)});
    QCOMPARE(core.callsOf("main_change_theme"),
             QStringList{QStringLiteral("main_change_theme(%1)").arg(sent)});
    // The log keeps the calls in order, so a smaller index means an earlier call: the choice is
    // stored before the other windows are told.
    QVERIFY(core.calls.indexOf(core.callsOf("main_set_local_option").first()) <
            core.calls.indexOf(core.callsOf("main_change_theme").first()));
  }

  // The store is on its way to the core when this window switches (its disk write then runs
  // beside the window's repaint); a store that fails still leaves this window switched, reaches
  // the caller and tells no other window.
  void storeGoesOutBeforeTheSwitch() {
    // The first round has a working store, the second one that fails; both must switch this
    // window.
    for (const bool fails : {false, true}) {
      FakeCore core;
      if (fails) core.failing.insert(QStringLiteral("main_set_local_option"));
      auto w = makeShellWindow(core);
      MyTheme& theme = w->ctx().theme();
      theme.brightness().setDark(false);
      theme.setThemeMode(ThemeMode::light);
      // A copy of the store calls made so far, taken at the moment the theme reports its change.
      // The connection is made after the set-up switch to light, so that one does not fill it.
      QStringList storesAtSwitch;
      const QMetaObject::Connection watch = connect(&theme, &MyTheme::themeChanged, this, [&] {
        storesAtSwitch = core.callsOf(QStringLiteral("main_set_local_option"));
      });
      bool failed = false;
      // waitTask passes an exception from the task on to here, which is how the test sees that the
      // caller learns of a failed store.
      try {
        waitTask(theme.changeDarkMode(ThemeMode::dark));
      } catch (const std::exception&) {
        failed = true;
      }
      // The handler writes to a local list that is destroyed before the window and its theme are,
      // so it must be cut off before the end of the round.
      disconnect(watch);
      QCOMPARE(failed, fails);
      // Holds in the failing round too: the fake core logs the call even when it makes it fail.
      QCOMPARE(storesAtSwitch, QStringList{QStringLiteral("main_set_local_option(theme, dark)")});
      QCOMPARE(theme.themeMode(), ThemeMode::dark);
      // A failed store ends the task before the broadcast, so the other windows are not moved to a
      // choice that was not kept.
      QCOMPARE(core.callsOf(QStringLiteral("main_change_theme")).size(), fails ? 0 : 1);
    }
  }

  void otherWindowsOnlySwitchThemselves() {
    FakeCore core;
    auto w = otherWindow(core, DesktopType::fileTransfer, "file transfer", 2);
    // The same call as in the main window, but here it stays local: mode and background change,
    // and the core hears nothing.
    waitTask(w->ctx().theme().changeDarkMode(ThemeMode::dark));
    QCOMPARE(w->ctx().theme().themeMode(), ThemeMode::dark);
    QVERIFY(core.callsOf("main_set_local_option").isEmpty());
    QVERIFY(core.callsOf("main_change_theme").isEmpty());
    QCOMPARE(argbOf(background(*w)), 0xFF18191Eu);
  }

  // The member "dark" holds a mode's name, not a yes or no. A missing or null member leaves the
  // window light, as it began; an unknown word, a wrong case or a number means system.
  void themeEvent_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("mode");
    QTest::newRow("no member") << "{\"name\": \"theme\"}" << int(ThemeMode::light);
    QTest::newRow("null") << "{\"name\": \"theme\", \"dark\": null}" << int(ThemeMode::light);
    QTest::newRow("dark") << "{\"name\": \"theme\", \"dark\": \"dark\"}" << int(ThemeMode::dark);
    QTest::newRow("light") << "{\"name\": \"theme\", \"dark\": \"light\"}" << int(ThemeMode::light);
    QTest::newRow("system") << "{\"name\": \"theme\", \"dark\": \"system\"}"
                            << int(ThemeMode::system);
    QTest::newRow("Dark") << "{\"name\": \"theme\", \"dark\": \"Dark\"}" << int(ThemeMode::system);
    QTest::newRow("number") << "{\"name\": \"theme\", \"dark\": 1}" << int(ThemeMode::system);
  }

  void themeEvent() {
    QFETCH(QString, event);
    QFETCH(int, mode);
    FakeCore core;
    auto w = otherWindow(core, DesktopType::remote, "remote", 3);
    w->ctx().theme().setThemeMode(ThemeMode::light);
    // Goes in through the window's own stream port, so the registered handler is tested along with
    // the parsing. Delivery is not immediate.
    postStreamText(w->streamPort(core), event);
    // A row that ends in light, where it began, has no change to poll for; a fixed wait gives the
    // event time to arrive, and a wrong switch would then show in the last check.
    if (mode == int(ThemeMode::light)) {
      QTest::qWait(50);
    } else {
      QVERIFY(waitUntil([&] { return int(w->ctx().theme().themeMode()) == mode; }));
    }
    QCOMPARE(int(w->ctx().theme().themeMode()), mode);
  }

  void changeInMainWindowReachesTheOthers() {
    FakeCore core;
    auto mainWindow = makeShellWindow(core);
    mainWindow->ctx().theme().attachWindow(mainWindow->window.get());
    auto remote = otherWindow(core, DesktopType::remote, "remote", 3);
    auto camera = otherWindow(core, DesktopType::viewCamera, "view camera", 4);
    // Puts the three windows on the same footing whatever the machine's own setting is: platform
    // light and mode system, hence a white background.
    for (auto* w : {mainWindow.get(), remote.get(), camera.get()}) {
      w->ctx().theme().brightness().setDark(false);
      w->ctx().theme().setThemeMode(ThemeMode::system);
      QCOMPARE(argbOf(background(*w)), 0xFFFFFFFFu);
    }
    waitTask(mainWindow->ctx().theme().changeDarkMode(ThemeMode::dark));
    QCOMPARE(core.localOptions.value("theme"), QStringLiteral("dark"));
    // The main window has switched by the end of the task, but the others follow when the event
    // reaches them, so they are polled.
    QVERIFY(waitUntil([&] {
      return remote->ctx().theme().themeMode() == ThemeMode::dark &&
             camera->ctx().theme().themeMode() == ThemeMode::dark;
    }));
    QCOMPARE(argbOf(background(*mainWindow)), 0xFF18191Eu);
    QCOMPARE(argbOf(background(*remote)), 0xFF18191Eu);
    // Looks the extra colours up by widget, the way a control inside the window would find them.
    QCOMPARE(MyTheme::color(remote->window.get()), ColorThemeExtension::dark());
    // The others did not store or send anything themselves.
    QCOMPARE(core.callsOf("main_change_theme").size(), 1);
    // Back to the system (light here): a standard build stores the empty text.
    waitTask(mainWindow->ctx().theme().changeDarkMode(ThemeMode::system));
    QCOMPARE(core.localOptions.value("theme"), QString());
    // Following the system is sent to the others as a mode of its own; the remote window then
    // works out light from its own brightness, set to light above.
    QVERIFY(waitUntil([&] { return remote->ctx().theme().themeMode() == ThemeMode::system; }));
    QCOMPARE(argbOf(background(*remote)), 0xFFFFFFFFu);
    // A window started later reads the stored choice.
    waitTask(mainWindow->ctx().theme().changeDarkMode(ThemeMode::dark));
    // This window was built after the broadcast and got no event; dark can only come from the
    // option in the core.
    auto late = otherWindow(core, DesktopType::terminal, "terminal", 9);
    QCOMPARE(late->ctx().theme().currentThemeMode(), ThemeMode::dark);
  }

  void mainWindowFollowsTheSystemOnlyWhenAskedTo() {
    FakeCore core;
    auto mainWindow = makeShellWindow(core);
    auto remote = otherWindow(core, DesktopType::remote, "remote", 3);
    // Fixed at light and with its own brightness untouched by this test, so a later dark can only
    // have come from the main window's broadcast.
    remote->ctx().theme().setThemeMode(ThemeMode::light);
    MyTheme& theme = mainWindow->ctx().theme();
    theme.brightness().setDark(false);
    theme.setThemeMode(ThemeMode::system);
    // Stored choice "light": a brightness change changes nothing.
    core.localOptions.insert("theme", "light");
    theme.setThemeMode(ThemeMode::light);
    theme.brightness().setDark(true);
    // Something that must not happen cannot be polled for; the wait leaves time for a wrong
    // broadcast to show.
    QTest::qWait(50);
    QCOMPARE(theme.themeMode(), ThemeMode::light);
    QVERIFY(core.callsOf("main_change_theme").isEmpty());
    // Stored choice system: the main window switches and tells the others.
    core.localOptions.insert("theme", "");
    // The brightness was left dark above, so this is a real change and triggers a switch.
    theme.brightness().setDark(false);
    QVERIFY(waitUntil([&] { return !core.callsOf("main_change_theme").isEmpty(); }));
    // Following the system puts the main window in the concrete mode light, not in system.
    QCOMPARE(theme.themeMode(), ThemeMode::light);
    theme.brightness().setDark(true);
    // One broadcast for each of the two brightness changes since the stored choice became system;
    // the last one carries dark.
    QVERIFY(waitUntil([&] { return core.callsOf("main_change_theme").size() == 2; }));
    QCOMPARE(theme.themeMode(), ThemeMode::dark);
    QCOMPARE(core.callsOf("main_change_theme").last(), QStringLiteral("main_change_theme(dark)"));
    // The remote window is told the concrete mode and takes it over, although it was fixed at
    // light.
    QVERIFY(waitUntil([&] { return remote->ctx().theme().themeMode() == ThemeMode::dark; }));
    // The stored option stays as it was.
    QCOMPARE(core.localOptions.value("theme"), QString());
  }

  void otherWindowInSystemModeFollowsTheSystem() {
    FakeCore core;
    auto w = otherWindow(core, DesktopType::remote, "remote", 3);
    MyTheme& theme = w->ctx().theme();
    theme.brightness().setDark(false);
    theme.setThemeMode(ThemeMode::system);
    QVERIFY(!theme.isDark());
    // Made after the set-up, so it counts only what the brightness change causes. The checks that
    // follow do not wait: the switch happens within setDark, and exactly once.
    QSignalSpy changed(&theme, &MyTheme::themeChanged);
    theme.brightness().setDark(true);
    QVERIFY(theme.isDark());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(argbOf(background(*w)), 0xFF18191Eu);
    // Only the main window passes a brightness change on; if the others did so too, one change
    // would be sent several times.
    QVERIFY(core.callsOf("main_change_theme").isEmpty());
  }

  void paintedWindowUsesTheTheme() {
    FakeCore core;
    auto w = makeShellWindow(core);
    auto* layout = new QVBoxLayout(w->window.get());
    layout->addWidget(new QLabel(QStringLiteral("Your desktop")));
    layout->addWidget(new QLineEdit(QStringLiteral("123 456 789")));
    layout->addWidget(new QPushButton(QStringLiteral("Connect")));
    auto* list = new QPlainTextEdit;
    // Forty lines are far more than a window 260 px high can show, so the list has a scroll bar
    // with a thumb to look at.
    for (int i = 0; i < 40; ++i) list->appendPlainText(QStringLiteral("peer %1").arg(i));
    layout->addWidget(list);
    w->window->resize(320, 260);
    MyTheme& theme = w->ctx().theme();
    theme.attachWindow(w->window.get());
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      theme.setThemeMode(mode);
      // The style sheet is text made from the current theme's colours, so it must be set again
      // after a switch.
      list->verticalScrollBar()->setStyleSheet(theme.current().scrollBarStyleSheet());
      // At value 0 the thumb is at the top of the bar, where the pixel is read.
      list->verticalScrollBar()->setValue(0);
      const QImage image = w->window->grab().toImage();
      // The scroll bar's thumb, 6 px wide, 4 px in from the side.
      QScrollBar* bar = list->verticalScrollBar();
      // The width is 4 + 6 + 4: the thumb covers x from 4 to 9, so x = 7 below lies on it.
      QCOMPARE(bar->width(), 14);
      const QPoint thumb = bar->mapTo(w->window.get(), QPoint(7, 10));
      QCOMPARE(argbOf(image.pixelColor(thumb)), argbOf(theme.current().scrollbar.thumb));
      // (2, 2) lies in the layout's margin, where nothing but the window's own ground is painted.
      QCOMPARE(argbOf(image.pixelColor(2, 2)), argbOf(theme.current().scaffoldBackground));
      // The pictures are for looking at and are written only if the variable names a directory;
      // the checks do not depend on them.
      const QString dir = qEnvironmentVariable("ORVANTA_RENDER_DIR");
      if (!dir.isEmpty()) image.save(QDir(dir).filePath("theme-" + toShortString(mode) + ".png"));
    }
    QCOMPARE(MyTheme::dialogTitlePadding(), QMargins(24, 24, 24, 0));
    QCOMPARE(MyTheme::dialogContentPadding(true), QMargins(24, 24, 24, 20));
    QCOMPARE(MyTheme::dialogContentPadding(false), QMargins(24, 24, 24, 24));
    QCOMPARE(MyTheme::dialogActionsPadding(), QMargins(24, 0, 24, 20));
    QCOMPARE(MyTheme::dialogButtonPadding(), QMargins(24, 0, 0, 0));
    // Outside any window: the light theme.
    QWidget loose;
    // A widget without a window of the program finds no theme above it and gets the light one.
    QCOMPARE(MyTheme::tabbar(&loose), TabbarTheme::light());
  }

  // A drop-down's list reads in both themes: its items on the list's ground, and the item under
  // the pointer (the list's current one) on the highlight. A combo box's own style sheet (its
  // ground) must not become the highlight under white text.
  void dropDownListsReadInBothThemes() {
    FakeCore core;
    auto w = makeShellWindow(core);
    auto* layout = new QVBoxLayout(w->window.get());
    auto* combo = new ComboBox(
        ComboBox::Options{.keys = {"a", "b", "c"},
                          .values = {"Console session", "Remote session", "Third session"},
                          .initialKey = "a"});
    layout->addWidget(combo);
    w->window->resize(360, 120);
    MyTheme& theme = w->ctx().theme();
    theme.attachWindow(w->window.get());
    w->window->show();
    // The box and its list must really be on the screen before they are pictured or opened.
    QVERIFY(QTest::qWaitForWindowExposed(w->window.get()));
    QComboBox* box = combo->dropDown();
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      theme.setThemeMode(mode);
      // The box's own text on the window's ground.
      const QImage shown = combo->grab().toImage();
      const QColor ground = theme.current().scaffoldBackground;
      // The area leaves out 4 px on each side and 40 px on the right, so that the frame and the
      // arrow cannot pass for readable text. 4.5 is the contrast that WCAG asks for normal text.
      const double text = strongestContrast(shown, box->geometry().adjusted(4, 4, -40, -4), ground);
      QVERIFY2(text >= 4.5,
               qPrintable(QStringLiteral("%1, the box: %2").arg(toShortString(mode)).arg(text)));
      // The box paints a ground of its own: over a native surface (a remote screen's) a
      // see-through box shows black.
      const QImage own = box->grab().toImage();
      // Read in the middle near the lower edge, away from the text. grab() leaves pixels that a
      // see-through widget does not paint transparent, so an alpha of 255 means the box filled its
      // ground itself.
      QCOMPARE(own.pixelColor(own.width() / 2, own.height() - 4).alpha(), 255);
      box->showPopup();
      QAbstractItemView* view = box->view();
      QVERIFY(QTest::qWaitForWindowExposed(view->window()));
      // Making row 1 current stands for the pointer resting on it; rows 0 and 2 stay plain.
      view->setCurrentIndex(box->model()->index(1, 0));
      view->scrollTo(box->model()->index(1, 0));
      const QImage list = view->viewport()->grab().toImage();
      if (!qEnvironmentVariable("ORVANTA_RENDER_DIR").isEmpty())
        list.save(QDir(qEnvironmentVariable("ORVANTA_RENDER_DIR"))
                      .filePath("drop-down-" + toShortString(mode) + ".png"));
      // The pointed-at row and the plain ones in view.
      int checked = 0;
      for (int row : {0, 1, 2}) {
        const QRect item = view->visualRect(box->model()->index(row, 0));
        // A row that is not wholly in the picture has no pixels to measure in part of its area, so
        // it is passed over.
        if (!list.rect().contains(item)) continue;
        ++checked;
        // The ground is taken from the row itself, at its left edge and clear of the text, because
        // the highlighted row has another ground than the plain ones.
        const QColor ground = list.pixelColor(item.left() + 1, item.center().y());
        const double seen = strongestContrast(list, item, ground);
        QVERIFY2(seen >= 4.5,
                 qPrintable(
                     QStringLiteral("%1, row %2: %3").arg(toShortString(mode)).arg(row).arg(seen)));
      }
      // Keeps the loop from passing with nothing measured. Two of the three rows always include a
      // plain one, and row 1 was scrolled into view.
      QVERIFY(checked >= 2);
      // Closed so that the next round opens the list afresh under the other theme.
      box->hidePopup();
    }
    theme.setThemeMode(ThemeMode::system);
  }

  // Texts under a style sheet (a bordered box's, a button's own) read in the theme the window
  // starts in and after each switch, both ways; so do the ones built before they had a window
  // (a dialog's content) and the ones added after a switch.
  void textsUnderStyleSheetsFollowEverySwitch_data() {
    QTest::addColumn<int>("startMode");
    QTest::newRow("light first") << int(ThemeMode::light);
    QTest::newRow("dark first") << int(ThemeMode::dark);
  }
  void textsUnderStyleSheetsFollowEverySwitch() {
    QFETCH(int, startMode);
    const auto start = ThemeMode(startMode);
    FakeCore core;
    auto w = makeShellWindow(core);
    MyTheme& theme = w->ctx().theme();
    theme.setThemeMode(start);
    // Built loose, as a dialog's content is, then put into the window.
    auto* box = new QFrame;
    box->setObjectName("box");
    // The rule names the frame by its object name: QLabel is itself a QFrame, and a rule without a
    // selector would reach the label inside and give it a border too.
    box->setStyleSheet("#box{border:1px solid #9E9E9E;border-radius:8px}");
    auto* column = new QVBoxLayout(box);
    auto* label = new QLabel("By starting the installation, you accept the licence.");
    column->addWidget(label);
    auto* cancel = new QPushButton("Cancel");
    cancel->setStyleSheet("QPushButton{padding:8px 12px;border:1px solid #9E9E9E}");
    auto* layout = new QVBoxLayout(w->window.get());
    layout->addWidget(box);
    layout->addWidget(cancel);
    theme.attachWindow(w->window.get());
    w->window->resize(480, 200);
    w->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w->window.get()));
    const ThemeMode other = start == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
    QLabel* late = nullptr;
    // The first round sets the mode that the window already has, so the starting look is checked
    // without a switch; the next two go there and back.
    for (const ThemeMode mode : {start, other, start}) {
      theme.setThemeMode(mode);
      // Added once, after the switch to the other mode, so it must read in a theme it did not see
      // being set and then follow the switch back.
      if (late == nullptr && mode == other) {
        late = new QLabel("Added after a switch");
        column->addWidget(late);
      }
      // Lets the pending layout and style work finish; the new label has no final place or size
      // before that.
      QCoreApplication::processEvents();
      const QColor ground = theme.current().scaffoldBackground;
      QList<QWidget*> texts{label, cancel};
      if (late != nullptr) texts << late;
      // What the window shows where the text is, grounds included.
      const QImage shown = w->window->grab().toImage();
      for (QWidget* text : texts) {
        // Cut in by 2 px on each side, which removes the button's 1 px border: its grey must not
        // be measured as text.
        const QRect area(text->mapTo(w->window.get(), QPoint(2, 2)), text->size() - QSize(4, 4));
        const double seen = strongestContrast(shown, area, ground);
        // The text is read as a property because the list holds plain QWidgets; QLabel and
        // QPushButton both have one of that name.
        QVERIFY2(seen >= 4.5,
                 qPrintable(QStringLiteral("%1 in %2: %3")
                                .arg(text->property("text").toString(), toShortString(mode))
                                .arg(seen)));
      }
    }
    theme.setThemeMode(ThemeMode::system);
  }

  void changeReachesOtherWindowsThroughTheStandInCore() {
    // The same flow through the stand-in core itself, once it keeps options and relays "theme".
    QVERIFY(core_.load());
    // Builds a window by hand, since makeShellWindow works on a FakeCore. The type, the id and the
    // library's path are set before init, which is waited for, so the window is ready when it is
    // returned. The main window passes no id.
    auto makeReal = [this](DesktopType type, std::optional<int> id, const QString& appType) {
      auto w = std::make_unique<ShellWindow>();
      w->engine = std::make_unique<Engine>();
      w->window = std::make_unique<QWidget>();
      w->engine->setWindow(w->window.get());
      w->context = WindowContext::create(*w->engine);
      w->ctx().setCurrentDesktopType(type);
      if (id) w->ctx().setBootWindowId(*id);
      w->ffi().setCoreLibraryPath(core_.libraryPath());
      waitTask(w->ffi().init(appType));
      return w;
    };
    auto mainWindow = makeReal(DesktopType::main, std::nullopt, "main");
    Pendrell& core = orvanta::core(mainWindow->ctx());
    // A trial store and read: if the value does not come back, the core keeps no options and the
    // test is skipped, not failed. It also leaves "light" stored, so the later "dark" is a real
    // change.
    waitTask(core.mainSetLocalOption("theme", "light"));
    if (core.mainGetLocalOption("theme") != QLatin1String("light"))
      QSKIP("the stand-in core does not keep options yet");
    auto remote = makeReal(DesktopType::remote, 3, "remote");
    followThemeEvents(remote->ctx());
    // Starts light so that the dark awaited at the end can only come from the main window's
    // change.
    remote->ctx().theme().setThemeMode(ThemeMode::light);
    waitTask(mainWindow->ctx().theme().changeDarkMode(ThemeMode::dark));
    QCOMPARE(core.mainGetLocalOption("theme"), QStringLiteral("dark"));
    QVERIFY(waitUntil([&] { return remote->ctx().theme().themeMode() == ThemeMode::dark; }, 5000));
  }
};

// QTEST_MAIN makes a main() with a QApplication, which the widgets here need. The class has
// Q_OBJECT in a .cpp file, so its moc file must be included after it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
