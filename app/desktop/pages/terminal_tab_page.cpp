/*
 * Opens a new tab for each terminal session, even for a peer that has one, by adding a running
 * number to the key.
 */
#include "terminal_tab_page.h"

#include "common/multi_window_helpers.h"
#include "common/window_context.h"

namespace orvanta {

TerminalTabPage::TerminalTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::terminal, std::move(params), parent) {
  calls_.on<calls::ActiveSession>(
      [this](QString peerId, int) { return activate(std::move(peerId)); });
}

void TerminalTabPage::addSessionTab(const QVariantMap& params) {
  const QString peerId = params.value(QStringLiteral("id")).toString();
  // The number only grows, so two sessions of peer "abc" get "abc_1" and "abc_2", and a closed
  // tab's key is not used again.
  addTab(peerId + QLatin1Char('_') + QString::number(nextTerminalId_++), peerId, params);
}

TiedTask<bool> TerminalTabPage::activate(QString peerId) {
  const std::optional<QString> key = tabController().selectedKey();
  // Cutting at the last underscore keeps those inside the peer id: "a_b_2" gives "a_b".
  const QString peerOfTab = key ? key->left(key->lastIndexOf(QLatin1Char('_'))) : QString();
  if (!key || peerOfTab != peerId) co_return false;
  if (context_) co_await windowOnTop(*context_, windowId());
  co_return true;
}

SubWindowTabPage* makeTerminalTabPage(WindowContext& context, QVariantMap params) {
  return new TerminalTabPage(context, std::move(params));
}

}  // namespace orvanta
