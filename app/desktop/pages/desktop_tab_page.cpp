/*
 * Builds the main window's tab view and puts the home page in it as a tab that cannot be closed.
 * The controller comes first because the tab view works on it, and the home page reaches the view
 * through the controller's add().
 */
#include "desktop_tab_page.h"

#include <QVBoxLayout>

#include "common/window_context.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/widgets/tabbar_widget.h"

namespace orvanta {

DesktopTabPage::DesktopTabPage(WindowContext& context, QWidget* parent) : QWidget(parent) {
  controller_ = new DesktopTabController(DesktopTabType::main, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tab_ = new DesktopTab(context, *controller_, {}, this);
  layout->addWidget(tab_);
  home_ = new DesktopHomePage(context);
  controller_->add(TabInfo{
      .key = QStringLiteral("Home"),
      .label = QStringLiteral("Home"),
      .selectedIcon = TabbarGlyph::home,
      .unselectedIcon = TabbarGlyph::homeOutlined,
      .closable = false,
      .page = home_,
  });
}

}  // namespace orvanta
