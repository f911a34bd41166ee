#include "shell/frame/sub_window_tab_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shell/dialogs/conn_end_note.h"
#include "shell/context/multi_window_helpers.h"
#include "shell/widgets/plain_text.h"
#include "shell/context/window_context.h"
#include "file_transfer/ui/file_manager_page.h"
#include "remote/ui/remote_page.h"
#include "terminal/ui/terminal_page.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/window_action_panel.h"
#include "shell/context/state_global.h"
#include "base/debug_print.h"
#include "base/spawn.h"

namespace orvanta {

SubWindowPageFactory subWindowPageFactory(WindowType type) {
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

namespace {

// The selected and unselected icons of a kind's tabs.
std::pair<TabbarGlyph, TabbarGlyph> tabIcons(DesktopTabType type) {
  switch (type) {
    case DesktopTabType::fileTransfer:
      return {TabbarGlyph::fileCopy, TabbarGlyph::fileCopyOutlined};
    case DesktopTabType::portForward:
      return {TabbarGlyph::forward, TabbarGlyph::forwardOutlined};
    case DesktopTabType::terminal:
      return {TabbarGlyph::terminal, TabbarGlyph::terminalOutlined};
    default:
      return {TabbarGlyph::desktop, TabbarGlyph::desktopOutlined};
  }
}

// The colour of the line under the selected tab of the session windows.
constexpr QRgb kSelectedBorder = 0xFF0071FF;

// The window's close button: a file-transfer window with one tab asks for that connection's note
// first (a cancel keeps the window); then the question for several tabs, and all tabs go.
TiedTask<std::optional<bool>> closeWindowTabs(Tied<WindowContext> ctx,
                                              QPointer<DesktopTabController> controller) {
  if (controller && controller->tabType() == DesktopTabType::fileTransfer &&
      controller->length() == 1) {
    const QString key = controller->tabs().first().key;
    if (co_await desktopTryShowTabAuditDialogCloseCancelled(key, controller)) co_return false;
  }
  co_return co_await confirmCloseTabs(ctx.pointer(), controller);
}

// A file-transfer tab's close button: the connection-end note may cancel the close.
QCoro::Task<void> closeFileTransferTab(QPointer<DesktopTabController> controller, QString key) {
  if (co_await desktopTryShowTabAuditDialogCloseCancelled(key, controller)) co_return;
  if (controller) controller->closeBy(key);
}

}  // namespace

QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(
    QString key, QPointer<DesktopTabController> controller) {
  try {
    const std::optional<TabInfo> tab = controller ? controller->tab(key) : std::nullopt;
    QObject* page = tab ? tab->page.data() : nullptr;
    FFI* ffi = nullptr;
    if (auto* files = qobject_cast<FileManagerPage*>(page)) {
      ffi = files->ffi();
    } else if (auto* terminal = qobject_cast<TerminalPage*>(page)) {
      ffi = terminal->ffi();
    } else if (auto* session = qobject_cast<SessionPage*>(page)) {
      ffi = &session->ffi();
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
      .tail = type == DesktopTabType::terminal ? nullptr : makeAddButton(context),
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
  const auto [selectedIcon, unselectedIcon] = tabIcons(type);
  // The session windows close a tab through their own handler; port forwarding has none.
  std::function<void()> onClose;
  if (type == DesktopTabType::fileTransfer) {
    onClose = [controller = controller_, key] {
      spawn(closeFileTransferTab(controller, key), QStringLiteral("file transfer tab close"));
    };
  } else if (type != DesktopTabType::portForward) {
    onClose = [controller = controller_, key] {
      if (controller) controller->closeBy(key);
    };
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
