#include "remote_tab_page.h"

#include <QStringList>
#include <QTimer>

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "common/window_frame.h"
#include "desktop/pages/session_placeholder_page.h"
#include "models/state_global.h"
#include "utils/multi_window_manager.h"
#include "utils/spawn.h"
#include "utils/window_controller.h"

namespace orvanta {

namespace {

// The display of a session's parameters, when they name one.
std::optional<int> displayOf(const QVariantMap& params) {
  const QVariant v = params.value(QStringLiteral("display"));
  if (v.isNull() || !v.isValid()) return std::nullopt;
  bool ok = false;
  const int display = v.toInt(&ok);
  return ok ? std::optional<int>(display) : std::nullopt;
}

// The wait before a window with a new session comes to the front.
constexpr std::chrono::milliseconds kOnTopDelay{100};

}  // namespace

ConnectionTabPage::ConnectionTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : ConnectionTabPage(context, std::move(params), WindowType::RemoteDesktop,
                        newSessionMethod(WindowType::RemoteDesktop),
                        QStringLiteral("[Remote Page]"), parent) {}

ConnectionTabPage::ConnectionTabPage(WindowContext& context, QVariantMap params, WindowType kind,
                                     QString newSessionMethod, QString logPrefix, QWidget* parent)
    : SubWindowTabPage(context, windowKind(kind)->tabType, std::move(params), parent),
      kind_(kind),
      newSessionMethod_(std::move(newSessionMethod)),
      logPrefix_(std::move(logPrefix)) {}

QWidget* ConnectionTabPage::makeSessionPage(const QString& peerId, const QVariantMap& params) {
  if (!context_) return SubWindowTabPage::makeSessionPage(peerId, params);
  return new SessionPlaceholderPage(*context_, peerId, params, kind_ == WindowType::ViewCamera);
}

QCoro::Task<bool> ConnectionTabPage::activate(QString peerId, std::optional<int> display) {
  std::optional<TabInfo> tab = tabController().tab(peerId);
  if (tab && display && displayOf(tabParams(peerId)) != display) tab.reset();
  if (!tab) co_return false;
  tabController().jumpToByKey(peerId);
  if (context_) co_await windowOnTop(*context_, windowId());
  co_return true;
}

QCoro::Task<void> ConnectionTabPage::newSession(QVariantMap params) {
  QPointer<WindowContext> ctx = context_;
  if (!ctx) co_return;
  const QString peerId = params.value(QStringLiteral("id")).toString();
  const int before = tabController().length();
  addSessionTab(params);
  const int windowId = this->windowId();
  if (ctx->stateGlobal().fullscreen().value()) {
    co_await WindowController::fromWindowId(*ctx, windowId).setFullscreen(false);
    if (!ctx) co_return;
    ctx->stateGlobal().setFullscreen(false, /*procWnd=*/false);
  }
  co_await setNewConnectWindowFrame(*ctx, windowId, peerId, before, kind_, displayOf(params),
                                    parseParamScreenRect(params));
  if (!ctx) co_return;
  QTimer::singleShot(kOnTopDelay, ctx.data(), [ctx, windowId] {
    if (ctx) spawn(windowOnTop(*ctx, windowId), QStringLiteral("windowOnTop"));
  });
}

QCoro::Task<QVariant> ConnectionTabPage::remoteMethodHandler(MethodCall call, int fromWindowId) {
  logWindowCall(logPrefix_, call, fromWindowId);
  const QString& method = call.method;
  if (method == newSessionMethod_) {
    co_await newSession(jsonArgumentMap(call.arguments));
    co_return QVariant();
  }
  if (method == QLatin1String(kWindowEventActiveSession)) {
    const bool found = co_await activate(call.arguments.toString(), std::nullopt);
    co_return found;
  }
  if (method == QLatin1String(kWindowEventActiveDisplaySession)) {
    const QVariantMap query = jsonArgumentMap(call.arguments);
    const bool found = co_await activate(query.value(QStringLiteral("id")).toString(),
                                         displayOf(query).value_or(-1));
    co_return found;
  }
  if (method == QLatin1String("get_remote_list")) {
    QStringList keys;
    for (const TabInfo& tab : tabController().tabs()) keys << tab.key;
    co_return keys.join(QLatin1Char(','));
  }
  if (method == QLatin1String("remote_window_coords")) {
    // Without a remote image there is no display rectangle to describe.
    co_return QVariant();
  }
  if (method == QLatin1String("set_fullscreen")) {
    if (context_)
      context_->stateGlobal().setFullscreen(call.arguments.toString() == QLatin1String("true"));
    co_return QVariant();
  }
  if (method == QLatin1String("rebuild")) {
    if (context_) reloadCurrentWindow(*context_);
    co_return QVariant();
  }
  co_return QVariant();
}

SubWindowTabPage* makeRemoteTabPage(WindowContext& context, QVariantMap params) {
  return new ConnectionTabPage(context, std::move(params));
}

}  // namespace orvanta
