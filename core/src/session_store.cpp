#include "session_store.h"

#include <map>

#include "peers.h"
#include "stores.h"

namespace pendrell::core {

namespace {

class FileSessionStore final : public SessionStore {
 public:
  std::optional<std::string> get(Kind kind, const std::string& peer,
                                 const std::string& key) override {
    // An empty text is an unset option, whoever wrote it.
    auto value = storeOf(kind).find(peer, key);
    if (value && value->empty()) return std::nullopt;
    return value;
  }

  void set(Kind kind, const std::string& peer, const std::string& key,
           const std::string& value) override {
    KeyedOptionStore& store = storeOf(kind);
    if (value.empty()) {
      store.erase(peer, key);
    } else {
      store.set(peer, key, value);
    }
  }

  void flush() override {
    // Nothing is written for a store that holds no change.
    stores().peer.flush();
    stores().sessionToggles.flush();
    stores().sessionUi.flush();
  }

  std::optional<std::string> userDefault(const std::string& key) override {
    // The core's defaults of the settings that a session falls back to.
    static const std::map<std::string, std::string> builtIn = {
        {"view_style", "original"},   {"scroll_style", "scrollauto"}, {"image_quality", "balanced"},
        {"codec-preference", "auto"}, {"custom_image_quality", "50"}, {"custom-fps", "30"},
    };
    if (auto stored = stores().userDefault.find(key); stored && !stored->empty()) return stored;
    auto it = builtIn.find(key);
    if (it == builtIn.end()) return std::nullopt;
    return it->second;
  }

  void addRecentPeer(const std::string& id) override { recordRecentPeer(id); }

  std::vector<std::string> recentPeers() override { return recentPeerIds(); }

 private:
  static KeyedOptionStore& storeOf(Kind kind) {
    switch (kind) {
      case Kind::SessionToggle:
        return stores().sessionToggles;
      case Kind::SessionUiOption:
        return stores().sessionUi;
      case Kind::PeerOption:
        break;
    }
    // The per-peer options that main_get_peer_option_sync reads as well.
    return stores().peer;
  }
};

}  // namespace

SessionStore& sessionStore() {
  // Never destroyed, like the stores beneath: a worker may still flush while the process exits.
  static SessionStore& store = *new FileSessionStore;
  return store;
}

}  // namespace pendrell::core
