// The window roles as rows: the main, connection-manager and install windows (each its
// process's own window), then one row per sub-window kind, made from the kind table. What the
// frame and the services need to know of a window's role is a column here; code asks the row,
// never which role it is.
#pragma once

#include <optional>
#include <span>

#include "context/window_kinds.h"

namespace orvanta {

class WindowContext;

struct WindowRole {
  DesktopTabType tabType = DesktopTabType::main;
  // Absent for the install window, which has no engine role of its own.
  std::optional<DesktopType> desktopType;
  const char* name = "";  // "main", "cm", "install", else the kind's name
  // The kind's row; null for the three process windows.
  const WindowKind* kind = nullptr;
  // The window is its process's own window, not a sub-window of the host: it is driven through
  // the main-window control, counts as the main window in its strip, and reads the system's
  // screens itself.
  bool processWindow = false;
  // The strip is the home row: taller, a divider under it, hidden with its one tab in the
  // compatible UI mode.
  bool homeStrip = false;
  // The title bar is drawn dark in every theme (it lies over the edition's dark home).
  bool darkTitleBar = false;
  // Tab labels are translation keys.
  bool translatesTabLabels = false;
  // The strip shows no tab at all (hidesItsTabs), or none while there is only one
  // (hidesLoneTab).
  bool hidesItsTabs = false;
  bool hidesLoneTab = false;
  // The strip offers the drop-down of hidden tabs.
  bool offersDropDown = false;
  // The window's frame is saved and restored as the main window's.
  bool keepsMainFrame = false;
  // Theme and language changes start here; the other windows follow the core's events of them.
  bool leadsThemeAndLanguage = false;
  // The root view listens for the Shift key (the home's key listener).
  bool listensForKeys = false;
  // The window manages the incoming clients: the core's connection-manager side starts with it,
  // and a client's message shows it.
  bool managesConnections = false;
};

// Every role: the three process windows, then the kinds in index order.
std::span<const WindowRole> windowRoles();
// The row of a tab view's type; every type has one.
const WindowRole& roleOf(DesktopTabType tabType);
// The row of an engine role; null for none (the install window).
const WindowRole* roleOf(std::optional<DesktopType> desktopType);
// The row of the window's role; null in the install window.
const WindowRole* roleOf(const WindowContext& context);

}  // namespace orvanta
