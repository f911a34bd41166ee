#include "terminal/ui/terminal_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "base/debug_print.h"
#include "context/desktop_tab_controller.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "terminal/model/session_terminals.h"
#include "terminal/model/terminal_connection_manager.h"
#include "terminal/model/terminal_emulator.h"
#include "terminal/model/terminal_model.h"
#include "terminal/ui/terminal_view.h"

namespace orvanta {

TerminalPage::Padding TerminalPage::computePadding(double available,
                                                   std::optional<double> cellHeight) {
  const Padding fallback{5, 2, 5, 2};
  if (!std::isfinite(available) || available <= 0 || !cellHeight || !(*cellHeight > 0))
    return fallback;
  const double rows = std::floor(available / *cellHeight);
  if (rows <= 0) return fallback;
  const double remainder = available - rows * *cellHeight;
  if (!(remainder >= 0)) return fallback;
  return Padding{5, remainder / 2, 5, remainder / 2};
}

TerminalPage::TerminalPage(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(&context), options_(std::move(options)) {
  setObjectName(QStringLiteral("TerminalPage"));
  setAutoFillBackground(true);
  ffi_ = TerminalConnectionManager::of(context).getConnection(
      options_.id, options_.password, options_.isSharedPassword, options_.forceRelay,
      options_.connToken);
  terminalModel_ = new TerminalModel(*ffi_, options_.terminalId, this);
  debugPrint(QStringLiteral("[TerminalPage] Terminal model created for terminal ") +
             QString::number(options_.terminalId));
  terminalModel_->onViewResize = [this](int columns, int rows, int cellWidth, int cellHeight) {
    onViewResize(columns, rows, cellWidth, cellHeight);
  };
  ffi_->model<SessionTerminals>().registerTerminalModel(options_.terminalId, terminalModel_);
  terminalModel_->onTerminalClosed = [this] { onTerminalClosed(); };

  view_ = new TerminalView(terminalModel_->terminal(), this);
  // Focus moves to the view only once it has a size (onViewResize).
  view_->setFocusPolicy(Qt::NoFocus);
  view_->onSecondaryTap = [this] { secondaryTap(); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  // Dialogs over the page hold the view's focus policy while they show: once the terminal opens,
  // the view takes the focus again.
  connect(terminalModel_, &TerminalModel::changed, this, &TerminalPage::requestFocus);
  if (options_.tabController) {
    connect(options_.tabController.data(), &DesktopTabController::changed, this,
            &TerminalPage::onTabStateChanged);
  }
  // A session that another page holds already is connected, so the terminal opens at once; the
  // first page waits for the peer. Its waiting box goes up at once, before any event of the session
  // can be handled: a prompt the core sends early must stay on top, not end up under this box.
  TerminalConnectionManager& manager = TerminalConnectionManager::of(context);
  const bool connected =
      manager.hasConnection(options_.id) && manager.getTerminalCount(options_.id) > 1;
  if (!connected) {
    QPointer<WindowContext> ctx = context_;
    // Over this page: it is not in the window's tab strip yet, so the window has no page of its
    // own to put the box over.
    ffi_->dialogManager().setOverlayState(this);
    ffi_->dialogManager().showLoading(translate(context, QStringLiteral("Connecting...")), [ctx] {
      if (ctx) closeConnection(*ctx);
    });
  }
  // After the first frame: the window takes the peer's title, and a connected session's terminal
  // opens.
  QTimer::singleShot(0, this, [this, connected] {
    if (!context_ || !ffi_) return;
    if (options_.tabController && options_.tabController->onSelected)
      options_.tabController->onSelected(options_.id);
    if (connected) spawn(terminalModel_->openTerminal(), QStringLiteral("terminal open"));
  });
}

TerminalPage::~TerminalPage() {
  if (options_.tabController) disconnect(options_.tabController.data(), nullptr, this, nullptr);
  ffi_->model<SessionTerminals>().unregisterTerminalModel(options_.terminalId);
  terminalModel_->dispose();
  if (context_) TerminalConnectionManager::of(*context_).releaseConnection(options_.id);
}

void TerminalPage::onViewResize(int, int rows, int, int cellHeight) {
  cellHeight_ = cellHeight;
  if (!focusable_ && rows > 0) {
    focusable_ = true;
    view_->setFocusPolicy(Qt::StrongFocus);
    requestFocus();
  }
  QTimer::singleShot(0, this, [this] { applyPadding(); });
}

void TerminalPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyPadding();
}

void TerminalPage::applyPadding() {
  const Padding p = computePadding(height(), cellHeight_);
  view_->setPadding(QMarginsF(p.left, p.top, p.right, p.bottom));
}

void TerminalPage::requestFocus() {
  if (!focusable_) return;
  QTimer::singleShot(0, this, [this] {
    if (!focusable_ || view_->hasFocus() || !options_.tabController) return;
    const DesktopTabController& tabs = *options_.tabController;
    const int selected = tabs.selected();
    if (selected < 0 || selected >= tabs.length()) return;
    if (tabs.tabs()[selected].key != options_.tabKey) return;
    if (view_->focusPolicy() == Qt::NoFocus) view_->setFocusPolicy(Qt::StrongFocus);
    view_->setFocus(Qt::OtherFocusReason);
  });
}

void TerminalPage::onTabStateChanged() {
  if (!options_.tabController) return;
  const std::optional<QString> key = options_.tabController->selectedKey();
  if (key && *key == options_.tabKey) requestFocus();
}

void TerminalPage::secondaryTap() {
  TerminalEmulator& terminal = terminalModel_->terminal();
  if (terminal.hasSelection()) {
    QGuiApplication::clipboard()->setText(terminal.selectedText());
    terminal.clearSelection();
    return;
  }
  const QString text = QGuiApplication::clipboard()->text();
  if (!text.isEmpty()) terminal.paste(text);
}

void TerminalPage::onTerminalClosed() {
  if (!options_.tabController) return;
  // Not from inside the model's event handling: the page goes with the tab.
  QPointer<DesktopTabController> tabs = options_.tabController;
  const QString key = options_.tabKey;
  QTimer::singleShot(0, tabs, [tabs, key] {
    if (tabs) tabs->closeBy(key);
  });
}

}  // namespace orvanta
