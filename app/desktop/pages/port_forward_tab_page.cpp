/*
 * Gives each peer one port-forward tab, keyed by peer id, and turns a new-session message into a
 * parameter map for newSession, which raises the window and then adds a tab only for a peer that
 * has none.
 */
#include "port_forward_tab_page.h"

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "utils/debug_print.h"

namespace orvanta {

PortForwardTabPage::PortForwardTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::portForward, std::move(params), parent) {
  calls_.setLogger([](const MethodCall& call, int fromWindowId) {
    logWindowCall(QStringLiteral("[Port Forward]"), call, fromWindowId);
  });
  calls_.on<calls::NewPortForward>(
      [this](calls::Json message, int) { return newSession(calls::variantMapOf(message)); });
  // A port-forward window does not select its sessions by peer.
  calls_.on<calls::ActiveSession>([](QString, int) { return false; });
}

// The coroutine takes params by value because it reads them after the co_await, when a caller's
// map could be gone. The tab lookup also follows that wait, so a tab added meanwhile is found.
TiedTask<void> PortForwardTabPage::newSession(QVariantMap params) {
  const QString peerId = params.value(QStringLiteral("id")).toString();
  if (context_) co_await windowOnTop(*context_, windowId());
  if (tabController().tab(peerId)) {
    debugPrint(QStringLiteral("port forward ") + peerId + QStringLiteral(" exists"));
  } else {
    addSessionTab(params);
  }
}

SubWindowTabPage* makePortForwardTabPage(WindowContext& context, QVariantMap params) {
  return new PortForwardTabPage(context, std::move(params));
}

}  // namespace orvanta
