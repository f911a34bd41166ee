/*
 * Turns links and command lines into one session request and brings later links from the deep-link
 * channel to their subscribers. A link is parsed, checked for the program's own scheme and
 * rewritten as an argument list; from there it shares the argument scan and the peer ID check with
 * command lines. The session is opened on a later turn, so a true answer means requested, not
 * opened. The subscriptions of a window share one list and one channel handler, and each lives
 * only while its shared flag exists and is true.
 */
#include "context/uri_links.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVariantMap>

#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"

namespace orvanta {

namespace {

bool isHex(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Every "%" starts an escape of two hexadecimal digits.
bool escapesValid(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('%')) continue;
    if (i + 2 >= text.size()) return false;
    if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Decodes the escapes of unreserved characters; writes the others with upper-case digits.
QString normalizeEscapes(const QString& text) {
  // Expects text that passed escapesValid, as the two digits are read unchecked. In one pass
  // "%41%2f" becomes "A%2F", while "%2541" stays as it is: the digits after a kept escape are not
  // decoded again.
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('%')) {
      out += text[i];
      continue;
    }
    const char byte = static_cast<char>(text.mid(i + 1, 2).toInt(nullptr, 16));
    if (isUnreserved(byte)) {
      out += QLatin1Char(byte);
    } else {
      out += QLatin1Char('%') + text.mid(i + 1, 2).toUpper();
    }
    i += 2;
  }
  return out;
}

bool hasControlCharacter(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  return false;
}

bool validScheme(const QString& scheme) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*\\z"));
  return re.match(scheme).hasMatch();
}

// userinfo "@" host ":" port, the host in lower case; nothing when the port is not a number or
// an IP literal is not closed.
std::optional<QString> normalizeAuthority(const QString& authority) {
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  const QString userInfo = at >= 0 ? authority.left(at + 1) : QString();
  const QString hostPort = authority.mid(at + 1);
  QString host = hostPort;
  QString port;
  bool hasPort = false;
  if (hostPort.startsWith(QLatin1Char('['))) {
    const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
    if (close < 0) return std::nullopt;
    host = hostPort.left(close + 1);
    const QString rest = hostPort.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(QLatin1Char(':'))) return std::nullopt;
      hasPort = true;
      port = rest.mid(1);
    }
  } else {
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
      host = hostPort.left(colon);
      hasPort = true;
      port = hostPort.mid(colon + 1);
    }
  }
  if (host.contains(QLatin1Char('[')) || host.count(QLatin1Char(']')) > 1) return std::nullopt;
  // isDigit also accepts digits of other scripts, hence the ASCII limit. The range is not checked
  // here: port 99999 passes and is refused later, by isLinkPeerId.
  for (QChar c : port)
    if (!c.isDigit() || c.unicode() > 0x7F) return std::nullopt;
  // Only the host is lowered; the part before "@" keeps its case. A peer ID that stands alone as
  // the authority counts as the host, so it comes out in lower case.
  return normalizeEscapes(userInfo) + normalizeEscapes(host).toLower() +
         (hasPort ? QLatin1Char(':') + port : QString());
}

