// Which Shift key is held. Qt reports one Shift modifier for both keys, so the side is asked of
// the platform: Windows keeps the state of each key; elsewhere the Shift events that reached the
// window are followed, told apart by their native codes.
#pragma once

#include <memory>

class QKeyEvent;

namespace orvanta {

class ShiftKeyState {
 public:
  virtual ~ShiftKeyState() = default;
  // Every key event that the asking widget sees passes here first.
  virtual void observe(const QKeyEvent& event) = 0;
  virtual bool isLeftShiftDown() const = 0;
};

// The platform's answer.
std::unique_ptr<ShiftKeyState> platformShiftKeyState();

}  // namespace orvanta
