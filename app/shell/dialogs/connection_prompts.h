// The prompts of a connecting session: the connection password, the remote operating-system
// account, the two-factor code, a wrong password with Retry, waiting for the remote user, and the
// elevation prompts of a Windows peer. Each shows on the session's dialog manager and answers the
// core. Credentials are trimmed before they are sent (the administrator's account of an
// elevation request is sent as typed); the fields are emptied when their dialog goes.
#pragma once

#include <QString>
#include <QUuid>

namespace orvanta {

class OverlayDialogManager;

void enterPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void enterUserLoginDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                          const QString& osAccountDescTip, bool canRememberAccount);
void enterUserLoginAndPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                                     const QString& osAccountDescTip, bool canRememberAccount);
// The two-factor code prompt; error (a key, as the core sends it after a wrong code) is shown
// under the field.
void enter2FaDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                    const QString& error = QString());
void wrongPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                         const QString& type, const QString& title, const QString& text);
void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager);
void showOnBlockDialog(const QUuid& sessionId, const QString& type, const QString& title,
                       const QString& text, OverlayDialogManager& dialogManager);
void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager,
                       const QString& type);
void showRequestElevationDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
void showElevationError(const QUuid& sessionId, const QString& type, const QString& title,
                        const QString& text, OverlayDialogManager& dialogManager);

}  // namespace orvanta
