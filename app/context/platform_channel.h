// The caller of the launcher's host channel, one per window.
#pragma once

#include <qcoro/qcorotask.h>

#include "method_channel.h"

namespace orvanta {

class Engine;

inline constexpr char kHostChannelName[] = "org.pendrell.pendrell/host";

class PendrellPlatformChannel {
 public:
  explicit PendrellPlatformChannel(Engine& engine);

  // Moves the mouse cursor by (dx, dy); the host's answer, false when it gives none. A failure
  // of the call reaches the caller.
  QCoro::Task<bool> bumpMouse(int dx, int dy);

 private:
  MethodChannel channel_;
};

}  // namespace orvanta
