// The calls between windows, in one place: every method one window asks of another, with its
// typed request and answer, the one codec that turns them into the codec values the sub-window
// host carries (JSON texts are written with nlohmann ordered JSON, so that key order and
// "1280.0" survive), the window kinds that answer it, and the handler table that a window's page
// fills. Nothing else names an inter-window method.
//
//   Caller:   co_await callWindow<calls::ActiveSession>(context, windowId, peerId);  // -> bool
//   Answerer: table.on<calls::ActiveSession>([](QString peerId, int from) { ... });
//
// A call's arguments arrive as their wire form; the table decodes them before the handler runs.
// All that is not a plain answer is settled in WindowCallTable::dispatch alone: an argument of
// the wrong type (a map where a text is due, a text that is not the JSON object it should be) is
// answered with the error "window_call_bad_arguments" and a log line; a request that is well
// typed but names nothing (a window id that is no number, a kind without a name) is skipped as
// its call says, logged and answered null; a method the window does not answer is answered null
// (callers ask every window of a kind and read null as "no").
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <concepts>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "context/desktop_multi_window.h"
#include "context/multi_window_helpers.h"
#include "context/window_kinds.h"
#include "method_channel.h"

namespace orvanta {

struct ScreenInfo;
class WindowContext;

namespace calls {

using Json = nlohmann::ordered_json;

// The request of a call without arguments.
struct NoArgs {};

// An argument of the wrong type: the call is answered with an error.
class CallArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A well-typed request that its call skips: the message (when any) is logged, the answer is null.
class CallSkipped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An answer of the wrong type, raised in the caller.
class CallAnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The error code of the answer to a call whose arguments have the wrong type.
inline constexpr char kBadArgumentsError[] = "window_call_bad_arguments";

// Each call: its method name, the kinds of window that answer it (Main is the main window), and
// its codec. A void answer is null on the wire. A call that every kind answers, or every kind
// that shows a peer's screen, names the list that the kind table makes (window_kinds.h).
#define ORVANTA_CALL_CODEC(RequestType, AnswerType)                  \
  using Request = RequestType;                                       \
  using Answer = AnswerType;                                         \
  static QVariant encodeRequest(const Request& request);             \
  static Request decodeRequest(const QVariant& value);               \
  static QVariant encodeAnswer(const AnswerCarrier<Answer>& answer); \
  static Answer decodeAnswer(const QVariant& value);

// A void answer is carried as nothing.
template <class T>
struct AnswerCarrierOf {
  using type = T;
};
template <>
struct AnswerCarrierOf<void> {
  using type = NoArgs;
};
template <class T>
using AnswerCarrier = typename AnswerCarrierOf<T>::type;

// The new-session calls share one codec: the message is the JSON object the window is opened
// with ({"type", "id", "password", "forceRelay", ...}), as a JSON text; no answer.
struct NewSessionCall {
  ORVANTA_CALL_CODEC(Json, void)
};
// A kind's new-session call: the method its row of the kind table names, answered by the kind.
template <WindowType Kind>
struct NewSession : NewSessionCall {
  static constexpr const char* kName = newSessionMethodOf(Kind);
  static_assert(*kName != '\0', "the kind's sessions each open a window of their own");
  static constexpr WindowType kAnsweredBy[] = {Kind};
};
// A terminal for a peer in a terminal window that is open already.
struct NewTerminal : NewSessionCall {
  static constexpr char kName[] = "new_terminal";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Terminal};
};
// The terminals that a peer kept for this client: the JSON text {"peer_id",
// "persistent_sessions"}, sent by a terminal window to itself. The window reads the text itself
// (a text that is not such an object is logged there and ignored).
struct RestoreTerminalSessions {
  static constexpr char kName[] = "restore_terminal_sessions";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Terminal};
  ORVANTA_CALL_CODEC(QString, void)
};
// The window closes all its tabs before its sender closes it; answered once they are closed.
struct OnDestroy {
  static constexpr char kName[] = "onDestroy";
  static constexpr const auto& kAnsweredBy = kAllWindowKinds;
  ORVANTA_CALL_CODEC(NoArgs, void)
};
// Whether the window shows a tab of the peer (and brings it to the front then). Request: the
// peer ID as text. Answer: true, anything else reads as false (a window that has no such tab).
struct ActiveSession {
  static constexpr char kName[] = "active_session";
  static constexpr const auto& kAnsweredBy = kAllWindowKinds;
  ORVANTA_CALL_CODEC(QString, bool)
};

