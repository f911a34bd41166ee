/*
 * Holds the services that belong to one window and hands them out by reference. A context is a
 * direct QObject child of its engine: that is how of() finds it again, and what ends its life. The
 * constructor builds the clock and the platform FFI; services such as the theme and the window
 * state are built at their first use and then kept.
 */
#include "window_context.h"

#include <QLocale>
#include <stdexcept>

#include "common/global_key.h"
#include "common/my_theme.h"
#include "common/wakelock_manager.h"
#include "common/widgets/back_button_interceptor.h"
#include "engine.h"
#include "models/ffi.h"
#include "models/platform_ffi.h"
#include "models/state_global.h"
#include "native/windows_version.h"
#include "utils/debug_print.h"
#include "utils/platform_channel.h"

namespace orvanta {

WindowContext* WindowContext::create(Engine& engine) {
  // findChild gives back one match, so a second context on the same engine could not be told from
  // the first.
  if (of(&engine) != nullptr)
    throw std::logic_error("WindowContext: this engine already has its window context");
  return new WindowContext(engine);
}

WindowContext::WindowContext(Engine& engine)
    : QObject(&engine), engine_(&engine), clock_(std::make_unique<SystemClock>()) {
  platformFFI_ = std::make_unique<PlatformFFI>(*this);
}

WindowContext::~WindowContext() = default;

Engine* WindowContext::engine() const {
  return engine_;
}

WindowContext* WindowContext::of(const Engine* engine) {
  if (engine == nullptr) return nullptr;
  // The empty name matches a child of any name; the search stays among direct children, where the
  // constructor put the context.
  return engine->findChild<WindowContext*>(QString(), Qt::FindDirectChildrenOnly);
}

WindowContext* WindowContext::of(const QWidget* widget) {
  return of(Engine::of(widget));
}

PlatformFFI& WindowContext::platformFFI() {
  return *platformFFI_;
}

StateGlobal& WindowContext::stateGlobal() {
  if (!stateGlobal_) stateGlobal_ = std::make_unique<StateGlobal>(*this);
  return *stateGlobal_;
}

MyTheme& WindowContext::theme() {
  if (!theme_) theme_ = std::make_unique<MyTheme>(*this);
  return *theme_;
}

WakelockManager& WindowContext::wakelockManager() {
  if (!wakelockManager_) wakelockManager_ = std::make_unique<WakelockManager>(*this);
  return *wakelockManager_;
}

PendrellPlatformChannel& WindowContext::platformChannel() {
  if (!platformChannel_) {
    // The engine is needed just to build the channel; once built, it is returned without this
    // check.
    if (engine_ == nullptr) throw std::logic_error("WindowContext: the window's engine is gone");
    platformChannel_ = std::make_unique<PendrellPlatformChannel>(*engine_);
  }
  return *platformChannel_;
}

GlobalKey& WindowContext::globalKey() {
  if (!globalKey_) globalKey_ = std::make_unique<GlobalKey>();
  return *globalKey_;
}

BackButtonInterceptor& WindowContext::backButtonInterceptor() {
  if (!backButtonInterceptor_) backButtonInterceptor_ = std::make_unique<BackButtonInterceptor>();
  return *backButtonInterceptor_;
}

bool WindowContext::kUseCompatibleUiMode() const {
  return getWindowsTarget(windowsBuildNumber_) == WindowsTarget::w7;
}

bool WindowContext::isWin10() const {
  return getWindowsTarget(windowsBuildNumber_) == WindowsTarget::w10;
}

FFI& WindowContext::initGlobalFFI() {
  debugPrint(QStringLiteral("_globalFFI init"));
  // Each call builds a new FFI and lets go of the one held before. The locator is handed the same
  // shared pointer.
  globalFFI_ = std::make_shared<FFI>(*this);
  debugPrint(QStringLiteral("_globalFFI init end"));
  locator_.put<FFI>(globalFFI_, QString(), /*permanent=*/true);
  return *globalFFI_;
}

bool WindowContext::isCustomClient() {
  // The optional tells "not asked yet" from an answer of false.
  if (!isCustomClient_) isCustomClient_ = platformFFI().ffiBind().isCustomClient();
  return *isCustomClient_;
}

QString WindowContext::appName() {
  // An empty name counts as not fetched, so an empty answer is asked for again at the next call.
  if (appName_.isEmpty()) appName_ = platformFFI().ffiBind().mainGetAppNameSync();
  return appName_;
}

QString WindowContext::localeName() {
  if (!localeName_) localeName_ = QLocale::system().name();
  return *localeName_;
}

}  // namespace orvanta
