/*
 * Shows the home screen and runs the main window's background work beside it. The constructor puts
 * the stop flag in the window's context, builds the screen, starts the two timers and then
 * installs the listeners and the call table. Each timer run spawns a refresh, which fetches the ID
 * and then writes the stored option into the shared flag. The call table is built by a static
 * method and its handlers use the window context, not the page. The destructor ends waiting
 * coroutines first and then takes back what the constructor set up.
 */
#include "home/ui/desktop_home_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "account/model/user_model.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "connection_manager/model/server_model.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_channel.h"
#include "context/platform_ffi.h"
#include "context/screen_list.h"
#include "context/window_context.h"
#include "context/window_frame.h"
#include "engine.h"
#include "home/ui/orvanta_home_v2.h"
#include "plugin_channels.h"
#include "session/ffi.h"

namespace orvanta {

DesktopHomePage::DesktopHomePage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("DesktopHomePage"));
  // The flag is in the store before the screen is built, so that the screen follows it.
  context.setServiceStopped(svcStopped_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  home_ = new OrvantaHomeV2(context, this);
  layout->addWidget(home_);

  // The refresh runs at once and then every second, whether or not the last run has finished.
  QPointer<DesktopHomePage> self(this);
  // The timers hold a guarded pointer, so a run that fires after the page is gone does nothing.
  // The cast hands the tied task to spawn as a plain one.
  const auto run = [self] {
    if (self) spawn(QCoro::Task<void>(self->refresh(self->context_)), QStringLiteral("refresh"));
  };
  firstRefresh_ = context.clock().singleShot(std::chrono::milliseconds(0), run);
  refreshTimer_ = context.clock().periodic(kRefreshPeriod, run);
  // The server model shows the one-time password and the server connection as they change.

  QPointer<WindowContext> ctx(&context);
  // The claim is made on the engine under a fixed name, not on the page, so the registration is
  // not the page's own. That is why the callback captures the guarded context and why the
  // destructor does not undo it.
  if (Engine* engine = context.engine();
      engine != nullptr && engine->claimOnce(QStringLiteral("activeWindowListener"))) {
    context.pendrellWinManager().registerActiveWindowListener(
        [ctx]() -> QCoro::Task<void> { return onActiveWindowChanged(ctx); });
  }
  mainWindowCalls(context).install(context, &context);
  uniLinks_ = listenUniLinks(context);
}

DesktopHomePage::~DesktopHomePage() {
  // Cancelling below may end waits at once: a refresh resumed by them must end, not use the
  // members that are going.
  markOwnerGoing(*this);
  uniLinks_.cancel();
  // The context may have gone before the page; then there is no flag to take back.
  if (context_) {
    // Only the flag this page put there.
    if (context_->serviceStopped() == svcStopped_) context_->setServiceStopped(nullptr);
  }
  firstRefresh_.cancel();
  refreshTimer_.cancel();
}

QLineEdit* DesktopHomePage::idField() const {
  return home_->idField();
}

QPushButton* DesktopHomePage::connectButton() const {
  return home_->connectButton();
}

TiedTask<void> DesktopHomePage::refresh(Tied<WindowContext> ctx) {
  // Without the core there is nothing to ask, and the flag keeps its last value.
  if (!ctx->platformFFI().hasFfiBind()) co_return;
  if (FFI* global = ctx->globalFFI()) co_await global->model<ServerModel>().fetchID();
  const bool stopped = co_await loadOption(ctx, kStopService);
  // Written after both waits, so an exception from either leaves the previous value in place.
  svcStopped_->setValue(stopped);
}

