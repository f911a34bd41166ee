// The secrets the core keeps for a peer (the remote OS password, the remembered connection
// password) are sealed at rest: AES-256-GCM under a key made once and kept in the identity store,
// so that neither the per-peer option file nor the peer records hold them in the clear.
#pragma once

#include <optional>
#include <string>

namespace pendrell::core {

// Whether the per-peer option key holds a secret ("os-password").
bool isPeerSecretOption(const std::string& key);

// The sealed form of text (a versioned hex text); the empty text stays empty.
std::string sealPeerSecret(const std::string& text);
// The text of a sealed form; nothing when it does not open (a torn or foreign value).
std::optional<std::string> openPeerSecret(const std::string& sealed);

}  // namespace pendrell::core
