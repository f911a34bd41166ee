/*
 * Zeroes unshared text only; begin() on shared text would detach a copy.
 */
#include "wipe_text.h"

#include <algorithm>

namespace orvanta {

void wipeText(QString& text) {
  if (text.isDetached()) std::fill(text.begin(), text.end(), QChar(u'\0'));
  text.clear();
}

}  // namespace orvanta
