// The shell's message surfaces: msgBox, the message box of a session, whose icon, colour and
// buttons follow from its type text; msgboxContent, its content; msgBoxCommon, a plain dialog
// with a title, content and buttons; and closeConnection, which closes the current connection's
// tab. Every text shown is a translation key.
#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class OverlayDialogManager;
class WindowContext;

struct MsgBoxOptions {
  // Unset: follows from the type (no Cancel for "error", "nocancel" and "restarting").
  std::optional<bool> hasCancel;
  // Runs on OK instead of closing the connection.
  std::function<void()> onSubmit;
  // Called with the dialog manager, the session id and false by the Reconnect button.
  std::function<void(OverlayDialogManager&, const QUuid&, bool)> reconnect;
  // Seconds.
  std::optional<int> reconnectTimeout;
  std::optional<int> submitTimeout;
};

// Dismisses every dialog of dialogManager, then shows the box under the tag
// "<session id>-<type>-<title>-<text>-<link>". Buttons, left to right: JumpLink, Reconnect,
// Close, Cancel, OK, each as the type and the options decide; Enter submits when there is OK,
// Escape cancels when there is Cancel. A type containing "insecure-connection" shows the
// Continue / Disconnect box instead.
void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options = {});

// The tag msgBox shows its box under.
QString msgBoxTag(const QUuid& sessionId, const QString& type, const QString& title,
                  const QString& text, const QString& link);

// The icon of a type and its colour.
enum class MsgBoxIconKind { none, info, adminShield, hourglass, checkCircle, cancel };
MsgBoxIconKind msgBoxIconKind(const QString& type);
QColor msgBoxColor(const QString& type);

// The text as msgBox shows it: a "Failed...: ...: ..." message piece by piece, a "<key>_tip"
// first word apart from the rest, otherwise the whole text translated.
QString translateMsgBoxText(WindowContext& context, const QString& text);

// The icon (when the type has one) beside the translated title (size 21) and the translated,
// selectable, link-aware text (size 15).
QWidget* msgboxContent(WindowContext& context, const QString& type, const QString& title,
                       const QString& text);

// A dialog with the translated title (size 21), content and buttons; Escape closes it. The
// dialog takes content and buttons.
void msgBoxCommon(OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  const QList<QWidget*>& buttons);

// How a window closes its connections: its tab controller's closeBy (the selected tab without
// an id) and, in a terminal window with a close callback, that callback instead.
struct ConnectionCloser {
  std::function<void(const std::optional<QString>& id)> closeBy;
  std::function<QCoro::Task<void>()> closeTerminalWindow;
};
void setConnectionCloser(WindowContext& context, std::shared_ptr<ConnectionCloser> closer);

// Closes the tab of id (the selected tab without one) or the terminal window; nothing in a
// window without tabs.
void closeConnection(WindowContext& context, const std::optional<QString>& id = std::nullopt);

}  // namespace orvanta
