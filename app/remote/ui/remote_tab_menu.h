// The right-click menu of a remote-desktop or camera tab, and the connection facts its tab label
// shows. The menu is a plain list of entry records (what is shown when, what a click does) made
// from the session's facts, so that which entries a tab offers is decided without widgets; the
// popup-menu layer shows the list.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "shell/menu/menu_entries.h"

namespace orvanta {

class WindowContext;

// One entry of a tab menu: a clickable row, or a divider (no text, no action).
struct TabMenuEntry {
  enum class Kind { button, divider };
  Kind kind = Kind::button;
  // The translation key of the row's text.
  QString text;
  std::function<void()> action;
  // Whether the click itself closes the menu (the other rows close it from their action).
  bool dismissOnClicked = false;
};

// What decides the rows of a tab's menu.
struct TabMenuFacts {
  int tabCount = 1;
  // A remote-desktop tab (false: a camera tab).
  bool remote = true;
  bool toolbarHidden = false;
  // The session's permissions: absent counts as granted.
  std::optional<bool> restartPermission;
  std::optional<bool> keyboardPermission;
  QString platform;
  bool sasEnabled = false;
  bool viewOnly = false;
};

// What the rows do; a row whose action is missing is left out.
struct TabMenuActions {
  std::function<void()> switchToolbar;
  std::function<void()> moveTabToNewWindow;
  std::function<void()> restartRemoteDevice;
  std::function<void()> insertLock;
  std::function<void()> insertCtrlAltDel;
  std::function<void()> copyFingerprint;
  std::function<void()> close;
};

// The rows in order: toolbar, move (two tabs or more, as the second row), restart, lock,
// Ctrl+Alt+Del, divider, copy fingerprint, close.
QList<TabMenuEntry> tabMenuEntries(const TabMenuFacts& facts, const TabMenuActions& actions);

// The popup menu's entries of the rows, with their texts translated in context's window.
MenuEntries tabMenuItems(WindowContext& context, const QList<TabMenuEntry>& entries);

// "Direct and encrypted connection" and its three siblings (translation keys), with the stream
// type in brackets when there is one ("Relay" is shown as "TCP").
QString getConnectionText(WindowContext& context, bool secure, bool direct,
                          const QString& streamType);
// The fingerprint as the tooltip shows it: "N/A" when empty; above 40 characters, the first 40,
// a line break and the rest, so that every character of it stays for the user to compare.
QString fingerprintShown(const QString& fingerprint);
// The tooltip of a tab's connection icon: the connection text, "Fingerprint:" and the print.
QString connectionTooltip(WindowContext& context, bool secure, bool direct,
                          const QString& streamType, const QString& fingerprint);
// Puts a fingerprint on the clipboard and says so in a toast; an empty one only says there is
// none.
void onCopyFingerprint(WindowContext& context, const QString& fingerprint);

}  // namespace orvanta