// A form-encoded component: "+" is a blank, escapes decoded as UTF-8.
QString formDecode(QString text) {
  // Must come before the decoding, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
  text.replace(QLatin1Char('+'), QLatin1Char(' '));
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// A refused peer ID as a log line shows it: secrets redacted, control characters escaped, cut
// short.
QString shownPeerId(const QString& peerId) {
  constexpr qsizetype kShown = 80;
  QString out;
  for (QChar c : redactLink(peerId.left(kShown))) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  if (peerId.size() > kShown) out += QStringLiteral("...");
  return out;
}

// A missing target shows up only in the log, since handleUriLink has answered true before this
// runs.
TiedTask<void> openSession(Tied<WindowContext> context, UriLinkAction action) {
  // The target is held for the whole call.
  const std::shared_ptr<UriLinkTarget> target = context->uriLinkTarget();
  if (!target) {
    debugPrint(QStringLiteral("no window takes program links here"));
    co_return;
  }
  co_await target->openSession(std::move(action));
}

// Whether uri is of the program's own scheme (the core's prefix up to its ":"); a link of any
// other scheme (a web address, a file, script) asks nothing of the program.
bool isOwnScheme(WindowContext& context, const LinkUri& uri) {
  const QString prefix = core(context).mainUriPrefixSync();
  const qsizetype colon = prefix.indexOf(QLatin1Char(':'));
  return colon > 0 && uri.scheme.compare(prefix.left(colon), Qt::CaseInsensitive) == 0;
}

bool refuseOtherScheme(WindowContext& context, const LinkUri& uri) {
  if (isOwnScheme(context, uri)) return false;
  debugPrint(QStringLiteral("refused a link of another scheme: ") +
             shownPeerId(uri.scheme.isEmpty() ? QStringLiteral("(none)") : uri.scheme));
  return true;
}

TiedTask<void> bringMainWindowToFront(Tied<WindowContext> context) {
  const std::shared_ptr<UriLinkTarget> target = context->uriLinkTarget();
  if (!target) {
    debugPrint(QStringLiteral("no window takes program links here"));
    co_return;
  }
  co_await target->windowOnTop();
}

void deliverLink(WindowContext& context, bool handleByUi, const QVariant& link) {
  const QString text = link.toString();
  debugPrint(QStringLiteral("uni links: ") + redactLink(text) + QStringLiteral(", handleByUi: ") +
             (handleByUi ? QStringLiteral("true") : QStringLiteral("false")));
  if (link.isNull() || text.isEmpty()) {
    debugPrint(QStringLiteral("uni listen error: uri is empty."));
    return;
  }
  const std::optional<LinkUri> uri = parseLinkUri(text);
  if (!uri || refuseOtherScheme(context, *uri)) return;
  if (handleByUi) {
    handleUriLink(context, UriLinkInput{.uri = uri});
    return;
  }
  // The core gets the text as it came, not the normalized parts.
  spawn(core(context).sendUrlScheme(text), QStringLiteral("send_url_scheme"));
}

void deliverArguments(WindowContext& context, bool handleByUi, const QVariant& arguments) {
  const QStringList list = arguments.toStringList();
  debugPrint(QStringLiteral("uni links arguments: ") + redactedArgumentsText(list) +
             QStringLiteral(", handleByUi: ") +
             (handleByUi ? QStringLiteral("true") : QStringLiteral("false")));
  // Unlike links, arguments are dropped when the UI does not handle them; the core is not told.
  if (!handleByUi || list.isEmpty()) return;
  if (handleUriLink(context, UriLinkInput{.cmdArgs = list})) return;
  // No session: the window may know the arguments (a dialog of its own).
  const std::shared_ptr<UriLinkTarget> target = context.uriLinkTarget();
  if (!target || !target->openOther(list))
    debugPrint(QStringLiteral("nothing to do for the arguments: ") + redactedArgumentsText(list));
}

TiedTask<QVariant> onUniLinksCall(Tied<WindowContext> context, MethodCall call) {
  auto& state = context->uniLinksListeners();
  // Dead subscriptions go first; a handler may cancel or add a subscription meanwhile.
  state.listeners.removeIf([](const UniLinksListeners::Listener& l) { return l.alive.expired(); });
  // A copy, because listenUniLinks may append to state.listeners during a delivery, which would
  // invalidate the loop's iterators.
  const QList<UniLinksListeners::Listener> listeners = state.listeners;
  const QVariantMap arguments = call.arguments.toMap();
  for (const auto& listener : listeners) {
    if (context.get() == nullptr) break;  // a delivered link may have closed the window
    // The copy can still name a subscription that an earlier listener cancelled in this loop:
    // lock() fails once the flag is gone, and the value is false while someone else holds it.
    const std::shared_ptr<bool> alive = listener.alive.lock();
    if (!alive || !*alive) continue;
    if (call.method == QLatin1String("onLink")) {
      deliverLink(*context, listener.handleByUi, arguments.value(QStringLiteral("link")));
    } else if (call.method == QLatin1String("onArguments")) {
      deliverArguments(*context, listener.handleByUi, arguments.value(QStringLiteral("arguments")));
    }
  }
  co_return QVariant();
}

TiedTask<void> startListening(Tied<WindowContext> context) {
  if (context->engine() == nullptr) co_return;
  // Nothing retries a failed call: channelSet is already true, so later subscriptions skip it and
  // the error only reaches the log.
  try {
    MethodChannel channel(*context->engine(), QString::fromLatin1(plugins::kUniLinksChannel));
    co_await channel.invokeMethod(QStringLiteral("listen"));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("uni links error: ") + redactSecrets(QString::fromUtf8(e.what())));
  }
}

}  // namespace

UriLinkType uriLinkTypeOf(WindowType kind) {
  const WindowKind* row = windowKind(kind);
  // Link types count the kind table from 0, and the window indexes are taken to start at 1, hence
  // the shift that windowTypeOf undoes. If table order and indexes stopped agreeing, links would
  // open the wrong kind.
  return row == nullptr ? UriLinkType::rdp : UriLinkType(windowTypeIndex(kind) - 1);
}

