/*
 * Puts a terminal tab page inside the resize area and starts it.
 */
#include "desktop_terminal_screen.h"

#include <QVBoxLayout>

#include "desktop/pages/terminal_tab_page.h"
#include "desktop/widgets/sub_window_drag_to_resize_area.h"

namespace orvanta {

DesktopTerminalScreen::DesktopTerminalScreen(WindowContext& context, QVariantMap params,
                                             QWidget* parent)
    : QWidget(parent) {
  auto* page = new TerminalTabPage(context, std::move(params));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(subWindowResizeArea(context, page));
  // Called once the page is fully built, so that the first tab gets its key from TerminalTabPage's
  // own addSessionTab.
  page->start();
}

}  // namespace orvanta
