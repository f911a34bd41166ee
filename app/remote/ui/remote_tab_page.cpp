/*
 * Runs a window whose tabs are remote-desktop or camera sessions: it opens, selects and closes the
 * tabs and answers the calls of other windows. A request passes checkSessionRequest() before
 * addCheckedTab() makes its page, and the peer id is the tab's key, so a peer has one tab here at
 * most. updateRemoteCount() publishes the number of tabs after they change. When the last tab
 * goes, loopCloseWindow() asks for the window's close; it shares two flags with onWindowClose()
 * and closeButtonPressed(), so that a session arriving meanwhile keeps the window open.
 */
#include "remote/ui/remote_tab_page.h"

#include <QHBoxLayout>
#include <QStringList>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/screen_list.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "context/window_frame.h"
#include "remote/model/canvas_model.h"
#include "remote/model/cursor_model.h"
#include "remote/ui/relative_mouse_mode_hint.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/remote_tab_label.h"
#include "remote/ui/toolbar_state.h"
#include "remote/ui/view_camera_tab_page.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/session_pages_state.h"
#include "session/shared_state.h"
#include "shell/dialogs/conn_end_note.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/session_dialogs.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/page_factories.h"
#include "shell/frame/window_action_panel.h"

namespace orvanta {

namespace {

using calls::CallArgumentError;
using Json = nlohmann::ordered_json;

// The wait before a window with a new session comes to the front.
constexpr std::chrono::milliseconds kOnTopDelay{100};

// A key missing from the map gives an invalid variant; it and a null value both count as absent.
bool isNullValue(const QVariant& v) {
  return !v.isValid() || v.isNull();
}

bool isIntegerValue(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return true;
    case QMetaType::Double: {
      // A window's own argument text is read by a JSON reader that keeps no integers apart.
      const double d = v.toDouble();
      // 2.0 comes back unchanged from the conversion and passes, while 2.5 comes back as 2 and is
      // refused.
      return d == double(qint64(d));
    }
    default:
      return false;
  }
}

// An absent display gives no value, and so does one that is not a whole number. A whole double
// such as 1.0 gives 1.
std::optional<int> displayOf(const QVariantMap& params) {
  const QVariant v = params.value(QStringLiteral("display"));
  if (isNullValue(v) || !isIntegerValue(v)) return std::nullopt;
  return v.toInt();
}

// The parts are stored as doubles, so a whole value is written as 100.0 and not as 100, and the
// ordered type keeps them in the order l, t, w, h.
Json rectJson(double l, double t, double w, double h) {
  Json j = Json::object();
  j["l"] = l;
  j["t"] = t;
  j["w"] = w;
  j["h"] = h;
  return j;
}

// The window's part of a new session: out of full screen, placed, then to the front.
TiedTask<void> placeNewSession(Tied<WindowContext> ctx, int windowId, QString peerId, int before,
                               WindowType kind, std::optional<int> display,
                               std::optional<QRectF> screenRect) {
  // Full screen is left before the frame is set. The window's own change is awaited first, and the
  // shared state then follows it.
  if (ctx->stateGlobal().fullscreen().value()) {
    co_await WindowController::fromWindowId(*ctx, windowId).setFullscreen(false);
    ctx->stateGlobal().setFullscreen(false, /*procWnd=*/false);
  }
  co_await setNewConnectWindowFrame(*ctx, windowId, peerId, before, kind, display, screenRect);
  // The task does not wait for this timer. The context is the timer's receiver, so the timer does
  // not fire once the context has gone.
  QTimer::singleShot(kOnTopDelay, ctx.get(), [context = ctx.pointer(), windowId] {
    if (context) spawn(windowOnTop(*context, windowId), QStringLiteral("windowOnTop"));
  });
}

// This page serves two kinds: the remote desktop and, without a few of its parts, the camera.
bool isCameraKind(WindowType kind) {
  return kind == WindowType::ViewCamera;
}

}  // namespace

ConnectionTabPage::ConnectionTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : ConnectionTabPage(context, std::move(params), WindowType::RemoteDesktop,
                        newSessionMethod(WindowType::RemoteDesktop),
                        QStringLiteral("[Remote Page]"), parent) {}

