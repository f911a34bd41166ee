#include "remote/model/relative_mouse_accumulator.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// Toward zero; a value that is no finite number counts as nothing.
int wholePixels(double value) {
  if (!std::isfinite(value)) return 0;
  const double t = std::trunc(value);
  return static_cast<int>(std::clamp(t, double(-RelativeMouseAccumulator::kMaxDelta),
                                     double(RelativeMouseAccumulator::kMaxDelta)));
}

}  // namespace

std::optional<RelativeMouseDelta> RelativeMouseAccumulator::add(double dx, double dy) {
  // A broken event (NaN, infinity) would poison the sums for good: it is dropped.
  if (std::isfinite(dx)) accumulatedX += dx;
  if (std::isfinite(dy)) accumulatedY += dy;
  const int ix = wholePixels(accumulatedX);
  const int iy = wholePixels(accumulatedY);
  if (ix == 0 && iy == 0) return std::nullopt;
  accumulatedX -= ix;
  accumulatedY -= iy;
  return RelativeMouseDelta{ix, iy};
}

void RelativeMouseAccumulator::reset() {
  accumulatedX = 0;
  accumulatedY = 0;
}

}  // namespace orvanta
