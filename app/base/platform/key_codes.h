// Physical keys as USB HID usages (keyboard page 7, written 0x700xx), from the platform's own
// codes: evdev key codes on Linux (an X or Wayland key code is the evdev code plus 8) and set-1
// scan codes on Windows (extended keys written 0xE0xx). The peer places keys by these usages,
// whatever the local layout. One table holds every row; the toolkit's key name is its last
// column, for events that come without native codes (synthetic ones).
#pragma once

#include <QtGlobal>

class QKeyEvent;

namespace orvanta {

struct KeyCodeRow {
  quint32 usbHid;   // 0x700xx
  quint32 evdev;    // 0: none
  quint32 winSet1;  // 0: none; 0xE0xx for extended keys
  int qtKey;        // Qt::Key, 0: none
  bool keypad;      // the key name is that of a keypad key
};

// The usage of a Linux evdev key code; 0 when unknown.
quint32 usbHidFromEvdev(quint32 code);
// The usage of a Windows set-1 scan code (0xE0xx for extended keys); 0 when unknown.
quint32 usbHidFromWindowsScanCode(quint32 code);
// The usage of a key known only by the toolkit's name (keypad keys need keypad); 0 when unknown.
quint32 usbHidFromQtKey(int key, bool keypad = false);
// The reverse, for tests and for synthetic events: the row of a usage, or null.
const KeyCodeRow* keyCodeRow(quint32 usbHid);

// The usage of a key event: from its native scan code on this platform (an X key code here, a
// Windows scan code with Qt's extended bit 0x100 there), else from its key name; 0 when unknown.
quint32 usbHidOf(const QKeyEvent& event);

// Modifier usages.
inline constexpr quint32 kHidControlLeft = 0x700E0;
inline constexpr quint32 kHidShiftLeft = 0x700E1;
inline constexpr quint32 kHidAltLeft = 0x700E2;
inline constexpr quint32 kHidMetaLeft = 0x700E3;
inline constexpr quint32 kHidControlRight = 0x700E4;
inline constexpr quint32 kHidShiftRight = 0x700E5;
inline constexpr quint32 kHidAltRight = 0x700E6;
inline constexpr quint32 kHidMetaRight = 0x700E7;

}  // namespace orvanta