// kind must be one that windowKind() has an entry for, as its result is dereferenced at once. The
// options function is handed to the base class before this class's members are initialised, which
// is why it works with the kind parameter and not with kind_ or camera_.
ConnectionTabPage::ConnectionTabPage(WindowContext& context, QVariantMap params, WindowType kind,
                                     QString newSessionMethod, QString logPrefix, QWidget* parent)
    : SubWindowTabPage(
          context, windowKind(kind)->tabType, std::move(params), parent,
          [this, &context, kind](DesktopTab::Options& options) {
            // The tail: the relative-mouse hint (remote windows) before the add button.
            auto* tail = new QWidget;
            auto* row = new QHBoxLayout(tail);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            if (!isCameraKind(kind))
              row->addWidget(new RelativeMouseModeHint(context, tabController()));
            // The add button the strip was given.
            row->addWidget(options.tail != nullptr ? options.tail : makeAddButton(context));
            options.tail = tail;
            options.onWindowCloseButton = [this]() -> QCoro::Task<std::optional<bool>> {
              return handleWindowCloseButton();
            };
            options.tabBuilder = [this](const QString& key, QWidget* icon, QWidget* label,
                                        TabThemeConf) { return buildTabLabel(key, icon, label); };
          }),
      kind_(kind),
      camera_(isCameraKind(kind)),
      newSessionMethod_(std::move(newSessionMethod)),
      logPrefix_(std::move(logPrefix)) {
  // The state is made before the handlers below are set, so there is a count to find from the
  // start.
  RemoteCountState::init(context.locator());
  DesktopTabController& tabs = tabController();
  tabs.onSelected = [this](const QString& key) { onSelected(key); };
  tabs.onRemoved = [this](int, const QString& key) { onRemoveId(key); };

  DesktopMultiWindow::addListener(context, this);
  calls_.setLogger([this](const MethodCall& call, int fromWindowId) {
    logWindowCall(logPrefix_, call, fromWindowId);
    // A method this window does not answer still leaves the count right.
    if (!calls_.handles(call.method)) updateRemoteCount();
  });
  // Rebuild is the base's; the count follows it like every other call.
  calls_.on<calls::Rebuild>([this](calls::NoArgs, int) {
    if (context_) reloadCurrentWindow(*context_);
    updateRemoteCount();
  });
  // This call needs no count of its own: addCheckedTab() updates it, and a refused request changes
  // no tab.
  calls_.on<calls::NewSessionCall>(newSessionMethod_, [this](calls::Json message, int) {
    return newSession(calls::variantMapOf(message));
  });
  // There is nothing to do for this call here, but registering it means that it is answered, and
  // the count is refreshed as after the others.
  onCounted<calls::DisableGrabKeyboard>([](calls::NoArgs) {});
  // clear() drops the tabs without the question that closeTab() asks first.
  onCounted<calls::OnDestroy>([this](calls::NoArgs) { tabController().clear(); });
  // The two activating calls only select a tab that is already there, so they leave the count
  // alone.
  calls_.on<calls::ActiveSession>(
      [this](QString peerId, int) { return activate(std::move(peerId), std::nullopt); });
  calls_.on<calls::ActiveDisplaySession>(
      [this](calls::DisplaySession query, int) { return activate(query.id, query.display); });
  // The keys are the peer ids, since addCheckedTab() uses the id as the tab's key.
  calls_.on<calls::GetRemoteList>([this](calls::NoArgs, int) -> std::optional<QStringList> {
    QStringList keys;
    for (const TabInfo& tab : tabController().tabs()) keys << tab.key;
    return keys;
  });
  calls_.on<calls::GetSessionIdList>([this](calls::NoArgs, int) { return sessionIdList(); });
  // The count comes after the read because a query with close set may take the tab away.
  calls_.on<calls::GetCachedSessionData>([this](calls::CachedSessionQuery query, int) {
    QString data = cachedSessionData(query.id, query.close);
    updateRemoteCount();
    return data;
  });
  calls_.on<calls::RemoteWindowCoords>(
      [this](calls::NoArgs, int) { return remoteWindowCoordsCall(); });
  onCounted<calls::SetFullscreen>([this](bool fullscreen) {
    if (context_) context_->stateGlobal().setFullscreen(fullscreen);
  });
  // A tab's own close asks for the note at the end of its connection, which may cancel it; the
  // restart row asks before the peer restarts.
  tabCloseCancelled = [this](QString peerId) -> QCoro::Task<bool> {
    SessionPage* page = sessionPage(peerId);
    return showConnEndAuditDialogCloseCanceled(page != nullptr ? &page->ffi() : nullptr);
  };
  restartRemoteDevice = [](SessionPage& page) {
    FFI& ffi = page.ffi();
    spawn(showRestartRemoteDevice(ffi.ffiModel().pi(), ffi.id(), ffi.sessionId(),
                                  ffi.dialogManager()),
          QStringLiteral("restart remote device"));
  };
  // A session's "Cancel" and the peer's closing close its tab (the selected one without an id).
  QPointer<DesktopTabController> controller = &tabs;
  // The closer is handed over to the context, so it holds the tab controller weakly and does
  // nothing once the controller has gone. It calls closeBy() directly, which skips the question
  // that closeTab() asks.
  setConnectionCloser(context, std::make_shared<ConnectionCloser>(ConnectionCloser{
                                   .closeBy =
                                       [controller](const std::optional<QString>& id) {
                                         if (controller) controller->closeBy(id);
                                       },
                                   .closeTerminalWindow = nullptr,
                               }));
}

