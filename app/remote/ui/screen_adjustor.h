// Fits the remote-desktop window to the remote display at its current scale: the test whether
// that is possible (original view style, one tab, a known screen with room to spare, strictly),
// and the new frame that keeps the window's centre and stays inside the work area.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <chrono>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/tied_task.h"
#include "context/screen_list.h"

namespace orvanta {

class FFI;

// The space the window adds around the image: the border on the left, the canvas's edges on the
// other sides.
struct WindowEdges {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
};

// Whether there is strictly more room than the display and the edges need.
bool windowFitsOnScreen(const ScreenInfo& screen, bool fullscreen, QSizeF display,
                        const WindowEdges& edges);
// The frame (physical pixels) that shows the display at canvasScale: frame keeps its centre,
// then is pushed into screen.visibleFrame (left and top win when it is too big).
QRectF adjustedWindowFrame(const ScreenInfo& screen, QRectF frame, QSizeF view, QSizeF display,
                           double canvasScale, const WindowEdges& edges);

// How long a menu waits for the main window's screen before it opens without it.
inline constexpr std::chrono::milliseconds kWindowInfoWait{400};

class ScreenAdjustor {
 public:
  ScreenAdjustor(FFI& ffi, std::function<void()> exitFullscreen);

  std::optional<ScreenInfo> screen;
  // The refit that follows a resolution change.
  ClockTimer followUp;

  // Asks the main window for the screen it lies on; none when it answers nothing, or nothing
  // within kWindowInfoWait.
  TiedTask<void> updateScreen(Tied<FFI> ffi);
  TiedTask<bool> isWindowCanBeAdjusted(Tied<FFI> ffi);
  TiedTask<void> doAdjustWindow(Tied<FFI> ffi);

 private:
  WindowEdges edges(FFI& ffi) const;
  QPointer<FFI> ffi_;
  std::function<void()> exitFullscreen_;
};

}  // namespace orvanta
