#include "desktop_server_page.h"

#include "common/window_context.h"
#include "models/state_global.h"
#include "utils/main_window_control.h"

namespace orvanta {

DesktopServerPage::DesktopServerPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("DesktopServerPage"));
  // The connection-manager window is its process's main window: its events come through the
  // main-window control.
  MainWindowControl::addListener(context, this);
}

void DesktopServerPage::onWindowFocus() {
  if (context_) context_->stateGlobal().isFocused() = true;
}

void DesktopServerPage::onWindowBlur() {
  if (context_) context_->stateGlobal().isFocused() = false;
}

void DesktopServerPage::onWindowMaximize() {
  if (!context_) return;
  context_->stateGlobal().setMinimized(false);
  context_->stateGlobal().setMaximized(true);
}

void DesktopServerPage::onWindowUnmaximize() {
  if (!context_) return;
  context_->stateGlobal().setMinimized(false);
  context_->stateGlobal().setMaximized(false);
}

void DesktopServerPage::onWindowMinimize() {
  if (context_) context_->stateGlobal().setMinimized(true);
}

void DesktopServerPage::onWindowRestore() {
  if (context_) context_->stateGlobal().setMinimized(false);
}

}  // namespace orvanta