// Registers a handler that gives no answer and has the tabs counted right after it. A handler that
// throws skips the count.
template <class Call, class F>
void ConnectionTabPage::onCounted(F handler) {
  calls_.on<Call>([this, handler = std::move(handler)](typename Call::Request request, int) {
    handler(std::move(request));
    updateRemoteCount();
  });
}

// Publishes the number of tabs and returns it. init() comes before find() because find() throws
// when the state is not there. Once the context has gone the number is still returned but no
// longer published.
int ConnectionTabPage::updateRemoteCount() {
  const int count = tabController().length();
  if (context_) {
    RemoteCountState::init(context_->locator());
    RemoteCountState::find(context_->locator()).setValue(count);
  }
  return count;
}

// Tabs.

ConnectionTabPage::SessionRequest ConnectionTabPage::checkSessionRequest(
    const QVariantMap& params) const {
  // Nothing is changed before the whole request has passed: the function is const and throws
  // CallArgumentError at the first bad value. Only the id is required; the other values may be
  // absent or null.
  SessionRequest request;
  const QVariant id = params.value(QStringLiteral("id"));
  if (id.metaType().id() != QMetaType::QString) throw CallArgumentError("\"id\" is not a text");
  request.peerId = id.toString();
  const QVariant sessionId = params.value(QStringLiteral("session_id"));
  if (!isNullValue(sessionId)) {
    if (sessionId.metaType().id() != QMetaType::QString)
      throw CallArgumentError("\"session_id\" is not a text");
    // QUuid takes the text with or without braces and gives a null UUID for text that it cannot
    // read, so the null test is the format check.
    const QUuid uuid(sessionId.toString());
    if (uuid.isNull()) throw CallArgumentError("\"session_id\" is not a UUID");
    request.sessionId = uuid;
  }
  // Neither value is stored in the request here; the loop only makes sure that later readers of
  // the params meet a whole number or nothing.
  for (const char* key : {"display", "tab_window_id"}) {
    const QVariant v = params.value(QLatin1String(key));
    if (!isNullValue(v) && !isIntegerValue(v))
      throw CallArgumentError(std::string("\"") + key + "\" is not an integer");
  }
  // An empty list passes; one entry that is not a whole number refuses the whole request.
  const QVariant displays = params.value(QStringLiteral("displays"));
  if (!isNullValue(displays)) {
    if (displays.metaType().id() != QMetaType::QVariantList)
      throw CallArgumentError("\"displays\" is not a list");
    for (const QVariant& d : displays.toList())
      if (!isIntegerValue(d)) throw CallArgumentError("\"displays\" holds a non-integer");
  }
  request.params = params;
  // The id is written back in one form, without braces and in lower case, so the page gets the
  // same text however the caller wrote it.
  if (request.sessionId)
    request.params.insert(QStringLiteral("session_id"),
                          request.sessionId->toString(QUuid::WithoutBraces).toLower());
  return request;
}

