/*
 * Builds the home page and connects the main window to the others. The constructor makes the
 * widgets, subscribes to links, installs the call table from mainWindowCalls() and, if the engine
 * grants the claim, registers the active-window listener. The table's handlers mostly forward to
 * the window manager and hold the context, not the page, so they do not depend on this widget.
 */
#include "desktop_home_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "common/multi_window_helpers.h"
#include "common/screen_list.h"
#include "common/window_context.h"
#include "common/window_frame.h"
#include "engine.h"
#include "utils/multi_window_manager.h"
#include "utils/spawn.h"

namespace orvanta {

DesktopHomePage::DesktopHomePage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  auto* layout = new QHBoxLayout(this);
  idField_ = new QLineEdit(this);
  idField_->setObjectName(QStringLiteral("RemoteIdField"));
  connectButton_ = new QPushButton(QStringLiteral("Connect"), this);
  layout->addWidget(idField_, 1);
  layout->addWidget(connectButton_);
  // The id is read when the button is pressed, and the press does nothing once the context is
  // gone.
  connect(connectButton_, &QPushButton::clicked, this, [this] {
    if (context_)
      spawn(orvanta::connect(*context_, this, idField_->text()), QStringLiteral("connect"));
  });

  // The listener belongs to the window manager and not to this page, so it holds a guarded pointer
  // that turns null when the context is destroyed.
  QPointer<WindowContext> ctx(&context);
  uniLinks_ = listenUniLinks(context);
  mainWindowCalls(context).install(context, &context);
  // Without an engine, or when the claim was already taken, no listener is registered; a page
  // built again therefore does not add a second one.
  if (Engine* engine = context.engine();
      engine != nullptr && engine->claimOnce(QStringLiteral("activeWindowListener"))) {
    context.pendrellWinManager().registerActiveWindowListener(
        [ctx]() -> QCoro::Task<void> { return onActiveWindowChanged(ctx); });
  }
}

WindowCallTable DesktopHomePage::mainWindowCalls(WindowContext& context) {
  // The table is installed with the context as its owner: it answers only while the context
  // lives, so the handlers reach it without a check.
  WindowContext* ctx = &context;
  WindowCallTable table;
  // Calls of kBumpMouse stay out of the log; the others are logged with the id of the window they
  // came from.
  table.setLogger([](const MethodCall& call, int fromWindowId) {
    if (call.method != QLatin1String(calls::kBumpMouse))
      logWindowCall(QStringLiteral("[Main]"), call, fromWindowId);
  });
  table.on<calls::Show>([ctx](int windowId, int) {
    return ctx->pendrellWinManager().registerActiveWindow(windowId);
  });
  table.on<calls::Hide>([ctx](int windowId, int) {
    return ctx->pendrellWinManager().unregisterActiveWindow(windowId);
  });
  // Takes the id and options from the caller's request; the page's own field plays no part.
  table.on<calls::Connect>([ctx](calls::ConnectRequest request, int) {
    return connectMainDesktop(*ctx, request.id, request.forceRelay, request.options);
  });
  table.on<calls::OpenMonitorSession>([ctx](calls::MonitorSession s, int) {
    return ctx->pendrellWinManager().openMonitorSession(s.windowId, s.peerId, s.display,
                                                        s.displayCount, s.screenRect, s.windowType);
  });
  table.on<calls::MoveTabToNewWindow>([ctx](calls::MovedTab tab, int) {
    return ctx->pendrellWinManager().moveTabToNewWindow(tab.windowId, tab.peerId, tab.sessionId,
                                                        tab.type);
  });
  table.on<calls::OtherRemoteWindowCoords>([ctx](int windowId, int) {
    return ctx->pendrellWinManager().getOtherRemoteWindowCoords(windowId);
  });
  table.on<calls::GetScreenList>([ctx](calls::NoArgs, int) { return windowSizeScreenList(*ctx); });
  table.on<calls::Rebuild>([ctx](calls::NoArgs, int) { reloadCurrentWindow(*ctx); });
  return table;
}

}  // namespace orvanta
