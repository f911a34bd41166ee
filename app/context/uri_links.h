// Program links: a URL of the program's own scheme, or a command line such as "--connect" and a
// peer ID, turned into one action that opens a session window (or brings the main window to
// the front). Links are split by hand after RFC 3986, appendix B: a general URL class reads a
// numeric authority such as a peer ID as an IPv4 address.
//
// The action leaves the window through one seam, UriLinkTarget, kept in the window's store: the
// main window points it at its sub-window manager. A link never changes anything process-wide:
// the administrator flag of "--terminal-admin" travels with that link's action only.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "base/tied_task.h"
#include "context/window_kinds.h"

namespace orvanta {

class WindowContext;

// A link split into its parts. The authority's host comes out in lower case; percent escapes
// of unreserved characters are decoded in the authority and the path, others stay as written.
struct LinkUri {
  QString text;  // as given
  QString scheme;
  std::optional<QString> authority;  // present when the link has "//"
  QString path;
  std::optional<QString> query;
  std::optional<QString> fragment;

  // Form-decoded query parameters ("+" a blank, percent escapes decoded), names as written,
  // in their order.
  QList<QPair<QString, QString>> queryParameters() const;
  // The same by name in lower case; the last of equal names wins.
  QString queryParameter(const QString& lowerName, bool* present = nullptr) const;
};

// The parts of text, or nothing when it is no URI: a bad percent escape, a port that is not a
// number, an unclosed IP literal, a control character, or an invalid scheme.
std::optional<LinkUri> parseLinkUri(const QString& text);

// The link argument list of a program link: an empty list asks for the main window to be
// brought to the front; nothing means the link asks nothing of this window.
std::optional<QStringList> urlLinkToCmdArgs(const LinkUri& uri);

// What a link opens: one value per window kind, named as the kind's role (remote, fileTransfer,
// ...) and in the table's order, then RDP, which opens kRdpWindowKind.
#define ORVANTA_LINK_TYPE(type, role, ...) role,
enum class UriLinkType { ORVANTA_WINDOW_KINDS(ORVANTA_LINK_TYPE) rdp };
#undef ORVANTA_LINK_TYPE
// The link type of a sub-window kind (rdp for none).
UriLinkType uriLinkTypeOf(WindowType kind);
// The kind of window a link type opens.
WindowType windowTypeOf(UriLinkType type);
// The kind a link argument opens: "--" and a kind's linkWord (window_kinds.h), "--play" (the
// default kind, as "--connect"), "--terminal-admin" (a terminal) or "--rdp"; nothing for others.
std::optional<UriLinkType> uriLinkTypeOfArgument(const QString& argument);

// What a link asks for: a session of a kind with a peer.
struct UriLinkAction {
  UriLinkType type = UriLinkType::remote;
  QString peerId;
  std::optional<QString> password;
  std::optional<QString> switchUuid;
  // "--relay" was given (otherwise the relay is not forced).
  bool forceRelay = false;
  // The kind came from "--terminal-admin": this terminal session (and no other) asks for an
  // administrator terminal.
  bool terminalAdmin = false;

