// The local keyboard's lock keys (Caps, Num and Scroll Lock) as they are now. The toolkit does
// not report them, so each platform asks its own keyboard: the XKB indicators on X11, the key
// state on Windows. Elsewhere (the offscreen platform, Wayland without X) none reads as on.
#pragma once

#include <functional>

namespace orvanta {

struct LockKeys {
  bool capsLock = false;
  bool numLock = false;
  bool scrollLock = false;

  // The bits a key event carries to the peer: Caps Lock 2, Num Lock 4, Scroll Lock 8.
  int modes() const { return (capsLock ? 2 : 0) | (numLock ? 4 : 0) | (scrollLock ? 8 : 0); }
};

// Reads the local keyboard now.
LockKeys systemLockKeys();

// Where a model reads the lock keys from; a test gives its own.
using LockKeysSource = std::function<LockKeys()>;

}  // namespace orvanta
