// The root content of the connection-manager window. It makes the window's global session
// object serve the window: its dispatcher takes the global events, its server model the client
// list and its chat model the chat. The client cards, the chat page and the permission controls
// come with the connection manager's own views; for now the page lists the clients, one line
// each, and keeps the window's state (minimized, maximized, focused) in step with the window's
// events.
#pragma once

#include <QPointer>
#include <QWidget>

#include "utils/desktop_multi_window.h"

class QVBoxLayout;

namespace orvanta {

class ServerModel;
class WindowContext;

class DesktopServerPage : public QWidget, public WindowStateListener {
  Q_OBJECT
 public:
  explicit DesktopServerPage(WindowContext& context, QWidget* parent = nullptr);

  void onWindowRestore() override;

 private:
  void rebuildClients();

  QPointer<ServerModel> model_;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace orvanta