// Unlike newSession(), which lets the error out to its caller, this way in logs a refused request
// and goes on. Only CallArgumentError is caught; other exceptions pass through.
void ConnectionTabPage::addSessionTab(const QVariantMap& params) {
  try {
    addCheckedTab(checkSessionRequest(params));
  } catch (const CallArgumentError& e) {
    debugPrint(logPrefix_ + QStringLiteral(" refused the window's session: ") +
               QString::fromUtf8(e.what()));
    // Without a tab the window goes as after its last one.
    if (tabController().length() == 0)
      spawn(loopCloseWindow(context_), QStringLiteral("loopCloseWindow"));
  }
}

void ConnectionTabPage::addCheckedTab(const SessionRequest& request) {
  if (!context_) return;
  DesktopTabController& tabs = tabController();
  // This has to come before the tab is added: RemoteTabLabel looks the state up once, in its
  // constructor, and without it would show no connection icon for as long as it lives.
  // onRemoveId() is the counterpart that removes it.
  ConnectionTypeState::init(context_->locator(), request.peerId);
  // With a tab already there, the request's session id and other params are not used.
  if (tabs.tab(request.peerId)) {
    // The peer's tab stays with its session; it is only selected.
    tabs.jumpToByKey(request.peerId);
    updateRemoteCount();
    return;
  }
  QWidget* page = makeSessionPage(request.peerId, request.params);
  const QString key = request.peerId;
  // The label text is the peer id as well. onClose goes through closeTab() and not straight to
  // closeBy(), so that the user can still cancel.
  tabs.add(TabInfo{
      .key = key,
      .label = key,
      .selectedIcon = TabbarGlyph::desktop,
      .unselectedIcon = TabbarGlyph::desktopOutlined,
      .closable = true,
      .onClose = [this, key] { spawn(closeTab(key), QStringLiteral("close tab")); },
      .page = page,
  });
  updateRemoteCount();
}

QWidget* ConnectionTabPage::makeSessionPage(const QString& peerId, const QVariantMap& params) {
  if (!context_) return SubWindowTabPage::makeSessionPage(peerId, params);
  SessionPageArgs args = SessionPageArgs::fromParams(params);
  // The id is set from the checked peer id, so the page and its tab's key agree whatever
  // fromParams() read.
  args.id = peerId;
  // The tab's toolbar state lives with its page.
  auto* toolbarState = new ToolbarState(*context_);
  SessionPage* page = nullptr;
  if (camera_) {
    page = new ViewCameraPage(*context_, std::move(args), toolbarState);
  } else {
    page = new RemotePage(*context_, std::move(args), toolbarState);
  }
  // The page takes the state in its constructor, so the state has to be made first and can get its
  // parent only now. From here on it is deleted with the page.
  toolbarState->setParent(page);
  return page;
}

// Gives null when there is no tab of that key, when the tab's page is not a session page, or when
// it is of the other kind. Callers have to expect null even for a tab that exists.
SessionPage* ConnectionTabPage::sessionPage(const QString& key) const {
  auto* page = qobject_cast<SessionPage*>(tabController().page(key));
  if (page == nullptr || page->isCamera() != camera_) return nullptr;
  return page;
}

// Brings what depends on the selected tab in line with it: the core's current session, the
// window's title and the peer's unread count. Each part stands alone, so a tab without a session
// page still gets its title and its count reset.
void ConnectionTabPage::onSelected(const QString& key) {
  if (!context_) return;
  WindowContext& ctx = *context_;
  if (SessionPage* page = sessionPage(key)) {
    const QUuid sessionId = page->ffi().sessionId();
    spawnCall([&] { return core(ctx).setCurSessionId(sessionId); },
              QStringLiteral("set_cur_session_id"));
  }
  // A negative id means that the window has none to address, and the title is then left as it is.
  const int id = windowId();
  if (id >= 0)
    spawn(WindowController::fromWindowId(ctx, id).setTitle(getWindowNameWithId(ctx, key, kind_)),
          QStringLiteral("window title"));
  try {
    // Selecting the tab counts as reading its messages. The badge in RemoteTabLabel is built on
    // this same value.
    UnreadChatCountState::find(ctx.locator(), key).setValue(0);
  } catch (const ServiceNotFoundError&) {
    // A peer whose page made no shared states has no unread count.
  }
}

