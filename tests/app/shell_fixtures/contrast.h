// What a user can read: the contrast ratio of two colours as the accessibility rules define it
// (text wants 4.5:1, outlines and icons 3:1), and the strongest one a drawn area shows against
// its ground.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace orvanta::testing {

// From 1 (the same) to 21 (black on white); alpha is ignored.
inline double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of the picture's area has against ground; a see-through pixel
// counts as drawn over the ground.
inline double strongestContrast(const QImage& picture, const QRect& area, const QColor& ground) {
  double best = 1;
  const QRect inside = area & picture.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      const double a = c.alphaF();
      const QColor seen = QColor::fromRgbF(float(c.redF() * a + ground.redF() * (1 - a)),
                                           float(c.greenF() * a + ground.greenF() * (1 - a)),
                                           float(c.blueF() * a + ground.blueF() * (1 - a)));
      best = std::max(best, contrast(seen, ground));
    }
  return best;
}

}  // namespace orvanta::testing
