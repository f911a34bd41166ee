/*
 * Turns view positions into points on the peer's desktop with free functions that keep no state.
 * viewToRemote gives a raw point that may lie outside the remote rectangle; getPointInRemoteRect
 * decides whether such a point is kept, moved to an edge or dropped.
 */
#include "remote/model/pointer_mapping.h"

#include <algorithm>

namespace orvanta {

QPointF viewToRemote(const CanvasCoords& canvas, const EdgeRect& remote, double x0, double y0) {
  const double scale = canvas.scale;
  double x = 0;
  double y = 0;
  if (canvas.scrollStyle == ScrollStyle::scrollauto) {
    x = x0 - canvas.x;
    y = y0 - canvas.y;
  } else {
    // scrollX and scrollY count as fractions of the scaled image. A 2000 pixel wide image at scale
    // 0.5 is 1000 wide; with scrollX 0.25 in an 800 wide view, x0 = 100 becomes 350 and, divided
    // by the scale, 700.
    const double imageWidth = remote.width() * scale;
    const double imageHeight = remote.height() * scale;
    x = x0 + imageWidth * canvas.scrollX;
    y = y0 + imageHeight * canvas.scrollY;
    // An image smaller than the view is shown centred.
    if (canvas.size.width() > imageWidth) x -= (canvas.size.width() - imageWidth) / 2;
    if (canvas.size.height() > imageHeight) y -= (canvas.size.height() - imageHeight) / 2;
  }
  x /= scale;
  y /= scale;
  // At scale 0.25 in a 480 wide view, x0 = 479 gives 1916; adding 1 / 0.25 - 1 = 3 reaches 1919.
  if (scale > 0 && scale < 1) {
    // A downscaled view could otherwise never reach the last remote pixels.
    if (canvas.size.width() - x0 < 3) x += 1 / scale - 1;
    if (canvas.size.height() - y0 < 3) y += 1 / scale - 1;
  }
  return {x + remote.left, y + remote.top};
}

std::optional<QPointF> getPointInRemoteRect(bool strict, const QString& peerPlatform,
                                            PointerKind kind, const QString& eventType,
                                            const EdgeRect& remote, int buttons, double x,
                                            double y) {
  // A Windows peer takes its right and bottom edges as inclusive.
  const bool windows = peerPlatform == QLatin1String("Windows");
  const double maxX = windows ? remote.right : remote.right - 1;
  const double maxY = windows ? remote.bottom : remote.bottom - 1;
  constexpr double kMargin = 5;
  // With left 0 and maxX 1919, -3 snaps to 0 and 1923 to 1919, while 1925 stays outside.
  if (remote.left - kMargin <= x && x < remote.left) x = remote.left;
  if (maxX < x && x <= maxX + kMargin) x = maxX;
  if (remote.top - kMargin <= y && y < remote.top) y = remote.top;
  if (maxY < y && y <= maxY + kMargin) y = maxY;
  const bool outsideX = x < remote.left || x > maxX;
  const bool outsideY = y < remote.top || y > maxY;
  if (strict) {
    if (kind != PointerKind::mouse) return QPointF(x, y);
    if (outsideX || outsideY) {
      // A drag that ends outside still releases.
      if (buttons == mouseButtonMask(MouseButtons::left) && eventType == QLatin1String("up"))
        return QPointF(x, y);
      return std::nullopt;
    }
    return QPointF(x, y);
  }
  if (outsideX && outsideY) return std::nullopt;
  // The inner max keeps the bounds in order for an empty rectangle, since std::clamp needs low <=
  // high.
  return QPointF(std::clamp(x, remote.left, std::max(remote.left, maxX)),
                 std::clamp(y, remote.top, std::max(remote.top, maxY)));
}

QPointF setNearestEdge(const EdgeRect& remote, double x, double y) {
  const double toLeft = x - remote.left;
  const double toRight = (remote.right - 1) - x;
  const double toTop = y - remote.top;
  const double toBottom = (remote.bottom - 1) - y;
  // The comparisons are strict, so at most one edge wins and only one axis moves.
  const auto smallest = [](double d, double a, double b, double c) {
    return d < a && d < b && d < c;
  };
  double nx = x;
  double ny = y;
  if (smallest(toLeft, toRight, toTop, toBottom)) nx = remote.left;
  if (smallest(toRight, toLeft, toTop, toBottom)) nx = remote.right - 1;
  if (smallest(toTop, toLeft, toRight, toBottom)) ny = remote.top;
  if (smallest(toBottom, toLeft, toRight, toTop)) ny = remote.bottom - 1;
  return {nx, ny};
}

const RemoteWindowCoords* findRemoteCoords(const QList<RemoteWindowCoords>& list, double x,
                                           double y, double r) {
  // The offsets are compared in device pixels, hence the factor r. Bounds are inclusive and the
  // first match wins; the result points into list and lives no longer than its entry.
  const double px = x * r;
  const double py = y * r;
  for (const RemoteWindowCoords& c : list) {
    const QPointF d = c.relativeOffset;
    if (d.x() <= px && px <= d.x() + c.windowRect.width() && d.y() <= py &&
        py <= d.y() + c.windowRect.height())
      return &c;
  }
  return nullptr;
}

}  // namespace orvanta
