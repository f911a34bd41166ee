/*
 * Carries out the shell's window actions: connecting to a peer, raising a window, shutting down,
 * rebuilding and naming windows. Connecting runs directly in the main window, while another window
 * sends the same request there as a typed call. Steps that must follow one another are awaited;
 * others are spawned and their outcome does not reach the caller. A rebuild notes the stored
 * language in the context's locator, where a later check compares it with the setting.
 */
#include "context/multi_window_helpers.h"

#include <QPointer>
#include <utility>
#include <vector>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "bridge/core_errors.h"
#include "context/desktop_multi_window.h"
#include "context/main_window_control.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "context/window_ui.h"

namespace orvanta {

namespace {

// A rebuild request to a window that is gone or answers with the toolkit's own error is fine.
QCoro::Task<void> requestRebuild(QCoro::Task<void> call) {
  try {
    // Swallowing these two errors lets reloadAllWindows go on to wait for the remaining windows;
    // any other exception passes through to it.
    co_await std::move(call);
  } catch (const MethodCallError&) {
  } catch (const MissingPluginError&) {
  }
}

}  // namespace

TiedTask<void> connect(Tied<WindowContext> ctx, QPointer<QObject> caller, QString id,
                       ConnectOptions options) {
  if (id.isEmpty()) co_return;
  id.remove(QLatin1Char(' '));
  // The copy is taken after the blanks are removed, so "123 456" is compared as "123456" and the
  // blanks alone do not force the relay.
  const QString typed = id;
  id = co_await core(*ctx).mainHandleRelayId(typed);
  const bool forceRelay = id != typed;
  if (ctx->isMainWindow()) {
    co_await connectMainDesktop(*ctx, id, forceRelay, options);
  } else {
    const calls::ConnectRequest request{id, forceRelay, options};
    co_await ctx->pendrellWinManager().call<calls::Connect>(WindowType::Main, request);
  }
  // The text field may have been destroyed during the waits above, which the weak pointer shows as
  // null.
  if (!caller) co_return;
  // The text field that held the id lets go of the focus.
  ctx->ui().releaseFocusWithin(caller);
}

TiedTask<void> windowOnTop(Tied<WindowContext> ctx, std::optional<int> windowId) {
  debugPrint(QStringLiteral("Bring window '%1' on top")
                 .arg(windowId ? QString::number(*windowId) : QStringLiteral("null")));
  if (!windowId) {
    if (ctx->stateGlobal().isMinimized()) {
      // A minimized window is restored before it is shown and focused. Each step waits for the one
      // before, and id 0 is marked active last.
      co_await MainWindowControl::restore(*ctx);
    }
    co_await MainWindowControl::show(*ctx);
    co_await MainWindowControl::focus(*ctx);
    co_await ctx->pendrellWinManager().registerActiveWindow(0);
    co_return;
  }
  // For a sub-window the three calls start in this order without being awaited, so this task ends
  // before their results are known.
  const WindowController window = WindowController::fromWindowId(*ctx, *windowId);
  spawn(window.focus(), QStringLiteral("windowOnTop"));
  spawn(window.show(), QStringLiteral("windowOnTop"));
  spawn(ctx->pendrellWinManager().call<calls::Show>(WindowType::Main, *windowId),
        QStringLiteral("windowOnTop"));
}

TiedTask<void> onActiveWindowChanged(Tied<WindowContext> ctx) {
  PendrellMultiWindowManager& manager = ctx->pendrellWinManager();
  debugPrint(QStringLiteral("[MultiWindowHandler] active window changed: ") +
             windowIdSetText(manager.activeWindowIds()));
  if (!manager.activeWindowIds().isEmpty()) co_return;
  try {
    co_await manager.closeAllSubWindows();
  } catch (const std::exception& e) {
    // A failure to close the sub-windows is logged and does not stop the shutdown.
    debugPrint(QString::fromUtf8(e.what()));
    debugPrint(currentStackTrace());
  }
  debugPrint(QStringLiteral("Start closing Pendrell..."));
  // The prevention has to be lifted first: while it is on, a close request only becomes a "close"
  // event and the window stays.
  co_await MainWindowControl::setPreventClose(*ctx, false);
  co_await MainWindowControl::close(*ctx);
}

TiedTask<void> reloadAllWindows(Tied<WindowContext> ctx) {
  // The host is asked first: its answer travels while this window rebuilds, so that the
  // sub-windows do not wait for this window's paint before they hear of the rebuild.
  QCoro::Task<QList<int>> listing = DesktopMultiWindow::getAllSubWindowIds(*ctx);
  reloadCurrentWindow(*ctx);
  const QList<int> ids = co_await std::move(listing);
  // Sent to every sub-window at once (a task runs up to its first wait when made); done once
  // each has answered, so that a caller that waits knows they all rebuilt.
  std::vector<QCoro::Task<void>> requests;
  requests.reserve(size_t(ids.size()));
  for (int id : ids) requests.push_back(requestRebuild(callWindow<calls::Rebuild>(*ctx, id)));
  for (QCoro::Task<void>& request : requests) co_await std::move(request);
}

// Derives the window kind from the flags and copies the other options into a session request. The
// manager's openSession then chooses between a window that shows the peer, a tab and a new window;
// its result is dropped.
QCoro::Task<void> connectMainDesktop(WindowContext& context, QString id, bool forceRelay,
                                     ConnectOptions options) {
  const WindowType kind = options.kind();
  SessionRequest request;
  request.peerId = std::move(id);
  request.forceRelay = forceRelay;
  request.password = options.password;
  request.isSharedPassword = options.isSharedPassword;
  request.connToken = options.connToken;
  request.isRDP = options.isRDP;
  QCoro::Task<MultiWindowCallResult> opening =
      context.pendrellWinManager().openSession(kind, std::move(request));
  return ignoreResult(std::move(opening));
}

bool* ConnectOptions::kindFlag(WindowType type) {
  // The cast is sound because this overload runs on a non-const object, so the member found is not
  // const either.
  return const_cast<bool*>(std::as_const(*this).kindFlag(type));
}

const bool* ConnectOptions::kindFlag(WindowType type) const {
  const ConnectOptions& flags = *this;
// Each row of the kind table becomes one test. The row's connect word is pasted onto
// ORVANTA_KIND_FLAG_OF_, which picks the expression returned for that kind.
#define ORVANTA_CONNECT_FLAG_OF(kind, role, tab, app, title, call, screen, icon, close, dropDown, \
                                addButton, dark, errorCloses, optional, selfShown, lastFrame,     \
                                connect, ...)                                                     \
  if (type == WindowType::kind) return ORVANTA_KIND_FLAG_OF_##connect;
  ORVANTA_WINDOW_KINDS(ORVANTA_CONNECT_FLAG_OF)
#undef ORVANTA_CONNECT_FLAG_OF
  return nullptr;
}

