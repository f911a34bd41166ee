#include "desktop_server_page.h"

#include "common/window_context.h"
#include "models/state_global.h"
#include "utils/main_window_control.h"

namespace orvanta {

DesktopServerPage::DesktopServerPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), WindowStateListener(context) {
  setObjectName(QStringLiteral("DesktopServerPage"));
  // The connection-manager window is its process's main window: its events come through the
  // main-window control.
  MainWindowControl::addListener(context, this);
}

void DesktopServerPage::onWindowRestore() {
  if (StateGlobal* state = globalState()) state->setMinimized(false);
}

}  // namespace orvanta
