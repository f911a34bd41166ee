#include "home/ui/desktop_tab_page.h"

#include <QPointer>
#include <QVBoxLayout>
#include <exception>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/desktop_tab_controller.h"
#include "context/main_window_control.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "context/window_frame.h"
#include "home/ui/desktop_home_page.h"
#include "home/ui/incoming_only_sizes.h"
#include "session/shared_state.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/sub_window_drag_to_resize_area.h"
#include "shell/frame/tabbar_widget.h"
#include "shell/frame/window_border.h"

namespace orvanta {

namespace {

const QString kHomeKey = QStringLiteral("Home");
const QString kSettingsKey = QStringLiteral("Settings");

// The incoming-only build: the Home tab has the small fixed size, any other tab the larger,
// resizable one.
void onIncomingOnlySelected(WindowContext& context, const QString& key) {
  const bool home = key == kHomeKey;
  spawn(MainWindowControl::setSize(
            context, home ? getIncomingOnlyHomeSize() : getIncomingOnlySettingsSize()),
        QStringLiteral("setSize"));
  setResizable(context, !home);
}

}  // namespace

DesktopTabPage::DesktopTabPage(WindowContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DesktopTabPage"));
  controller_ = new DesktopTabController(DesktopTabType::main, this);
  RemoteCountState::init(context.locator());

  const bool hasCore = context.platformFFI().hasFfiBind();
  const bool incomingOnly = hasCore && core(context).isIncomingOnly();
  const bool settingsDisabled = hasCore && core(context).isDisableSettings();
  QPointer<WindowContext> ctx(&context);
  settingsIcon_ = new ActionIcon(ActionIcon::Options{
      .message = QStringLiteral("Settings"),
      .icon = TabbarGlyph::settings,
      .onTap =
          [ctx] {
            if (ctx) onAddSetting(*ctx);
          },
      .iconSize = 12,
      .boxSize = 27,
  });
  settingsIcon_->setObjectName(QStringLiteral("SettingsIcon"));
  // Hidden: it takes no room and gets no input. Only ever hidden here: shown before it has its
  // parent, it would become a window of its own on the screen (and cost round trips to the window
  // system as it gets its parent); it shows with the window anyway.
  if (incomingOnly || settingsDisabled) settingsIcon_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  DesktopTab::Options options;
  options.tail = settingsIcon_;
  tab_ = new DesktopTab(context, *controller_, std::move(options), this);
  if (context.kUseCompatibleUiMode()) {
    layout->addWidget(tab_);
  } else {
    // The window has no system frame: the user resizes it by its drawn edges, which follow the
    // window's edge size (none while maximized or full screen).
    StateGlobal& state = context.stateGlobal();
    auto* area = new SubWindowDragToResizeArea(context, 0, tab_, state.resizeEdgeSize().value(),
                                               Qt::transparent, {}, {},
                                               windowManagerEnableResizeEdges, this);
    area->setObjectName(QStringLiteral("MainWindowResizeArea"));
    connect(&state.resizeEdgeSize(), &ObservableBase::changed, area,
            [area, &state] { area->setResizeEdgeSize(state.resizeEdgeSize().value()); });
    layout->addWidget(area);
  }

  home_ = new DesktopHomePage(context);
  controller_->add(TabInfo{
      .key = kHomeKey,
      .label = QStringLiteral("Home"),
      .selectedIcon = TabbarGlyph::home,
      .unselectedIcon = TabbarGlyph::homeOutlined,
      .closable = false,
      .page = home_,
  });
  if (incomingOnly) {
    controller_->onSelected = [ctx](const QString& key) {
      if (ctx) onIncomingOnlySelected(*ctx, key);
    };
  }
}

void DesktopTabPage::onAddSetting(WindowContext& context, SettingsTabKey initialPage) {
  try {
    DesktopTabController* tabs = context.mainTabs();
    if (tabs == nullptr) throw std::runtime_error("no tab controller in the main window");
    DesktopTabController& controller = *tabs;
    // An open Settings tab is only selected; a new page is made only for a new tab.
    if (controller.tab(kSettingsKey)) {
      controller.add(TabInfo{.key = kSettingsKey, .label = kSettingsKey});
      return;
    }
    QWidget* page = makeSettingsPage(context, initialPage);
    if (page == nullptr) throw std::runtime_error("no settings page");
    controller.add(TabInfo{
        .key = kSettingsKey,
        .label = kSettingsKey,
        .selectedIcon = TabbarGlyph::build,
        .unselectedIcon = TabbarGlyph::buildOutlined,
        .closable = true,
        .page = page,
    });
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("onAddSetting failed: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace orvanta
