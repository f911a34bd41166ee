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

namespace orvanta {

class WindowContext;

struct RenderView {
  double devicePixelRatio = 1.0;
  // Physical pixels.
  QSize physicalSize;
};

class RelativeMousePlatform {
 public:
  virtual ~RelativeMousePlatform() = default;

  // The frame of window windowId in screen pixels; none when it cannot be read.
  virtual QCoro::Task<std::optional<QRectF>> windowFrame(WindowContext& context, int windowId);
  // The window's drawing surface; none when the window has none (yet).
  virtual std::optional<RenderView> renderView(WindowContext& context);
  // The cursor is confined to the image while the mode holds it (the core's clip).
  virtual bool confinesCursor() const;
  // The core has put the cursor at point (screen pixels): what the platform adds to make the
  // pointer of this display follow.
  virtual void cursorPositioned(QPoint point);

  // The platform of this build.
  static RelativeMousePlatform& system();
};

}  // namespace orvanta
