/*
 * Decides whether the window can be resized so the remote display fits in it, and does the
 * resizing. Two free functions hold the arithmetic, and the ScreenAdjustor coroutines feed them
 * live values from the canvas model, the global state and the window calls. They share the screen
 * member: updateScreen fills or clears it, and the other two give up while it is unset.
 * isWindowCanBeAdjusted does not query the screen itself, so updateScreen has to finish before it.
 */
#include "remote/ui/screen_adjustor.h"

#include "base/debug_print.h"
#include "base/time_limit.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "remote/model/canvas_model.h"
#include "session/ffi.h"
#include "session/shared_state.h"

namespace orvanta {

// Compares strictly, so a 1920-wide display with zero edges does not fit a 1920-wide area.
bool windowFitsOnScreen(const ScreenInfo& screen, bool fullscreen, QSizeF display,
                        const WindowEdges& edges) {
  const QRectF avail = fullscreen ? screen.frame : screen.visibleFrame;
  return avail.width() > display.width() + edges.left + edges.right &&
         avail.height() > display.height() + edges.top + edges.bottom;
}

// Swaps the view's share of the frame for the scaled display plus edges, keeping the rest of the
// frame's size and its centre. With both scales 1 and no edges, a 1000-wide frame at left 100 with
// a 980-wide view and a 1280-wide display becomes 1300 wide at left -50, which bounds starting at
// 0 move to 0.
QRectF adjustedWindowFrame(const ScreenInfo& screen, QRectF frame, QSizeF view, QSizeF display,
                           double canvasScale, const WindowEdges& edges) {
  const double s = screen.scaleFactor;
  const double newW = frame.width() - view.width() * s +
                      (display.width() * canvasScale + edges.left + edges.right) * s;
  const double newH = frame.height() - view.height() * s +
                      (display.height() * canvasScale + edges.top + edges.bottom) * s;
  const double newLeft = frame.left() + (frame.width() - newW) / 2;
  const double newTop = frame.top() + (frame.height() - newH) / 2;
  const QRectF& bounds = screen.visibleFrame;
  double left = std::max(newLeft, bounds.left());
  double top = std::max(newTop, bounds.top());
  // Runs after the left clamp and so wins: a frame wider than the bounds ends at their right edge
  // and overhangs on the left.
  if (left + newW > bounds.right()) left = bounds.right() - newW;
  if (top + newH > bounds.bottom()) top = bounds.bottom() - newH;
  return QRectF(left, top, newW, newH);
}

ScreenAdjustor::ScreenAdjustor(FFI& ffi, std::function<void()> exitFullscreen)
    : ffi_(&ffi), exitFullscreen_(std::move(exitFullscreen)) {}

WindowEdges ScreenAdjustor::edges(FFI& ffi) const {
  const CanvasModel& canvas = ffi.model<CanvasModel>();
  return {ffi.context().stateGlobal().windowBorderWidth().value(), canvas.rightToEdge(),
          canvas.topToEdge(), canvas.bottomToEdge()};
}

TiedTask<void> ScreenAdjustor::updateScreen(Tied<FFI> ffi) {
  try {
    // The menus that read the screen open at once: a main window that is slow to answer, or
    // never does, leaves the screen unknown instead of holding the menu.
    screen = co_await withTimeLimit(callWindow<calls::GetWindowInfo>(ffi->context(), 0),
                                    kWindowInfoWait, QStringLiteral("get_window_info unanswered"));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // Drops the result of an earlier query, so a failure never leaves an outdated screen in use.
    screen.reset();
    debugPrint(QStringLiteral("updateScreen: ") + QString::fromUtf8(e.what()));
  }
}

TiedTask<bool> ScreenAdjustor::isWindowCanBeAdjusted(Tied<FFI> ffi) {
  WindowContext& context = ffi->context();
  const std::optional<QString> style = co_await core(context).sessionGetViewStyle(ffi->sessionId());
  if (style.value_or(QString()) != QLatin1String("original")) co_return false;
  int tabs = 0;
  // A failed lookup leaves tabs at 0, which the test below answers with false.
  try {
    tabs = RemoteCountState::find(context.locator()).value();
  } catch (const std::exception&) {
  }
  if (tabs != 1 || !screen) co_return false;
  const CanvasModel& canvas = ffi->model<CanvasModel>();
  co_return windowFitsOnScreen(*screen, context.stateGlobal().fullscreen().value(),
                               QSizeF(canvas.getDisplayWidth(), canvas.getDisplayHeight()),
                               edges(*ffi));
}

TiedTask<void> ScreenAdjustor::doAdjustWindow(Tied<FFI> ffi) {
  co_await updateScreen(ffi);
  if (!screen) co_return;
  if (exitFullscreen_) exitFullscreen_();
  WindowContext& context = ffi->context();
  const WindowController controller =
      WindowController::fromWindowId(context, context.stateGlobal().windowId());
  // Read after the exit hook has been called, since the target is computed from this frame.
  const QRectF frame = co_await controller.getFrame();
  const CanvasModel& canvas = ffi->model<CanvasModel>();
  const QRectF target = adjustedWindowFrame(
      *screen, frame, canvas.size(), QSizeF(canvas.getDisplayWidth(), canvas.getDisplayHeight()),
      canvas.scale(), edges(*ffi));
  co_await controller.setFrame(target);
  context.stateGlobal().setMaximized(false);
}

}  // namespace orvanta
