// Draws one image at an offset under a scale: the remote image view and the remote cursor layer
// both paint through it. The offset is in image pixels before scaling and is truncated toward
// zero, so that a frame at scale 1 lands on whole pixels and is copied without filtering.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace orvanta {

class ImagePainter {
 public:
  enum class Filter { none, medium, high };

  ImagePainter(const QImage* image, double x, double y, double scale)
      : image_(image), x_(x), y_(y), scale_(scale) {}

  // None at scale 1 (within a thousandth), medium beyond it, high above 10.
  static Filter filterFor(double scale);
  // The corner the image is drawn at in scaled coordinates: x and y truncated toward zero.
  static QPointF drawOrigin(double x, double y);
  // Where the image lands in the painter's unscaled coordinates; empty when nothing is drawn.
  QRectF targetRect() const;

  // Draws the image (nothing without one, or with a NaN offset) on painter, whose size is size.
  void paint(QPainter& painter, QSizeF size) const;
  // Every new painter repaints.
  bool shouldRepaint(const ImagePainter* previous) const { return previous != this; }

  const QImage* image() const { return image_; }
  double x() const { return x_; }
  double y() const { return y_; }
  double scale() const { return scale_; }

 private:
  const QImage* image_;
  double x_;
  double y_;
  double scale_;
};

}  // namespace orvanta
