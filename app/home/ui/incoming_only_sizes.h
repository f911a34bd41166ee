// The main window's sizes in the incoming-only build.
#pragma once

#include <QSizeF>

namespace orvanta {

inline const QSizeF imcomingOnlyHomeSize{280, 300};

inline QSizeF getIncomingOnlyHomeSize() {
  // The window frame around the content on Windows.
  return QSizeF(imcomingOnlyHomeSize.width() + 11, imcomingOnlyHomeSize.height() + 38);
}

inline QSizeF getIncomingOnlySettingsSize() {
  return QSizeF(768, 600);
}

}  // namespace orvanta
