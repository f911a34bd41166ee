/*
 * Lists the clients of the connection-manager window, one label each, and follows the server
 * model. The constructor directs the session's events to the global models, connects their change
 * signals to rebuildClients() and asks for the client state. Each change throws the rows away and
 * builds them again from the model, so no row is ever updated in place.
 */
#include "desktop_server_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/translation.h"
#include "common/window_context.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/server_model.h"
#include "models/state_global.h"
#include "utils/main_window_control.h"
#include "utils/spawn.h"

namespace orvanta {

namespace {

// The order decides: a client that was authorized and has since left reads "Disconnected", not
// "Connected".
QString stateText(WindowContext& context, const Client& client) {
  if (client.disconnected) return translate(context, QStringLiteral("Disconnected"));
  if (!client.authorized) return translate(context, QStringLiteral("Waiting"));
  return translate(context, QStringLiteral("Connected"));
}

}  // namespace

DesktopServerPage::DesktopServerPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), WindowStateListener(context) {
  setObjectName(QStringLiteral("DesktopServerPage"));
  // The connection-manager window is its process's main window: its events come through the
  // main-window control.
  MainWindowControl::addListener(context, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  auto* title = new QLabel(translate(context, QStringLiteral("Connection Manager")), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  rows_ = new QVBoxLayout;
  layout->addLayout(rows_);
  layout->addStretch(1);

  FFI* global = context.globalFFI();
  // Without the global session object the page keeps its title and an empty list; model_ stays
  // null, which rebuildClients() checks.
  if (global == nullptr) return;
  // The connection events reach the global session object's models.
  global->ffiModel().updateEventListener(global->sessionId(), QString());
  global->chatModel().inCmWindow = true;
  model_ = &global->serverModel();
  connect(model_, &ServerModel::changed, this, &DesktopServerPage::rebuildClients);
  connect(&model_->tabController(), &DesktopTabController::changed, this,
          &DesktopServerPage::rebuildClients);
  spawn(model_->updateClientState(), QStringLiteral("updateClientState"));
  // Draws the clients the model holds now, without waiting for the update just started to report a
  // change.
  rebuildClients();
}

void DesktopServerPage::rebuildClients() {
  // takeAt() hands over the layout item, and deleting the item does not delete its widget, so both
  // are deleted. The loop ends when takeAt() returns null on an empty layout.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  WindowContext* ctx = WindowContext::of(this);
  if (!model_ || ctx == nullptr) return;
  for (const ClientRef& client : model_->clients()) {
    auto* row = new QLabel(this);
    row->setObjectName(QStringLiteral("client_") + QString::number(client->id));
    row->setText(
        QStringLiteral("%1 (%2) - %3").arg(client->name, client->peerId, stateText(*ctx, *client)));
    rows_->addWidget(row);
  }
}

void DesktopServerPage::onWindowRestore() {
  if (StateGlobal* state = globalState()) state->setMinimized(false);
}

}  // namespace orvanta
