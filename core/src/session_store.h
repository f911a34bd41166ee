// Where the sessions keep what outlives a connection: per-peer options (view and scroll style,
// image quality, keyboard mode and the other per-peer settings), session toggles, per-session UI
// options, the user defaults behind the per-peer settings, and the recent peers.
//
// The values live in the core's option stores (stores.h), so they survive a restart of the
// library. Toggles and UI options of a session are kept for the session's peer: a new session to
// the same peer starts where the last one left off.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pendrell::core {

class SessionStore {
 public:
  enum class Kind {
    PeerOption,       // per-peer options of the session's peer
    SessionToggle,    // boolean session options, "Y" when on
    SessionUiOption,  // UI-side options kept for the session's peer
  };

  virtual ~SessionStore() = default;
  // The stored text, or nothing when the key holds nothing.
  virtual std::optional<std::string> get(Kind kind, const std::string& peer,
                                         const std::string& key) = 0;
  // Stores value, visible to every reader at once; the empty text clears the key. Not on disk
  // before flush().
  virtual void set(Kind kind, const std::string& peer, const std::string& key,
                   const std::string& value) = 0;
  // Writes what set() changed to disk; throws StoreWriteError (option_store.h) when a file cannot
  // be written. Any thread.
  virtual void flush() = 0;
  // The user-default value of a per-peer setting ("view_style", "image_quality", ...): the stored
  // user default, else the core's own default; nothing when neither exists.
  virtual std::optional<std::string> userDefault(const std::string& key) = 0;
  // Puts the peer first in the recent list; on disk when it returns.
  virtual void addRecentPeer(const std::string& id) = 0;
  // The recent peers, most recent first.
  virtual std::vector<std::string> recentPeers() = 0;
};

// The store over the core's option stores; one for the process.
SessionStore& sessionStore();

}  // namespace pendrell::core
