/*
 * Reads and writes settings through the bridge to the core, picking the bridge call by the store
 * that an option names. Text options are reduced to a key and a store first, and switches are kept
 * as text, so option2bool and bool2option sit at the two ends of their path. The per-peer
 * functions serve the two peer stores and hand other options to the plain ones, while the session
 * functions take a session's ID and refuse stores that are not the session's. A refused read or
 * write is logged and ends normally with an empty, false or absent answer, so a caller sees no
 * error. The last functions combine such reads into decisions, among them whether an area is
 * blocked while the core reports recent mouse input.
 */
#include "context/option_helpers.h"

#include <QPointer>
#include <chrono>
#include <cmath>

#include "base/debug_print.h"
#include "base/delay.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

// How recent the core's last mouse input must be for the area to count as controlled.
constexpr qint64 kRemoteMouseWindowMs = 120;

// Gives text options the form that the store switches take, so the choice of a bridge call is
// written once for both kinds of key.
RuntimeOption runtime(const TextOption& option) {
  return RuntimeOption{option.store, option.keyText()};
}

// The answer of a read or write that is not made.
template <class T>
QCoro::Task<T> notMade() {
  // A value-initialised answer: an empty string for QString, no value for an optional. It lets a
  // plain function that refuses a store still return a task that can be awaited.
  co_return T{};
}
template <>
QCoro::Task<void> notMade<void>() {
  co_return;
}

void logOtherStore(const QString& what, const QString& key) {
  debugPrint(QStringLiteral("Option not in that store: ") + what + QLatin1Char(' ') + key);
}

}  // namespace

// Only the text opposite to the default changes the result, so an empty or unknown text reads as
// the default. With a default of true, "" and "x" give true and "N" gives false; with a default of
// false, only "Y" gives true.
bool option2bool(const BoolOption& option, const QString& value) {
  return option.defaultValue ? value != QLatin1String("N") : value == QLatin1String("Y");
}

// The default value of a DefaultAsEmpty option is written as the build's own default text; all
// else is a plain "Y" or "N". With a default of true, writing false gives "N" in any build, while
// writing true gives optionYes, which is "Y" for a custom client.
QString bool2option(const BoolOption& option, bool value, bool customClient) {
  if (value == option.defaultValue && option.text == BoolText::DefaultAsEmpty) {
    const BuildDefaults defaults = buildDefaults(customClient);
    return value ? defaults.optionYes : defaults.optionNo;
  }
  return value ? QStringLiteral("Y") : QStringLiteral("N");
}

QString bool2option(WindowContext& context, const BoolOption& option, bool value) {
  return bool2option(option, value, context.isCustomClient());
}

// A custom client gets its defaults spelled out; other builds get the initial values of the
// struct. The "," for the whitelist stands for an empty list, and whitelistNotEmpty relies on
// that.
BuildDefaults buildDefaults(bool customClient) {
  if (!customClient) return {};
  return BuildDefaults{
      .optionYes = QStringLiteral("Y"),
      .optionNo = QStringLiteral("N"),
      .optionLang = QStringLiteral("default"),
      .optionTheme = QStringLiteral("system"),
      .optionWhitelist = QStringLiteral(","),
      .optionApproveMode = QStringLiteral("password-click"),
      .optionAccessMode = QStringLiteral("custom"),
  };
}

// This and the six getters after it build the whole set again and take one field, so the answer
// follows what the context says of the client at the time of the call.
QString defaultOptionYes(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionYes;
}
QString defaultOptionNo(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionNo;
}
QString defaultOptionLang(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionLang;
}
QString defaultOptionTheme(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionTheme;
}
QString defaultOptionWhitelist(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionWhitelist;
}
QString defaultOptionApproveMode(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionApproveMode;
}
QString defaultOptionAccessMode(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionAccessMode;
}

QString readOption(WindowContext& context, const TextOption& option) {
  return readOption(context, runtime(option));
}

// Answers without a wait. Stores that need a peer or a session cannot be served here and give an
// empty text, which a switch read through the BoolOption overload turns into its default.
QString readOption(WindowContext& context, const RuntimeOption& option) {
  Pendrell& bridge = core(context);
  const QString& key = option.key;
  switch (option.store) {
    case OptionStore::Main:
      return bridge.mainGetOptionSync(key);
    case OptionStore::Local:
      return bridge.mainGetLocalOption(key);
    case OptionStore::UserDefault:
      return bridge.mainGetUserDefaultOption(key);
    case OptionStore::LocalUi:
      return bridge.getLocalUiOption(key);
    case OptionStore::Buildin:
      return bridge.mainGetBuildinOption(key);
    // Both leave the switch for the message below it. There is no default label, so a compiler
    // that checks enum switches can point here when a store is added.
    case OptionStore::Peer:
    case OptionStore::PeerUi:
      break;
    case OptionStore::Session:
    case OptionStore::SessionUi:
    case OptionStore::SessionToggle:
      logOtherStore(QStringLiteral("reading the session's option"), key);
      return {};
  }
  debugPrint(QStringLiteral("reading the per-peer option ") + key +
             QStringLiteral(" without a peer"));
  return {};
}

