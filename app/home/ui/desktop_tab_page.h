// The root content of the main window: the tab strip over the main window's tab controller, with
// the fixed Home tab and, on demand, a closable Settings tab opened by the settings icon at the
// strip's right end. Its tab view answers the main window's close request (the close is
// prevented): the frame is saved, the main window leaves the active set and hides.
#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/frame/page_factories.h"

namespace orvanta {

class ActionIcon;
class DesktopHomePage;
class DesktopTab;
class DesktopTabController;
class WindowContext;

class DesktopTabPage : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopTabPage(WindowContext& context, QWidget* parent = nullptr);

  // Opens the main window's Settings tab on initialPage, or selects it when it is open (then
  // initialPage is not applied). A failure (no tab controller in the window) is logged.
  static void onAddSetting(WindowContext& context,
                           SettingsTabKey initialPage = SettingsTabKey::general);

  DesktopTabController& tabController() const { return *controller_; }
  DesktopTab& desktopTab() const { return *tab_; }
  DesktopHomePage& homePage() const { return *home_; }
  // The settings icon; hidden in builds that are incoming-only or have settings disabled.
  ActionIcon* settingsIcon() const { return settingsIcon_; }

 private:
  DesktopTabController* controller_;
  DesktopTab* tab_;
  DesktopHomePage* home_;
  ActionIcon* settingsIcon_;
};

}  // namespace orvanta