WindowType ConnectOptions::kind() const {
  for (const WindowKind& kind : windowKinds()) {
    const bool* flag = kindFlag(kind.windowType);
    // isRDP alone is enough to select kRdpWindowKind, even when that kind's own flag is not set.
    // With several flags set, the earlier table row wins.
    if ((flag != nullptr && *flag) || (kind.windowType == kRdpWindowKind && isRDP))
      return kind.windowType;
  }
  return defaultWindowKind();
}

namespace {

// The stored language when the window last rebuilt: the language its texts show since.
struct RebuiltLanguage {
  QString code;
};

}  // namespace

// The record is made at the first rebuild and overwritten at later ones; showsStoredLanguage reads
// it.
void reloadCurrentWindow(WindowContext& context) {
  // Read before the rebuild, which shows the language stored now.
  context.locator()
      .findOrPut<RebuiltLanguage>([] { return std::make_shared<RebuiltLanguage>(); }, {}, true)
      .code = readOption(context, kLang);
  context.ui().rebuildRoot();
}

bool showsStoredLanguage(WindowContext& context) {
  const std::shared_ptr<RebuiltLanguage> rebuilt = context.locator().get<RebuiltLanguage>();
  // Before the first rebuild there is no record, so the answer is false even if the language has
  // not changed.
  return rebuilt != nullptr && rebuilt->code == readOption(context, kLang);
}

void openMonitorInNewTabOrWindow(WindowContext& context, int display, const QString& peerId,
                                 int displayCount, std::optional<QRectF> screenRect) {
  calls::MonitorSession session;
  session.windowId = context.stateGlobal().windowId();
  session.peerId = peerId;
  session.display = display;
  session.displayCount = displayCount;
  // A window that was started without a kind asks for a remote desktop window.
  session.windowType =
      windowTypeIndex(context.bootWindowType().value_or(WindowType::RemoteDesktop));
  session.screenRect = screenRect;
  spawn(context.pendrellWinManager().call<calls::OpenMonitorSession>(WindowType::Main, session),
        QStringLiteral("openMonitorInNewTabOrWindow"));
}

QString getWindowName(WindowContext& context, std::optional<WindowType> overrideType) {
  const QString name = context.appName();
  const std::optional<WindowType> type = overrideType ? overrideType : context.bootWindowType();
  const WindowKind* kind = type ? windowKind(*type) : nullptr;
  // No type, a type outside the table and a kind with an empty title word all end in the bare
  // application name.
  if (kind == nullptr || *kind->titleWord == '\0') return name;
  return QString::fromLatin1(kind->titleWord) + QStringLiteral(" - ") + name;
}

QString getWindowNameWithId(WindowContext& context, const QString& id,
                            std::optional<WindowType> overrideType) {
  return context.ui().tabLabel(id) + QStringLiteral(" - ") + getWindowName(context, overrideType);
}

void installFullscreenRequest(WindowContext& context) {
  // The callback is stored outside this function and may run after the context is gone, so it
  // holds a weak pointer and then does nothing.
  QPointer<WindowContext> ctx(&context);
  context.stateGlobal().setFullscreenRequest([ctx](int windowId, bool fullscreen) {
    if (!ctx) return;
    spawn(WindowController::fromWindowId(*ctx, windowId).setFullscreen(fullscreen),
          QStringLiteral("setFullscreen"));
  });
}

}  // namespace orvanta