WindowType windowTypeOf(UriLinkType type) {
  return type == UriLinkType::rdp ? kRdpWindowKind : windowTypeFromIndex(int(type) + 1);
}

std::optional<UriLinkType> uriLinkTypeOfArgument(const QString& argument) {
  if (const WindowKind* kind = windowKindOfLinkArgument(argument))
    return uriLinkTypeOf(kind->windowType);
  // The words that are no kind's own.
  if (argument == QLatin1String("--play")) return uriLinkTypeOf(defaultWindowKind());
  // The result no longer tells this word from a plain terminal, so scanLinkArguments compares the
  // argument again to set the administrator flag.
  if (argument == QLatin1String("--terminal-admin")) return UriLinkType::terminal;
  if (argument == QLatin1String("--rdp")) return UriLinkType::rdp;
  return std::nullopt;
}

QList<QPair<QString, QString>> LinkUri::queryParameters() const {
  QList<QPair<QString, QString>> out;
  if (!query) return out;
  for (const QString& part : query->split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    // Only the first "=" separates, so "key=ab==" keeps the value "ab==". The parts are decoded
    // after the splits, so an escaped "&" or "=" stays inside its value.
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) {
      out.append({formDecode(part), QString()});
    } else {
      out.append({formDecode(part.left(eq)), formDecode(part.mid(eq + 1))});
    }
  }
  return out;
}

// lowerName must already be in lower case, since only the link's names are lowered. present tells
// a missing parameter from an empty one and is rewritten on each call, so one variable can serve
// several.
QString LinkUri::queryParameter(const QString& lowerName, bool* present) const {
  QString value;
  bool found = false;
  for (const auto& [name, v] : queryParameters()) {
    if (name.toLower() != lowerName) continue;
    value = v;
    found = true;
  }
  if (present != nullptr) *present = found;
  return value;
}

