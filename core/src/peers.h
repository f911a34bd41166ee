// Stored peer records and the recent peers. A session that is added records its peer here; the
// peer operations read the records back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime.h"

namespace pendrell::core {

// Records peer id as the most recent peer, creating its record when it has none. info may carry
// "username", "hostname" and "platform" (texts), which go into the record's "info"; the record's
// other members stay. Persisted before it returns. An empty id records nothing.
void recordRecentPeer(const std::string& id, const Json& info = Json::object());

// The stored record of peer id: {"id", "info": {"username", "hostname", "platform"}, "alias",
// "port_forwards": [[local port, remote host, remote port]...], "last_seen" (ms)}; an empty
// object when the peer has none.
Json peerRecord(const std::string& id);

// Changes the record of peer id in place (creating it when needed) and persists it.
void updatePeerRecord(const std::string& id, const std::function<void(Json& record)>& change);

// The connection password the user asked the core to remember for peer id (kept sealed in its
// record, never listed); nothing when none is remembered. An empty password forgets it.
std::optional<std::string> rememberedPassword(const std::string& id);
void setRememberedPassword(const std::string& id, const std::string& password);

// The ids of the stored peers, most recent first.
std::vector<std::string> recentPeerIds();

// Which peers the online query reports as online (the test-control API sets them).
void setOnlinePeers(const std::vector<std::string>& ids);

}  // namespace pendrell::core
