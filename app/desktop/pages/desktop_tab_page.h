// The root content of the main window: the tab view with the home tab. Its tab view answers the
// main window's close request (the close is prevented): the frame is saved, the main window
// leaves the active set and hides.
#pragma once

#include <QWidget>

namespace orvanta {

class DesktopHomePage;
class DesktopTab;
class DesktopTabController;
class WindowContext;

class DesktopTabPage : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopTabPage(WindowContext& context, QWidget* parent = nullptr);

  DesktopTabController& tabController() const { return *controller_; }
  DesktopTab& desktopTab() const { return *tab_; }
  DesktopHomePage& homePage() const { return *home_; }

 private:
  DesktopTabController* controller_;
  DesktopTab* tab_;
  DesktopHomePage* home_;
};

}  // namespace orvanta
