#include "terminal_tab_page.h"

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "utils/multi_window_manager.h"

namespace orvanta {

TerminalTabPage::TerminalTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::terminal, std::move(params), parent) {}

void TerminalTabPage::addSessionTab(const QVariantMap& params) {
  const QString peerId = params.value(QStringLiteral("id")).toString();
  addTab(peerId + QLatin1Char('_') + QString::number(nextTerminalId_++), peerId, params);
}

QCoro::Task<QVariant> TerminalTabPage::remoteMethodHandler(MethodCall call, int fromWindowId) {
  Q_UNUSED(fromWindowId);
  if (call.method == QLatin1String(kWindowEventActiveSession)) {
    const std::optional<QString> key = tabController().selectedKey();
    const QString peerOfTab = key ? key->left(key->lastIndexOf(QLatin1Char('_'))) : QString();
    if (!key || peerOfTab != call.arguments.toString()) co_return false;
    if (context_) co_await windowOnTop(*context_, windowId());
    co_return true;
  }
  if (call.method == QLatin1String("rebuild")) {
    if (context_) reloadCurrentWindow(*context_);
  }
  co_return QVariant();
}

SubWindowTabPage* makeTerminalTabPage(WindowContext& context, QVariantMap params) {
  return new TerminalTabPage(context, std::move(params));
}

}  // namespace orvanta
