/*
 * Writes the line to Qt's debug stream without quotes or escapes.
 */
#include "base/debug_print.h"

#include <QDebug>

namespace orvanta {

void debugPrint(const QString& line) {
  qDebug().noquote() << line;
}

}  // namespace orvanta
