// A rectangle whose corners each have their own radius (0 for a sharp corner), as a path: chat
// bubbles and the toolbar's panels round only some of their corners.
#pragma once

#include <QPainterPath>
#include <QRectF>

namespace orvanta {

inline QPainterPath cornerRoundedPath(const QRectF& r, double topLeft, double topRight,
                                      double bottomRight, double bottomLeft) {
  QPainterPath path;
  path.moveTo(r.left() + topLeft, r.top());
  path.lineTo(r.right() - topRight, r.top());
  path.quadTo(r.right(), r.top(), r.right(), r.top() + topRight);
  path.lineTo(r.right(), r.bottom() - bottomRight);
  path.quadTo(r.right(), r.bottom(), r.right() - bottomRight, r.bottom());
  path.lineTo(r.left() + bottomLeft, r.bottom());
  path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bottomLeft);
  path.lineTo(r.left(), r.top() + topLeft);
  path.quadTo(r.left(), r.top(), r.left() + topLeft, r.top());
  return path;
}

}  // namespace orvanta
