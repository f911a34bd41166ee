// The card of one client in the connection-manager window: who it is and how long it has been
// connected, the permissions it holds (switchable), and the buttons that answer its request,
// elevate, switch sides, handle a voice call or disconnect it. Every button goes through the
// click guard, which drops a click that the controlling peer may have injected into this
// computer.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/tied_task.h"
#include "connection_manager/model/client.h"

class QLabel;
class QVBoxLayout;

namespace orvanta {

class ServerModel;
class WindowContext;

// The local option "allow-remote-cm-modification" is "Y": the window drops its guards against
// input that a controlling peer injects.
bool allowRemoteCMModification(WindowContext& context);
// The guard's rule: a click at localMs runs only when the core's last recorded click lies more
// than 120 ms before it (a NaN difference drops it).
bool clickGuardPasses(double localMs, double coreClickMs);
// Runs action through the click guard for the client with connection id connId.
TiedTask<void> checkClickTime(Tied<WindowContext> context, int connId,
                              std::function<void()> action);

// Takes a disconnected client's card away; the window closes when no client is left.
void closeDisconnectedClient(WindowContext& context, int connId);

// Hours (two digits at least), minutes and seconds: 125 s reads "00:02:05".
QString formatDurationToTime(qint64 seconds);

// Avatars: a "data:image/..." text whose Base64 part decodes to an image, at most
// kMaxAvatarTextBytes long and at most kMaxAvatarSide pixels a side (looked at before the image
// is decoded: a small text can describe a huge image). Anything else (an address chosen by the
// connecting peer, bad Base64, a huge text or image) gives none, and the card shows the initial
// avatar. Given the size it is drawn at, the image is decoded down to what covers that size in
// device pixels: a card keeps the picture it draws, not the peer's original.
constexpr qsizetype kMaxAvatarTextBytes = 512 * 1024;
constexpr int kMaxAvatarSide = 8192;
std::optional<QImage> decodeAvatar(const QString& avatar, QSize drawn = QSize());
// The avatar image, or the fallback; size by size, rounded by radius (half the size without).
QWidget* buildAvatarWidget(const QString& avatar, QWidget* fallback, int size,
                           std::optional<int> radius = std::nullopt);

// One icon of the permission board.
struct PermissionIcon {
  QString name;  // the permission name sent to the core
  bool Client::*field;
  QString tooltip;  // text key
  QString icon;     // glyph name
};
// The board's icons for the client, in order; none when the board is not shown (file transfer,
// port forward, terminal, disconnected).
QList<PermissionIcon> permissionIcons(const Client& client, bool privacyModeSupported);

// The control panel: its buttons' text keys row by row, top to bottom.
enum class PanelLayout { request, authorized, disconnected };
PanelLayout panelLayout(const Client& client);
QList<QStringList> controlPanelRows(const Client& client, const QString& approveMode,
                                    bool elevation);

// The card of client; it follows the server model's notifications.
class ClientCard : public QWidget {
  Q_OBJECT
 public:
  ClientCard(WindowContext& context, ServerModel& model, ClientRef client,
             QWidget* parent = nullptr);

  const ClientRef& client() const { return client_; }
  int connectedSeconds() const { return connectedSeconds_; }
  // The button of text key in the control panel, or null.
  QWidget* panelButton(const QString& textKey) const;
  // The permission icon of name, or null.
  QWidget* permissionButton(const QString& name) const;
  // The header's side-page button.
  QWidget* sidePageButton() const { return sidePageButton_; }
  // With keyFocusBlocked no part of the card takes keyboard focus.
  void setKeyFocusBlocked(bool blocked);

 private:
  void rebuild();
  void buildHeader();
  void updateHeader();
  void buildBoard();
  void buildPanel();
  void guarded(std::function<void()> action);
  QWidget* makeButton(const QString& textKey, const QString& color, std::function<void()> action,
                      const QString& icon = {}, const QString& tooltip = {}, bool bordered = false);
  void switchPermission(const PermissionIcon& icon, bool value);
  void showAudioInputMenu(QPoint globalPos);

  QPointer<WindowContext> context_;
  QPointer<ServerModel> model_;
  ClientRef client_;
  int connectedSeconds_ = 0;
  ClockTimer durationTimer_;
  bool keyFocusBlocked_ = false;
  QLabel* nameLabel_ = nullptr;
  QLabel* peerLabel_ = nullptr;
  QLabel* kindLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QWidget* sidePageButton_ = nullptr;
  QWidget* board_ = nullptr;
  QWidget* panel_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace orvanta
