// Forgetting a secret held in a text: its characters are overwritten before it is released.
#pragma once

#include <QString>

namespace orvanta {

// Overwrites text in place (when no other copy shares its buffer) and empties it.
void wipeText(QString& text);

}  // namespace orvanta
