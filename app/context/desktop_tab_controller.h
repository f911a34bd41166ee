// The tabs of a tabbed window as a model: the ordered tab records, the selected index and the
// two scroll positions the tab strip draws from (the strip's item count and the page to show).
// Windows change their tabs only through the operations here; the strip observes changed() and
// the deferred page moves.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "context/tab_glyph.h"
#include "context/window_kinds.h"

namespace orvanta {

class FFI;
class WindowContext;

// One tab; immutable once added.
struct TabInfo {
  QString key;
  QString label;
  // The strip shows an icon only when both are given.
  std::optional<TabbarGlyph> selectedIcon;
  std::optional<TabbarGlyph> unselectedIcon;
  bool closable = false;
  // Run by the tab's close button instead of remove, and by the close glyph of the hidden-tab
  // drop-down (which offers none without it).
  std::function<void()> onClose;
  // Run after a tap on the tab has selected it.
  std::function<void()> onTap;
  // The tab's page; the window that shows the tabs shows it (a widget there).
  QPointer<QObject> page;
};

// A page that shows a session answers which session it shows (the remote page, or the camera
// page when isCamera); other pages have none.
class TabSessionPage {
 public:
  virtual ~TabSessionPage() = default;
  virtual FFI* tabSession(bool isCamera) const = 0;
  // Whether the page has that session and it shows display (pages without displays: never).
  virtual bool tabSessionShowsDisplay(int /*display*/, bool /*isCamera*/) const { return false; }
};

class DesktopTabController : public QObject {
  Q_OBJECT
 public:
  explicit DesktopTabController(DesktopTabType tabType, QObject* parent = nullptr);

  DesktopTabType tabType() const { return tabType_; }
  const QList<TabInfo>& tabs() const { return tabs_; }
  // The selected index; not bounded by the list (it may reach or pass its end).
  int selected() const { return selected_; }
  int length() const { return int(tabs_.size()); }
  // The strip's item count as the scroll controller keeps it.
  int scrollItemCount() const { return scrollItemCount_; }
  std::optional<QString> selectedKey() const;
  std::optional<TabInfo> tab(const QString& key) const;
  // The page of the first tab with key, or null.
  QObject* page(const QString& key) const;

  // Adds the tab and selects it; an existing key only selects its tab (the new record and its
  // page are dropped).
  void add(TabInfo tab);
  // Removes the tab at index and selects the next one (see the rule in the source).
  void remove(int index);
  // Removes the tab of key; without one, the selected tab.
  void closeBy(const std::optional<QString>& key = std::nullopt);
  // Removes every tab; the selection and the item count stay, no callback runs.
  void clear();
  // Selects by index; false only for a negative index. The page move follows 100 ms later.
  bool jumpTo(int index, bool callOnSelected = true);
  bool jumpToByKey(const QString& key);
  // Selects the first tab of key whose session shows display.
  bool jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera = false);

  // Builds that are incoming-only or outgoing-only run onSelected on every selection.
  void setSingleDirectionBuild(bool value) { singleDirectionBuild_ = value; }

  std::function<void(const QString& key)> onSelected;
  std::function<void(int index, const QString& key)> onRemoved;
  // Set only by the terminal window: closing its connection runs this instead of closeBy.
  std::function<void()> onCloseWindow;

  // The delay of the page move after a selection.
  static constexpr int kPageMoveDelayMs = 100;

 signals:
  // The state changed: every observer rebuilds.
  void changed();
  // The deferred move of a selection: show page index, and bring the strip's item into view
  // when index is below itemCount.
  void pageMove(int index, int itemCount);

 private:
  DesktopTabType tabType_;
  QList<TabInfo> tabs_;
  int selected_ = 0;
  int scrollItemCount_ = 0;
  bool singleDirectionBuild_ = false;
};

// Whether the window's registered controller has its first tab selected (the main window's
// Home); false when the window has none.
bool isInHomePage(WindowContext& context);
// Registers the window's one untagged controller (or takes it out again with null).
void registerTabController(WindowContext& context, DesktopTabController* controller);

}  // namespace orvanta
