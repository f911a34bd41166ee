#include "port_forward_tab_page.h"

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "utils/debug_print.h"
#include "utils/multi_window_manager.h"

namespace orvanta {

PortForwardTabPage::PortForwardTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::portForward, std::move(params), parent) {}

QCoro::Task<QVariant> PortForwardTabPage::remoteMethodHandler(MethodCall call, int fromWindowId) {
  logWindowCall(QStringLiteral("[Port Forward]"), call, fromWindowId);
  QPointer<PortForwardTabPage> self(this);
  if (call.method == newSessionMethod(WindowType::PortForward)) {
    const QVariantMap params = jsonArgumentMap(call.arguments);
    const QString peerId = params.value(QStringLiteral("id")).toString();
    if (context_) co_await windowOnTop(*context_, windowId());
    if (!self) co_return QVariant();
    if (tabController().tab(peerId)) {
      debugPrint(QStringLiteral("port forward ") + peerId + QStringLiteral(" exists"));
    } else {
      addSessionTab(params);
    }
    co_return QVariant();
  }
  if (call.method == QLatin1String("rebuild")) {
    if (context_) reloadCurrentWindow(*context_);
  }
  co_return QVariant();
}

SubWindowTabPage* makePortForwardTabPage(WindowContext& context, QVariantMap params) {
  return new PortForwardTabPage(context, std::move(params));
}

}  // namespace orvanta
