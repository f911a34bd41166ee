// The dialogs that the user opens on a running session: restart the remote computer, switch
// sides, a custom image quality and frame rate, the trackpad speed, the remote operating-system
// password and account, a note for the connection's audit record, and the confirmation before a
// session page closes. Each shows on the session's dialog manager and sends its result to the
// core. The remote OS password is kept in the secure store and never shown again once stored.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class FFI;
class OverlayDialogManager;
class PeerInfo;

QCoro::Task<void> showRestartRemoteDevice(const PeerInfo& pi, const QString& peerId,
                                          const QUuid& sessionId,
                                          OverlayDialogManager& dialogManager);
void showConfirmSwitchSidesDialog(const QUuid& sessionId, const QString& peerId,
                                  OverlayDialogManager& dialogManager);
QCoro::Task<void> customImageQualityDialog(QUuid sessionId, QString peerId, FFI& ffi);
void trackpadSpeedDialog(const QUuid& sessionId, FFI& ffi);
// presetPassword: typed elsewhere and handed in; otherwise the field starts empty and a stored
// password is kept unless a new one is typed.
QCoro::Task<void> showSetOSPassword(QUuid sessionId, bool loginNow,
                                    OverlayDialogManager& dialogManager,
                                    std::optional<QString> presetPassword,
                                    std::function<void()> callback);
QCoro::Task<void> showSetOSAccount(QUuid sessionId, OverlayDialogManager& dialogManager);
void showAuditDialog(FFI& ffi);
QCoro::Task<void> clientClose(const QUuid& sessionId, FFI& ffi);

// The values the custom quality dialog starts from.
struct CustomQualityStart {
  int quality = 50;
  int fps = 30;
  bool hideFps = false;
  bool hideMoreQuality = false;
};
// quality: the core's answer; fps: the peer option "custom-fps"; relayedPublic: a relayed session
// through the public server; peerVersionCmp120/122: the peer version compared with "1.2.0" and
// "1.2.2".
CustomQualityStart customQualityStart(std::optional<int> quality, const std::optional<QString>& fps,
                                      bool relayedPublic, int peerVersionCmp120,
                                      int peerVersionCmp122);

}  // namespace orvanta