// Runs when the tab has already left the controller, so a length of zero here means that the last
// one has just gone. It undoes what was kept for the peer and ends with the new count.
void ConnectionTabPage::onRemoveId(const QString& key) {
  if (!context_) return;
  if (tabController().length() == 0)
    spawn(loopCloseWindow(context_), QStringLiteral("loopCloseWindow"));
  ConnectionTypeState::remove(context_->locator(), key);
  if (!camera_) {
    Observable<QMap<QString, bool>>& relative = context_->stateGlobal().relativeMouseModeState();
    // The map is copied, changed and set as a whole, so the change goes through setValue(). A peer
    // without an entry causes no write.
    if (relative.value().contains(key)) {
      QMap<QString, bool> map = relative.value();
      map.remove(key);
      relative.setValue(map);
    }
  }
  updateRemoteCount();
}

// The way out for closes that the user asks for, from the tab or its menu: the hook may cancel,
// and without a hook the tab closes at once. The key is taken by value because it is needed again
// after the wait.
TiedTask<void> ConnectionTabPage::closeTab(QString key) {
  if (tabCloseCancelled && co_await tabCloseCancelled(key)) co_return;
  tabController().closeBy(key);
}

// Asks for the emptied window's close up to kCloseRequests times, with a wait of kCloseInterval
// after each request. It stops early when the window is hidden or a tab has come. The last tab's
// removal and a refused first session can both start it, so the running flag keeps a second loop
// from working beside the first.
TiedTask<void> ConnectionTabPage::loopCloseWindow(Tied<WindowContext> ctx) {
  if (closeLoopRunning_) co_return;
  closeLoopRunning_ = true;
  // The flag is this page's: it is reset only while the page is there (a task of a page that
  // went ends at its wait with OwnerGone and touches nothing).
  try {
    for (int pass = 0; pass < kCloseRequests; ++pass) {
      if (tabController().length() > 0) break;
      const WindowController window = WindowController::fromWindowId(*ctx, windowId());
      if (co_await window.isHidden()) {
        // The close found the window empty and hid it.
        selfClosePending_ = false;
        // Both flags are cleared so that a later close by the user is not taken for the one asked
        // for here.
        ownCloseArrived_ = false;
        break;
      }
      // A session may have come while the host answered: the window is no longer empty.
      if (tabController().length() > 0) break;
      // Set before the request goes out, because the close may reach onWindowClose() while this
      // task still waits for the answer.
      selfClosePending_ = true;
      co_await window.close();
      co_await ctx->clock().sleep(kCloseInterval);
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    // Without this reset a failed request would leave the flag set, and no later loop could start.
    closeLoopRunning_ = false;
    throw;
  }
  closeLoopRunning_ = false;
}

TiedTask<std::optional<bool>> ConnectionTabPage::handleWindowCloseButton() {
  co_return co_await closeButtonPressed(context_);
}

void ConnectionTabPage::onWindowClose() {
  // Whether this close is the one the window asked for itself; the close's handling decides
  // only after a wait, when a new session may have taken a tab.
  ownCloseArrived_ = std::exchange(selfClosePending_, false);
}

TiedTask<std::optional<bool>> ConnectionTabPage::closeButtonPressed(Tied<WindowContext> ctx) {
  // The close this window asked for when its last tab had gone finds a tab that a new session
  // took meanwhile: the window stays, with the new tab.
  if (std::exchange(ownCloseArrived_, false) && tabController().length() > 0) co_return false;
  DesktopTabController& tabs = tabController();
  // Three cases follow. With 0 tabs, as after the window's own close request, the answer is true
  // without a question. With 1 tab the hook is asked and may keep the window. With 2 or more the
  // confirm dialog decides, if its option is on.
  const int n = tabs.length();
  if (n == 1 && tabCloseCancelled) {
    const QString key = tabs.tabs().first().key;
    if (co_await tabCloseCancelled(key)) co_return false;
  }
  // The tabs are cleared before the answer, so the window goes without any. False, in contrast,
  // leaves both the window and its tabs.
  if (n < 2) {
    tabController().clear();
    co_return true;
  }
  bool answer = true;
  // With the option off the answer stays true, and several tabs close without a question.
  if (readOption(*ctx, kEnableConfirmClosingTabs)) answer = co_await closeConfirmDialog(ctx.get());
  if (answer) tabController().clear();
  co_return answer;
}

// Calls.

TiedTask<bool> ConnectionTabPage::activate(QString peerId, std::optional<int> display) {
  // A display narrows the search to a tab that shows it, while without one the peer id is enough.
  // The window comes to the front only when a tab was found, and false tells the caller that this
  // window has none.
  const bool found = display ? tabController().jumpToByKeyAndDisplay(peerId, *display, camera_)
                             : tabController().jumpToByKey(peerId);
  if (!found) co_return false;
  if (context_) co_await windowOnTop(*context_, windowId());
  co_return true;
}

TiedTask<void> ConnectionTabPage::newSession(QVariantMap params) {
  // Checked first: a request that fails leaves the window as it was.
  const SessionRequest request = checkSessionRequest(params);
  // Counted before the tab is added, so the placing code learns how many tabs the window held
  // until now.
  const int before = tabController().length();
  const std::optional<int> display = displayOf(params);
  const std::optional<QRectF> screenRect = parseParamScreenRect(params);
  // The timer's function runs after this coroutine has returned, so it gets copies of what it
  // needs and a weak pointer to the context.
  QPointer<WindowContext> ctx = context_;
  const int id = windowId();
  const WindowType kind = kind_;
  const QString peerId = request.peerId;
  // The window's part runs after the answer, on the next turn of the loop.
  QTimer::singleShot(0, this, [ctx, id, peerId, before, kind, display, screenRect] {
    if (ctx)
      spawn(placeNewSession(ctx.data(), id, peerId, before, kind, display, screenRect),
            QStringLiteral("new session window"));
  });
  addCheckedTab(request);
  co_return;
}

// Gives one "peer,session" pair for each tab, joined with semicolons. Of two tabs 111 and 222, the
// second without a session page, the text is "111,", the first one's UUID without braces, and then
// ";222," with nothing after the last comma.
QString ConnectionTabPage::sessionIdList() const {
  QStringList items;
  for (const TabInfo& tab : tabController().tabs()) {
    SessionPage* page = sessionPage(tab.key);
    const QString sessionId =
        page != nullptr ? page->ffi().sessionId().toString(QUuid::WithoutBraces) : QString();
    items << tab.key + QLatin1Char(',') + sessionId;
  }
  return items.join(QLatin1Char(';'));
}

// Returns the peer's cached data, and with close set also gives the tab up to another window. A
// failure gives a null string, and the tab then stays even if close is set.
QString ConnectionTabPage::cachedSessionData(const QString& peerId, bool close) {
  SessionPage* page = nullptr;
  for (const TabInfo& tab : tabController().tabs()) {
    if (tab.key == peerId) {
      page = sessionPage(tab.key);
      break;
    }
  }
  if (page == nullptr) {
    debugPrint(QStringLiteral("Failed to get cached session data: no session tab of ") + peerId);
    return {};
  }
  QString data;
  try {
    data = page->ffi().ffiModel().cachedPeerData().toString();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to get cached session data: ") + QString::fromUtf8(e.what()));
    return {};
  }
  // Null data means that there is nothing to hand over, so the session must stay where it is.
  if (close && !data.isNull() && context_) {
    // The page goes without its core session: the window that takes it over runs it on.
    SessionPagesState& shared = sessionPagesState(*context_);
    (camera_ ? shared.cameraCloseSessionOnDispose : shared.remoteCloseSessionOnDispose)
        .insert(peerId, false);
    // The entry above has to be in place before the page goes, so the tab is closed last.
    // closeBy() is used because closeTab() would ask the user about a connection that is to go on.
    tabController().closeBy(peerId);
  }
  return data;
}

// Answers for the selected tab only, with no value when nothing is selected or the selected page
// is not a session of this window's kind.
TiedTask<std::optional<QString>> ConnectionTabPage::remoteWindowCoords() {
  const std::optional<QString> key = tabController().selectedKey();
  SessionPage* page = key ? sessionPage(*key) : nullptr;
  if (page == nullptr || !context_) co_return std::nullopt;
  co_return co_await remoteWindowCoordsOf(page);
}

// Tied to this page and to the session's page, whose tab may close meanwhile.
TiedTask<std::optional<QString>> ConnectionTabPage::remoteWindowCoordsOf(Tied<SessionPage> page) {
  // Read before the wait below and kept as a value. Without a displays' rectangle there is nothing
  // to relate the window to, so no answer is given.
  const std::optional<EdgeRect> remote = page->ffi().ffiModel().displaysRect();
  if (!remote) co_return std::nullopt;
  const int id = windowId();
  QRectF frame;
  try {
    frame = co_await WindowController::fromWindowId(*context_, id).getFrame();
  } catch (const OwnerGone&) {
    // OwnerGone means that the page or the tab went during the wait. It has to pass on, as the
    // catch-all below would report it as a hidden window and go on using this page.
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("Failed to get frame of window ") + QString::number(id) +
               QStringLiteral(", it may be hidden"));
    co_return std::nullopt;
  }
  FFI& ffi = page->ffi();
  // Called before the cursor is read below, so that the cursor part reflects what moveLocal()
  // leaves in the model.
  ffi.model<CursorModel>().moveLocal();
  Json coords = Json::object();
  // Reals stay reals: the parts are written by their own records.
  coords["canvas"] =
      Json::parse(CanvasCoords::fromCanvasModel(ffi.model<CanvasModel>()).toJson().toStdString());
  // Parsing the record's text nests it as an object; putting the text in directly would give a
  // quoted string.
  coords["cursor"] =
      Json::parse(CursorCoords::fromCursorModel(ffi.model<CursorModel>()).toJson().toStdString());
  coords["windowRect"] = rectJson(frame.left(), frame.top(), frame.width(), frame.height());
  coords["remoteRect"] = rectJson(remote->left, remote->top, remote->width(), remote->height());
  co_return QString::fromStdString(coords.dump());
}

