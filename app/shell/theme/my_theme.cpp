#include "shell/theme/my_theme.h"

#include <QWidget>
#include <exception>
#include <optional>

#include "base/platform/platform_brightness.h"
#include "base/spawn.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "shell/theme/app_style.h"
#include "shell/widgets/wheel_guard.h"

namespace orvanta {

MyTheme::MyTheme(WindowContext& context)
    : context_(context), brightness_(std::make_unique<PlatformBrightness>()) {
  appliedDark_ = brightness_->isDark();
  // The wheel scrolls pages rather than the controls on them, and check boxes show on every
  // ground, in every window of the process.
  WheelGuard::install();
  AppStyle::install();
  connect(brightness_.get(), &PlatformBrightness::changed, this, &MyTheme::onBrightnessChanged);
}

MyTheme::~MyTheme() = default;

const ThemeData& MyTheme::lightTheme() {
  static const ThemeData theme = ThemeData::makeLight();
  return theme;
}

const ThemeData& MyTheme::darkTheme() {
  static const ThemeData theme = ThemeData::makeDark();
  return theme;
}

const ThemeData& MyTheme::currentTheme(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
    if (w->property(kDarkSurfaceProperty).toBool()) return darkTheme();
  WindowContext* context = WindowContext::of(widget);
  // The light theme for widgets outside a window.
  return context != nullptr ? context->theme().current() : lightTheme();
}

const ColorThemeExtension& MyTheme::color(const QWidget* widget) {
  return currentTheme(widget).colors;
}

const TabbarTheme& MyTheme::tabbar(const QWidget* widget) {
  return currentTheme(widget).tabbar;
}

ThemeMode MyTheme::getThemeModePreference() {
  const QString stored = readOption(context_, kTheme);
  if (stored == QLatin1String("light")) return ThemeMode::light;
  if (stored == QLatin1String("dark")) return ThemeMode::dark;
  return ThemeMode::system;
}

ThemeMode MyTheme::currentThemeMode() {
  const ThemeMode preference = getThemeModePreference();
  if (preference != ThemeMode::system) return preference;
  return brightness_->isDark() ? ThemeMode::dark : ThemeMode::light;
}

bool MyTheme::isDark() {
  if (mode_ == ThemeMode::system) return brightness_->isDark();
  return mode_ == ThemeMode::dark;
}

const ThemeData& MyTheme::current() {
  return isDark() ? darkTheme() : lightTheme();
}

void MyTheme::setThemeMode(ThemeMode mode) {
  mode_ = mode;
  apply();
}

void MyTheme::apply() {
  const bool dark = isDark();
  if (dark == appliedDark_) return;
  appliedDark_ = dark;
  const ThemeData& theme = current();
  for (const QPointer<QWidget>& window : std::as_const(windows_))
    if (window) theme.applyTo(window);
  emit themeChanged();
}

void MyTheme::attachWindow(QWidget* window) {
  if (window == nullptr) return;
  windows_.removeAll(nullptr);
  if (!windows_.contains(window)) windows_.append(window);
  current().applyTo(window);
}

TiedTask<void> MyTheme::changeDarkMode(ThemeMode mode) {
  if (!context_.isMainWindow()) {
    setThemeMode(mode);
    co_return;
  }
  Pendrell& core = orvanta::core(context_);
  const QString stored =
      mode == ThemeMode::system ? defaultOptionTheme(context_) : toShortString(mode);
  // The store goes to the core before this window switches: the core writes it through to the
  // disk, which takes a while, and the other windows hear of the choice only once it is stored.
  // This window switches meanwhile; a store that fails still reaches the caller after it.
  std::optional<QCoro::Task<void>> storing;
  std::exception_ptr failed;
  try {
    storing.emplace(writeOption(context_, kTheme, stored));
  } catch (...) {
    failed = std::current_exception();
  }
  setThemeMode(mode);
  if (failed) std::rethrow_exception(failed);
  co_await std::move(*storing);
  co_await core.mainChangeTheme(toShortString(mode));
  co_await updateSystemWindowTheme();
}

QCoro::Task<void> MyTheme::updateSystemWindowTheme() {
  co_return;
}

QCoro::Task<void> MyTheme::onThemeEvent(QJsonObject event) {
  const QJsonValue dark = event.value(QLatin1String("dark"));
  if (dark.isUndefined() || dark.isNull()) co_return;
  const QString name = dark.toString();
  ThemeMode mode = ThemeMode::system;
  if (dark.isString() && name == QLatin1String("light")) mode = ThemeMode::light;
  if (dark.isString() && name == QLatin1String("dark")) mode = ThemeMode::dark;
  co_await changeDarkMode(mode);
}

void MyTheme::onBrightnessChanged() {
  // A window that follows the system switches with it.
  apply();
  if (context_.isMainWindow()) spawn(followSystem(this), QStringLiteral("theme"));
}

TiedTask<void> MyTheme::followSystem(Tied<MyTheme> self) {
  // The main window tells the other windows, so that they follow even when their own view of
  // the platform differs; a fixed choice is left alone.
  if (self->getThemeModePreference() != ThemeMode::system) co_return;
  const ThemeMode mode = self->brightness_->isDark() ? ThemeMode::dark : ThemeMode::light;
  self->setThemeMode(mode);
  co_await self->updateSystemWindowTheme();
  co_await core(self->context_).mainChangeTheme(toShortString(mode));
}

QMargins MyTheme::dialogTitlePadding() {
  return {24, 24, 24, 0};
}

QMargins MyTheme::dialogContentPadding(bool hasActions) {
  return {24, 24, 24, hasActions ? 20 : 24};
}

QMargins MyTheme::dialogActionsPadding() {
  return {24, 0, 24, 20};
}

QMargins MyTheme::dialogButtonPadding() {
  return {24, 0, 0, 0};
}

}  // namespace orvanta
