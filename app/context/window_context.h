// Everything that belongs to one window as a whole: its bridge holder, its named services, its
// keyed store of per-peer states, its role and boot arguments, its global session object. One
// per window engine, owned by the engine; nothing of it is shared with another window. Models
// get their context when they are made; widgets find it through their window.
//
// A window-wide service is a named member below: made when the context is made and destroyed
// when it goes, in the declared order (destroyed in reverse), so that a service may use those
// declared before it for its whole life. The keyed store (locator) holds only per-peer states
// and what is registered by type at run time.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/service_locator.h"
#include "context/window_kinds.h"

class QNetworkAccessManager;
class QWidget;

namespace orvanta {

class BackButtonInterceptor;
struct ConnectionCloser;
class DesktopTabController;
class Engine;
class FFI;
class GlobalKey;
class JobID;
struct LocalPrinters;
struct MainWindowEvents;
struct MultiWindowState;
class MyTheme;
class NativeUiHandler;
class OrvantaAuthService;
struct OrvantaPhotoPicker;
class Pendrell;
class PluginManager;
class PluginUiManager;
class PluginUiModels;
class PendrellMultiWindowManager;
class PendrellPlatformChannel;
class PlatformFFI;
struct SaveFileDialog;
class SecureStore;
struct SessionPagesState;
class StateGlobal;
class ToolbarDockingCache;
struct UniLinksListeners;
class UriLinkTarget;
class WakelockManager;
class WindowFrameState;
template <typename T>
class Observable;
class WindowUi;

// Whether the connection-manager window has run its first show or hide at start-up.
struct CmWindowState {
  bool setUp = false;
  // Showing and hiding the connection-manager window after its start-up (the window's start
  // installs them; models ask through them).
  std::function<QCoro::Task<void>()> show;
  std::function<QCoro::Task<void>()> hide;
};

class WindowContext : public QObject {
  Q_OBJECT
 public:
  // Makes the context of engine's window; the engine owns it. Raises std::logic_error when the
  // engine already has one.
  static WindowContext* create(Engine& engine);
  // The context of the window that holds widget, or null.
  static WindowContext* of(const QWidget* widget);
  static WindowContext* of(const Engine* engine);
  ~WindowContext() override;

  // Null once the engine is being torn down.
  Engine* engine() const;

