/*
 * Hosts file-transfer sessions as the tabs of one sub-window. The constructor connects the tab
 * controller with the calls of other windows, with its own selection and removal callbacks, and
 * with the closer through which a session ends its tab. For each session, makeSessionPage turns
 * loose parameters into typed page options. The window depends on its tabs: the title follows the
 * selected one, and a removal that leaves none closes the window.
 */
#include "file_transfer/ui/file_manager_tab_page.h"

#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "file_transfer/ui/file_manager_page.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/frame/page_factories.h"

namespace orvanta {

namespace {

// An absent key and an explicit null both give nullopt, so the page's options can tell a value not
// given from one given.
std::optional<QString> textParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString();
}

// toBool would also convert numbers and texts, so anything but a real bool counts as not given:
// true gives true, while 1 or "true" gives nullopt.
std::optional<bool> boolParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull() || v.metaType().id() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

}  // namespace

FileManagerTabPage::FileManagerTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::fileTransfer, std::move(params), parent) {
  calls_.setLogger([this](const MethodCall& call, int fromWindowId) {
    logWindowCall(QStringLiteral("[FileTransfer]"), call, fromWindowId,
                  QStringLiteral(" to ") + QString::number(windowId()));
  });
  calls_.on<calls::NewSession<WindowType::FileTransfer>>(
      [this](calls::Json message, int) { return newSession(calls::variantMapOf(message)); });
  // Removes every tab at once, without callbacks; the window stays.
  calls_.on<calls::OnDestroy>([this](calls::NoArgs, int) { tabController().clear(); });
  // A file-transfer window does not select its sessions by peer.
  calls_.on<calls::ActiveSession>([](QString, int) { return false; });

  DesktopTabController& tabs = tabController();
  QPointer<WindowContext> ctx = context_;
  tabs.onSelected = [this, ctx](const QString& key) {
    if (!ctx || windowId() < 0) return;
    spawn(WindowController::fromWindowId(*ctx, windowId()).setTitle(getWindowNameWithId(*ctx, key)),
          QStringLiteral("file transfer window title"));
  };
  tabs.onRemoved = [this](int, const QString&) { onRemoveId(); };
  // A session's "Cancel" and the peer's closing close its tab (the selected one without an id).
  QPointer<DesktopTabController> controller = &tabs;
  // The closer is shared with the context and may be called after this page is gone, so it holds a
  // QPointer to the controller instead of this.
  setConnectionCloser(context, std::make_shared<ConnectionCloser>(ConnectionCloser{
                                   .closeBy =
                                       [controller](const std::optional<QString>& id) {
                                         if (controller) controller->closeBy(id);
                                       },
                                   .closeTerminalWindow = nullptr,
                               }));
}

// Counts the tabs left, not the one removed: of two tabs, the first removal leaves 1 and returns,
// the second leaves 0 and closes the window.
void FileManagerTabPage::onRemoveId() {
  if (!context_ || tabController().length() > 0 || windowId() < 0) return;
  spawn(WindowController::fromWindowId(*context_, windowId()).close(),
        QStringLiteral("file transfer window close"));
}

QWidget* FileManagerTabPage::makeSessionPage(const QString& peerId, const QVariantMap& params) {
  if (!context_) return SubWindowTabPage::makeSessionPage(peerId, params);
  return new FileManagerPage(
      *context_, FileManagerPage::Options{
                     .id = peerId,
                     .password = textParam(params, QStringLiteral("password")),
                     .isSharedPassword = boolParam(params, QStringLiteral("isSharedPassword")),
                     .tabController = &tabController(),
                     .forceRelay = boolParam(params, QStringLiteral("forceRelay")),
                     .connToken = textParam(params, QStringLiteral("connToken")),
                 });
}

// Takes params by value because the coroutine may be suspended while the window is raised, when a
// reference to the caller's map could dangle.
TiedTask<void> FileManagerTabPage::newSession(QVariantMap params) {
  if (context_) co_await windowOnTop(*context_, windowId());
  addSessionTab(params);
}

SubWindowTabPage* makeFileManagerTabPage(WindowContext& context, QVariantMap params) {
  return new FileManagerTabPage(context, std::move(params));
}

namespace {

// The shell makes this feature's tab page from the module's loading on.
[[maybe_unused]] const bool kRegistered =
    registerSubWindowPageFactory(WindowType::FileTransfer, &makeFileManagerTabPage);

}  // namespace

}  // namespace orvanta
