/*
 * Runs a window whose tabs are port-forward sessions. The constructor connects the calls from
 * other windows and the tab controller's callbacks. A call for a new session ends in newSession(),
 * which brings the window to the front and adds a tab unless the peer has one; makeSessionPage()
 * turns the call's parameters into the page. When the last tab is removed singly, onRemoveId()
 * closes the window. The factory at the end is registered while the module loads.
 */
#include "port_forward/ui/port_forward_tab_page.h"

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "port_forward/ui/port_forward_page.h"
#include "shell/frame/page_factories.h"

namespace orvanta {

namespace {

// Keeps "not given" apart from empty text: an empty string that is present is returned as a value.
std::optional<QString> textParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString();
}

// Wraps the plain answer in a task, the form in which the close-button callback returns it.
QCoro::Task<std::optional<bool>> answerTrue() {
  co_return true;
}

// Accepts a real boolean only. toBool() alone would also convert a text or a number, whereas here
// the text "true" counts as not given.
std::optional<bool> boolParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull() || v.metaType().id() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

}  // namespace

PortForwardTabPage::PortForwardTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(context, DesktopTabType::portForward, std::move(params), parent,
                       [this](DesktopTab::Options& options) {
                         // The window's close button removes every tab (ending their tunnels)
                         // without asking, and lets the window close.
                         options.onWindowCloseButton = [this] {
                           tabController().clear();
                           return answerTrue();
                         };
                       }) {
  calls_.setLogger([](const MethodCall& call, int fromWindowId) {
    logWindowCall(QStringLiteral("[Port Forward]"), call, fromWindowId);
  });
  calls_.on<calls::NewSession<WindowType::PortForward>>(
      [this](calls::Json message, int) { return newSession(calls::variantMapOf(message)); });
  // Removes every tab at once, without callbacks; closing the window is left to the caller.
  calls_.on<calls::OnDestroy>([this](calls::NoArgs, int) { tabController().clear(); });
  // A port-forward window does not select its sessions by peer.
  calls_.on<calls::ActiveSession>([](QString, int) { return false; });

  DesktopTabController& tabs = tabController();
  QPointer<WindowContext> ctx = context_;
  // The context is captured as a guarded pointer and tested on each call. A negative window id
  // means there is no window to address yet.
  tabs.onSelected = [this, ctx](const QString& key) {
    if (!ctx || windowId() < 0) return;
    spawn(WindowController::fromWindowId(*ctx, windowId()).setTitle(getWindowNameWithId(*ctx, key)),
          QStringLiteral("port forward window title"));
  };
  tabs.onRemoved = [this](int, const QString&) { onRemoveId(); };
}

void PortForwardTabPage::onRemoveId() {
  // Runs after each single removal but acts only once no tab is left.
  if (!context_ || tabController().length() > 0 || windowId() < 0) return;
  spawn(WindowController::fromWindowId(*context_, windowId()).close(),
        QStringLiteral("port forward window close"));
}

QWidget* PortForwardTabPage::makeSessionPage(const QString& peerId, const QVariantMap& params) {
  if (!context_) return SubWindowTabPage::makeSessionPage(peerId, params);
  // isRDP falls back to false, while the other settings stay absent when not given, so the session
  // can tell "not set" from "false".
  return new PortForwardPage(
      *context_, PortForwardPage::Options{
                     .id = peerId,
                     .password = textParam(params, QStringLiteral("password")),
                     .tabController = &tabController(),
                     .isRDP = boolParam(params, QStringLiteral("isRDP")).value_or(false),
                     .forceRelay = boolParam(params, QStringLiteral("forceRelay")),
                     .isSharedPassword = boolParam(params, QStringLiteral("isSharedPassword")),
                     .connToken = textParam(params, QStringLiteral("connToken")),
                 });
}

TiedTask<void> PortForwardTabPage::newSession(QVariantMap params) {
  // params is taken by value, so the coroutine still owns it after the wait below.
  const QString peerId = params.value(QStringLiteral("id")).toString();
  if (context_) co_await windowOnTop(*context_, windowId());
  // Looked up after the wait, with no suspension before the tab is added. Two overlapping calls
  // for one peer therefore do not both find it missing.
  if (tabController().tab(peerId)) {
    debugPrint(QStringLiteral("port forward ") + peerId + QStringLiteral(" exists"));
  } else {
    addSessionTab(params);
  }
}

// Matches the factory signature the shell expects; kRegistered below hands over its address.
SubWindowTabPage* makePortForwardTabPage(WindowContext& context, QVariantMap params) {
  return new PortForwardTabPage(context, std::move(params));
}

namespace {

// The shell makes this feature's tab page from the module's loading on.
[[maybe_unused]] const bool kRegistered =
    registerSubWindowPageFactory(WindowType::PortForward, &makePortForwardTabPage);

}  // namespace

}  // namespace orvanta
