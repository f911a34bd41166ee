// The tab model and tab view of every tabbed window (the main window and each sub-window): tab
// records with their pages, the tab bar, and the window's close and state handling. The window's
// close request reaches the view as a window event (its close is prevented): the frame is saved
// at once, then the main window leaves the active set and hides, and a sub-window closes its
// tabs, hides and tells the main window.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "common/window_kinds.h"
#include "utils/desktop_multi_window.h"

class QStackedWidget;
class QTabBar;

namespace orvanta {

class WindowContext;

struct TabInfo {
  QString key;
  QString label;
  QPointer<QWidget> page;
};

class DesktopTabController : public QObject {
  Q_OBJECT
 public:
  explicit DesktopTabController(DesktopTabType tabType, QObject* parent = nullptr);

  DesktopTabType tabType() const { return tabType_; }
  const QList<TabInfo>& tabs() const { return tabs_; }
  int length() const { return int(tabs_.size()); }
  int selectedIndex() const { return selected_; }
  std::optional<QString> selectedKey() const;
  std::optional<TabInfo> tab(const QString& key) const;

  // Adds the tab and selects it; a key that is there already only selects its tab (the new page
  // is dropped).
  void add(TabInfo tab);
  // Selects the tab of key; false when there is none.
  bool jumpBy(const QString& key);
  // Closes the tab of key (none: the selected one); a key that no tab has is ignored.
  void closeBy(const std::optional<QString>& key = std::nullopt);
  void clear();

 signals:
  void changed();

 private:
  DesktopTabType tabType_;
  QList<TabInfo> tabs_;
  int selected_ = -1;
};

class DesktopTab : public QWidget, public WindowStateListener {
  Q_OBJECT
 public:
  DesktopTab(WindowContext& context, DesktopTabController& controller, QWidget* parent = nullptr);
  ~DesktopTab() override;

  // The label of a peer's tab: its alias, else its id.
  static QString tablabelGetter(WindowContext& context, const QString& peerId);

  DesktopTabController& controller() const { return *controller_; }

  void onWindowClose() override;
  void onWindowResized() override;
  void onWindowMoved() override;

 private:
  void rebuild();
  bool isMainWindow() const;
  static QCoro::Task<void> handleWindowClose(QPointer<WindowContext> ctx,
                                             QPointer<DesktopTabController> controller);
  void saveFrame();

  QPointer<WindowContext> context_;
  QPointer<DesktopTabController> controller_;
  QTabBar* tabBar_;
  QStackedWidget* pages_;
};

}  // namespace orvanta
