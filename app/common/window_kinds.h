// Window roles and window kinds, and the platform this program is built for.
#pragma once

#include <QString>
#include <optional>

namespace orvanta {

// The role of a window engine.
enum class DesktopType { main, cm, remote, fileTransfer, viewCamera, portForward, terminal };

// The kind of a window; the index is the "type" of a sub-window's arguments.
enum class WindowType {
  Main = 0,
  RemoteDesktop = 1,
  FileTransfer = 2,
  ViewCamera = 3,
  PortForward = 4,
  Terminal = 5,
  Unknown = 6,
};

// The kind of an index; anything outside 0 ... 5 is Unknown.
WindowType windowTypeFromIndex(int index);
int windowTypeIndex(WindowType type);
// "RemoteDesktop": the suffix of stored frame keys.
QString windowTypeName(WindowType type);
// "WindowType.RemoteDesktop": the form that log lines show.
QString windowTypeText(WindowType type);

}  // namespace orvanta