TiedTask<std::optional<ScreenInfo>> mainWindowScreen(Tied<WindowContext> ctx) {
  Engine* engine = ctx->engine();
  if (engine == nullptr) co_return std::nullopt;
  const QVariant info =
      co_await MethodChannel(*engine, QString::fromLatin1(plugins::kWindowSizeChannel))
          .invokeMethod(QStringLiteral("getWindowInfo"));
  // A missing or unreadable answer turns into empty maps and zeros. The window rectangle is then
  // empty, overlaps no screen, and the result is none.
  const QVariantMap frame = info.toMap().value(QStringLiteral("frame")).toMap();
  const QRectF window(frame.value(QStringLiteral("left")).toDouble(),
                      frame.value(QStringLiteral("top")).toDouble(),
                      frame.value(QStringLiteral("width")).toDouble(),
                      frame.value(QStringLiteral("height")).toDouble());
  const QList<ScreenInfo> screens = co_await windowSizeScreenList(*ctx);
  std::optional<ScreenInfo> best;
  double bestArea = 0;
  for (const ScreenInfo& screen : screens) {
    const QRectF common = screen.frame.intersected(window);
    // Screens are compared by overlap area. A window 1000 wide and 800 high at left 1500, over
    // screens spanning 0 to 1920 and 1920 to 3840, overlaps them by 420 x 800 = 336000 and 580 x
    // 800 = 464000, so the second is chosen.
    const double area = common.width() * common.height();
    // Starting from zero with a strict comparison leaves out screens that do not overlap, and on a
    // tie the earlier screen stays.
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  co_return best;
}

WindowCallTable DesktopHomePage::mainWindowCalls(WindowContext& context) {
  // The table is installed with the context as its owner: it answers only while the context
  // lives, so the handlers reach it without a check.
  WindowContext* ctx = &context;
  WindowCallTable table;
  table.setLogger([](const MethodCall& call, int fromWindowId) {
    // "bump_mouse" comes with every pointer move at a view's edge.
    if (call.method != QLatin1String(calls::kBumpMouse))
      logWindowCall(QStringLiteral("[Main]"), call, fromWindowId);
  });
  // Spawned and not returned: the caller gets its answer without waiting for the window to come
  // up. The user refresh below works the same way.
  table.on<calls::MainWindowOnTop>([ctx](calls::NoArgs, int) {
    spawn(QCoro::Task<void>(windowOnTop(ctx, std::nullopt)), QStringLiteral("windowOnTop"));
  });
  table.on<calls::RefreshCurrentUser>([ctx](calls::NoArgs, int) {
    if (FFI* global = ctx->globalFFI())
      spawn(global->model<UserModel>().refreshCurrentUser(), QStringLiteral("refreshCurrentUser"));
  });
  table.on<calls::GetWindowInfo>(
      [ctx](calls::NoArgs, int) -> QCoro::Task<std::optional<ScreenInfo>> {
        return mainWindowScreen(ctx);
      });
  table.on<calls::GetScreenList>([ctx](calls::NoArgs, int) { return windowSizeScreenList(*ctx); });
  table.on<calls::Rebuild>([ctx](calls::NoArgs, int) { reloadCurrentWindow(*ctx); });
  // Here the manager's result is returned, so it becomes the answer to the calling window.
  table.on<calls::Show>([ctx](int windowId, int) {
    return ctx->pendrellWinManager().registerActiveWindow(windowId);
  });
  table.on<calls::Hide>([ctx](int windowId, int) {
    return ctx->pendrellWinManager().unregisterActiveWindow(windowId);
  });
  table.on<calls::Connect>([ctx](calls::ConnectRequest request, int) {
    return connectMainDesktop(*ctx, request.id, request.forceRelay, request.options);
  });
  table.on<calls::BumpMouse>([ctx](calls::MouseBump bump, int) {
    return ctx->platformChannel().bumpMouse(bump.dx, bump.dy);
  });
  table.on<calls::MoveTabToNewWindow>([ctx](calls::MovedTab tab, int) {
    return ctx->pendrellWinManager().moveTabToNewWindow(tab.windowId, tab.peerId, tab.sessionId,
                                                        tab.type);
  });
  table.on<calls::OpenMonitorSession>([ctx](calls::MonitorSession s, int) {
    return ctx->pendrellWinManager().openMonitorSession(s.windowId, s.peerId, s.display,
                                                        s.displayCount, s.screenRect, s.windowType);
  });
  table.on<calls::OtherRemoteWindowCoords>([ctx](int windowId, int) {
    return ctx->pendrellWinManager().getOtherRemoteWindowCoords(windowId);
  });
  return table;
}

}  // namespace orvanta