std::optional<LinkUri> parseLinkUri(const QString& text) {
  if (hasControlCharacter(text) || !escapesValid(text)) return std::nullopt;
  static const QRegularExpression appendixB(
      QStringLiteral("^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?$"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = appendixB.match(text);
  if (!m.hasMatch()) return std::nullopt;
  LinkUri uri;
  uri.text = text;
  if (m.capturedStart(1) >= 0) {
    uri.scheme = m.captured(2);
    if (!validScheme(uri.scheme)) return std::nullopt;
  }
  if (m.capturedStart(3) >= 0) {
    std::optional<QString> authority = normalizeAuthority(m.captured(4));
    if (!authority) return std::nullopt;
    uri.authority = std::move(authority);
  }
  uri.path = normalizeEscapes(m.captured(5));
  if (m.capturedStart(6) >= 0) uri.query = m.captured(7);
  if (m.capturedStart(8) >= 0) uri.fragment = m.captured(9);
  return uri;
}

std::optional<QStringList> urlLinkToCmdArgs(const LinkUri& uri) {
  const QString authority = uri.authority.value_or(QString());
  const QString& path = uri.path;
  static const QRegularExpression onlySlashes(QStringLiteral("^/*\\z"));
  if (authority.isEmpty() && onlySlashes.match(path).hasMatch()) return QStringList();

  QString command;
  QString peerId;
  if (authority == QLatin1String("connection") && path.startsWith(QLatin1String("/new/"))) {
    peerId = path.mid(5);
    command = QStringLiteral("--connect");
  } else if (authority == QLatin1String("config") || authority == QLatin1String("password")) {
    // Without this exit the last branch would take these two words for peer IDs.
    return std::nullopt;
  } else if (uriLinkTypeOfArgument(QStringLiteral("--") + authority).has_value()) {
    command = QStringLiteral("--") + authority;
    if (path.size() > 1) peerId = path.mid(1);
  } else if (authority.size() > 2) {
    if (path.size() <= 1 || path == QLatin1String("/r") || path.startsWith(QLatin1String("/r@"))) {
      peerId = authority + (path.size() > 1 ? path : QString());
      command = QStringLiteral("--connect");
    }
  }

  bool hasKey = false;
  // The key travels inside the peer ID, as in "123?key=K".
  const QString key = uri.queryParameter(QStringLiteral("key"), &hasKey);
  if (!peerId.isEmpty() && hasKey) peerId += QStringLiteral("?key=") + key;
  if (command.isEmpty() || peerId.isEmpty()) return std::nullopt;

  // A value follows its flag even when it is empty, so that scanLinkArguments does not take the
  // next flag for the value.
  QStringList args{command, peerId};
  bool present = false;
  const QString password = uri.queryParameter(QStringLiteral("password"), &present);
  if (present) args << QStringLiteral("--password") << password;
  const QString switchUuid = uri.queryParameter(QStringLiteral("switch_uuid"), &present);
  if (present) args << QStringLiteral("--switch_uuid") << switchUuid;
  uri.queryParameter(QStringLiteral("relay"), &present);
  if (present) args << QStringLiteral("--relay");
  return args;
}

std::optional<UriLinkAction> scanLinkArguments(const QStringList& arguments) {
  std::optional<UriLinkType> type;
  UriLinkAction action;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // An argument that reads arguments[++i] below must be listed here too, or the read could run
    // past the end.
    const bool takesValue = uriLinkTypeOfArgument(argument) ||
                            argument == QLatin1String("--password") ||
                            argument == QLatin1String("--switch_uuid");
    // A member that takes a value but stands last: the line is not acted on.
    if (takesValue && i + 1 >= arguments.size()) return std::nullopt;
    if (const std::optional<UriLinkType> kind = uriLinkTypeOfArgument(argument)) {
      // Each kind sets the administrator flag anew: "--terminal-admin 1 --play 2" ends with peer
      // "2" and the flag false. A password found earlier stays, whichever kind wins.
      type = kind;
      action.terminalAdmin = argument == QLatin1String("--terminal-admin");
      action.peerId = arguments[++i];
    } else if (argument == QLatin1String("--password")) {
      action.password = arguments[++i];
    } else if (argument == QLatin1String("--switch_uuid")) {
      action.switchUuid = arguments[++i];
    } else if (argument == QLatin1String("--relay")) {
      action.forceRelay = true;
    }
  }
  if (!type || action.peerId.isEmpty()) return std::nullopt;
  action.type = *type;
  return action;
}

bool isLinkPeerId(const QString& text) {
  if (text.isEmpty() || text.size() > kMaxLinkPeerIdLength) return false;
    // A host: a name or an IPv4 address, or an IPv6 address in brackets; then a port.
#define ORVANTA_LINK_HOST "(?:[A-Za-z0-9_.-]+|\\[[0-9A-Fa-f:.]+\\])(?::(?<serverPort>[0-9]{1,5}))?"
  // "\z", not "$": "$" also matches before a line break that ends the text. The ID has no
  // blanks: an ID shown grouped is stripped of them before it is used, and one kept with them
  // would be stored as another peer.
  static const QRegularExpression re(QStringLiteral(
      "^(?:[A-Za-z0-9_.-]+|\\[[0-9A-Fa-f:.]+\\])(?::(?<idPort>[0-9]{1,5}))?"  // the ID
      "(?:/r)?(?:@" ORVANTA_LINK_HOST
      ")?(?:/r)?"                             // relay, server
      "(?:\\?key=[A-Za-z0-9+/=_ -]*)?\\z"));  // the server's key
#undef ORVANTA_LINK_HOST
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return false;
  // The pattern admits up to five digits, so 0 and 65536 to 99999 are sorted out here, and toInt
  // cannot overflow. An unmatched group is empty and means no port was given.
  for (const QString& port : {m.captured(u"idPort"), m.captured(u"serverPort")}) {
    if (!port.isEmpty() && (port.toInt() < 1 || port.toInt() > 65535)) return false;
  }
  return true;
}

void withTerminalAdminScope(WindowContext& context, bool terminalAdmin,
                            const std::function<void()>& addSession) {
  Pendrell& core = orvanta::core(context);
  const QString key = QStringLiteral("IS_TERMINAL_ADMIN");
  // Written even when terminalAdmin is false, so that a leftover value does not reach this
  // session. addSession must finish the add before it returns: work it puts off would run with the
  // flag cleared.
  core.mainSetEnv(key, terminalAdmin ? QStringLiteral("Y") : QString());
  try {
    addSession();
  } catch (...) {
    core.mainSetEnv(key, QString());
    throw;
  }
  core.mainSetEnv(key, QString());
}

void setUriLinkTarget(WindowContext& context, std::shared_ptr<UriLinkTarget> target) {
  context.setUriLinkTarget(std::move(target));
}

UriLinkTarget* uriLinkTarget(WindowContext& context) {
  // The raw pointer keeps nothing alive, so do not hold it across a suspension or a change of
  // target; openSession above holds the shared_ptr instead.
  return context.uriLinkTarget().get();
}

bool handleUriLink(WindowContext& context, const UriLinkInput& input) {
  std::optional<QStringList> args;
  if (!input.cmdArgs || input.cmdArgs->isEmpty()) {
    std::optional<LinkUri> uri = input.uri;
    if (!uri && input.uriString) uri = parseLinkUri(*input.uriString);
    if (!uri || refuseOtherScheme(context, *uri)) return false;
    args = urlLinkToCmdArgs(*uri);
  } else {
    const QStringList& cmdArgs = *input.cmdArgs;
    // Only the first member can be a link, and the prefix must match with case. If it parses, the
    // remaining members are ignored; otherwise the whole list is scanned as arguments.
    const QString prefix = core(context).mainUriPrefixSync();
    std::optional<LinkUri> uri;
    if (!prefix.isEmpty() && cmdArgs.first().startsWith(prefix))
      uri = parseLinkUri(cmdArgs.first());
    args = uri ? urlLinkToCmdArgs(*uri) : std::optional<QStringList>(cmdArgs);
  }
  if (!args) return false;

  QPointer<WindowContext> guarded(&context);
  if (args->isEmpty()) {
    spawn(bringMainWindowToFront(guarded), QStringLiteral("windowOnTop"));
    return true;
  }
  std::optional<UriLinkAction> action = scanLinkArguments(*args);
  if (!action) return false;
  if (!isLinkPeerId(action->peerId)) {
    // Such a "peer ID" would be opened, stored among the recent peers and drawn on every start.
    debugPrint(QStringLiteral("refused a link whose peer ID cannot be one: ") +
               shownPeerId(action->peerId));
    return false;
  }
  // On the next turn: the caller's own steps after a true answer run first.
  QTimer::singleShot(0, &context, [guarded, action = std::move(*action)] {
    // The context is the timer's receiver, so this call is dropped if the context is destroyed
    // first.
    spawn(openSession(guarded, action), QStringLiteral("program link"));
  });
  return true;
}

TiedTask<bool> initUniLinks(Tied<WindowContext> context) {
  try {
    // Caught below, so a missing engine ends in the log and false, like a failed channel call.
    if (context->engine() == nullptr) throw std::logic_error("the window's engine is gone");
    MethodChannel channel(*context->engine(), QString::fromLatin1(plugins::kUniLinksChannel));
    const QVariant link = co_await channel.invokeMethod(QStringLiteral("getInitialLink"));
    const QString text = link.toString();
    debugPrint(QStringLiteral("initialLink: ") + redactLink(text));
    if (link.isNull() || text.isEmpty()) co_return false;
    co_return handleUriLink(*context, UriLinkInput{.uriString = text});
  } catch (const std::exception& e) {
    debugPrint(redactSecrets(QString::fromUtf8(e.what())) + QLatin1Char('\n') +
               currentStackTrace());
  }
  co_return false;
}

UniLinksSubscription& UniLinksSubscription::operator=(UniLinksSubscription&& other) noexcept {
  if (this != &other) {
    // Ends the subscription held so far. Without the self check, moving an object onto itself
    // would cancel it.
    cancel();
    alive_ = std::move(other.alive_);
  }
  return *this;
}

UniLinksSubscription::~UniLinksSubscription() {
  cancel();
}

void UniLinksSubscription::cancel() {
  // Dropping the reference alone is not enough: onUniLinksCall may hold one during a delivery and
  // would still read true.
  if (alive_) *alive_ = false;
  alive_.reset();
}

bool UniLinksSubscription::active() const {
  return alive_ && *alive_;
}

UniLinksSubscription listenUniLinks(WindowContext& context, bool handleByUi) {
  auto& state = context.uniLinksListeners();
  auto alive = std::make_shared<bool>(true);
  // The list holds only a weak reference and the returned object owns the flag, so discarding the
  // result ends the subscription at once. A dead entry stays until the next channel call removes
  // it.
  state.listeners.append({alive, handleByUi});
  // Without an engine the subscription is still recorded and channelSet stays false, so a later
  // call can set up the channel. The handler is set before "listen" is sent, so that a link sent
  // in response finds it.
  if (!state.channelSet && context.engine() != nullptr) {
    state.channelSet = true;
    QPointer<WindowContext> guarded(&context);
    MethodChannel(*context.engine(), QString::fromLatin1(plugins::kUniLinksChannel))
        .setMethodCallHandler(
            [guarded](MethodCall call) { return onUniLinksCall(guarded, std::move(call)); });
    spawn(startListening(guarded), QStringLiteral("uni links listen"));
  }
  return UniLinksSubscription(std::move(alive));
}

}  // namespace orvanta