// The same for a peer's display: the JSON text {"id", "display"}.
struct DisplaySession {
  QString id;
  int display = 0;
};
struct ActiveDisplaySession {
  static constexpr char kName[] = "active_display_session";
  static constexpr const auto& kAnsweredBy = kScreenWindowKinds;
  ORVANTA_CALL_CODEC(DisplaySession, bool)
};

// The keys of the window's tabs (the peers), joined by ","; null from a window without a list.
struct GetRemoteList {
  static constexpr char kName[] = "get_remote_list";
  static constexpr const auto& kAnsweredBy = kScreenWindowKinds;
  ORVANTA_CALL_CODEC(NoArgs, std::optional<QStringList>)
};

// One method name, asked of two kinds with two meanings.
inline constexpr char kRemoteWindowCoords[] = "remote_window_coords";
// Of a remote window (an empty text): its display's coordinates as a JSON text, or null.
struct RemoteWindowCoords {
  static constexpr const char* kName = kRemoteWindowCoords;
  static constexpr const auto& kAnsweredBy = kScreenWindowKinds;
  ORVANTA_CALL_CODEC(NoArgs, std::optional<QString>)
};
// Of the main window (the caller's window id as decimal text): the answers of the other active
// remote windows, as a JSON list of texts. A text that is no window id is answered with null.
struct OtherRemoteWindowCoords {
  static constexpr const char* kName = kRemoteWindowCoords;
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(int, QStringList)
};

// Full screen on or off: "true" or "false".
struct SetFullscreen {
  static constexpr char kName[] = "set_fullscreen";
  static constexpr const auto& kAnsweredBy = kScreenWindowKinds;
  ORVANTA_CALL_CODEC(bool, void)
};

// The window builds its content anew (a language or theme change).
struct Rebuild {
  static constexpr char kName[] = "rebuild";
  static constexpr const auto& kAnsweredBy = kMainAndAllWindowKinds;
  ORVANTA_CALL_CODEC(NoArgs, void)
};

// A moved tab's session data, from the window it left: the JSON text {"id", "close"}; the data
// as text, or null when the window keeps none.
struct CachedSessionQuery {
  QString id;
  bool close = false;
};
struct GetCachedSessionData {
  static constexpr char kName[] = "get_cached_session_data";
  static constexpr const auto& kAnsweredBy = kScreenWindowKinds;
  ORVANTA_CALL_CODEC(CachedSessionQuery, QString)
};

// A sub-window became visible (active) or hidden: the map {id}.
struct Show {
  static constexpr char kName[] = "show";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(int, void)
};
struct Hide {
  static constexpr char kName[] = "hide";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(int, void)
};

// A connection asked for in another window: the map {id, isFileTransfer, isViewCamera,
// isTerminal, isTcpTunneling, isRDP, password, isSharedPassword, forceRelay, connToken} (absent
// options are null; a flag that is not a bool is false).
struct ConnectRequest {
  QString id;
  bool forceRelay = false;
  ConnectOptions options;
};
struct Connect {
  static constexpr char kName[] = "connect";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(ConnectRequest, void)
};

// Displays to open in windows of their own: the JSON text {"window_id", "peer_id", "display",
// "display_count", "window_type", "screen_rect": {"l", "t", "r", "b"} when given}.
struct MonitorSession {
  int windowId = 0;
  QString peerId;
  int display = 0;
  int displayCount = 0;
  int windowType = 0;
  std::optional<QRectF> screenRect;
};
struct OpenMonitorSession {
  static constexpr char kName[] = "open_monitor_session";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(MonitorSession, void)
};

