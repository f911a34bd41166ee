#include "shell/frame/sub_window_tab_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "shell/dialogs/conn_end_note.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/window_action_panel.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// The selected and unselected glyphs of a kind's tab icon.
std::pair<TabbarGlyph, TabbarGlyph> tabGlyphs(KindTabIcon icon) {
  switch (icon) {
    case KindTabIcon::fileCopy:
      return {TabbarGlyph::fileCopy, TabbarGlyph::fileCopyOutlined};
    case KindTabIcon::forward:
      return {TabbarGlyph::forward, TabbarGlyph::forwardOutlined};
    case KindTabIcon::terminal:
      return {TabbarGlyph::terminal, TabbarGlyph::terminalOutlined};
    case KindTabIcon::desktop:
      break;
  }
  return {TabbarGlyph::desktop, TabbarGlyph::desktopOutlined};
}

// How the tabs of the tab view's type close; a type without a kind closes its tabs at once.
KindTabClose tabCloseOf(DesktopTabType type) {
  const WindowKind* kind = windowKindOfTabs(type);
  return kind != nullptr ? kind->tabClose : KindTabClose::direct;
}

// Whether the strip of the tab view's type ends with the add button (a type without a kind does).
bool hasAddButton(DesktopTabType type) {
  const WindowKind* kind = windowKindOfTabs(type);
  return kind == nullptr || kind->hasAddButton;
}

// The colour of the line under the selected tab of the session windows.
constexpr QRgb kSelectedBorder = 0xFF0071FF;

// The window's close button: a window whose tabs ask for the connection-end note asks for its one
// tab's note first (a cancel keeps the window); then the question for several tabs, and all tabs
// go.
TiedTask<std::optional<bool>> closeWindowTabs(Tied<WindowContext> ctx,
                                              QPointer<DesktopTabController> controller) {
  if (controller && tabCloseOf(controller->tabType()) == KindTabClose::afterNote &&
      controller->length() == 1) {
    const QString key = controller->tabs().first().key;
    if (co_await desktopTryShowTabAuditDialogCloseCancelled(key, controller)) co_return false;
  }
  co_return co_await confirmCloseTabs(ctx.pointer(), controller);
}

// The close button of a tab that asks for the connection-end note: the note may cancel the
// close.
TiedTask<void> closeTabAfterNote(Tied<DesktopTabController> controller, QString key) {
  if (co_await desktopTryShowTabAuditDialogCloseCancelled(key, controller.pointer())) co_return;
  controller->closeBy(key);
}

}  // namespace

QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(
    QString key, QPointer<DesktopTabController> controller) {
  try {
    const std::optional<TabInfo> tab = controller ? controller->tab(key) : std::nullopt;
    const auto* page = tab ? dynamic_cast<const TabSessionPage*>(tab->page.data()) : nullptr;
    // A page answers for one side only: a camera page for the camera, the others not.
    FFI* ffi = nullptr;
    if (page != nullptr) {
      ffi = page->tabSession(/*isCamera=*/false);
      if (ffi == nullptr) ffi = page->tabSession(/*isCamera=*/true);
    }
    if (ffi == nullptr) co_return false;
    co_return co_await showConnEndAuditDialogCloseCanceled(ffi);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to show audit dialog: ") + QString::fromUtf8(e.what()));
  }
  co_return false;
}

SubWindowTabPage::SubWindowTabPage(WindowContext& context, DesktopTabType type, QVariantMap params,
                                   QWidget* parent)
    : SubWindowTabPage(context, type, std::move(params), parent, {}) {}

SubWindowTabPage::SubWindowTabPage(WindowContext& context, DesktopTabType type, QVariantMap params,
                                   QWidget* parent,
                                   const std::function<void(DesktopTab::Options&)>& customizeTab)
    : QWidget(parent), context_(&context), params_(std::move(params)) {
  controller_ = new DesktopTabController(type, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<WindowContext> ctx(&context);
  QPointer<DesktopTabController> controller = controller_;
  DesktopTab::Options options{
      .tail = hasAddButton(type) ? makeAddButton(context) : nullptr,
      .onWindowCloseButton = [ctx, controller]() -> QCoro::Task<std::optional<bool>> {
        return closeWindowTabs(ctx, controller);
      },
      .labelGetter = DesktopTab::tablabelGetter(context),
      .selectedBorderColor = QColor::fromRgba(kSelectedBorder),
  };
  if (customizeTab) customizeTab(options);
  tab_ = new DesktopTab(context, *controller_, std::move(options), this);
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

void SubWindowTabPage::start() {
  if (!context_) return;
  if (params_.contains(QStringLiteral("id"))) addSessionTab(params_);
  calls_.install(*context_, this);
}

QWidget* SubWindowTabPage::makeSessionPage(const QString& peerId, const QVariantMap&) {
  auto* page = plainLabel(peerId);
  page->setObjectName(QStringLiteral("SessionPage"));
  page->setAlignment(Qt::AlignCenter);
  return page;
}

void SubWindowTabPage::addTab(const QString& key, const QString& peerId,
                              const QVariantMap& params) {
  tabParams_.insert(key, params);
  if (controller_->tab(key)) {
    controller_->jumpToByKey(key);
    return;
  }
  QWidget* page = makeSessionPage(peerId, params);
  const DesktopTabType type = controller_->tabType();
  const WindowKind* kind = windowKindOfTabs(type);
  const auto [selectedIcon, unselectedIcon] =
      tabGlyphs(kind != nullptr ? kind->tabIcon : KindTabIcon::desktop);
  // The session windows close a tab through their own handler, unless the strip's does.
  std::function<void()> onClose;
  switch (tabCloseOf(type)) {
    case KindTabClose::afterNote:
      onClose = [controller = controller_, key] {
        spawn(closeTabAfterNote(controller, key), QStringLiteral("file transfer tab close"));
      };
      break;
    case KindTabClose::direct:
      onClose = [controller = controller_, key] {
        if (controller) controller->closeBy(key);
      };
      break;
    case KindTabClose::byStrip:
      break;
  }
  controller_->add(TabInfo{
      .key = key,
      .label = peerId,
      .selectedIcon = selectedIcon,
      .unselectedIcon = unselectedIcon,
      .closable = true,
      .onClose = std::move(onClose),
      .page = page,
  });
}

}  // namespace orvanta
