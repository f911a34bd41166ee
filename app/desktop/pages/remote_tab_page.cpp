/*
 * Runs the session tabs of remote-desktop windows and, through the protected constructor, of
 * camera windows. The constructor only registers handlers in calls_; the base class's start adds
 * the first tab and installs them. A new-session message goes through newSession, which adds the
 * tab at once and leaves the window work to the coroutine placeNewSession. Tabs are keyed by peer
 * id, so activate and the peer list use the keys directly as ids.
 */
#include "remote_tab_page.h"

#include <QStringList>
#include <QTimer>

#include "common/multi_window_helpers.h"
#include "common/screen_list.h"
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
  // QVariant::toInt answers 0 for text that is no number, so ok is what tells a real display 0
  // from a failed conversion: "0" gives 0, "abc" gives no display.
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

// The kind must be one that windowKind knows, since its result is dereferenced unchecked. The base
// class is initialised before kind_, so its argument reads the parameter and not the member.
ConnectionTabPage::ConnectionTabPage(WindowContext& context, QVariantMap params, WindowType kind,
                                     QString newSessionMethod, QString logPrefix, QWidget* parent)
    : SubWindowTabPage(context, windowKind(kind)->tabType, std::move(params), parent),
      kind_(kind),
      newSessionMethod_(std::move(newSessionMethod)),
      logPrefix_(std::move(logPrefix)) {
  calls_.setLogger([prefix = logPrefix_](const MethodCall& call, int fromWindowId) {
    logWindowCall(prefix, call, fromWindowId);
  });
  // The method name comes from the member because the parameter was already moved from in the
  // initialiser list.
  calls_.on<calls::NewSessionCall>(newSessionMethod_, [this](calls::Json message, int) {
    return newSession(calls::variantMapOf(message));
  });
  calls_.on<calls::ActiveSession>(
      [this](QString peerId, int) { return activate(std::move(peerId), std::nullopt); });
  calls_.on<calls::ActiveDisplaySession>(
      [this](calls::DisplaySession query, int) { return activate(query.id, query.display); });
  calls_.on<calls::GetRemoteList>([this](calls::NoArgs, int) -> std::optional<QStringList> {
    QStringList keys;
    for (const TabInfo& tab : tabController().tabs()) keys << tab.key;
    return keys;
  });
  // Without a remote image there is no display rectangle to describe.
  calls_.on<calls::RemoteWindowCoords>(
      [](calls::NoArgs, int) -> std::optional<QString> { return std::nullopt; });
  calls_.on<calls::SetFullscreen>([this](bool fullscreen, int) {
    if (context_) context_->stateGlobal().setFullscreen(fullscreen);
  });
  // No session data is kept for tabs that move out yet.
  calls_.on<calls::GetCachedSessionData>([](calls::CachedSessionQuery, int) { return QString(); });
}

QWidget* ConnectionTabPage::makeSessionPage(const QString& peerId, const QVariantMap& params) {
  // The session page needs a live context to run a session; without one the tab gets the base
  // class's plain label.
  if (!context_) return SubWindowTabPage::makeSessionPage(peerId, params);
  return new SessionPlaceholderPage(*context_, peerId, params, kind_ == WindowType::ViewCamera);
}

TiedTask<bool> ConnectionTabPage::activate(QString peerId, std::optional<int> display) {
  std::optional<TabInfo> tab = tabController().tab(peerId);
  // A query for display 1 fails when the tab's stored parameters name display 0 or none. A query
  // without a display matches on the peer alone.
  if (tab && display && displayOf(tabParams(peerId)) != display) tab.reset();
  if (!tab) co_return false;
  tabController().jumpToByKey(peerId);
  if (context_) co_await windowOnTop(*context_, windowId());
  co_return true;
}

namespace {

// The window's part of a new session: out of full screen, placed, then to the front.
TiedTask<void> placeNewSession(Tied<WindowContext> ctx, int windowId, QString peerId, int before,
                               WindowType kind, QVariantMap params) {
  // Full screen ends before the frame is set below. The window itself is switched first, and the
  // state then follows with procWnd false.
  if (ctx->stateGlobal().fullscreen().value()) {
    co_await WindowController::fromWindowId(*ctx, windowId).setFullscreen(false);
    ctx->stateGlobal().setFullscreen(false, /*procWnd=*/false);
  }
  co_await setNewConnectWindowFrame(*ctx, windowId, peerId, before, kind, displayOf(params),
                                    parseParamScreenRect(params));
  // The timer is tied to the context object, so it does not fire once that is destroyed.
  QTimer::singleShot(kOnTopDelay, ctx.get(), [context = ctx.pointer(), windowId] {
    if (context) spawn(windowOnTop(*context, windowId), QStringLiteral("windowOnTop"));
  });
}

}  // namespace

// The tab count is taken before the tab is added, so the first session of an empty window passes 0
// to the frame placement. The peer id is read out before params is moved into the coroutine.
TiedTask<void> ConnectionTabPage::newSession(QVariantMap params) {
  const int before = tabController().length();
  if (context_) addSessionTab(params);
  const QString peerId = params.value(QStringLiteral("id")).toString();
  return placeNewSession(context_, windowId(), peerId, before, kind_, std::move(params));
}

SubWindowTabPage* makeRemoteTabPage(WindowContext& context, QVariantMap params) {
  return new ConnectionTabPage(context, std::move(params));
}

}  // namespace orvanta
