// The forwarding rules of one port-forward session and what changes them: the rules are read
// from the peer's record, which the core keeps; adding or removing one asks the core (the tunnel
// opens or closes there) and reads the record again. It also says why a rule cannot be added,
// so that its page only shows the reason.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class FFI;
class WindowContext;

class PortForwardModel : public QObject {
  Q_OBJECT
 public:
  // One forwarding rule.
  struct PortForward {
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;
    bool operator==(const PortForward&) const = default;
  };

  // Why a rule cannot be added.
  enum class RuleFault {
    // Not a port from 1 (port 0 would have the system pick any port, where nothing listens).
    localPort,
    remotePort,
    // Typed, but only blanks (an empty host means "localhost").
    remoteHost,
    // A rule has the local port already: the core keeps one rule per local port, and a second
    // one would take the place of the first and end its working tunnel without a word.
    localPortTaken,
  };

  // session is the tab's port-forward session; peerId names the record the rules are kept in.
  PortForwardModel(WindowContext& context, QString peerId, std::shared_ptr<FFI> session,
                   QObject* parent = nullptr);

  // The rules of a peer record's "port_forwards"; nothing when the record has no such list or an
  // entry is not [integer, text, integer].
  static std::optional<QList<PortForward>> decodeRules(const QString& record);
  // Whether text is a whole port number (0 to 65535, no leading zeros): what a port field keeps.
  static bool isPortText(const QString& text);
  // The host a rule goes to for the typed text: "localhost" for nothing, else without blanks.
  static QString hostOf(const QString& typed);

  const QList<PortForward>& rules() const { return rules_; }
  // The rule with the local port, if any.
  std::optional<PortForward> ruleOf(int localPort) const;
  // Why the rule of these fields (a port that is no number is absent) cannot be added; nothing
  // when it can. The checks go in field order: local port, remote port, host, then the taken
  // local port.
  std::optional<RuleFault> check(std::optional<int> localPort, const QString& typedHost,
                                 std::optional<int> remotePort) const;

  // Reads the rules from the peer's record; a record that cannot be read keeps the rules.
  void refresh();
  // Asks the core for the rule (the host as typed, see hostOf), then reads the rules again. The
  // caller checks the rule first.
  TiedTask<void> add(int localPort, QString typedHost, int remotePort);
  TiedTask<void> remove(int localPort);
  // Asks the core to open a remote-desktop-protocol client through the session's tunnel.
  TiedTask<void> newRdp();

 signals:
  void rulesChanged();

 private:
  QPointer<WindowContext> context_;
  const QString peerId_;
  const std::shared_ptr<FFI> session_;
  QList<PortForward> rules_;
};

}  // namespace orvanta
