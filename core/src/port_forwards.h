// The port-forward sessions' tunnels: real TCP listeners on this machine. A rule forwards a local
// port to a host and port reachable from the peer; the simulated peer is this machine, so each
// accepted connection is joined to host:port here. Listeners bind 127.0.0.1 only, never another
// address: a tunnel must not open this computer to the network.
//
// The rules live in the peer's stored record ("port_forwards"); a port-forward session listens on
// every stored rule from its start and stops all of them when it closes.
#pragma once

#include <cstdint>
#include <string>

#include "runtime.h"

namespace pendrell::core {

// A port-forward session began: it listens on the peer's stored rules (a rule whose port cannot
// be taken is reported on standard error and skipped). Any thread.
void openStoredPortForwards(const std::string& sessionId, const std::string& peerId);
// The session closed: its listeners and their connections end before this returns. Any thread.
void closeSessionPortForwards(const std::string& sessionId);

// Whether a number is a usable TCP port (1 to 65535).
bool validTcpPort(int64_t port);

}  // namespace pendrell::core
