// Which of two keys of the same name a key event comes from (left or right Shift): Qt reports
// both as one key, so the answer comes from the platform's own codes in the event.
#pragma once

class QKeyEvent;

namespace orvanta {

enum class KeyLocation { unknown, left, right };

// The side of a Shift key event: Windows scan codes 0x2A (left) and 0x36 (right); elsewhere the
// X keysyms Shift_L (0xFFE1) and Shift_R (0xFFE2), which xcb and Wayland report as the native
// virtual key. unknown for other keys and for platforms that give no native codes.
KeyLocation shiftKeyLocation(const QKeyEvent& event);

}  // namespace orvanta
