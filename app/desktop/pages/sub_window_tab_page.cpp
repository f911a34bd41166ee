/*
 * Holds what the sub-window tab pages share: the tab controller and its view, the call handlers,
 * and each tab's parameters. Construction and start are separate steps: derived constructors add
 * their handlers to calls_, then start opens the first tab and installs them. A session passes
 * through addSessionTab, which chooses the key, to addTab, which builds the page.
 */
#include "sub_window_tab_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "models/state_global.h"

namespace orvanta {

SubWindowPageFactory subWindowPageFactory(WindowType type) {
// Each row of the window-kind table becomes a case that returns its factory's address. Main and
// Unknown have no sub-window page and fall through to null.
#define ORVANTA_PAGE_FACTORY_CASE(kind, role, tab, appType, title, method, screen, factory) \
  case WindowType::kind:                                                                    \
    return &factory;
  switch (type) {
    ORVANTA_WINDOW_KINDS(ORVANTA_PAGE_FACTORY_CASE)
    case WindowType::Main:
    case WindowType::Unknown:
      break;
  }
#undef ORVANTA_PAGE_FACTORY_CASE
  return nullptr;
}

SubWindowTabPage::SubWindowTabPage(WindowContext& context, DesktopTabType type, QVariantMap params,
                                   QWidget* parent)
    : QWidget(parent), context_(&context), params_(std::move(params)) {
  controller_ = new DesktopTabController(type, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tab_ = new DesktopTab(context, *controller_, this);
  layout->addWidget(tab_);
  calls_.on<calls::Rebuild>([this](calls::NoArgs, int) {
    if (context_) reloadCurrentWindow(*context_);
  });
}

int SubWindowTabPage::windowId() const {
  return context_ ? context_->stateGlobal().windowId() : -1;
}

void SubWindowTabPage::addSessionTab(const QVariantMap& params) {
  const QString peerId = params.value(QStringLiteral("id")).toString();
  addTab(peerId, peerId, params);
}

// Must run after construction, because addSessionTab and makeSessionPage are virtual and would not
// reach the derived versions from this constructor. The first tab is added before the handlers are
// installed.
void SubWindowTabPage::start() {
  if (!context_) return;
  if (params_.contains(QStringLiteral("id"))) addSessionTab(params_);
  calls_.install(*context_, this);
}

QWidget* SubWindowTabPage::makeSessionPage(const QString& peerId, const QVariantMap&) {
  auto* page = new QLabel(peerId);
  page->setObjectName(QStringLiteral("SessionPage"));
  page->setAlignment(Qt::AlignCenter);
  return page;
}

void SubWindowTabPage::addTab(const QString& key, const QString& peerId,
                              const QVariantMap& params) {
  // Stored before the lookup, so a repeated key replaces its earlier parameters.
  tabParams_.insert(key, params);
  // A known key returns before a page is made, since making a remote or camera page already starts
  // a session.
  if (controller_->tab(key)) {
    controller_->jumpBy(key);
    return;
  }
  QWidget* page = makeSessionPage(peerId, params);
  const QString label = context_ ? DesktopTab::tablabelGetter(*context_, peerId) : peerId;
  controller_->add(TabInfo{key, label, page});
}

}  // namespace orvanta