bool readOption(WindowContext& context, const BoolOption& option) {
  return option2bool(option, readOption(context, TextOption{option.key, option.store}));
}

QString readPeerOption(WindowContext& context, const QString& peerId, const TextOption& option) {
  return readPeerOption(context, peerId, runtime(option));
}

// The peer's ID counts for the two peer stores only; an option of another store is read as if no
// peer had been given.
QString readPeerOption(WindowContext& context, const QString& peerId, const RuntimeOption& option) {
  if (option.store == OptionStore::Peer)
    return core(context).mainGetPeerOptionSync(peerId, option.key);
  if (option.store == OptionStore::PeerUi)
    return core(context).mainGetPeerUiOptionSync(peerId, option.key);
  return readOption(context, option);
}

bool readPeerOption(WindowContext& context, const QString& peerId, const BoolOption& option) {
  return option2bool(option, readPeerOption(context, peerId, TextOption{option.key, option.store}));
}

// Only the Main store has an awaited read here. The others take the same path as readOption, with
// the same empty answer for a store that does not fit.
TiedTask<QString> loadOption(Tied<WindowContext> context, TextOption option) {
  if (option.store != OptionStore::Main) co_return readOption(*context, option);
  co_return co_await core(*context).mainGetOption(option.keyText());
}

TiedTask<bool> loadOption(Tied<WindowContext> context, BoolOption option) {
  const QString value = co_await loadOption(context, TextOption{option.key, option.store});
  co_return option2bool(option, value);
}

TiedTask<void> writeOption(Tied<WindowContext> context, TextOption option, QString value) {
  // Built before the wait: GCC destroys a temporary of an awaited call's arguments wrongly.
  const RuntimeOption stored = runtime(option);
  co_await writeOption(context, stored, value);
}

// The counterpart of readOption, store by store. A built-in, per-peer or session option is logged
// and left unwritten, and the task still completes normally, so its end does not prove that a
// value was stored.
TiedTask<void> writeOption(Tied<WindowContext> context, RuntimeOption option, QString value) {
  Pendrell& bridge = core(*context);
  const QString key = option.key;
  switch (option.store) {
    case OptionStore::Main:
      co_await bridge.mainSetOption(key, value);
      co_return;
    case OptionStore::Local:
      co_await bridge.mainSetLocalOption(key, value);
      co_return;
    case OptionStore::UserDefault:
      co_await bridge.mainSetUserDefaultOption(key, value);
      co_return;
    case OptionStore::LocalUi:
      co_await bridge.setLocalUiOption(key, value);
      co_return;
    case OptionStore::Buildin:
      debugPrint(QStringLiteral("the built-in option ") + key + QStringLiteral(" is not written"));
      co_return;
    case OptionStore::Peer:
    case OptionStore::PeerUi:
      break;
    case OptionStore::Session:
    case OptionStore::SessionUi:
    case OptionStore::SessionToggle:
      logOtherStore(QStringLiteral("writing the session's option"), key);
      co_return;
  }
  debugPrint(QStringLiteral("writing the per-peer option ") + key +
             QStringLiteral(" without a peer"));
}

// The text depends on the kind of client as well as on the value, so it is worked out from the
// context before the write.
TiedTask<void> writeOption(Tied<WindowContext> context, BoolOption option, bool value) {
  const QString text = bool2option(*context, option, value);
  co_await writeOption(context, TextOption{option.key, option.store}, text);
}

TiedTask<void> writePeerOption(Tied<WindowContext> context, QString peerId, TextOption option,
                               QString value) {
  const RuntimeOption stored = runtime(option);
  co_await writePeerOption(context, peerId, stored, value);
}

// Options outside the two peer stores fall through to writeOption, which ignores the peer.
TiedTask<void> writePeerOption(Tied<WindowContext> context, QString peerId, RuntimeOption option,
                               QString value) {
  if (option.store == OptionStore::Peer) {
    co_await core(*context).mainSetPeerOption(peerId, option.key, value);
  } else if (option.store == OptionStore::PeerUi) {
    // This bridge call is synchronous, so the branch ends without a wait, unlike the other two.
    core(*context).mainSetPeerUiOptionSync(peerId, option.key, value);
  } else {
    co_await writeOption(context, option, value);
  }
}