// A tab moved out of its window: the text "<window id>,<peer id>,<session id>,<kind name>". A
// window id or kind that cannot be read is logged and the move skipped.
struct MovedTab {
  int windowId = 0;
  QString peerId;
  QString sessionId;
  WindowType type = WindowType::Unknown;
};
struct MoveTabToNewWindow {
  static constexpr char kName[] = "move_tab_to_new_window";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(MovedTab, void)
};

// The main window's screens, for windows that cannot ask the system (an empty text): the JSON
// list [{"frame": {"l", "t", "r", "b"}, "visibleFrame": {...}, "scaleFactor"}].
struct GetScreenList {
  static constexpr char kName[] = "get_screen_list";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(NoArgs, QList<ScreenInfo>)
};

// The main window's own screen, for the display menus of other windows (an empty text): the
// JSON object {"frame", "visibleFrame", "scaleFactor"} of the screen the main window lies on, or
// "" when it lies on none.
struct GetWindowInfo {
  static constexpr char kName[] = "get_window_info";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(NoArgs, std::optional<ScreenInfo>)
};

// Sent to the main window on pointer moves at a view's edge: the map {"dx", "dy"} (integers);
// the answer is whether the launcher moved the mouse cursor. Never logged: it comes with every
// move.
inline constexpr char kBumpMouse[] = "bump_mouse";
struct MouseBump {
  int dx = 0;
  int dy = 0;
};
struct BumpMouse {
  static constexpr const char* kName = kBumpMouse;
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(MouseBump, bool)
};

// Sent to the main window by a session window's add button (arguments ignored): bring the main
// window to the front. Answered null at once; the work goes on without the caller.
inline constexpr char kMainWindowOnTop[] = "main_window_on_top";
struct MainWindowOnTop {
  static constexpr const char* kName = kMainWindowOnTop;
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(NoArgs, void)
};

// The signed-in user changed in another window (arguments ignored): the main window reads the
// current user again. Answered null at once.
struct RefreshCurrentUser {
  static constexpr char kName[] = "refresh_current_user";
  static constexpr WindowType kAnsweredBy[] = {WindowType::Main};
  ORVANTA_CALL_CODEC(NoArgs, void)
};

// Each tab's key and its session id ("<key>,<session id>"), joined by ";" (arguments ignored).
struct GetSessionIdList {
  static constexpr char kName[] = "get_session_id_list";
  static constexpr const auto& kAnsweredBy = kScreenWindowKinds;
  ORVANTA_CALL_CODEC(NoArgs, QString)
};

// Asked of a session window before another grabs the keyboard (arguments ignored); nothing to
// do here.
struct DisableGrabKeyboard {
  static constexpr char kName[] = "disable_grab_keyboard";
  static constexpr const auto& kAnsweredBy = kScreenWindowKinds;
  ORVANTA_CALL_CODEC(NoArgs, void)
};

#undef ORVANTA_CALL_CODEC

// Every call but the kinds' new-session calls (which the kind table makes), for the table test:
// X(Call).
// clang-format off
#define ORVANTA_WINDOW_CALLS(X)                                                                  \
  X(ActiveSession) X(ActiveDisplaySession) X(GetRemoteList) X(RemoteWindowCoords)                \
  X(OtherRemoteWindowCoords) X(SetFullscreen) X(Rebuild) X(GetCachedSessionData)                 \
  X(Show) X(Hide) X(Connect) X(OpenMonitorSession) X(MoveTabToNewWindow) X(GetScreenList)     \
  X(GetWindowInfo) X(BumpMouse) X(MainWindowOnTop) X(RefreshCurrentUser) X(NewTerminal)        \
  X(RestoreTerminalSessions) X(OnDestroy)                                                      \
  X(GetSessionIdList) X(DisableGrabKeyboard)
// clang-format on

// One call as data (the kinds' new-session calls first, in the table's order).
struct CallInfo {
  const char* name;
  std::span<const WindowType> answeredBy;
};
std::span<const CallInfo> allCalls();

// The JSON value as a codec value (integers stay integers).
QVariant variantOf(const Json& value);
QVariantMap variantMapOf(const Json& object);

