/*
 * Converts window kinds to and from their index, and names them for stored keys and log lines.
 */
#include "window_kinds.h"

namespace orvanta {

WindowType windowTypeFromIndex(int index) {
  // The check comes before the cast, so -1 or 9 does not become a WindowType without a name.
  if (index < 0 || index > 5) return WindowType::Unknown;
  return static_cast<WindowType>(index);
}

int windowTypeIndex(WindowType type) {
  return static_cast<int>(type);
}

QString windowTypeName(WindowType type) {
  // There is no default label, so a compiler can warn when a new kind has no name here.
  switch (type) {
    case WindowType::Main:
      return QStringLiteral("Main");
    case WindowType::RemoteDesktop:
      return QStringLiteral("RemoteDesktop");
    case WindowType::FileTransfer:
      return QStringLiteral("FileTransfer");
    case WindowType::ViewCamera:
      return QStringLiteral("ViewCamera");
    case WindowType::PortForward:
      return QStringLiteral("PortForward");
    case WindowType::Terminal:
      return QStringLiteral("Terminal");
    case WindowType::Unknown:
      break;
  }
  return QStringLiteral("Unknown");
}

QString windowTypeText(WindowType type) {
  return QStringLiteral("WindowType.") + windowTypeName(type);
}

}  // namespace orvanta
