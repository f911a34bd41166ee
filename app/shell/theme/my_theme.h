// The window's theme: the light and dark themes, the mode the window's app runs in, the user's
// stored choice and the way a change of it travels: the main window stores it and tells the
// core, the core tells every window ("theme"), the other windows switch.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <memory>

#include "base/tied_task.h"
#include "shell/theme/theme_data.h"

class QWidget;

namespace orvanta {

class PlatformBrightness;
class WindowContext;

// The dynamic property that gives a widget and its children the dark theme (see currentTheme).
inline constexpr char kDarkSurfaceProperty[] = "orvantaDarkSurface";

class MyTheme : public QObject {
  Q_OBJECT
 public:
  explicit MyTheme(WindowContext& context);
  ~MyTheme() override;

  // Built on first use; immutable and the same for every window.
  static const ThemeData& lightTheme();
  static const ThemeData& darkTheme();

  // The theme of widget's window; the light theme outside any window. A widget inside one whose
  // kDarkSurfaceProperty is true (a part that always sits on a dark surface, as the main
  // window's title bar over the edition's dark home) gets the dark theme whatever the window's.
  static const ThemeData& currentTheme(const QWidget* widget);
  static const ColorThemeExtension& color(const QWidget* widget);
  static const TabbarTheme& tabbar(const QWidget* widget);

  // The stored choice: the local option "theme" exactly "light" or "dark", else system.
  ThemeMode getThemeModePreference();
  // The stored choice, with system resolved by the platform's brightness.
  ThemeMode currentThemeMode();

  // The mode the window's app runs in (system until the root sets it).
  ThemeMode themeMode() const { return mode_; }
  void setThemeMode(ThemeMode mode);
  // The theme in effect: the app's mode, system resolved by the platform's brightness.
  const ThemeData& current();
  bool isDark();

  // Switches this window at once; the main window also stores the choice and has the core tell
  // the other windows.
  TiedTask<void> changeDarkMode(ThemeMode mode);
  // Synchronises the native window's own theme; nothing to do on this platform.
  QCoro::Task<void> updateSystemWindowTheme();
  // The "theme" event of the windows other than the main one: "dark" names the mode ("light",
  // "dark", anything else system); without it nothing happens.
  QCoro::Task<void> onThemeEvent(QJsonObject event);

  // Gives window the theme in effect now and after every change.
  void attachWindow(QWidget* window);

  PlatformBrightness& brightness() { return *brightness_; }

  // Paddings of the standard dialog frame (left, top, right, bottom).
  static QMargins dialogTitlePadding();
  static QMargins dialogContentPadding(bool hasActions);
  static QMargins dialogActionsPadding();
  static QMargins dialogButtonPadding();

 signals:
  // The theme in effect changed.
  void themeChanged();

 private:
  void apply();
  void onBrightnessChanged();
  static TiedTask<void> followSystem(Tied<MyTheme> self);

  WindowContext& context_;
  std::unique_ptr<PlatformBrightness> brightness_;
  ThemeMode mode_ = ThemeMode::system;
  bool appliedDark_ = false;
  QList<QPointer<QWidget>> windows_;
};

}  // namespace orvanta
