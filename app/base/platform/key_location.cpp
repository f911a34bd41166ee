/*
 * Compares a Shift event's native code with two constants chosen at build time together with the
 * accessor that supplies it, so constants and accessor must change as a pair.
 */
#include "base/platform/key_location.h"

#include <QKeyEvent>

namespace orvanta {

namespace {

#ifdef Q_OS_WIN
constexpr quint32 kLeftShift = 0x2A;
constexpr quint32 kRightShift = 0x36;
quint32 nativeCode(const QKeyEvent& event) {
  return event.nativeScanCode();
}
#else
constexpr quint32 kLeftShift = 0xFFE1;
constexpr quint32 kRightShift = 0xFFE2;
quint32 nativeCode(const QKeyEvent& event) {
  return event.nativeVirtualKey();
}
#endif

}  // namespace

KeyLocation shiftKeyLocation(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Shift) return KeyLocation::unknown;
  const quint32 code = nativeCode(event);
  if (code == kLeftShift) return KeyLocation::left;
  if (code == kRightShift) return KeyLocation::right;
  // A synthetic event without native codes has 0 here and matches neither side.
  return KeyLocation::unknown;
}

}  // namespace orvanta