  // The window's services, in the order they are made.
  PlatformFFI& platformFFI() { return *platformFFI_; }
  // The host channel's caller.
  PendrellPlatformChannel& platformChannel() { return *platformChannel_; }
  StateGlobal& stateGlobal() { return *stateGlobal_; }
  MyTheme& theme() { return *theme_; }
  WakelockManager& wakelockManager() { return *wakelockManager_; }
  // The navigator key of the window's root: overlays and dialogs find the window through it.
  GlobalKey& globalKey() { return *globalKey_; }
  // The plugins the core knows, the entries plugins registered, and the controls they placed.
  PluginManager& pluginManager() { return *pluginManager_; }
  PluginUiManager& pluginUiManager() { return *pluginUiManager_; }
  PluginUiModels& pluginUiModels() { return *pluginUiModels_; }
  NativeUiHandler& nativeUiHandler() { return *nativeUiHandler_; }
  // The HTTP client of the window's requests.
  QNetworkAccessManager& networkAccessManager() { return *networkAccessManager_; }
  // The main window's event listeners (main-window control).
  MainWindowEvents& mainWindowEvents() { return *mainWindowEvents_; }
  // The sub-window host's listeners of this window.
  MultiWindowState& multiWindowState() { return *multiWindowState_; }
  // The sub-windows this window opened and calls.
  PendrellMultiWindowManager& pendrellWinManager() { return *pendrellWinManager_; }
  // The stored frame of this window and its pending save.
  WindowFrameState& windowFrameState() { return *windowFrameState_; }
  // The program-link subscriptions of this window.
  UniLinksListeners& uniLinksListeners() { return *uniLinksListeners_; }
  CmWindowState& cmWindowState() { return cmWindowState_; }
  // The service-stopped flag that the main window's home page keeps up to date; null while no
  // home page lives (the settings then read the option themselves).
  const std::shared_ptr<Observable<bool>>& serviceStopped() const { return serviceStopped_; }
  void setServiceStopped(std::shared_ptr<Observable<bool>> flag) {
    serviceStopped_ = std::move(flag);
  }
  // The interceptors of the platform's back action, one per open dialog of the window.
  BackButtonInterceptor& backButtonInterceptor() { return *backButtonInterceptor_; }
  // What the window's models ask of its user interface (toasts, a session's dialogs and prompts).
  WindowUi& ui() { return *ui_; }
  // Replaces it (a test's stand-in); made with the context otherwise.
  void setUi(std::unique_ptr<WindowUi> ui);
  // The window's store of secrets (the account's). A test sets its own before the first use.
  SecureStore& secureStore() { return *secureStore_; }
  void setSecureStore(std::shared_ptr<SecureStore> store);
  // The platform's save dialog and this computer's printers; a test replaces their functions.
  SaveFileDialog& saveFileDialog() { return *saveFileDialog_; }
  LocalPrinters& localPrinters() { return *localPrinters_; }
  // The window's own transfer job counter, used when the core has none.
  JobID& jobIds() { return *jobIds_; }
  // Where a toolbar docked per session, kept while its toolbars are rebuilt; the toolbar makes
  // it on its first use.
  ToolbarDockingCache* toolbarDockingCache() const { return toolbarDockingCache_.get(); }
  void setToolbarDockingCache(std::shared_ptr<ToolbarDockingCache> cache) {
    toolbarDockingCache_ = std::move(cache);
  }
  // The state the session pages of the window share; made (and its positions loaded) on the
  // first use.
  SessionPagesState& sessionPagesState();
  // How the window closes its connections; null in a window without tabs.
  std::shared_ptr<ConnectionCloser> connectionCloser() const { return connectionCloser_; }
  void setConnectionCloser(std::shared_ptr<ConnectionCloser> closer);
  // Where program links go; null where no window takes them.
  std::shared_ptr<UriLinkTarget> uriLinkTarget() const { return uriLinkTarget_; }
  void setUriLinkTarget(std::shared_ptr<UriLinkTarget> target);
  // The account service: installed by the entry point or a test, else made on the first use.
  OrvantaAuthService* orvantaAuthService() const { return orvantaAuthService_.get(); }
  void setOrvantaAuthService(std::shared_ptr<OrvantaAuthService> service);
  // How the avatar's photo is chosen; null: the native dialog (a test sets its own).
  std::shared_ptr<OrvantaPhotoPicker> photoPicker() const { return photoPicker_; }
  void setPhotoPicker(std::shared_ptr<OrvantaPhotoPicker> picker);
  // The main window's tab controller, null when it has none (or it is gone).
  DesktopTabController* mainTabs() const;
  void setMainTabs(DesktopTabController* tabs);
  // Whether a currentUser request of the window runs.
  bool& userRefreshInFlight() { return userRefreshInFlight_; }
  // Whether the home's once-per-window start-up tasks ran (a reload builds the home again).
  bool& homeStartupDone() { return homeStartupDone_; }
  // Whether the edit icon of the OS password entry was pressed: the entry's own press that
  // comes with it must not type the password.
  bool& osPasswordEditPressed() { return osPasswordEditPressed_; }

  // The keyed store of the window: per-peer states, the global session object, and what is
  // registered by type at run time.
  ServiceLocator& locator() { return locator_; }

  // The window's role and boot arguments, set once by the entry point.
  const QStringList& kBootArgs() const { return bootArgs_; }
  void setBootArgs(QStringList args) { bootArgs_ = std::move(args); }
  std::optional<int> bootWindowId() const { return bootWindowId_; }
  void setBootWindowId(int id) { bootWindowId_ = id; }
  std::optional<WindowType> bootWindowType() const { return bootWindowType_; }
  void setBootWindowType(WindowType type) { bootWindowType_ = type; }
  // Absent in the install window.
  std::optional<DesktopType> currentDesktopType() const { return currentDesktopType_; }
  void setCurrentDesktopType(DesktopType type) { currentDesktopType_ = type; }
  bool isMainWindow() const { return currentDesktopType_ == DesktopType::main; }

