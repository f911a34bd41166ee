// The frame of every tabbed window: the title bar (application icon, the strip of tabs, the
// window action panel) over the page view of the selected tab. The bar moves the window when
// dragged outside the tabs and maximizes or restores it on a double click; the strip scrolls
// with the wheel and reports the tabs that are mostly out of view, which the panel's drop-down
// lists. The frame also takes the window's events: it keeps the window's flags, saves the frame
// on moves and resizes, and carries out the close.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "base/clock.h"
#include "base/observable.h"
#include "context/desktop_multi_window.h"
#include "context/desktop_tab_controller.h"
#include "shell/frame/window_action_panel.h"

class QMenu;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;

namespace orvanta {

class WindowContext;

// The label of a peer's tab: the alias, else the id; "@<host name>" follows when the stored
// record names a host that the label does not contain (case-insensitively). peerRecord is the
// stored record (a JSON object); one that does not parse leaves the plain label.
QString desktopTabLabel(const QString& peerId, const QString& alias, const QString& peerRecord);
// The same with the alias and record the core holds for the peer.
QString getDesktopTabLabel(WindowContext& context, const QString& peerId, const QString& alias);

// What the strip hands a tab builder besides the tab: the size of its icons.
struct TabThemeConf {
  double iconSize = 18;
};

// Builds a tab's content from the tab's key, its icon view and its label view (both kept in the
// tab's colours by the strip); null leaves the icon and the label side by side.
using TabBuilder =
    std::function<QWidget*(const QString& key, QWidget* icon, QWidget* label, TabThemeConf conf)>;

class DesktopTab : public QWidget, public MultiWindowListener {
  Q_OBJECT
 public:
  struct Options {
    bool showMaximize = true;
    std::function<QWidget*(QWidget* pageView)> pageViewBuilder;
    std::function<QWidget*(const QString& key)> tabMenuBuilder;
    QWidget* tail = nullptr;
    WindowCloseQuestion onWindowCloseButton;
    TabLabelGetter labelGetter;
    std::optional<double> maxLabelWidth;
    std::optional<QColor> selectedBorderColor;
    // Made once per tab: a widget 4 pixels after the tab's label (the connection manager puts
    // a client's unread-message badge there). The tab widens while it is shown.
    std::function<QWidget*(const QString& key)> tabTitleTrailing;
    // The tab's tooltip shows its key, a second after the pointer came to rest on it, instead
    // of its label.
    bool keyTooltip = false;
    TabBuilder tabBuilder;
  };

  DesktopTab(WindowContext& context, DesktopTabController& controller, Options options,
             QWidget* parent = nullptr);
  ~DesktopTab() override;

  // The label getter of peer strips: getDesktopTabLabel with the peer's stored alias.
  static TabLabelGetter tablabelGetter(WindowContext& context);
  static QString tablabelGetter(WindowContext& context, const QString& peerId);

  DesktopTabController& controller() const { return *controller_; }
  // Whether the window counts as the main window (kinds main, cm and install).
  bool isMainWindow() const;
  // Whether the bar is shown now.
  bool barShown() const;
  // The keys of tabs less than 0.75 visible.
  Observable<QStringList>& invisibleTabKeys() { return invisibleTabKeys_; }
  WindowActionPanel* actionPanel() const { return panel_; }
  QWidget* bar() const { return bar_; }
  QScrollArea* strip() const { return strip_; }
  QStackedWidget* pageView() const { return pages_; }
  // The tab items shown, in strip order.
  QList<QWidget*> tabItems() const;
  // The page move of a selection, at once (the controller defers it by 100 ms).
  void movePage(int index, int itemCount);

  void onWindowClose() override;
  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowMaximize() override;
  void onWindowUnmaximize() override;
  void onWindowMinimize() override;
  void onWindowResized() override;
  void onWindowMoved() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TitleBar;
  class TabItem;
  friend class TitleBar;
  friend class TabItem;

  void rebuild();
  void rebuildStrip();
  // The strip's width follows its tabs' (also when a tab changed its width by itself).
  void updateStripWidth();
  void syncPages();
  void updateVisibility();
  void scheduleVisibility();
  void onBarTap();
  void onBarWheel(double deltaY);
  void setMaximizedState(bool value);
  void saveFrame(bool atOnce);
  void checkMaximizedAfterStart();
  bool hidesSingleItem() const;
  // Shows a tab's menu at a global position, towards the right and upwards; one at a time in
  // the strip, closed after 300 s.
  void showRightMenu(QWidget* menuContent, QPoint globalPosition);

  QPointer<WindowContext> context_;
  QPointer<DesktopTabController> controller_;
  Options options_;
  QWidget* bar_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* appIcon_ = nullptr;
  QScrollArea* strip_ = nullptr;
  QWidget* stripContent_ = nullptr;
  WindowActionPanel* panel_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QList<TabItem*> items_;
  Observable<QStringList> invisibleTabKeys_;
  qint64 lastBarTapTime_ = 0;
  double lastWheelDelta_ = 0;
  ClockTimer scrollDebounce_;
  ClockTimer startCheck_;
  QPropertyAnimation* scrollAnimation_ = nullptr;
  bool visibilityPending_ = false;
  QPointer<QMenu> rightMenu_;
};

}  // namespace orvanta
