#include "file_manager_tab_page.h"

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "utils/multi_window_manager.h"

namespace orvanta {

FileManagerTabPage::FileManagerTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::fileTransfer, std::move(params), parent) {}

QCoro::Task<QVariant> FileManagerTabPage::remoteMethodHandler(MethodCall call, int fromWindowId) {
  logWindowCall(QStringLiteral("[FileTransfer]"), call, fromWindowId,
                QStringLiteral(" to ") + QString::number(windowId()));
  QPointer<FileManagerTabPage> self(this);
  if (call.method == newSessionMethod(WindowType::FileTransfer)) {
    const QVariantMap params = jsonArgumentMap(call.arguments);
    if (context_) co_await windowOnTop(*context_, windowId());
    if (self) addSessionTab(params);
    co_return QVariant();
  }
  if (call.method == QLatin1String("rebuild")) {
    if (context_) reloadCurrentWindow(*context_);
  }
  co_return QVariant();
}

SubWindowTabPage* makeFileManagerTabPage(WindowContext& context, QVariantMap params) {
  return new FileManagerTabPage(context, std::move(params));
}

}  // namespace orvanta
