#include "remote/ui/image_painter.h"

#include <QPainter>
#include <cmath>

namespace orvanta {

ImagePainter::Filter ImagePainter::filterFor(double scale) {
  if (!(std::abs(scale - 1) > 0.001)) return Filter::none;
  return scale > 10 ? Filter::high : Filter::medium;
}

QPointF ImagePainter::drawOrigin(double x, double y) {
  return {std::trunc(x), std::trunc(y)};
}

QRectF ImagePainter::targetRect() const {
  if (image_ == nullptr || image_->isNull() || std::isnan(x_) || std::isnan(y_)) return {};
  const QPointF origin = drawOrigin(x_, y_);
  return {origin.x() * scale_, origin.y() * scale_, image_->width() * scale_,
          image_->height() * scale_};
}

void ImagePainter::paint(QPainter& painter, QSizeF) const {
  if (image_ == nullptr || image_->isNull() || std::isnan(x_) || std::isnan(y_)) return;
  const QPointF origin = drawOrigin(x_, y_);
  const Filter filter = filterFor(scale_);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, filter != Filter::none);
  if (scale_ == 1.0) {
    // At scale 1 the image is copied pixel for pixel: no transform on the painter, so the
    // raster engine takes its plain blit.
    painter.drawImage(origin * scale_, *image_);
  } else {
    painter.scale(scale_, scale_);
    painter.drawImage(origin, *image_);
  }
  painter.restore();
}

}  // namespace orvanta