namespace detail {

template <class R>
concept Awaitable = requires(R r) {
  r.operator co_await();
};

template <class Call>
QCoro::Task<typename Call::Answer> decodeAnswerOf(QCoro::Task<QVariant> call) {
  const QVariant answer = co_await std::move(call);
  if constexpr (std::is_void_v<typename Call::Answer>) {
    co_return;
  } else {
    co_return Call::decodeAnswer(answer);
  }
}

}  // namespace detail

}  // namespace calls

// Asks the window targetWindowId; its decoded answer. Errors of the host or of the other window
// (MethodCallError, MissingPluginError) and calls::CallAnswerError reach the caller.
template <class Call>
QCoro::Task<typename Call::Answer> callWindow(WindowContext& context, int targetWindowId,
                                              typename Call::Request request = {}) {
  return calls::detail::decodeAnswerOf<Call>(DesktopMultiWindow::invokeMethod(
      context, targetWindowId, QString::fromLatin1(Call::kName), Call::encodeRequest(request)));
}

// Asks the window targetWindowId for a new session of kind's: the new-session call that the kind
// table names for kind, with message. Raises std::logic_error for a kind without one (its
// sessions each open a window of their own).
QCoro::Task<void> callNewSession(WindowContext& context, WindowType kind, int targetWindowId,
                                 calls::Json message);

// A window's answers to the calls of other windows: one handler per method, each given the
// decoded request and the caller's window id. A handler returns the answer, or a task of it
// (QCoro::Task or TiedTask).
class WindowCallTable {
 public:
  using Logger = std::function<void(const MethodCall& call, int fromWindowId)>;

  template <class Call, class F>
  WindowCallTable& on(F handler) {
    return on<Call>(QString::fromLatin1(Call::kName), std::move(handler));
  }
  // For calls that share a codec under several names (the new-session calls).
  template <class Call, class F>
  WindowCallTable& on(QString method, F handler) {
    entries_->insert(std::move(method),
                     [handler = std::move(handler)](QVariant arguments, int from) {
                       return run<Call, F>(handler, std::move(arguments), from);
                     });
    return *this;
  }
  // Sees every call before it is decoded (the log lines of the window's calls).
  WindowCallTable& setLogger(Logger logger) {
    *logger_ = std::move(logger);
    return *this;
  }

  bool handles(const QString& method) const { return entries_->contains(method); }
  QStringList methods() const { return entries_->keys(); }

  // Decodes the call, runs its handler and encodes the answer; the one place where a wrongly
  // typed argument is answered with an error (MethodCallError) and an unknown method with null.
  QCoro::Task<QVariant> dispatch(MethodCall call, int fromWindowId) const;
  // Makes this table the window's handler of calls from other windows. Copies of a table share
  // its handlers, so one added later is heard too. With an owner (the page whose members the
  // handlers use), a call that arrives once the owner is gone is answered null.
  void install(WindowContext& context, QObject* owner = nullptr) const;

 private:
  using Entry = std::function<QCoro::Task<QVariant>(QVariant arguments, int fromWindowId)>;

  template <class Call, class F>
  static QCoro::Task<QVariant> run(F handler, QVariant arguments, int from) {
    typename Call::Request request = Call::decodeRequest(arguments);
    using Result = std::invoke_result_t<F&, typename Call::Request, int>;
    if constexpr (std::is_void_v<typename Call::Answer>) {
      if constexpr (calls::detail::Awaitable<Result>) {
        co_await handler(std::move(request), from);
      } else {
        handler(std::move(request), from);
      }
      co_return QVariant();
    } else {
      if constexpr (calls::detail::Awaitable<Result>) {
        co_return Call::encodeAnswer(co_await handler(std::move(request), from));
      } else {
        co_return Call::encodeAnswer(handler(std::move(request), from));
      }
    }
  }

  static QCoro::Task<QVariant> dispatchIn(Entry entry, MethodCall call, int fromWindowId);

  std::shared_ptr<QHash<QString, Entry>> entries_ = std::make_shared<QHash<QString, Entry>>();
  std::shared_ptr<Logger> logger_ = std::make_shared<Logger>();
};

}  // namespace orvanta
