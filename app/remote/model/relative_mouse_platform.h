// What relative mouse mode needs of the local platform beyond the core: the window's frame on
// the screen, its drawing surface (pixel ratio and size in physical pixels), whether the cursor
// is confined to the image (Windows: the core clips it), and how a successful recentring reaches
// the pointer. On Windows the core's cursor calls move and clip the real pointer themselves; on
// Linux the core cannot reach this display's pointer, so the toolkit warps it, and there is no
// clip (the pointer is hidden over the image instead and brought back before it leaves).
#pragma once

#include <qcoro/qcorotask.h>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

struct RenderView {
  double devicePixelRatio = 1.0;
  // Physical pixels.
  QSize physicalSize;
};

// The interface the relative mouse model drives; it needs no toolkit widgets.
class RelativeMousePlatform {
 public:
  virtual ~RelativeMousePlatform() = default;

  // The frame of window windowId in screen pixels; none when it cannot be read.
  virtual TiedTask<std::optional<QRectF>> windowFrame(Tied<WindowContext> context,
                                                      int windowId) = 0;
  // The window's drawing surface; none when the window has none (yet).
  virtual std::optional<RenderView> renderView(WindowContext& context) = 0;
  // The cursor is confined to the image while the mode holds it (the core's clip).
  virtual bool confinesCursor() const = 0;
  // The core has put the cursor at point (screen pixels): what the platform adds to make the
  // pointer of this display follow.
  virtual void cursorPositioned(QPoint point) = 0;

  // The platform of this build, made by the window's platform code (relative_mouse_platform.cpp).
  static RelativeMousePlatform& system();
};

}  // namespace orvanta
