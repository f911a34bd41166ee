#include "main.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <type_traits>

#include "account/model/ab_model.h"
#include "account/model/group_model.h"
#include "account/model/user_model.h"
#include "account/ui/orvanta_conta_page.h"
#include "app.h"
#include "base/debug_print.h"
#include "base/diagnostic_log.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "connection_manager/model/server_model.h"
#include "connection_manager/ui/cm_window.h"
#include "connection_manager/ui/desktop_server_page.h"
#include "context/error_hooks.h"
#include "context/locales.h"
#include "context/main_window_control.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/uri_links.h"
#include "context/window_context.h"
#include "context/window_frame.h"
#include "engine.h"
#include "engine_host.h"
#include "file_transfer/ui/file_manager_tab_page.h"
#include "home/ui/install_page.h"
#include "home/ui/main_window_links.h"
#include "home/ui/orvanta_home_v2.h"
#include "port_forward/ui/port_forward_tab_page.h"
#include "remote/ui/remote_tab_page.h"
#include "session/ffi.h"
#include "settings/ui/desktop_setting_page.h"
#include "settings/ui/security_dialog_switch.h"
#include "shell/frame/global_key.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/frame/sub_window_start.h"
#include "shell/frame/window_border.h"
#include "shell/theme/my_theme.h"
#include "startup_marks.h"
#include "terminal/ui/terminal_tab_page.h"

