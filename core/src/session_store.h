// Where the sessions keep what outlives a connection: per-peer options (view and scroll style,
// image quality, keyboard mode and the other per-peer settings), session toggles, per-session UI
// options, and the user defaults behind the per-peer settings. The recent peers are in peers.h.
//
// The values live in the core's option stores (stores.h), so they survive a restart of the
// library. A peer's secrets among its options are sealed at rest (peer_secrets.h). Toggles and UI
// options of a session are kept for the session's peer: a new session to
// the same peer starts where the last one left off.
#pragma once

#include <optional>
#include <string>

namespace pendrell::core {

// What a session value belongs to.
enum class SessionValue {
  PeerOption,       // per-peer options of the session's peer
  SessionToggle,    // boolean session options, "Y" when on
  SessionUiOption,  // UI-side options kept for the session's peer
};

// The stored text, or nothing when the key holds nothing.
std::optional<std::string> sessionValue(SessionValue kind, const std::string& peer,
                                        const std::string& key);
// Stores value, visible to every reader at once; the empty text clears the key. Not on disk
// before flushSessionValues().
void setSessionValue(SessionValue kind, const std::string& peer, const std::string& key,
                     const std::string& value);
// Writes what setSessionValue() changed to disk; throws StoreWriteError (option_store.h) when a
// file cannot be written. Any thread.
void flushSessionValues();
// The user-default value of a per-peer setting ("view_style", "image_quality", ...): the stored
// user default, else the core's own default; nothing when neither exists.
std::optional<std::string> userDefault(const std::string& key);
// A per-peer option of peer as session_peer_option wrote it: the empty text when it was set
// empty, nothing when it was never set.
std::optional<std::string> peerOptionAsWritten(const std::string& peer, const std::string& key);
// A per-peer option of peer; when it is unset and withDefault, the user default (read only then).
std::optional<std::string> peerSetting(const std::string& peer, const std::string& key,
                                       bool withDefault);

}  // namespace pendrell::core
