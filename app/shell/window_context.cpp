/*
 * Builds, owns and hands out the services of one window. The context is a direct child of its
 * Engine, which is how of() finds it from an engine or a widget, and why create() admits one per
 * engine. Most services are made in the constructor; the session pages' state, the global FFI and
 * a few cached answers come on demand, and others are set from outside. On destruction, waiting
 * tasks are told to end before the services go.
 */
#include "context/window_context.h"

#include <QLocale>
#include <stdexcept>

#include <QNetworkAccessManager>

#include "account/model/orvanta_auth_service.h"
#include "base/debug_print.h"
#include "base/platform/windows_version.h"
#include "base/tied_task.h"
#include "context/desktop_multi_window.h"
#include "context/desktop_tab_controller.h"
#include "context/main_window_control.h"
#include "context/multi_window_manager.h"
#include "context/platform_channel.h"
#include "context/platform_ffi.h"
#include "context/secure_store.h"
#include "context/state_global.h"
#include "context/uri_links.h"
#include "context/wakelock_manager.h"
#include "context/window_frame_state.h"
#include "engine.h"
#include "file_transfer/model/job_controller.h"
#include "session/ffi.h"
#include "session/session_pages_state.h"
#include "settings/model/plugin_manager.h"
#include "settings/model/plugin_ui_models.h"
#include "shell/dialogs/back_button_interceptor.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/native_ui_handler.h"
#include "shell/dialogs/session_request_dialogs.h"
#include "shell/frame/global_key.h"
#include "shell/frame/shell_window_ui.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

WindowContext* WindowContext::create(Engine& engine) {
  // A second context would leave of() with two candidates among the engine's children, so this is
  // refused before anything is built.
  if (of(&engine) != nullptr)
    throw std::logic_error("WindowContext: this engine already has its window context");
  return new WindowContext(engine);
}

// The engine, as QObject parent, deletes the context. Several services receive *this while later
// members do not exist yet, so their constructors may keep the reference but must not use those
// members. Initialisation follows the declaration order in the class, not this list:
// pluginUiManager_ has to be declared before nativeUiHandler_, which dereferences it.
WindowContext::WindowContext(Engine& engine)
    : QObject(&engine),
      engine_(&engine),
      clock_(std::make_unique<SystemClock>()),
      platformFFI_(std::make_unique<PlatformFFI>(*this)),
      platformChannel_(std::make_unique<PendrellPlatformChannel>(engine)),
      stateGlobal_(std::make_unique<StateGlobal>(*this)),
      theme_(std::make_unique<MyTheme>(*this)),
      wakelockManager_(std::make_unique<WakelockManager>(*this)),
      globalKey_(std::make_unique<GlobalKey>()),
      pluginManager_(std::make_unique<PluginManager>()),
      pluginUiManager_(std::make_unique<PluginUiManager>()),
      pluginUiModels_(std::make_unique<PluginUiModels>()),
      nativeUiHandler_(std::make_unique<NativeUiHandler>(*pluginUiManager_)),
      networkAccessManager_(std::make_unique<QNetworkAccessManager>()),
      mainWindowEvents_(std::make_unique<MainWindowEvents>()),
      multiWindowState_(std::make_unique<MultiWindowState>()),
      pendrellWinManager_(std::make_unique<PendrellMultiWindowManager>(*this)),
      windowFrameState_(std::make_unique<WindowFrameState>()),
      uniLinksListeners_(std::make_unique<UniLinksListeners>()),
      backButtonInterceptor_(std::make_unique<BackButtonInterceptor>()),
      ui_(makeShellWindowUi(*this)),
      secureStore_(makeChannelSecureStore(*this)),
      saveFileDialog_(std::make_unique<SaveFileDialog>(nativeSaveFileDialog())),
      localPrinters_(std::make_unique<LocalPrinters>(systemPrinters())),
      jobIds_(std::make_unique<JobID>()) {}

WindowContext::~WindowContext() {
  // From here on the tasks tied to the window end at their next wait, and the sleeps pending on
  // its clock end now, while every service they may touch is still whole.
  markOwnerGoing(*this);
  // Comes after the marking, so that a task woken here already finds its window going.
  clock_->endWaits();
}

