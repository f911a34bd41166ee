/*
 * Maps a key event to its USB HID usage through one constant table, which each lookup scans from
 * the top, so the first matching row wins. usbHidOf drives the lookups: it brings the native scan
 * code into the table's form, searches the column for this platform, and turns to the key name
 * only when that gives 0. The functions keep no state between calls. A new key needs just a new
 * row, but a code entered in two rows would give the usage of the earlier one.
 */
#include "base/platform/key_codes.h"

#include <QKeyEvent>
#include <array>

namespace orvanta {

namespace {

// Usage, evdev code, Windows set-1 scan code, key name, keypad key.
constexpr std::array kRows = std::to_array<KeyCodeRow>({
    {0x70004, 30, 0x1E, Qt::Key_A, false},
    {0x70005, 48, 0x30, Qt::Key_B, false},
    {0x70006, 46, 0x2E, Qt::Key_C, false},
    {0x70007, 32, 0x20, Qt::Key_D, false},
    {0x70008, 18, 0x12, Qt::Key_E, false},
    {0x70009, 33, 0x21, Qt::Key_F, false},
    {0x7000A, 34, 0x22, Qt::Key_G, false},
    {0x7000B, 35, 0x23, Qt::Key_H, false},
    {0x7000C, 23, 0x17, Qt::Key_I, false},
    {0x7000D, 36, 0x24, Qt::Key_J, false},
    {0x7000E, 37, 0x25, Qt::Key_K, false},
    {0x7000F, 38, 0x26, Qt::Key_L, false},
    {0x70010, 50, 0x32, Qt::Key_M, false},
    {0x70011, 49, 0x31, Qt::Key_N, false},
    {0x70012, 24, 0x18, Qt::Key_O, false},
    {0x70013, 25, 0x19, Qt::Key_P, false},
    {0x70014, 16, 0x10, Qt::Key_Q, false},
    {0x70015, 19, 0x13, Qt::Key_R, false},
    {0x70016, 31, 0x1F, Qt::Key_S, false},
    {0x70017, 20, 0x14, Qt::Key_T, false},
    {0x70018, 22, 0x16, Qt::Key_U, false},
    {0x70019, 47, 0x2F, Qt::Key_V, false},
    {0x7001A, 17, 0x11, Qt::Key_W, false},
    {0x7001B, 45, 0x2D, Qt::Key_X, false},
    {0x7001C, 21, 0x15, Qt::Key_Y, false},
    {0x7001D, 44, 0x2C, Qt::Key_Z, false},
    {0x7001E, 2, 0x02, Qt::Key_1, false},
    {0x7001F, 3, 0x03, Qt::Key_2, false},
    {0x70020, 4, 0x04, Qt::Key_3, false},
    {0x70021, 5, 0x05, Qt::Key_4, false},
    {0x70022, 6, 0x06, Qt::Key_5, false},
    {0x70023, 7, 0x07, Qt::Key_6, false},
    {0x70024, 8, 0x08, Qt::Key_7, false},
    {0x70025, 9, 0x09, Qt::Key_8, false},
    {0x70026, 10, 0x0A, Qt::Key_9, false},
    {0x70027, 11, 0x0B, Qt::Key_0, false},
    {0x70028, 28, 0x1C, Qt::Key_Return, false},
    {0x70029, 1, 0x01, Qt::Key_Escape, false},
    {0x7002A, 14, 0x0E, Qt::Key_Backspace, false},
    {0x7002B, 15, 0x0F, Qt::Key_Tab, false},
    {0x7002C, 57, 0x39, Qt::Key_Space, false},
    {0x7002D, 12, 0x0C, Qt::Key_Minus, false},
    {0x7002E, 13, 0x0D, Qt::Key_Equal, false},
    {0x7002F, 26, 0x1A, Qt::Key_BracketLeft, false},
    {0x70030, 27, 0x1B, Qt::Key_BracketRight, false},
    {0x70031, 43, 0x2B, Qt::Key_Backslash, false},
    {0x70033, 39, 0x27, Qt::Key_Semicolon, false},
    {0x70034, 40, 0x28, Qt::Key_Apostrophe, false},
    {0x70035, 41, 0x29, Qt::Key_QuoteLeft, false},
    {0x70036, 51, 0x33, Qt::Key_Comma, false},
    {0x70037, 52, 0x34, Qt::Key_Period, false},
    {0x70038, 53, 0x35, Qt::Key_Slash, false},
    {0x70039, 58, 0x3A, Qt::Key_CapsLock, false},
    {0x7003A, 59, 0x3B, Qt::Key_F1, false},
    {0x7003B, 60, 0x3C, Qt::Key_F2, false},
    {0x7003C, 61, 0x3D, Qt::Key_F3, false},
    {0x7003D, 62, 0x3E, Qt::Key_F4, false},
    {0x7003E, 63, 0x3F, Qt::Key_F5, false},
    {0x7003F, 64, 0x40, Qt::Key_F6, false},
    {0x70040, 65, 0x41, Qt::Key_F7, false},
    {0x70041, 66, 0x42, Qt::Key_F8, false},
    {0x70042, 67, 0x43, Qt::Key_F9, false},
    {0x70043, 68, 0x44, Qt::Key_F10, false},
    {0x70044, 87, 0x57, Qt::Key_F11, false},
    {0x70045, 88, 0x58, Qt::Key_F12, false},
    {0x70046, 99, 0xE037, Qt::Key_Print, false},
    {0x70047, 70, 0x46, Qt::Key_ScrollLock, false},
    {0x70048, 119, 0x45, Qt::Key_Pause, false},
    {0x70049, 110, 0xE052, Qt::Key_Insert, false},
    {0x7004A, 102, 0xE047, Qt::Key_Home, false},
    {0x7004B, 104, 0xE049, Qt::Key_PageUp, false},
    {0x7004C, 111, 0xE053, Qt::Key_Delete, false},
    {0x7004D, 107, 0xE04F, Qt::Key_End, false},
    {0x7004E, 109, 0xE051, Qt::Key_PageDown, false},
    {0x7004F, 106, 0xE04D, Qt::Key_Right, false},
    {0x70050, 105, 0xE04B, Qt::Key_Left, false},
    {0x70051, 108, 0xE050, Qt::Key_Down, false},
    {0x70052, 103, 0xE048, Qt::Key_Up, false},
    {0x70053, 69, 0xE045, Qt::Key_NumLock, false},
    {0x70054, 98, 0xE035, Qt::Key_Slash, true},
    {0x70055, 55, 0x37, Qt::Key_Asterisk, true},
    {0x70056, 74, 0x4A, Qt::Key_Minus, true},
    {0x70057, 78, 0x4E, Qt::Key_Plus, true},
    {0x70058, 96, 0xE01C, Qt::Key_Enter, false},
    {0x70059, 79, 0x4F, Qt::Key_1, true},
    {0x7005A, 80, 0x50, Qt::Key_2, true},
    {0x7005B, 81, 0x51, Qt::Key_3, true},
    {0x7005C, 75, 0x4B, Qt::Key_4, true},
    {0x7005D, 76, 0x4C, Qt::Key_5, true},
    {0x7005E, 77, 0x4D, Qt::Key_6, true},
    {0x7005F, 71, 0x47, Qt::Key_7, true},
    {0x70060, 72, 0x48, Qt::Key_8, true},
    {0x70061, 73, 0x49, Qt::Key_9, true},
    {0x70062, 82, 0x52, Qt::Key_0, true},
    {0x70063, 83, 0x53, Qt::Key_Period, true},
    {0x70064, 86, 0x56, Qt::Key_Less, false},
    {0x70065, 127, 0xE05D, Qt::Key_Menu, false},
    {0x70066, 116, 0xE05E, Qt::Key_PowerOff, false},
    {0x70067, 117, 0x59, Qt::Key_Equal, true},
    {0x70068, 183, 0x64, Qt::Key_F13, false},
    {0x70069, 184, 0x65, Qt::Key_F14, false},
    {0x7006A, 185, 0x66, Qt::Key_F15, false},
    {0x7006B, 186, 0x67, Qt::Key_F16, false},
    {0x7006C, 187, 0x68, Qt::Key_F17, false},
    {0x7006D, 188, 0x69, Qt::Key_F18, false},
    {0x7006E, 189, 0x6A, Qt::Key_F19, false},
    {0x7006F, 190, 0x6B, Qt::Key_F20, false},
    {0x70070, 191, 0x6C, Qt::Key_F21, false},
    {0x70071, 192, 0x6D, Qt::Key_F22, false},
    {0x70072, 193, 0x6E, Qt::Key_F23, false},
    {0x70073, 194, 0x76, Qt::Key_F24, false},
    {0x7007F, 113, 0xE020, Qt::Key_VolumeMute, false},
    {0x70080, 115, 0xE030, Qt::Key_VolumeUp, false},
    {0x70081, 114, 0xE02E, Qt::Key_VolumeDown, false},
    {0x700E0, 29, 0x1D, Qt::Key_Control, false},
    {0x700E1, 42, 0x2A, Qt::Key_Shift, false},
    {0x700E2, 56, 0x38, Qt::Key_Alt, false},
    {0x700E3, 125, 0xE05B, Qt::Key_Meta, false},
    {0x700E4, 97, 0xE01D, 0, false},
    {0x700E5, 54, 0x36, 0, false},
    {0x700E6, 100, 0xE038, Qt::Key_AltGr, false},
    {0x700E7, 126, 0xE05C, 0, false},
});

}  // namespace

// The rows are in order of usage, not of evdev code, hence the plain scan: code 30 gives 0x70004,
// while 84, which no row holds, runs to the end and gives 0.
quint32 usbHidFromEvdev(quint32 code) {
  // In this column 0 stands for a key without a code, so it must not be searched for: it would
  // match the first such row.
  if (code == 0) return 0;
  for (const KeyCodeRow& row : kRows)
    if (row.evdev == code) return row.usbHid;
  return 0;
}

// The 0xE000 part tells extended keys apart and must be set by the caller: 0x1D is the left
// Control, 0x700E0, and 0xE01D the right one, 0x700E4. Qt's own form of the latter, 0x11D, matches
// no row.
quint32 usbHidFromWindowsScanCode(quint32 code) {
  if (code == 0) return 0;
  for (const KeyCodeRow& row : kRows)
    if (row.winSet1 == code) return row.usbHid;
  return 0;
}

// The keypad flag is part of the match because names repeat: Key_1 gives 0x7001E without it and
// 0x70059 with it. Names of shifted characters, such as Key_Exclam, have no row and give 0. The
// retry for keypad keys passes false, so it happens once at most.
quint32 usbHidFromQtKey(int key, bool keypad) {
  // The right Control, Shift and Meta rows have 0 as their name; without this check key 0 would
  // come out as 0x700E4, the first of them. Searched by name, these keys give the left-hand usage.
  if (key == 0) return 0;
  for (const KeyCodeRow& row : kRows)
    if (row.qtKey == key && row.keypad == keypad) return row.usbHid;
  // A keypad key whose name has no keypad row (keypad Enter) is the main key of that name.
  if (keypad) return usbHidFromQtKey(key, false);
  return 0;
}

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// deleted. Usage 0 has no row and gives null like an unknown one.
const KeyCodeRow* keyCodeRow(quint32 usbHid) {
  for (const KeyCodeRow& row : kRows)
    if (row.usbHid == usbHid) return &row;
  return nullptr;
}

quint32 usbHidOf(const QKeyEvent& event) {
  const quint32 scan = event.nativeScanCode();
  // Stays 0 when the event has no usable native code. Off Windows that means 8 or less: the
  // subtraction is unsigned and would wrap around below 8.
  quint32 usage = 0;
#ifdef Q_OS_WIN
  // Qt marks an extended key (E0 prefix) with bit 8.
  if (scan != 0)
    usage = usbHidFromWindowsScanCode((scan & 0x100) ? (0xE000 | (scan & 0xFF)) : scan);
#else
  // X and Wayland key codes are evdev codes shifted by 8.
  if (scan > 8) usage = usbHidFromEvdev(scan - 8);
#endif
  // The native code goes first because the name follows the local layout: on a French keyboard X
  // code 24 becomes evdev 16 and 0x70014, though Qt names that key Key_A, which would give
  // 0x70004.
  if (usage != 0) return usage;
  return usbHidFromQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

}  // namespace orvanta