TiedTask<void> writePeerOption(Tied<WindowContext> context, QString peerId, BoolOption option,
                               bool value) {
  const QString text = bool2option(*context, option, value);
  co_await writePeerOption(context, peerId, TextOption{option.key, option.store}, text);
}

namespace {

// The bridge's calls of a session's stores, holding the session's ID, the key and the value until
// they end (a bridge may read them after a wait of its own); the bridge is used only as the call
// is made.
QCoro::Task<std::optional<QString>> getSessionText(Pendrell* core, QUuid session,
                                                   RuntimeOption option) {
  // Any store but SessionUi takes the second call, so callers must check with isSessionText first.
  if (option.store == OptionStore::SessionUi)
    co_return co_await core->sessionGetUiOption(session, option.key);
  co_return co_await core->sessionGetOption(session, option.key);
}

QCoro::Task<QString> getSessionPeerText(Pendrell* core, QUuid session, QString key) {
  co_return co_await core->sessionGetPeerOption(session, key);
}

QCoro::Task<void> setSessionText(Pendrell* core, QUuid session, RuntimeOption option,
                                 QString value) {
  if (option.store == OptionStore::SessionUi) {
    co_await core->sessionSetUiOption(session, option.key, value);
  } else {
    // The bridge's setter for the plain session store carries another name than its getter,
    // sessionGetOption.
    co_await core->sessionPeerOption(session, option.key, value);
  }
}

QCoro::Task<std::optional<bool>> getSessionToggle(Pendrell* core, QUuid session, QString key) {
  co_return co_await core->sessionGetToggleOption(session, key);
}

// No wanted value is passed on: a caller that needs a certain state has to read the switch first,
// and two calls are two flips.
QCoro::Task<void> flipToggle(Pendrell* core, QUuid session, QString key) {
  co_await core->sessionToggleOption(session, key);
}

// SessionToggle is left out on purpose of the callers' checks: switches go through the toggle
// functions, and the text functions refuse them.
bool isSessionText(OptionStore store) {
  return store == OptionStore::Session || store == OptionStore::SessionUi;
}

}  // namespace

// A plain function, not a coroutine: the references are copied into the parameters of
// getSessionText, so the caller's session ID and option may go before the task ends. That is also
// why the TextOption overload can pass a temporary. A refusal is logged at the call itself, not
// when the task is awaited.
QCoro::Task<std::optional<QString>> loadSessionOption(Pendrell& core, const QUuid& session,
                                                      const RuntimeOption& option) {
  if (isSessionText(option.store)) return getSessionText(&core, session, option);
  logOtherStore(QStringLiteral("reading the session's option"), option.key);
  return notMade<std::optional<QString>>();
}

QCoro::Task<std::optional<QString>> loadSessionOption(Pendrell& core, const QUuid& session,
                                                      const TextOption& option) {
  return loadSessionOption(core, session, runtime(option));
}

// Serves the Session store alone; a SessionUi option is refused here although loadSessionOption
// takes it.
QCoro::Task<QString> loadSessionPeerOption(Pendrell& core, const QUuid& session,
                                           const TextOption& option) {
  if (option.store == OptionStore::Session)
    return getSessionPeerText(&core, session, option.keyText());
  logOtherStore(QStringLiteral("reading the session's peer option"), option.keyText());
  return notMade<QString>();
}

// A refused write gives a finished task, so only the log tells it from one that was made.
QCoro::Task<void> writeSessionOption(Pendrell& core, const QUuid& session,
                                     const RuntimeOption& option, const QString& value) {
  if (isSessionText(option.store)) return setSessionText(&core, session, option, value);
  logOtherStore(QStringLiteral("writing the session's option"), option.key);
  return notMade<void>();
}

QCoro::Task<void> writeSessionOption(Pendrell& core, const QUuid& session, const TextOption& option,
                                     const QString& value) {
  return writeSessionOption(core, session, runtime(option), value);
}

// For a store that does not fit, the answer is false even when the option's default is true, since
// option2bool has no part in this path.
bool readSessionToggle(Pendrell& core, const QUuid& session, const BoolOption& option) {
  if (option.store == OptionStore::SessionToggle)
    return core.sessionGetToggleOptionSync(session, option.keyText());
  logOtherStore(QStringLiteral("reading the session's switch"), option.keyText());
  return false;
}

