/*
 * Opens file-transfer sessions as tabs in one window. The constructor adds this window's handlers
 * to the call table it has from SubWindowTabPage; a new-session call turns its message into a map
 * and ends in newSession().
 */
#include "file_manager_tab_page.h"

#include "common/multi_window_helpers.h"
#include "common/window_context.h"

namespace orvanta {

FileManagerTabPage::FileManagerTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::fileTransfer, std::move(params), parent) {
  calls_.setLogger([this](const MethodCall& call, int fromWindowId) {
    logWindowCall(QStringLiteral("[FileTransfer]"), call, fromWindowId,
                  QStringLiteral(" to ") + QString::number(windowId()));
  });
  calls_.on<calls::NewFileTransfer>(
      [this](calls::Json message, int) { return newSession(calls::variantMapOf(message)); });
  // A file-transfer window does not select its sessions by peer.
  calls_.on<calls::ActiveSession>([](QString, int) { return false; });
}

// The tab is added only after the raise has finished. params is taken by value because the
// coroutine still needs it after the caller has returned.
TiedTask<void> FileManagerTabPage::newSession(QVariantMap params) {
  if (context_) co_await windowOnTop(*context_, windowId());
  addSessionTab(params);
}

SubWindowTabPage* makeFileManagerTabPage(WindowContext& context, QVariantMap params) {
  return new FileManagerTabPage(context, std::move(params));
}

}  // namespace orvanta
