/*
 * Keeps the tab list, the selected index and the strip's item count, and tells observers of
 * changes. Adding, removing and selecting by key all end in jumpTo(), which stores the index,
 * emits changed() and schedules the page move for later. Because the index isn't checked against
 * the end of the list, code that reads the selected tab has to check it first. Pages of dropped
 * tabs are deleted through the event loop.
 */
#include "context/desktop_tab_controller.h"

#include <QTimer>
#include <exception>
#include <memory>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/window_context.h"

namespace orvanta {

DesktopTabController::DesktopTabController(DesktopTabType tabType, QObject* parent)
    : QObject(parent), tabType_(tabType) {}

std::optional<QString> DesktopTabController::selectedKey() const {
  if (selected_ < 0 || selected_ >= tabs_.size()) return std::nullopt;
  return tabs_[selected_].key;
}

std::optional<TabInfo> DesktopTabController::tab(const QString& key) const {
  for (const TabInfo& t : tabs_)
    if (t.key == key) return t;
  return std::nullopt;
}

QObject* DesktopTabController::page(const QString& key) const {
  for (const TabInfo& t : tabs_)
    if (t.key == key) return t.page.data();
  return nullptr;
}

void DesktopTabController::add(TabInfo tab) {
  int index = -1;
  for (int i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].key == tab.key) index = i;
  if (index < 0) {
    tabs_.append(std::move(tab));
    emit changed();
    scrollItemCount_ = int(tabs_.size());
    index = int(tabs_.size()) - 1;
  } else if (tab.page && tab.page != tabs_[index].page) {
    // The existing record stays; the new one's page is nobody's.
    tab.page->deleteLater();
  }
  // Observers of changed() run inside this call, as does onSelected in a single-direction build.
  // If one throws, the error is logged and the tab stays added.
  try {
    jumpTo(index, /*callOnSelected=*/false);
  } catch (...) {
    debugPrint(QStringLiteral("Failed to jumpTo: ") + exceptionText(std::current_exception()));
  }
}

// With four tabs and the third selected, removing the first moves the selection from 2 to 1, which
// is still the same tab; removing the third selects index 0. Removing the only tab runs onRemoved
// but not onSelected, as no tab is left to select.
void DesktopTabController::remove(int index) {
  if (index < 0 || index >= tabs_.size()) return;
  const QString key = tabs_[index].key;
  const int last = int(tabs_.size()) - 1;
  // The last tab, or one before the selected: the selection moves back one; otherwise (the
  // selected tab or one after it) the first tab is selected. The index applies to the
  // shortened list.
  const int next = (index == last || index < selected_) ? std::max(0, selected_ - 1) : 0;
  // The tab leaves the list before any callback runs, so onSelected and onRemoved see the
  // shortened list.
  TabInfo removed = tabs_.takeAt(index);
  if (removed.page) removed.page->deleteLater();
  scrollItemCount_ = int(tabs_.size());
  jumpTo(next, /*callOnSelected=*/true);
  if (onRemoved) onRemoved(index, key);
}

void DesktopTabController::closeBy(const std::optional<QString>& key) {
  if (!key) {
    if (selected_ >= tabs_.size()) return;
    remove(selected_);
    return;
  }
  for (int i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].key == *key) {
      remove(i);
      return;
    }
  }
}

void DesktopTabController::clear() {
  // The list is emptied first, so the old selected index points past its end and selectedKey()
  // gives none.
  const QList<TabInfo> gone = std::exchange(tabs_, {});
  for (const TabInfo& t : gone)
    if (t.page) t.page->deleteLater();
  emit changed();
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected) {
  if (index < 0) return false;
  selected_ = index;
  emit changed();
  // Each selection moves the page on its own, in call order, with the count of that moment.
  QTimer::singleShot(kPageMoveDelayMs, this, [this, index] {
    // Counted again because tabs may have come or gone during the delay; the index is still the
    // one selected back then and may now be past the end.
    scrollItemCount_ = int(tabs_.size());
    emit pageMove(index, scrollItemCount_);
  });
  // A single-direction build runs onSelected even when the caller asked for no callback.
  if (!singleDirectionBuild_ && !callOnSelected) return true;
  if (index >= tabs_.size()) return true;
  if (onSelected) onSelected(tabs_[index].key);
  return true;
}

// An unknown key leaves the index at -1, so jumpTo() returns false and the selection stays.
bool DesktopTabController::jumpToByKey(const QString& key) {
  int index = -1;
  for (int i = 0; i < tabs_.size() && index < 0; ++i)
    if (tabs_[i].key == key) index = i;
  return jumpTo(index, true);
}

bool DesktopTabController::jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera) {
  for (int i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].key != key) continue;
    // TabSessionPage isn't a QObject, so a dynamic_cast is needed to reach it from the page. A
    // missing page or one without sessions gives null, and the search goes on.
    const auto* page = dynamic_cast<const TabSessionPage*>(tabs_[i].page.data());
    if (page && page->tabSessionShowsDisplay(display, isCamera)) return jumpTo(i, true);
  }
  return false;
}

// Also true for a controller without tabs whose index is still 0.
bool isInHomePage(WindowContext& context) {
  const DesktopTabController* tabs = context.mainTabs();
  return tabs != nullptr && tabs->selected() == 0;
}

void registerTabController(WindowContext& context, DesktopTabController* controller) {
  context.setMainTabs(controller);
}

}  // namespace orvanta
