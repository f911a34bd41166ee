// The root content of the connection-manager window. It makes the window's global session
// object serve the window: its dispatcher takes the global events, its server model the client
// list (each client's tab holds its card), its chat model the chat and its file model the
// transfer log. It closes the window when the last tab goes, and on the window's close event it
// disconnects every client first.
#pragma once

#include <QPointer>
#include <QWidget>

#include "context/desktop_multi_window.h"

namespace orvanta {

class ConnectionManager;
class ServerModel;
class WindowContext;

class DesktopServerPage : public QWidget, public WindowStateListener {
  Q_OBJECT
 public:
  explicit DesktopServerPage(WindowContext& context, QWidget* parent = nullptr);
  ~DesktopServerPage() override;

  ConnectionManager* connectionManager() const { return body_; }

  void onWindowRestore() override;
  void onWindowClose() override;

 private:
  QPointer<WindowContext> context_;
  QPointer<ServerModel> model_;
  ConnectionManager* body_ = nullptr;
};

}  // namespace orvanta
