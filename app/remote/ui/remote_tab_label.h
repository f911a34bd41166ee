// The content of a remote-desktop or camera tab: the tab's icon, then, once the connection's
// kind is known, an icon that says whether it is encrypted and direct (its tooltip tells the
// connection and the peer's fingerprint), the label, and the peer's unread-chat badge. A right
// press of a mouse on it asks for the tab's menu.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QSpacerItem;

namespace orvanta {

class ConnectionType;
class WindowContext;

class RemoteTabLabel : public QWidget {
  Q_OBJECT
 public:
  // onMenu gets the global position of a right press of the mouse (alone).
  RemoteTabLabel(WindowContext& context, QString peerId, QWidget* icon, QWidget* label,
                 std::function<void(QPoint globalPosition)> onMenu, QWidget* parent = nullptr);

  // The connection icon's asset ("assets/secure_relay.svg"), empty while none is shown.
  QString connectionIcon() const { return connectionIcon_; }
  // The connection icon's tooltip as it would show now.
  QString connectionTooltip() const;
  QWidget* connectionIconView() const { return connectionView_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void rebuild();

  QPointer<WindowContext> context_;
  QString peerId_;
  QPointer<ConnectionType> type_;
  std::function<void(QPoint)> onMenu_;
  QWidget* connectionView_ = nullptr;
  QWidget* badge_ = nullptr;
  QSpacerItem* afterConnection_ = nullptr;
  QSpacerItem* beforeBadge_ = nullptr;
  QString connectionIcon_;
};

}  // namespace orvanta
