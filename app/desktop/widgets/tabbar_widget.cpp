/*
 * Keeps a window's tabs in a controller and mirrors them in a tab bar and a page stack. Changes
 * flow one way: a click or a call alters the controller, its changed signal runs rebuild, and
 * rebuild refills the view. Window events take another path, saving the frame on a move or resize
 * and running the close sequence on a close request. The selected index is -1 exactly when there
 * are no tabs.
 */
#include "tabbar_widget.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariantMap>

#include "common/window_context.h"
#include "common/window_frame.h"
#include "models/platform_ffi.h"
#include "models/state_global.h"
#include "utils/main_window_control.h"
#include "utils/multi_window_manager.h"
#include "utils/spawn.h"
#include "utils/window_controller.h"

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

void DesktopTabController::add(TabInfo tab) {
  // Keys stay unique because a known key is only selected here. The surplus page has not been put
  // into the stack, so it is deleted.
  if (jumpBy(tab.key)) {
    if (tab.page) tab.page->deleteLater();
    return;
  }
  tabs_.append(std::move(tab));
  selected_ = int(tabs_.size()) - 1;
  emit changed();
}

bool DesktopTabController::jumpBy(const QString& key) {
  for (int i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].key != key) continue;
    // Selecting the current tab again still answers true but emits nothing, which spares the view
    // a rebuild.
    if (selected_ != i) {
      selected_ = i;
      emit changed();
    }
    return true;
  }
  return false;
}

void DesktopTabController::closeBy(const std::optional<QString>& key) {
  int index = selected_;
  if (key) {
    index = -1;
    for (int i = 0; i < tabs_.size(); ++i)
      if (tabs_[i].key == *key) index = i;
  }
  if (index < 0 || index >= tabs_.size()) return;
  TabInfo closed = tabs_.takeAt(index);
  // Deletion waits for the event loop, so a page may close its own tab from one of its handlers.
  if (closed.page) closed.page->deleteLater();
  if (tabs_.isEmpty()) {
    selected_ = -1;
  } else if (selected_ >= tabs_.size() || selected_ > index) {
    // Keeps the same tab selected when an earlier one closes: with A, B, C and C selected at 2,
    // closing A moves the selection to 1, still C. Closing C itself also gives 1, now B. Closing a
    // selected B leaves 1, which C has moved into.
    selected_ = std::max(0, selected_ - 1);
  }
  emit changed();
}

void DesktopTabController::clear() {
  if (tabs_.isEmpty()) return;
  for (TabInfo& t : tabs_)
    if (t.page) t.page->deleteLater();
  tabs_.clear();
  selected_ = -1;
  emit changed();
}

DesktopTab::DesktopTab(WindowContext& context, DesktopTabController& controller, QWidget* parent)
    : QWidget(parent), WindowStateListener(context), context_(&context), controller_(&controller) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabBar_ = new QTabBar(this);
  tabBar_->setObjectName(QStringLiteral("DesktopTabBar"));
  pages_ = new QStackedWidget(this);
  layout->addWidget(tabBar_);
  layout->addWidget(pages_, 1);
  connect(&controller, &DesktopTabController::changed, this, &DesktopTab::rebuild);
  // tabBarClicked reports only the user's clicks, so the index changes that rebuild makes in the
  // bar do not come back as selections.
  connect(tabBar_, &QTabBar::tabBarClicked, this, [this](int index) {
    if (controller_ && index >= 0 && index < controller_->length())
      controller_->jumpBy(controller_->tabs()[index].key);
  });
  StateGlobal& state = context.stateGlobal();
  connect(&state.showTabBar(), &ObservableBase::changed, this, &DesktopTab::rebuild);
  if (isMainWindow()) {
    MainWindowControl::addListener(context, this);
  } else {
    DesktopMultiWindow::addListener(context, this);
  }
  // Shows tabs that the controller held before the signal was connected.
  rebuild();
}

DesktopTab::~DesktopTab() = default;

QString DesktopTab::tablabelGetter(WindowContext& context, const QString& peerId) {
  const QString alias =
      context.platformFFI().ffiBind().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
  return alias.isEmpty() ? peerId : alias;
}

bool DesktopTab::isMainWindow() const {
  return context_ && context_->isMainWindow();
}

void DesktopTab::rebuild() {
  // The view holds both through QPointer, since either may be destroyed before it.
  if (!controller_ || !context_) return;
  const QList<TabInfo>& tabs = controller_->tabs();
  while (tabBar_->count() > 0) tabBar_->removeTab(0);
  for (const TabInfo& t : tabs) tabBar_->addTab(t.label);
  // Only pages new to the stack are added. Those of closed tabs leave it when their deferred
  // deletion runs.
  for (const TabInfo& t : tabs)
    if (t.page && pages_->indexOf(t.page) < 0) pages_->addWidget(t.page);
  if (controller_->selectedIndex() >= 0) {
    tabBar_->setCurrentIndex(controller_->selectedIndex());
    if (QWidget* page = tabs[controller_->selectedIndex()].page) pages_->setCurrentWidget(page);
  }
  tabBar_->setVisible(context_->stateGlobal().showTabBar().value());
}

void DesktopTab::onWindowClose() {
  spawn(handleWindowClose(context_, controller_), QStringLiteral("onWindowClose"));
}

// Static, with guarded pointers for arguments, so the sequence can finish after the tab view is
// gone. Every wait may outlive the context, hence the check before each further use of ctx.
QCoro::Task<void> DesktopTab::handleWindowClose(QPointer<WindowContext> ctx,
                                                QPointer<DesktopTabController> controller) {
  if (!ctx) co_return;
  const bool main = ctx->isMainWindow();
  const WindowType kind =
      main ? WindowType::Main : ctx->bootWindowType().value_or(WindowType::Unknown);
  const int windowId = ctx->stateGlobal().windowId();
  std::optional<int> savedId;
  // The main window's frame is saved without an id; a sub-window passes its own.
  if (!main) savedId = windowId;
  co_await saveWindowPosition(*ctx, kind, savedId, /*flush=*/true);
  if (!ctx) co_return;
  PendrellMultiWindowManager& manager = ctx->pendrellWinManager();
  if (main) {
    if (manager.activeWindowIds().contains(0)) {
      co_await manager.unregisterActiveWindow(0);
      if (!ctx) co_return;
    }
    co_await MainWindowControl::hide(*ctx);
    co_return;
  }
  // Clearing the tabs schedules their pages for deletion, and a session page closes its session as
  // it goes. The controller may be gone by now even though the context is not.
  if (controller) controller->clear();
  co_await WindowController::fromWindowId(*ctx, windowId).hide();
  if (!ctx) co_return;
  co_await ctx->pendrellWinManager().call<calls::Hide>(WindowType::Main, windowId);
}

void DesktopTab::onWindowResized() {
  saveFrame();
}

void DesktopTab::onWindowMoved() {
  saveFrame();
}

void DesktopTab::saveFrame() {
  if (!context_) return;
  const bool main = isMainWindow();
  const WindowType kind =
      main ? WindowType::Main : context_->bootWindowType().value_or(WindowType::Unknown);
  const std::optional<int> windowId =
      main ? std::nullopt : std::optional<int>(context_->stateGlobal().windowId());
  // Saves in the background, as the event handlers cannot wait; unlike the close sequence, it does
  // not ask for a flush.
  spawn(saveWindowPosition(*context_, kind, windowId), QStringLiteral("saveFrame"));
}

}  // namespace orvanta
