/*
 * Holds a copy of the peer's forwarding rules, which refresh() replaces as a whole. add() and
 * remove() wait for the core and then refresh, so a change appears here once it is in the peer's
 * record. check() compares with this copy and has to run before add(), which tests nothing itself.
 */
#include "port_forward/model/port_forward_model.h"

#include <QRegularExpression>

#include "base/debug_print.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "session/event_json.h"
#include "session/ffi.h"

namespace orvanta {

PortForwardModel::PortForwardModel(WindowContext& context, QString peerId,
                                   std::shared_ptr<FFI> session, QObject* parent)
    : QObject(parent),
      context_(&context),
      peerId_(std::move(peerId)),
      session_(std::move(session)) {}

bool PortForwardModel::isPortText(const QString& text) {
  // One alternative per number of digits, with the five-digit range split at its upper end:
  // "65535" matches the last one, "65536" and "080" match none. \z is used because $ would also
  // accept a trailing line break.
  static const QRegularExpression pattern(QStringLiteral(
      "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|"
      "6553[0-5])\\z"));
  return pattern.match(text).hasMatch();
}

QString PortForwardModel::hostOf(const QString& typed) {
  // Blanks alone come out as an empty host, not "localhost"; check() refuses them beforehand.
  return typed.isEmpty() ? QStringLiteral("localhost") : typed.trimmed();
}

std::optional<QList<PortForwardModel::PortForward>> PortForwardModel::decodeRules(
    const QString& record) {
  try {
    const EventMap json = decodeEventObject(record);
    auto it = json.find("port_forwards");
    if (it == json.end() || !it->is_array()) return std::nullopt;
    QList<PortForward> rules;
    for (const EventMap& entry : *it) {
      // One bad entry rejects the whole list, so a partial list does not replace the rules. [8080,
      // "db", 5432] is accepted, and elements after the third are ignored.
      if (!entry.is_array() || entry.size() < 3 || !entry[0].is_number_integer() ||
          !entry[1].is_string() || !entry[2].is_number_integer())
        return std::nullopt;
      rules << PortForward{entry[0].get<int>(), fromStd(entry[1].get<std::string>()),
                           entry[2].get<int>()};
    }
    return rules;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to read the port forwards: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

std::optional<PortForwardModel::PortForward> PortForwardModel::ruleOf(int localPort) const {
  for (const PortForward& rule : rules_) {
    if (rule.localPort == localPort) return rule;
  }
  return std::nullopt;
}

std::optional<PortForwardModel::RuleFault> PortForwardModel::check(
    std::optional<int> localPort, const QString& typedHost, std::optional<int> remotePort) const {
  // isPortText() lets "0" through, so zero is refused here. The upper limit is not tested: callers
  // take the number from a field held to isPortText().
  if (!localPort || *localPort <= 0) return RuleFault::localPort;
  if (!remotePort || *remotePort <= 0) return RuleFault::remotePort;
  if (!typedHost.isEmpty() && typedHost.trimmed().isEmpty()) return RuleFault::remoteHost;
  if (ruleOf(*localPort)) return RuleFault::localPortTaken;
  return std::nullopt;
}

void PortForwardModel::refresh() {
  if (!context_ || !context_->platformFFI().hasFfiBind()) return;
  QString record;
  try {
    record = core(*context_).mainGetPeerSync(peerId_);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_get_peer_sync failed: ") + QString::fromUtf8(e.what()));
    return;
  }
  // An empty list is a valid result and clears the rules. The signal is sent even when nothing
  // differs.
  if (std::optional<QList<PortForward>> rules = decodeRules(record)) {
    rules_ = std::move(*rules);
    emit rulesChanged();
  }
}

TiedTask<void> PortForwardModel::add(int localPort, QString typedHost, int remotePort) {
  if (!context_) co_return;
  co_await core(*context_).sessionAddPortForward(session_->sessionId(), localPort,
                                                 hostOf(typedHost), remotePort);
  // refresh() tests context_ again, as the window may have gone during the wait.
  refresh();
}

TiedTask<void> PortForwardModel::remove(int localPort) {
  if (!context_) co_return;
  co_await core(*context_).sessionRemovePortForward(session_->sessionId(), localPort);
  refresh();
}

TiedTask<void> PortForwardModel::newRdp() {
  if (!context_) co_return;
  co_await core(*context_).sessionNewRdp(session_->sessionId());
}

}  // namespace orvanta
