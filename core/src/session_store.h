// Where the sessions keep what outlives a connection: per-peer options (view and scroll style,
// image quality, keyboard mode and the other per-peer settings), session toggles, per-session UI
// options, and the list of recent peers. For now the values live in memory; the store interface
// is the one seam to move them into the file-backed option stores.
#pragma once

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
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
  // Stores value; the empty text clears the key.
  virtual void set(Kind kind, const std::string& peer, const std::string& key,
                   const std::string& value) = 0;
  // The user-default value of a per-peer setting ("view_style", "image_quality", ...).
  virtual std::optional<std::string> userDefault(const std::string& key) = 0;
  // Puts the peer first in the recent list.
  virtual void addRecentPeer(const std::string& id) = 0;
  virtual std::vector<std::string> recentPeers() = 0;
};

class MemorySessionStore final : public SessionStore {
 public:
  std::optional<std::string> get(Kind kind, const std::string& peer,
                                 const std::string& key) override {
    std::lock_guard lock(mutex_);
    auto it = values_.find({kind, peer, key});
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set(Kind kind, const std::string& peer, const std::string& key,
           const std::string& value) override {
    std::lock_guard lock(mutex_);
    if (value.empty()) {
      values_.erase({kind, peer, key});
    } else {
      values_[{kind, peer, key}] = value;
    }
  }
  std::optional<std::string> userDefault(const std::string& key) override {
    static const std::map<std::string, std::string> defaults = {
        {"view_style", "original"},   {"scroll_style", "scrollauto"}, {"image_quality", "balanced"},
        {"codec-preference", "auto"}, {"custom_image_quality", "50"}, {"custom-fps", "30"},
    };
    auto it = defaults.find(key);
    if (it == defaults.end()) return std::nullopt;
    return it->second;
  }
  void addRecentPeer(const std::string& id) override {
    std::lock_guard lock(mutex_);
    std::erase(recent_, id);
    recent_.insert(recent_.begin(), id);
  }
  std::vector<std::string> recentPeers() override {
    std::lock_guard lock(mutex_);
    return recent_;
  }

 private:
  std::mutex mutex_;
  std::map<std::tuple<Kind, std::string, std::string>, std::string> values_;
  std::vector<std::string> recent_;
};

inline SessionStore& sessionStore() {
  static MemorySessionStore store;
  return store;
}

// A session to this peer was added: it becomes the most recent peer.
inline void recordRecentPeer(const std::string& id) {
  sessionStore().addRecentPeer(id);
}

}  // namespace pendrell::core
