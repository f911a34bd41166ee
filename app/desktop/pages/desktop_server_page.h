// The root content of the connection-manager window. The clients' tabs, the chat and the
// permission controls come with the connection manager itself; for now the page keeps the
// window's state (minimized, maximized, focused) in step with the window's events.
#pragma once

#include <QWidget>

#include "utils/desktop_multi_window.h"

namespace orvanta {

class WindowContext;

class DesktopServerPage : public QWidget, public WindowStateListener {
  Q_OBJECT
 public:
  explicit DesktopServerPage(WindowContext& context, QWidget* parent = nullptr);

  void onWindowRestore() override;
};

}  // namespace orvanta