  // The Windows build of the machine, set by the bridge holder's start-up (0 before).
  int windowsBuildNumber() const { return windowsBuildNumber_; }
  void setWindowsBuildNumber(int build) { windowsBuildNumber_ = build; }
  // Windows 7: the windows keep the system title bar and the tab pages draw no border.
  bool kUseCompatibleUiMode() const;
  bool isWin10() const;

  // The window's global session object, without a session id; null before initGlobalFFI.
  FFI* globalFFI() const { return globalFFI_.get(); }
  // Makes the global session object and keeps it in the store under its type, permanently.
  FFI& initGlobalFFI();

  // The build switch is_custom_client, read at the first use and kept.
  bool isCustomClient();
  // main_get_app_name_sync, kept once it is not empty.
  QString appName();
  // The operating system's locale name, read once; the core gets it with every translation.
  QString localeName();

  // The window's time: "now", timers and waits. Real time unless a test sets a ManualClock.
  Clock& clock() const { return *clock_; }
  void setClock(std::unique_ptr<Clock> clock) { clock_ = std::move(clock); }
  // Milliseconds since the epoch, from the clock.
  qint64 nowMs() const { return clock_->nowMs(); }

 private:
  explicit WindowContext(Engine& engine);

  QPointer<Engine> engine_;
  // Made in this order, destroyed in reverse. The clock is first made and last gone: the
  // services below may hold its timers. What may use the bridge while it goes (the services,
  // the store, the session object) goes before the bridge holder.
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<PlatformFFI> platformFFI_;
  std::unique_ptr<PendrellPlatformChannel> platformChannel_;
  std::unique_ptr<StateGlobal> stateGlobal_;
  std::unique_ptr<MyTheme> theme_;
  std::unique_ptr<WakelockManager> wakelockManager_;
  std::unique_ptr<GlobalKey> globalKey_;
  std::unique_ptr<PluginManager> pluginManager_;
  std::unique_ptr<PluginUiManager> pluginUiManager_;
  std::unique_ptr<PluginUiModels> pluginUiModels_;
  std::unique_ptr<NativeUiHandler> nativeUiHandler_;
  std::unique_ptr<QNetworkAccessManager> networkAccessManager_;
  std::unique_ptr<MainWindowEvents> mainWindowEvents_;
  std::unique_ptr<MultiWindowState> multiWindowState_;
  std::unique_ptr<PendrellMultiWindowManager> pendrellWinManager_;
  std::unique_ptr<WindowFrameState> windowFrameState_;
  std::unique_ptr<UniLinksListeners> uniLinksListeners_;
  CmWindowState cmWindowState_;
  std::shared_ptr<Observable<bool>> serviceStopped_;
  // Before the store and the session object: their dialog managers reach it while they go.
  std::unique_ptr<BackButtonInterceptor> backButtonInterceptor_;
  // After the interceptor, before the store and the session objects: the dialogs it makes for
  // them reach the interceptor while they go.
  std::unique_ptr<WindowUi> ui_;
  std::shared_ptr<SecureStore> secureStore_;
  std::unique_ptr<SaveFileDialog> saveFileDialog_;
  std::unique_ptr<LocalPrinters> localPrinters_;
  std::unique_ptr<JobID> jobIds_;
  std::shared_ptr<ToolbarDockingCache> toolbarDockingCache_;
  std::unique_ptr<SessionPagesState> sessionPagesState_;
  std::shared_ptr<ConnectionCloser> connectionCloser_;
  std::shared_ptr<UriLinkTarget> uriLinkTarget_;
  // After the secure store it reads.
  std::shared_ptr<OrvantaAuthService> orvantaAuthService_;
  std::shared_ptr<OrvantaPhotoPicker> photoPicker_;
  QPointer<QObject> mainTabs_;
  bool userRefreshInFlight_ = false;
  bool homeStartupDone_ = false;
  bool osPasswordEditPressed_ = false;
  ServiceLocator locator_;
  std::shared_ptr<FFI> globalFFI_;

  QStringList bootArgs_;
  std::optional<int> bootWindowId_;
  std::optional<WindowType> bootWindowType_;
  std::optional<DesktopType> currentDesktopType_;
  int windowsBuildNumber_ = 0;

  std::optional<bool> isCustomClient_;
  QString appName_;
  std::optional<QString> localeName_;
};

// The core bridge that the window's platform layer holds.
Pendrell& core(WindowContext& context);

}  // namespace orvanta