// The handlers of onCounted() give no answer and do not wait, so this call, which does both,
// updates the count itself once its result is there.
TiedTask<std::optional<QString>> ConnectionTabPage::remoteWindowCoordsCall() {
  std::optional<QString> coords = co_await remoteWindowCoords();
  updateRemoteCount();
  co_return coords;
}

// The tab label and menu.

QWidget* ConnectionTabPage::buildTabLabel(const QString& key, QWidget* icon, QWidget* label) {
  // The label's callback holds the page weakly, so a press that comes after the page has gone does
  // nothing.
  if (!context_) return nullptr;
  QPointer<ConnectionTabPage> self(this);
  return new RemoteTabLabel(*context_, key, icon, label, [self, key](QPoint at) {
    if (self) self->showTabMenu(key, at);
  });
}

// Collects the session's facts and binds the actions to it; tabMenuEntries() then picks the rows.
// The facts are those of the moment the menu opens, while the actions run later, at the click, and
// check again that what they need is still there.
std::optional<QList<TabMenuEntry>> ConnectionTabPage::tabMenuEntriesFor(const QString& key) {
  SessionPage* page = sessionPage(key);
  if (page == nullptr || !context_) return std::nullopt;
  FFI& ffi = page->ffi();
  FfiModel& model = ffi.ffiModel();
  const PeerInfo& pi = model.pi();
  // The platform and sasEnabled come with the peer's information, so until that is set the tab has
  // no menu.
  if (!pi.isSet.value()) return std::nullopt;
  const PermissionMap& permissions = model.permissions();
  // A permission that is not in the map stays absent and later counts as granted. value() alone
  // would give false for it and so refuse it.
  const auto permission = [&](const char* name) -> std::optional<bool> {
    const QString k = QString::fromLatin1(name);
    return permissions.contains(k) ? std::optional<bool>(permissions.value(k)) : std::nullopt;
  };
  TabMenuFacts facts{
      .tabCount = tabController().length(),
      .remote = !camera_,
      .toolbarHidden = page->toolbarState() != nullptr && page->toolbarState()->hide.value(),
      .restartPermission = permission("restart"),
      .keyboardPermission = permission("keyboard"),
      .platform = pi.platform,
      .sasEnabled = pi.sasEnabled,
      .viewOnly = model.viewOnly,
  };
  QPointer<WindowContext> ctx = context_;
  QPointer<SessionPage> held(page);
  // Copied, so the rows act on the session that the menu was opened for.
  const QUuid sessionId = ffi.sessionId();
  const int id = windowId();
  const WindowType kind = kind_;
  TabMenuActions actions;
  actions.switchToolbar = [held, sessionId] {
    if (held && held->toolbarState()) held->toolbarState()->switchHide(sessionId);
  };
  // The row only sends the request to window 0 with this window's id, the peer and the session;
  // the tab is not closed here.
  actions.moveTabToNewWindow = [ctx, id, key, sessionId, kind] {
    if (!ctx) return;
    const calls::MovedTab moved{id, key, sessionId.toString(QUuid::WithoutBraces), kind};
    spawn(callWindow<calls::MoveTabToNewWindow>(*ctx, 0, moved),
          QStringLiteral("move_tab_to_new_window"));
  };
  // Without the hook the action stays empty, and tabMenuEntries() leaves the restart row out.
  if (restartRemoteDevice) {
    actions.restartRemoteDevice = [this, held] {
      if (held && restartRemoteDevice) restartRemoteDevice(*held);
    };
  }
  actions.insertLock = [ctx, sessionId] {
    if (ctx)
      spawnCall([&] { return core(*ctx).sessionLockScreen(sessionId); },
                QStringLiteral("session_lock_screen"));
  };
  actions.insertCtrlAltDel = [ctx, sessionId] {
    if (ctx)
      spawnCall([&] { return core(*ctx).sessionCtrlAltDel(sessionId); },
                QStringLiteral("session_ctrl_alt_del"));
  };
  // The print is looked up at the click, not when the menu opens. Without a state it stays empty,
  // and onCopyFingerprint() then only shows its notice.
  actions.copyFingerprint = [ctx, key] {
    if (!ctx) return;
    QString fingerprint;
    try {
      fingerprint = FingerprintState::find(ctx->locator(), key).value();
    } catch (const ServiceNotFoundError&) {
    }
    onCopyFingerprint(*ctx, fingerprint);
  };
  QPointer<ConnectionTabPage> self(this);
  // Takes the same way as the tab's own close button, including the question that may cancel it.
  actions.close = [self, key] {
    if (self) spawn(self->closeTab(key), QStringLiteral("close tab"));
  };
  return tabMenuEntries(facts, actions);
}

