#include "desktop_terminal_screen.h"

#include <QVBoxLayout>

#include "common/window_context.h"
#include "desktop/pages/terminal_tab_page.h"
#include "desktop/widgets/sub_window_drag_to_resize_area.h"
#include "models/platform_ffi.h"
#include "models/state_global.h"

namespace orvanta {

DesktopTerminalScreen::DesktopTerminalScreen(WindowContext& context, QVariantMap params,
                                             QWidget* parent)
    : QWidget(parent) {
  page_ = new TerminalTabPage(context, std::move(params));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(subWindowResizeArea(context, page_));
  page_->start();
}

}  // namespace orvanta