// Unlike readSessionToggle, a refusal can be told from a switch that is off: it has no value.
QCoro::Task<std::optional<bool>> loadSessionToggle(Pendrell& core, const QUuid& session,
                                                   const BoolOption& option) {
  if (option.store == OptionStore::SessionToggle)
    return getSessionToggle(&core, session, option.keyText());
  logOtherStore(QStringLiteral("reading the session's switch"), option.keyText());
  return notMade<std::optional<bool>>();
}

QCoro::Task<void> flipSessionToggle(Pendrell& core, const QUuid& session,
                                    const BoolOption& option) {
  if (option.store == OptionStore::SessionToggle)
    return flipToggle(&core, session, option.keyText());
  logOtherStore(QStringLiteral("flipping the session's switch"), option.keyText());
  return notMade<void>();
}

// Asks by key alone; the option's store plays no part, here or in the next two functions.
bool isOptionFixed(WindowContext& context, const TextOption& option) {
  return core(context).mainIsOptionFixed(option.keyText());
}

bool isOptionFixed(WindowContext& context, const BoolOption& option) {
  return core(context).mainIsOptionFixed(option.keyText());
}

bool isOptionShown(WindowContext& context, const BoolOption& option) {
  return core(context).mainShowOption(option.keyText());
}

bool isUnlockPinDisabled(WindowContext& context) {
  return readOption(context, kDisableUnlockPin);
}

bool isChangeIdDisabled(WindowContext& context) {
  return readOption(context, kDisableChangeId);
}

bool isChangePermanentPasswordDisabled(WindowContext& context) {
  return readOption(context, kDisableChangePermanentPassword);
}

// A lone "," counts as empty because it is a custom client's default text for the list. The
// comparison is exact: "" and "," give false, any other text gives true.
bool whitelistNotEmpty(WindowContext& context) {
  const QString whitelist = readOption(context, kWhitelist);
  return !whitelist.isEmpty() && whitelist != QLatin1String(",");
}

// The option has the opposite sense, so turning the service on stores false. The write is spawned
// and not awaited: when this task ends, the option may not be stored yet.
TiedTask<void> start_service(Tied<WindowContext> context, bool on) {
  spawn(writeOption(context, kStopService, !on), QStringLiteral("start_service"));
  co_return;
}

TiedTask<bool> callMainCheckSuperUserPermission(Tied<WindowContext> context) {
  co_return co_await core(*context).mainCheckSuperUserPermission();
}

// The control permissions decide first, and any answer but "true" or "false" leaves it to the
// options. There "view" blocks and "full" does not, whatever the modification switch says; with
// another mode, such as "custom", the switch decides, so allowed modification gives false.
TiedTask<bool> canBeBlocked(Tied<WindowContext> context) {
  const QString byPermissions = co_await core(*context).mainGetCommon(
      QStringLiteral("is-remote-modify-enabled-by-control-permissions"));
  if (byPermissions == QLatin1String("true")) co_return false;
  if (byPermissions == QLatin1String("false")) co_return true;
  const QString accessMode = co_await loadOption(context, kAccessMode);
  const bool allowModification = co_await loadOption(context, kAllowRemoteConfigModification);
  if (accessMode == QLatin1String("view")) co_return true;
  if (accessMode == QLatin1String("full")) co_return false;
  co_return !allowModification;
}

// Tied to the window; the flag belongs to a widget that may go first, so it is asked for before
// each write.
TiedTask<void> shouldBeBlocked(Tied<WindowContext> context, QPointer<Observable<bool>> flag,
                               BlockUse use) {
  // Without a use function the mouse check alone decides. With one, a false answer clears the flag
  // and skips the mouse check.
  if (use) {
    const bool allowed = co_await use();
    if (!flag) co_return;
    if (!allowed) {
      flag->setValue(false);
      co_return;
    }
  }
  // Taken before the waits, so the delay does not add to the age of the input. With t = 10000 and
  // an input at 9950 the difference is 50, which blocks; a clock read after the 120 ms delay would
  // give at least 170 and miss it.
  const qint64 t = context->nowMs();
  co_await core(*context).mainCheckMouseTime();
  co_await delay(std::chrono::milliseconds(kRemoteMouseWindowMs));
  const double mouseTime = co_await core(*context).mainGetMouseTime();
  // The widget may have gone during the three waits above, so the earlier check no longer holds.
  if (!flag) co_return;
  // An input during the waits is later than t and gives a negative difference, which also blocks:
  // 10000 - 10060 = -60. An input at 9880 gives exactly 120 and does not.
  const double sinceMouse = static_cast<double>(t) - mouseTime;
  // A difference that is not a number does not block.
  flag->setValue(!std::isnan(sinceMouse) && sinceMouse < kRemoteMouseWindowMs);
}

}  // namespace orvanta
