#include "base/platform/shift_key_state.h"

#include <QKeyEvent>

#include "base/platform/key_location.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace orvanta {

namespace {

#ifdef Q_OS_WIN
class WindowsShiftKeyState : public ShiftKeyState {
 public:
  void observe(const QKeyEvent&) override {}
  bool isLeftShiftDown() const override { return (GetKeyState(VK_LSHIFT) & 0x8000) != 0; }
};
#else
// Follows the Shift presses and releases; a release of either side, or a key event without the
// Shift modifier, forgets what it can no longer vouch for.
class TrackedShiftKeyState : public ShiftKeyState {
 public:
  void observe(const QKeyEvent& event) override {
    if (event.key() == Qt::Key_Shift) {
      const bool down = event.type() == QEvent::KeyPress;
      switch (shiftKeyLocation(event)) {
        case KeyLocation::left:
          left_ = down;
          break;
        case KeyLocation::right:
          break;
        case KeyLocation::unknown:
          if (!down) left_ = false;
          break;
      }
      return;
    }
    if (!(event.modifiers() & Qt::ShiftModifier)) left_ = false;
  }
  bool isLeftShiftDown() const override { return left_; }

 private:
  bool left_ = false;
};
#endif

}  // namespace

std::unique_ptr<ShiftKeyState> platformShiftKeyState() {
#ifdef Q_OS_WIN
  return std::make_unique<WindowsShiftKeyState>();
#else
  return std::make_unique<TrackedShiftKeyState>();
#endif
}

}  // namespace orvanta
