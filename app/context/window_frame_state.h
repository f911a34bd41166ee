// The stored frame of one window: the frame record of its last save request and the one pending
// save. A service of the window's context.
#pragma once

#include <QObject>
#include <QTimer>
#include <optional>

#include "context/last_window_position.h"
#include "context/window_frame.h"

namespace orvanta {

class WindowFrameState : public QObject {
 public:
  WindowFrameState() {
    debouncer.setSingleShot(true);
    debouncer.setInterval(kSaveWindowFrameDelay);
  }
  std::optional<LastWindowPosition> last;
  QTimer debouncer;
};

}  // namespace orvanta