// Opens nothing when tabMenuEntriesFor() has no answer, as for a session whose peer information is
// not set yet.
void ConnectionTabPage::showTabMenu(const QString& key, QPoint globalPosition) {
  const std::optional<QList<TabMenuEntry>> entries = tabMenuEntriesFor(key);
  if (!entries || !context_) return;
  QWidget* anchorWindow = window();
  // The press comes in screen coordinates and is turned into those of the top-level window. The
  // menu is placed by a rectangle, so the point becomes one of 1 by 1 at the pointer.
  const QPointF at = anchorWindow->mapFromGlobal(QPointF(globalPosition));
  showEntriesMenu(this, QRectF(at, QSizeF(1, 1)), tabMenuItems(*context_, *entries));
}

// A plain function, because the registration below takes the address of a factory and a
// constructor has none.
SubWindowTabPage* makeRemoteTabPage(WindowContext& context, QVariantMap params) {
  return new ConnectionTabPage(context, std::move(params));
}

namespace {

// The shell makes this feature's tab pages from the module's loading on.
[[maybe_unused]] const bool kRegistered =
    registerSubWindowPageFactory(WindowType::RemoteDesktop, &makeRemoteTabPage) &&
    registerSubWindowPageFactory(WindowType::ViewCamera, &makeViewCameraTabPage);

}  // namespace

}  // namespace orvanta
