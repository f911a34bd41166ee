/*
 * Shows and hides the connection-manager window as coroutines over the window control calls. The
 * startup branch of either function prepares the window and sets cmWindowState().setUp; before
 * that, the other branches return without touching the window. Opacity then tells whether it is
 * shown: at 1.0 a later show does nothing, at 0.0 a later hide does nothing. Both ways of showing
 * place the window through placeCmWindow.
 */
#include "cm_window.h"

#include <QVariantMap>
#include <optional>

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "desktop/screen/window_app.h"
#include "engine.h"
#include "method_channel.h"
#include "models/platform_ffi.h"
#include "plugin_channels.h"
#include "utils/main_window_control.h"

namespace orvanta {

namespace {

// Places the connection-manager window at its size against the top-right corner of the visible
// part of its screen (the primary screen when the window is on none).
TiedTask<void> placeCmWindow(Tied<WindowContext> ctx) {
  if (ctx->engine() == nullptr) co_return;
  MethodChannel windowSize(*ctx->engine(), QString::fromLatin1(plugins::kWindowSizeChannel));
  const QVariant info = co_await windowSize.invokeMethod(QStringLiteral("getWindowInfo"));
  // The engine can go while the coroutine is suspended, so it is checked again after an await
  // before the next dereference.
  if (ctx->engine() == nullptr) co_return;
  QVariantMap screen = info.toMap().value(QStringLiteral("screen")).toMap();
  // An answer that is no map, or has no screen entry, turns into an empty map here and leads to
  // the primary display.
  if (screen.isEmpty()) {
    MethodChannel screens(*ctx->engine(), QString::fromLatin1(plugins::kScreenRetrieverChannel));
    const QVariant primary = co_await screens.invokeMethod(QStringLiteral("getPrimaryDisplay"));
    if (ctx->engine() == nullptr) co_return;
    screen = primary.toMap();
  }
  const QVariantMap position = screen.value(QStringLiteral("visiblePosition")).toMap();
  const QVariantMap size = screen.value(QStringLiteral("visibleSize")).toMap();
  const double right = position.value(QStringLiteral("dx")).toDouble() +
                       size.value(QStringLiteral("width")).toDouble();
  const double top = position.value(QStringLiteral("dy")).toDouble();
  QVariantMap frame;
  // The left edge is the visible area's right edge minus the window's width: an area at dx 100
  // that is 1820 wide ends at 1920, so a window 300 wide would start at 1620.
  frame.insert(QStringLiteral("left"), right - kCmWindowSize.width());
  frame.insert(QStringLiteral("top"), top);
  frame.insert(QStringLiteral("width"), double(kCmWindowSize.width()));
  frame.insert(QStringLiteral("height"), double(kCmWindowSize.height()));
  MethodChannel setter(*ctx->engine(), QString::fromLatin1(plugins::kWindowSizeChannel));
  co_await setter.invokeMethod(QStringLiteral("setWindowFrame"), frame);
}

}  // namespace

TiedTask<void> showCmWindow(Tied<WindowContext> ctx, bool isStartup) {
  if (isStartup) {
    const WindowOptions options =
        getHiddenTitleBarWindowOptions(*ctx, kCmWindowSize, false, /*alwaysOnTop=*/true);
    co_await MainWindowControl::waitUntilReadyToShow(*ctx, options.toMap());
    ctx->platformFFI().ffiBind().mainHideDock();
    // Shown, focused and opaque at once.
    QCoro::Task<void> shown = MainWindowControl::show(*ctx);
    QCoro::Task<void> focused = MainWindowControl::focus(*ctx);
    QCoro::Task<void> opaque = MainWindowControl::setOpacity(*ctx, 1.0);
    // QCoro tasks start when they are created, so all three are already running; the awaits only
    // wait for their ends.
    co_await std::move(shown);
    co_await std::move(focused);
    co_await std::move(opaque);
    co_await placeCmWindow(ctx);
    // Set last, so a non-startup call that arrives while the window is still being prepared
    // returns early.
    ctx->cmWindowState().setUp = true;
    co_return;
  }
  if (!ctx->cmWindowState().setUp) co_return;
  const double opacity = co_await MainWindowControl::getOpacity(*ctx);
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
    // Transparent before anything else, so the window stays unseen if it appears during the steps
    // below. It also leaves the opacity at the value the later branch takes for hidden.
    co_await MainWindowControl::setOpacity(*ctx, 0.0);
    co_await MainWindowControl::waitUntilReadyToShow(*ctx, options.toMap());
    ctx->platformFFI().ffiBind().mainHideDock();
    co_await MainWindowControl::minimize(*ctx);
    co_await MainWindowControl::hide(*ctx);
    ctx->cmWindowState().setUp = true;
    co_return;
  }
  if (!ctx->cmWindowState().setUp) co_return;
  const double opacity = co_await MainWindowControl::getOpacity(*ctx);
  // The exact comparison fits because only 0.0 and 1.0 are set here; a value between them, such as
  // 0.5, runs the whole hide.
  if (opacity == 0.0) co_return;
  co_await MainWindowControl::setOpacity(*ctx, 0.0);
  ctx->platformFFI().ffiBind().mainHideDock();
  co_await MainWindowControl::minimize(*ctx);
  co_await MainWindowControl::hide(*ctx);
}

bool isCmWindowSetUp(WindowContext& context) {
  return context.cmWindowState().setUp;
}

}  // namespace orvanta
