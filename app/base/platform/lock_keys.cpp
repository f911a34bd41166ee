/*
 * Takes a fresh snapshot on each call, from Windows key state or named XKB indicators; whatever
 * cannot be read stays off.
 */
#include "base/platform/lock_keys.h"

#include <QGuiApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(ORVANTA_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace orvanta {

namespace {

#if !defined(Q_OS_WIN) && defined(ORVANTA_HAVE_X11)
// An indicator by its XKB name; the server's keymap decides which bit it is, so ask by name.
bool indicatorOn(Display* display, const char* name) {
  // With only_if_exists the lookup creates no atom on the server; a name it does not know gives
  // None.
  const Atom atom = XInternAtom(display, name, /*only_if_exists=*/True);
  if (atom == None) return false;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on == True;
}
#endif

}  // namespace

LockKeys systemLockKeys() {
  LockKeys keys;
#ifdef Q_OS_WIN
  // The low bit is the toggle; the high bit would say that the key is held down.
  keys.capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
  keys.numLock = (GetKeyState(VK_NUMLOCK) & 1) != 0;
  keys.scrollLock = (GetKeyState(VK_SCROLL) & 1) != 0;
#elif defined(ORVANTA_HAVE_X11)
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = app ? app->display() : nullptr;
  // Without a Qt application on X11 there is no display to ask.
  if (display == nullptr) return keys;
  keys.capsLock = indicatorOn(display, "Caps Lock");
  keys.numLock = indicatorOn(display, "Num Lock");
  keys.scrollLock = indicatorOn(display, "Scroll Lock");
#endif
  return keys;
}

}  // namespace orvanta
