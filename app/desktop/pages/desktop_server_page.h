// The root content of the connection-manager window. The clients' tabs, the chat and the
// permission controls come with the connection manager itself; for now the page keeps the
// window's state (minimized, maximized, focused) in step with the window's events.
#pragma once

#include <QPointer>
#include <QWidget>

#include "utils/desktop_multi_window.h"

namespace orvanta {

class WindowContext;

class DesktopServerPage : public QWidget, public MultiWindowListener {
  Q_OBJECT
 public:
  explicit DesktopServerPage(WindowContext& context, QWidget* parent = nullptr);

  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowMaximize() override;
  void onWindowUnmaximize() override;
  void onWindowMinimize() override;
  void onWindowRestore() override;

 private:
  QPointer<WindowContext> context_;
};

}  // namespace orvanta