namespace orvanta {

namespace {

// The connection-manager window's subscription to later program links, for the window's life.
struct CmLinkSubscription {
  UniLinksSubscription subscription;
};

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

TiedTask<void> main(Tied<WindowContext> ctx, QStringList args) {
  startupMark("app-main");
  WindowContext& context = *ctx;
  // The hooks of uncaught errors write to the diagnostic log (its folder is made on the first
  // record). A view that fails to build shows the error view (RefreshWrapper).
  installErrorHooks(DiagnosticLog(DiagnosticLog::defaultFolder()));
  installToolkitTranslations();

  debugPrint(QStringLiteral("launch args: ") + redactedArgumentsText(args));
  context.setBootArgs(args);

  const QString first = args.value(0);
  if (!args.isEmpty() && first == QLatin1String("multi_window")) {
    // Fails here for an id or argument text that does not parse; nothing starts then.
    startMultiWindow(context, args);
    co_return;
  }
  if (!args.isEmpty() && first == QLatin1String("--cm")) {
    debugPrint(QStringLiteral("--cm started"));
    context.setCurrentDesktopType(DesktopType::cm);
    co_await MainWindowControl::ensureInitialized(context);
    spawn(runConnectionManagerScreen(*ctx), QStringLiteral("runConnectionManagerScreen"));
    co_return;
  }
  if (args.contains(QStringLiteral("--install"))) {
    spawn(runInstallPage(context), QStringLiteral("runInstallPage"));
    co_return;
  }
  context.setCurrentDesktopType(DesktopType::main);
  // The home screen's pictures decode on other threads while the window and the core start.
  OrvantaHomeV2::preloadImages();
  co_await MainWindowControl::ensureInitialized(context);
  // Closing the window becomes a request that the tab page answers.
  co_await MainWindowControl::setPreventClose(*ctx, true);
  spawn(runMainApp(*ctx), QStringLiteral("runMainApp"));
}

TiedTask<void> runMainApp(Tied<WindowContext> ctx) {
  WindowContext& context = *ctx;
  // Program links lead to this window's sub-window manager, from the first link on.
  // A later start with "--security-dialog NAME" opens that dialog over this window.
  setUriLinkTarget(context,
                   makeMainWindowLinks(context, [](WindowContext& c, const QStringList& args) {
                     return openSecurityDialogFromArgs(c, args);
                   }));
  startupMark("main-window-ready");
  co_await initEnv(context, QStringLiteral("main"));
  startupMark("core-ready");
  co_await core(*ctx).mainCheckConnectStatus();
  if (ctx->globalFFI() == nullptr) co_return;
  {
    FFI& session = *ctx->globalFFI();
    Pendrell& core = orvanta::core(*ctx);
    spawn(session.model<ServerModel>().startService(), QStringLiteral("startService"));
    spawn(core.pluginSyncUi(QStringLiteral("main")), QStringLiteral("plugin_sync_ui"));
    spawn(core.pluginListReload(), QStringLiteral("plugin_list_reload"));
  }
  {
    // Both caches load at once.
    QCoro::Task<void> books = ctx->globalFFI()->model<AbModel>().loadCache();
    QCoro::Task<void> groups = ctx->globalFFI()->model<GroupModel>().loadCache();
    co_await std::move(books);
    co_await std::move(groups);
  }
  if (ctx->globalFFI() == nullptr) co_return;
  spawn(ctx->globalFFI()->model<UserModel>().refreshCurrentUser(),
        QStringLiteral("refreshCurrentUser"));

  startupMark("caches-loaded");
  auto* root = new RefreshWrapper(
      [ctx = ctx.pointer()]() -> QWidget* { return ctx ? new App(*ctx) : nullptr; });
  putIntoWindow(*ctx, root);
  startupMark("view-built");

  const bool alwaysOnTop = readOption(*ctx, kMainWindowAlwaysOnTop);
  const WindowOptions options =
      getHiddenTitleBarWindowOptions(*ctx, std::nullopt, false, alwaysOnTop);
  co_await MainWindowControl::waitUntilReadyToShow(*ctx, options.toMap());
  co_await MainWindowControl::setMinimumSize(*ctx, QSizeF(kMainWindowMinimumSize));
  // The frame first, so that the window is never shown at a wrong place.
  co_await restoreWindowPosition(*ctx, WindowType::Main);
  const bool handledByLink = co_await initUniLinks(*ctx);
  debugPrint(QStringLiteral("handled by uni links: ") + boolText(handledByLink));
  bool startsSession = handledByLink;
  if (!startsSession) {
    UriLinkInput bootArgs;
    bootArgs.cmdArgs = ctx->kBootArgs();
    startsSession = handleUriLink(*ctx, bootArgs);
  }
  if (startsSession) {
    // The link opens its session window; the main window stays hidden until asked for.
    co_await MainWindowControl::hide(*ctx);
  } else {
    startupMark("show");
    co_await MainWindowControl::show(*ctx);
    co_await MainWindowControl::focus(*ctx);
    co_await ctx->pendrellWinManager().registerActiveWindow(0);
  }
  co_await MainWindowControl::setOpacity(*ctx, 1.0);
  co_await MainWindowControl::setTitle(*ctx, QStringLiteral("Orvanta"));
  setResizable(*ctx, !orvanta::core(*ctx).isIncomingOnly());
  if (!startsSession) openSecurityDialogFromArgs(*ctx, ctx->kBootArgs());
}

TiedTask<void> runConnectionManagerScreen(Tied<WindowContext> ctx) {
  WindowContext& context = *ctx;
  co_await initEnv(context, QStringLiteral("cm"));
  // The models show and hide the window through these once it is set up.
  const QPointer<WindowContext> weak = ctx.pointer();
  ctx->cmWindowState().show = [weak] { return QCoro::Task<void>(showCmWindow(weak)); };
  ctx->cmWindowState().hide = [weak] { return QCoro::Task<void>(hideCmWindow(weak)); };
  runApp(
      *ctx, QString(),
      [ctx = ctx.pointer()]() -> QWidget* { return ctx ? new DesktopServerPage(*ctx) : nullptr; },
      ctx->theme().currentThemeMode());
  const QString hideCmConfig = co_await core(*ctx).cmGetConfig(QStringLiteral("hide_cm"));
  if (ctx->globalFFI() == nullptr) co_return;
  const bool hidden = hideCmConfig == QLatin1String("true");
  ctx->globalFFI()->model<ServerModel>().setKeepCmHidden(hidden);
  if (hidden) {
    co_await hideCmWindow(*ctx, true);
  } else {
    co_await showCmWindow(*ctx, true);
  }
  setResizable(*ctx, false);
  // Later links go to the core, which hands them to the main window's process.
  auto links = std::make_shared<CmLinkSubscription>();
  links->subscription = listenUniLinks(*ctx, /*handleByUi=*/false);
  ctx->locator().put(std::move(links), QString(), /*permanent=*/true);
}

TiedTask<void> runInstallPage(Tied<WindowContext> ctx) {
  WindowContext& context = *ctx;
  co_await MainWindowControl::ensureInitialized(context);
  co_await initEnv(*ctx, QStringLiteral("main"));
  runApp(
      *ctx, QString(),
      [ctx = ctx.pointer()]() -> QWidget* { return ctx ? new InstallPage(*ctx) : nullptr; },
      ctx->theme().currentThemeMode());
  const WindowOptions options = getHiddenTitleBarWindowOptions(*ctx, kInstallWindowSize, true);
  co_await MainWindowControl::waitUntilReadyToShow(*ctx, options.toMap());
  co_await MainWindowControl::show(*ctx);
  co_await MainWindowControl::focus(*ctx);
  co_await MainWindowControl::setOpacity(*ctx, 1.0);
  co_await MainWindowControl::center(*ctx);
}

}  // namespace orvanta

// The app module's entry, run by the launcher on the main window's engine and by the sub-window
// host on each sub-window's engine: the window's context, then main.
extern "C" Q_DECL_EXPORT void orvanta_app_main(orvanta::Engine* engine,
                                               const QStringList* arguments) {
  using namespace orvanta;
  if (engine == nullptr || arguments == nullptr) return;
  try {
    WindowContext* context = WindowContext::create(*engine);
    spawn(orvanta::main(*context, *arguments), QStringLiteral("main"));
  } catch (...) {
    reportUncaughtTaskError(QStringLiteral("main"), std::current_exception());
  }
}

static_assert(std::is_same_v<decltype(&orvanta_app_main), orvanta::AppMainFn>);
