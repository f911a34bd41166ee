// Window roles and window kinds: the one table of the sub-window kinds, and the enumerations
// derived from it.
#pragma once

#include <QString>
#include <optional>
#include <span>

namespace orvanta {

// How a kind's tab closes from its close button.
enum class KindTabClose {
  direct,     // the tab goes at once
  afterNote,  // the connection-end note first; a cancel keeps the tab (also for the window's
              // close button with one tab)
  byStrip,    // the tab strip's own removal
};

// The icon of a kind's tabs (the strip draws a selected and an unselected form).
enum class KindTabIcon { desktop, fileCopy, forward, terminal };

// The table of sub-window kinds, one row per kind, in the order of their index (the "type" of a
// sub-window's arguments, from 1; 0 is the main window). A new kind is one row here and its own
// folder: its tab page, registered with the shell by the feature (shell/frame/page_factories.h).
//   X(windowType, desktopType, tabType, appType, titleWord, newSessionMethod, showsScreen,
//     tabIcon, tabClose, offersDropDown, hasAddButton, darkPages, closesOnError, tabsOptional,
//     showsItself, keepsLastFrameOnly, connectFlag, startFlag, linkWord)
// windowType, desktopType and tabType name the kind's members of WindowType, DesktopType and
// DesktopTabType; appType is the app type its session runs as; titleWord leads its window title
// ("Remote Desktop - <app name>"; empty: the app name alone); newSessionMethod is the method of
// the call that asks one of its windows for a new session (calls::NewSession<kind> in
// context/window_calls.h; empty: every session opens its own window);
// showsScreen marks the kinds that show a peer's screen (the keyboard input source is prepared,
// frames are restored per display, the session records, a tab moves to a window of its own);
// tabIcon and tabClose: its tabs' icon and close (KindTabIcon, KindTabClose); offersDropDown: the
// strip offers the drop-down of hidden tabs; hasAddButton: the strip ends with the add button;
// darkPages: the pages are drawn on black; closesOnError: an error message's submit closes the
// connection; tabsOptional: whether a new session opens in a tab follows the user's option
// (else always a tab); showsItself: a window that takes a new session shows itself (else the
// manager shows it); keepsLastFrameOnly: of its windows closing together, only the last one's
// frame is saved.
// The last three are names that other programs and windows read, written byte for byte:
// connectFlag is the flag that asks for the kind in a connect request (a ConnectOptions member
// and its key in the "connect" call), startFlag the core's flag of a session of the kind (an
// FFI::StartOptions member and the core's session-add parameter), each flag(name), or noFlag for
// the kind a request without a flag asks for; linkWord is the program link's argument ("--" and
// the word, or the word as a link's host) that opens the kind. RDP, a port-forward window with
// the "isRDP" flag and no kind of its own, is written by hand beside the kinds' flags and words
// (kRdpWindowKind).
// clang-format off
#define ORVANTA_WINDOW_KINDS(X)                                                                    \
  X(RemoteDesktop, remote, remoteScreen, "remote", "Remote Desktop",                               \
    "new_remote_desktop", true, desktop, direct, true, true, true, true, true, true, false,        \
    noFlag, noFlag, "connect")                                                                     \
  X(FileTransfer, fileTransfer, fileTransfer, "file transfer", "File Transfer",                    \
    "new_file_transfer", false, fileCopy, afterNote, true, true, false, true, false, false, false, \
    flag(isFileTransfer), flag(isFileTransfer), "file-transfer")                                   \
  X(ViewCamera, viewCamera, viewCamera, "view camera", "View Camera",                              \
    "new_view_camera", true, desktop, direct, true, true, false, true, false, false, false,        \
    flag(isViewCamera), flag(isViewCamera), "view-camera")                                         \
  X(PortForward, portForward, portForward, "port forward", "Port Forward",                         \
    "new_port_forward", false, forward, byStrip, true, true, false, false, false, false, false,    \
    flag(isTcpTunneling), flag(isPortForward), "port-forward")                                     \
  X(Terminal, terminal, terminal, "terminal", "",                                                  \
    "", false, terminal, direct, false, false, false, true, false, false, true,                    \
    flag(isTerminal), flag(isTerminal), "terminal")
// clang-format on

// For a flag column: ORVANTA_KIND_FLAG_MEMBER_##column declares its member (nothing for noFlag),
// ORVANTA_KIND_FLAG_NAME_##column its name as text (null for noFlag), ORVANTA_KIND_FLAG_OF_##column
// the address of its member in the object `flags` (null for noFlag).
#define ORVANTA_KIND_FLAG_MEMBER_flag(name) bool name = false;
#define ORVANTA_KIND_FLAG_MEMBER_noFlag
#define ORVANTA_KIND_FLAG_NAME_flag(name) #name
#define ORVANTA_KIND_FLAG_NAME_noFlag nullptr
#define ORVANTA_KIND_FLAG_OF_flag(name) &flags.name
#define ORVANTA_KIND_FLAG_OF_noFlag nullptr

#define ORVANTA_KIND_WINDOW_TYPE(type, role, tab, ...) type,
#define ORVANTA_KIND_DESKTOP_TYPE(type, role, tab, ...) role,
#define ORVANTA_KIND_TAB_TYPE(type, role, tab, ...) tab,

// The role of a window engine: the main and connection-manager roles, then one per kind.
enum class DesktopType { main, cm, ORVANTA_WINDOW_KINDS(ORVANTA_KIND_DESKTOP_TYPE) };

// The kind of a window; the index is the "type" of a sub-window's arguments.
enum class WindowType { Main = 0, ORVANTA_WINDOW_KINDS(ORVANTA_KIND_WINDOW_TYPE) Unknown };

// The tab view's type: the main and connection-manager windows, one per kind, the install window.
enum class DesktopTabType { main, cm, ORVANTA_WINDOW_KINDS(ORVANTA_KIND_TAB_TYPE) install };

// The kind that RDP opens: a port-forward window told "isRDP".
inline constexpr WindowType kRdpWindowKind = WindowType::PortForward;

#undef ORVANTA_KIND_WINDOW_TYPE
#undef ORVANTA_KIND_DESKTOP_TYPE
#undef ORVANTA_KIND_TAB_TYPE

#define ORVANTA_KIND_COUNT_ONE(...) +1
// The number of sub-window kinds.
inline constexpr int kWindowKindCount = 0 ORVANTA_WINDOW_KINDS(ORVANTA_KIND_COUNT_ONE);
#undef ORVANTA_KIND_COUNT_ONE

// The kinds as lists, for what every kind (or every kind that shows a peer's screen) does: the
// window calls they all answer (context/window_calls.h). In index order.
#define ORVANTA_KIND_ITEM(type, ...) WindowType::type,
#define ORVANTA_KIND_ITEM_IF_true(type) WindowType::type,
#define ORVANTA_KIND_ITEM_IF_false(type)
#define ORVANTA_KIND_ITEM_SHOWING_SCREEN(type, role, tab, app, title, call, showsScreen, ...) \
  ORVANTA_KIND_ITEM_IF_##showsScreen(type)
// Every sub-window kind.
inline constexpr WindowType kAllWindowKinds[] = {ORVANTA_WINDOW_KINDS(ORVANTA_KIND_ITEM)};
// The main window and every sub-window kind.
inline constexpr WindowType kMainAndAllWindowKinds[] = {WindowType::Main,
                                                        ORVANTA_WINDOW_KINDS(ORVANTA_KIND_ITEM)};
// Every kind that shows a peer's screen (the showsScreen column).
inline constexpr WindowType kScreenWindowKinds[] = {
    ORVANTA_WINDOW_KINDS(ORVANTA_KIND_ITEM_SHOWING_SCREEN)};
#undef ORVANTA_KIND_ITEM
#undef ORVANTA_KIND_ITEM_IF_true
#undef ORVANTA_KIND_ITEM_IF_false
#undef ORVANTA_KIND_ITEM_SHOWING_SCREEN

// One row of the table, as data.
struct WindowKind {
  WindowType windowType;
  DesktopType desktopType;
  DesktopTabType tabType;
  const char* name;  // "RemoteDesktop"
  const char* appType;
  const char* titleWord;
  const char* newSessionMethod;
  bool showsScreen;
  KindTabIcon tabIcon;
  KindTabClose tabClose;
  bool offersDropDown;
  bool hasAddButton;
  bool darkPages;
  bool closesOnError;
  bool tabsOptional;
  bool showsItself;
  bool keepsLastFrameOnly;
  const char* connectFlag;  // "isFileTransfer"; null for the kind asked for without a flag
  const char* startFlag;    // "isFileTransfer"; null likewise
  const char* linkWord;     // "file-transfer"
};

// Every sub-window kind, in index order.
std::span<const WindowKind> windowKinds();
// The row of a sub-window kind; null for Main and Unknown.
const WindowKind* windowKind(WindowType type);
// The row of the kind whose windows have the role; null for the main and connection-manager
// roles and for none.
const WindowKind* windowKindOfRole(std::optional<DesktopType> role);
// The row of the kind whose windows show the tab view's type; null for the others.
const WindowKind* windowKindOfTabs(DesktopTabType tabType);
// The kind's new-session call ("new_remote_desktop"); empty for kinds without one and others.
QString newSessionMethod(WindowType type);
// The same, for declarations: "" for kinds without one and others.
constexpr const char* newSessionMethodOf(WindowType type) {
#define ORVANTA_KIND_METHOD(kind, role, tab, app, title, method, ...) \
  if (type == WindowType::kind) return method;
  ORVANTA_WINDOW_KINDS(ORVANTA_KIND_METHOD)
#undef ORVANTA_KIND_METHOD
  return "";
}
// The kind whose flag is null in the connectFlag and startFlag columns: the one a request without
// a kind's flag asks for.
WindowType defaultWindowKind();
// The kind of a program link's argument ("--file-transfer"), by the linkWord column; null for
// other texts (the link's extra words, "--play", "--rdp", "--terminal-admin", are the caller's).
const WindowKind* windowKindOfLinkArgument(const QString& argument);

// The kind of an index; anything but 0 and the kinds' indices is Unknown.
WindowType windowTypeFromIndex(int index);
int windowTypeIndex(WindowType type);
// "RemoteDesktop": the suffix of stored frame keys.
QString windowTypeName(WindowType type);
// "WindowType.RemoteDesktop": the form that log lines show.
QString windowTypeText(WindowType type);

}  // namespace orvanta
