// The debug output: one line per call, not kept anywhere.
#pragma once

#include <QString>

namespace orvanta {

void debugPrint(const QString& line);

}  // namespace orvanta