// The former UI is destroyed by this assignment, so references to it must not be kept across the
// call.
void WindowContext::setUi(std::unique_ptr<WindowUi> ui) {
  ui_ = std::move(ui);
}

void WindowContext::setSecureStore(std::shared_ptr<SecureStore> store) {
  // Null is ignored: the store in use stays, so the one made in the constructor is replaced only
  // by another store.
  if (store) secureStore_ = std::move(store);
}

// Made on first use. The member is set before the positions load, so a nested call during load()
// gets the same object instead of making a second one.
SessionPagesState& WindowContext::sessionPagesState() {
  if (!sessionPagesState_) {
    sessionPagesState_ = std::make_unique<SessionPagesState>();
    sessionPagesState_->draggablePositions.load(*this);
  }
  return *sessionPagesState_;
}

// Ownership is shared with the caller. Null is stored as it is and clears the closer; the three
// setters below treat null the same way.
void WindowContext::setConnectionCloser(std::shared_ptr<ConnectionCloser> closer) {
  connectionCloser_ = std::move(closer);
}

void WindowContext::setUriLinkTarget(std::shared_ptr<UriLinkTarget> target) {
  uriLinkTarget_ = std::move(target);
}

void WindowContext::setOrvantaAuthService(std::shared_ptr<OrvantaAuthService> service) {
  orvantaAuthService_ = std::move(service);
}

void WindowContext::setPhotoPicker(std::shared_ptr<OrvantaPhotoPicker> picker) {
  photoPicker_ = std::move(picker);
}

DesktopTabController* WindowContext::mainTabs() const {
  // Null when no tabs are set or the stored object is of another type.
  return qobject_cast<DesktopTabController*>(mainTabs_.data());
}

void WindowContext::setMainTabs(DesktopTabController* tabs) {
  mainTabs_ = tabs;
}

Engine* WindowContext::engine() const {
  return engine_;
}

WindowContext* WindowContext::of(const Engine* engine) {
  if (engine == nullptr) return nullptr;
  // Only direct children count, so a context belonging to something deeper in the tree is not
  // mistaken for this engine's.
  return engine->findChild<WindowContext*>(QString(), Qt::FindDirectChildrenOnly);
}

WindowContext* WindowContext::of(const QWidget* widget) {
  return of(Engine::of(widget));
}

bool WindowContext::kUseCompatibleUiMode() const {
  // An exact match, not "this target or older"; isWin10() likewise answers false for every target
  // but w10.
  return getWindowsTarget(windowsBuildNumber_) == WindowsTarget::w7;
}

bool WindowContext::isWin10() const {
  return getWindowsTarget(windowsBuildNumber_) == WindowsTarget::w10;
}

// The global session is reachable both through globalFFI_ and, under the empty tag, through the
// locator. globalFFI_ is assigned only after the FFI constructor returns, so code running inside
// that constructor does not see the new object there. Another call makes a new session in place of
// the one held here.
FFI& WindowContext::initGlobalFFI() {
  debugPrint(QStringLiteral("_globalFFI init"));
  globalFFI_ = std::make_shared<FFI>(*this);
  debugPrint(QStringLiteral("_globalFFI init end"));
  locator_.put<FFI>(globalFFI_, QString(), /*permanent=*/true);
  return *globalFFI_;
}

bool WindowContext::isCustomClient() {
  // The optional separates "not asked" from "no", so a false answer is cached too.
  if (!isCustomClient_) isCustomClient_ = core(*this).isCustomClient();
  return *isCustomClient_;
}

QString WindowContext::appName() {
  // Empty stands for "not asked yet": an empty answer is not cached, and the next call asks again.
  if (appName_.isEmpty()) appName_ = core(*this).mainGetAppNameSync();
  return appName_;
}

QString WindowContext::localeName() {
  // Read once; a system locale changed later is not noticed by this context.
  if (!localeName_) localeName_ = QLocale::system().name();
  return *localeName_;
}

Pendrell& core(WindowContext& context) {
  return context.platformFFI().ffiBind();
}

}  // namespace orvanta