  bool operator==(const UriLinkAction&) const = default;
};

// Scans a link argument list from left to right: a kind argument takes the next member as peer
// ID, and a later kind replaces an earlier kind and peer ID; "--password" and "--switch_uuid"
// take the next member as their value; "--relay" takes nothing; anything else is skipped. A
// member that takes a value never has that value read as a flag. Nothing when no kind or no
// peer ID was found, or when a member that takes a value stands last.
std::optional<UriLinkAction> scanLinkArguments(const QStringList& arguments);

// Whether text can be a peer ID that a link or a command line names: the ID (digits, or the
// letters, digits, "_", "-" and "." of a custom ID, a host name or an IPv4 address, no blanks,
// or an IPv6 address in brackets; a port from 1 to 65535 after ":"), then optionally "/r" (through
// the relay), "@" and a server (a host name or an address, with a port), "/r", and "?key=" with
// the server's key (base64 letters, digits, "+", "/", "=", "-", "_" and blanks, "+" being read
// as a blank in a link). At most kMaxLinkPeerIdLength characters. Anything else (markup,
// quotes, control characters, other paths) is no peer ID.
inline constexpr qsizetype kMaxLinkPeerIdLength = 512;
bool isLinkPeerId(const QString& text);

// Runs addSession (the terminal session's session_add_sync) with the core's "IS_TERMINAL_ADMIN"
// set for that one call: "Y" when terminalAdmin, else cleared, and cleared again right after,
// also when addSession fails. The core reads the flag when the session is added, so an
// administrator terminal asked for by one link never makes a later session one.
void withTerminalAdminScope(WindowContext& context, bool terminalAdmin,
                            const std::function<void()>& addSession);

// Where a window sends what links ask for. The main window points it at its sub-window manager:
// openSession with the manager's openSession for the link's kind (windowTypeOf: RDP opens a
// port-forward window told so); windowOnTop with windowOnTop(null).
class UriLinkTarget {
 public:
  virtual ~UriLinkTarget() = default;
  virtual QCoro::Task<void> openSession(UriLinkAction action) = 0;
  virtual QCoro::Task<void> windowOnTop() = 0;
  // A later start's arguments that name no session (such as a dialog of this window): true when
  // the window took them.
  virtual bool openOther(const QStringList& arguments) {
    Q_UNUSED(arguments);
    return false;
  }
};

// The window's target; nothing when none is set (a link is then only logged).
void setUriLinkTarget(WindowContext& context, std::shared_ptr<UriLinkTarget> target);
UriLinkTarget* uriLinkTarget(WindowContext& context);

// Carries out a command line or a link (cmdArgs first, then uri, then uriString). True when it
// took the input: the main window is brought to the front (empty list), or the session is
// requested on the next turn of the loop. False when there is nothing to do, when a link is not
// of the program's own scheme (the core's prefix), and when the peer ID is no peer ID
// (isLinkPeerId): those are refused with a log line before anything is opened or stored.
struct UriLinkInput {
  std::optional<QStringList> cmdArgs;
  std::optional<LinkUri> uri;
  std::optional<QString> uriString;
};
bool handleUriLink(WindowContext& context, const UriLinkInput& input);

// The link that started the program, from the deep-link plugin: true when handleUriLink took
// it. A failure on the way answers false.
TiedTask<bool> initUniLinks(Tied<WindowContext> context);

// Later links from the deep-link plugin, until the subscription is cancelled or goes away: with
// handleByUi they are carried out in this window (a second launch's other arguments as a
// command line), otherwise handed to the core (send_url_scheme). A link of another scheme goes
// nowhere.
class UniLinksSubscription {
 public:
  UniLinksSubscription() = default;
  UniLinksSubscription(UniLinksSubscription&&) noexcept = default;
  UniLinksSubscription& operator=(UniLinksSubscription&& other) noexcept;
  UniLinksSubscription(const UniLinksSubscription&) = delete;
  UniLinksSubscription& operator=(const UniLinksSubscription&) = delete;
  ~UniLinksSubscription();

  void cancel();
  bool active() const;

 private:
  friend UniLinksSubscription listenUniLinks(WindowContext&, bool);
  explicit UniLinksSubscription(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
  std::shared_ptr<bool> alive_;
};
UniLinksSubscription listenUniLinks(WindowContext& context, bool handleByUi = true);

// The subscriptions of one window, a service of its context: the deep-link channel has one
// handler per window, which hands every link to each live subscription.
struct UniLinksListeners {
  struct Listener {
    std::weak_ptr<bool> alive;
    bool handleByUi = true;
  };
  QList<Listener> listeners;
  bool channelSet = false;
};

}  // namespace orvanta
