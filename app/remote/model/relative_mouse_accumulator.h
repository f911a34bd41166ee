// The sub-pixel rest of relative mouse motion: moves are summed and only their whole pixels go
// out, so slow movement of a fraction of a pixel per event still moves the peer's pointer.
#pragma once

#include <optional>

namespace orvanta {

struct RelativeMouseDelta {
  int dx = 0;
  int dy = 0;
  bool operator==(const RelativeMouseDelta&) const = default;
};

class RelativeMouseAccumulator {
 public:
  // The largest delta one message carries per axis; a bigger excess stays for later.
  static constexpr int kMaxDelta = 10000;

  // Adds a move; the whole pixels gathered so far (toward zero), or none while both are zero.
  std::optional<RelativeMouseDelta> add(double dx, double dy);
  void reset();

  double accumulatedX = 0;
  double accumulatedY = 0;
};

}  // namespace orvanta
