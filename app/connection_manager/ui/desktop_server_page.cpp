/*
 * Sets up the connection-manager window's page and ties it to the global session's models. It
 * installs two hooks on the server model: one builds a client's card, the other closes the window
 * once the last tab is removed. Closing then runs in order: the clients are disconnected and the
 * session is closed, and only after that may the window go. Without a global session the page
 * stays empty.
 */
#include "connection_manager/ui/desktop_server_page.h"

#include <QVBoxLayout>

#include "base/spawn.h"
#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/server_model.h"
#include "connection_manager/ui/client_card.h"
#include "connection_manager/ui/connection_manager.h"
#include "context/main_window_control.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "shell/frame/window_border.h"

namespace orvanta {

DesktopServerPage::DesktopServerPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), WindowStateListener(context), context_(&context) {
  setObjectName(QStringLiteral("DesktopServerPage"));
  // The connection-manager window is its process's main window: its events come through the
  // main-window control.
  MainWindowControl::addListener(context, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  FFI* global = context.globalFFI();
  if (global == nullptr) return;
  // The connection events reach the global session object's models.
  global->ffiModel().updateEventListener(global->sessionId(), QString());
  model_ = &global->model<ServerModel>();
  ServerModel& model = *model_;
  DesktopTabController& tabs = model.tabController();
  registerTabController(context, &tabs);
  const QPointer<WindowContext> weak(&context);
  // Both hooks are installed before the ConnectionManager is made, because its constructor already
  // starts updateClientState and cards may be needed from then on. The card is returned without a
  // parent, so the receiver has to take it over.
  model.cardBuilder = [weak](ClientRef client) -> QWidget* {
    if (!weak || weak->globalFFI() == nullptr) return nullptr;
    auto* card = new ClientCard(*weak, weak->globalFFI()->model<ServerModel>(), std::move(client));
    // The card never takes keyboard focus while the guards are on.
    card->setKeyFocusBlocked(!allowRemoteCMModification(*weak));
    return card;
  };
  tabs.onRemoved = [weak](int, const QString&) {
    if (!weak || weak->globalFFI() == nullptr) return;
    // Counts the tabs that are left: removing one of two leaves 1 and the window stays, removing
    // the last leaves 0.
    if (weak->globalFFI()->model<ServerModel>().tabController().length() == 0)
      spawn(MainWindowControl::close(*weak), QStringLiteral("close cm window"));
  };
  body_ = new ConnectionManager(context, model, this);
  QWidget* framed = workaroundWindowBorder(context, body_);
  framed->setParent(this);
  layout->addWidget(framed);
}

DesktopServerPage::~DesktopServerPage() {
  // The hooks live in the model, which may outlast this page. model_ is null when the constructor
  // stopped early for lack of a session, and then there is nothing to clear.
  if (model_) {
    model_->cardBuilder = nullptr;
    model_->tabController().onRemoved = nullptr;
  }
}

void DesktopServerPage::onWindowRestore() {
  if (StateGlobal* state = globalState()) state->setMinimized(false);
}

void DesktopServerPage::onWindowClose() {
  if (!context_) return;
  // Every client is disconnected and the session object closed before the window goes.
  auto run = [](Tied<WindowContext> ctx) -> TiedTask<void> {
    FFI* global = ctx->globalFFI();
    if (global != nullptr) {
      // Both tasks start as they are called, so the disconnecting and the closing of the session
      // overlap; the window waits for both.
      QCoro::Task<void> disconnected = global->model<ServerModel>().closeAll();
      QCoro::Task<void> closed = global->close();
      co_await std::move(disconnected);
      co_await std::move(closed);
    }
    // Lifted before the close request, which would otherwise be held back again.
    co_await MainWindowControl::setPreventClose(*ctx, false);
    co_await MainWindowControl::close(*ctx);
  };
  // run is destroyed when this method returns, while its coroutine may go on. It therefore
  // captures nothing and gets the context as a parameter, which the coroutine keeps.
  spawn(run(*context_), QStringLiteral("onWindowClose"));
}

}  // namespace orvanta
