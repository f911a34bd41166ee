// The dialogs that answer what the peer or the core asks of a running session: what to do with a
// ready screenshot (save, copy, discard), an incoming print job (which printer, or none), and which
// of a Windows peer's user sessions to show. Every way a dialog ends answers the core, so that the
// core never keeps a screenshot or a print job waiting for an answer that does not come.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace orvanta {

class OverlayDialogManager;
class WindowContext;

// The platform's save dialog (title, allowed extensions, suggested file name): the chosen path,
// or nothing when cancelled. Tests set their own function in the window's.
struct SaveFileDialog {
  std::function<QCoro::Task<std::optional<QString>>(QString title, QStringList extensions,
                                                    QString suggestedName)>
      show;
};
SaveFileDialog& saveFileDialog(WindowContext& context);
SaveFileDialog nativeSaveFileDialog();

// The names of this computer's printers. Tests set their own function in the window's.
struct LocalPrinters {
  std::function<QStringList()> names;
};
LocalPrinters& localPrinters(WindowContext& context);
LocalPrinters systemPrinters();

// "screenshot_<whole seconds since 1970>.png".
QString screenshotFileName(qint64 nowMs);
// The height of the printer list: 30 px a printer, 3 to 8 rows.
int printerListHeight(int printers);

// The action dialog of a ready screenshot (tagged without the session id).
void showScreenshotActionDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
// The print-job dialog of job id with the file path. OK answers with the printer; Cancel, or
// the dialog going any other way (dismissed, its tab closed), answers with an empty path: the
// job is not printed.
void showPrinterRequestDialog(const QUuid& sessionId, int id, const QString& path,
                              OverlayDialogManager& dialogManager);
// One of a Windows peer's user sessions.
struct WindowsSession {
  QString sid;
  QString name;
};
// The event's list of {"sid", "name"}, both texts; anything else raises an error (the peer
// sends it, so it is never trusted).
QList<WindowsSession> parseWindowsSessions(const QString& sessionsJson);
// What the choice shows of each session: its name, with its id added to a name that several
// sessions share, so that each can be told apart and chosen.
QStringList windowsSessionLabels(const QList<WindowsSession>& sessions);

// The choice of the peer's user session; sessionsJson is the event's list of {"sid", "name"}.
void showWindowsSessionsDialog(const QString& title, const QString& text,
                               OverlayDialogManager& dialogManager, const QUuid& sessionId,
                               const QString& sessionsJson);

}  // namespace orvanta
