/*
 * Shows, hides and places the connection-manager window through awaited calls to the window
 * plugins. The first call with isStartup prepares the window and sets the setUp flag as its last
 * step; until then the later show and hide calls return without effect. After that the window's
 * opacity serves as the record of whether it is shown, so a repeated request ends early. Showing
 * also puts the window back in its corner.
 */
#include "connection_manager/ui/cm_window.h"

#include <optional>

#include "context/main_window_control.h"
#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_calls.h"
#include "plugin_channels.h"
#include "shell/frame/window_app.h"

namespace orvanta {

namespace {

// Places the connection-manager window at its size against the top-right corner of the visible
// part of its screen (the primary screen when the window is on none).
TiedTask<void> placeCmWindow(Tied<WindowContext> ctx) {
  // The engine is checked again after each awaited answer, since it may have gone away in the
  // meantime.
  if (ctx->engine() == nullptr) co_return;
  const plugins::WindowInfo info =
      co_await plugins::callChannel<plugins::window_size::GetWindowInfo>(*ctx->engine());
  if (ctx->engine() == nullptr) co_return;
  std::optional<plugins::Display> screen = info.screen;
  if (!screen) {
    screen =
        co_await plugins::callChannel<plugins::screen_retriever::GetPrimaryDisplay>(*ctx->engine());
    if (ctx->engine() == nullptr) co_return;
  }
  const plugins::Display display = screen.value_or(plugins::Display{});
  // The frame is set by its left edge: on a visible area that starts at x = 1920 and is 1280 wide,
  // the right edge is 3200 and the window starts at 3200 less its own width.
  const double right = display.visiblePosition.x() + display.visibleSize.width();
  const double top = display.visiblePosition.y();
  const plugins::sub_windows::Frame frame{right - kCmWindowSize.width(), top,
                                          double(kCmWindowSize.width()),
                                          double(kCmWindowSize.height())};
  co_await plugins::callChannel<plugins::window_size::SetWindowFrame>(*ctx->engine(), frame);
}

}  // namespace

TiedTask<void> showCmWindow(Tied<WindowContext> ctx, bool isStartup) {
  if (isStartup) {
    const WindowOptions options =
        getHiddenTitleBarWindowOptions(*ctx, kCmWindowSize, false, /*alwaysOnTop=*/true);
    co_await MainWindowControl::waitUntilReadyToShow(*ctx, options.toMap());
    core(*ctx).mainHideDock();
    // Shown, focused and opaque at once.
    QCoro::Task<void> shown = MainWindowControl::show(*ctx);
    // QCoro tasks start running when they are called, so all three requests are under way before
    // the first is awaited.
    QCoro::Task<void> focused = MainWindowControl::focus(*ctx);
    QCoro::Task<void> opaque = MainWindowControl::setOpacity(*ctx, 1.0);
    co_await std::move(shown);
    co_await std::move(focused);
    co_await std::move(opaque);
    co_await placeCmWindow(ctx);
    // Set only after the placement, so a show or hide that arrives during the set-up does nothing.
    ctx->cmWindowState().setUp = true;
    co_return;
  }
  if (!ctx->cmWindowState().setUp) co_return;
  const double opacity = co_await MainWindowControl::getOpacity(*ctx);
  // Already shown: returning here keeps a repeated request from taking the focus or moving the
  // window.
  if (opacity == 1.0) co_return;
  co_await MainWindowControl::setOpacity(*ctx, 1.0);
  co_await MainWindowControl::focus(*ctx);
  co_await MainWindowControl::minimize(*ctx);
  co_await placeCmWindow(ctx);
  // Restored from the minimized state, it comes to the front.
  co_await windowOnTop(*ctx, std::nullopt);
}

TiedTask<void> hideCmWindow(Tied<WindowContext> ctx, bool isStartup) {
  if (isStartup) {
    const WindowOptions options = getHiddenTitleBarWindowOptions(*ctx, kCmWindowSize);
    // Made transparent before the window is readied, so that it can't flash up on the screen. The
    // 0 also tells a later show call that there is something to do.
    co_await MainWindowControl::setOpacity(*ctx, 0.0);
    co_await MainWindowControl::waitUntilReadyToShow(*ctx, options.toMap());
    core(*ctx).mainHideDock();
    co_await MainWindowControl::minimize(*ctx);
    co_await MainWindowControl::hide(*ctx);
    ctx->cmWindowState().setUp = true;
    co_return;
  }
  if (!ctx->cmWindowState().setUp) co_return;
  const double opacity = co_await MainWindowControl::getOpacity(*ctx);
  if (opacity == 0.0) co_return;
  // Besides making the window invisible at once, this stores the state that the next show or hide
  // call reads.
  co_await MainWindowControl::setOpacity(*ctx, 0.0);
  core(*ctx).mainHideDock();
  co_await MainWindowControl::minimize(*ctx);
  co_await MainWindowControl::hide(*ctx);
}

bool isCmWindowSetUp(WindowContext& context) {
  return context.cmWindowState().setUp;
}

}  // namespace orvanta
