#include "session_store.h"

#include <map>

#include "peer_secrets.h"
#include "stores.h"

namespace pendrell::core {

namespace {

KeyedOptionStore& storeOf(SessionValue kind) {
  switch (kind) {
    case SessionValue::SessionToggle:
      return stores().sessionToggles;
    case SessionValue::SessionUiOption:
      return stores().sessionUi;
    case SessionValue::PeerOption:
      break;
  }
  // The per-peer options that main_get_peer_option_sync reads as well.
  return stores().peer;
}

}  // namespace

std::optional<std::string> sessionValue(SessionValue kind, const std::string& peer,
                                        const std::string& key) {
  // An empty text is an unset option, whoever wrote it.
  auto value = storeOf(kind).find(peer, key);
  if (value && value->empty()) return std::nullopt;
  // A secret that does not open (torn, or sealed under a lost key) is as good as unset.
  if (value && kind == SessionValue::PeerOption && isPeerSecretOption(key))
    return openPeerSecret(*value);
  return value;
}

void setSessionValue(SessionValue kind, const std::string& peer, const std::string& key,
                     const std::string& value) {
  KeyedOptionStore& store = storeOf(kind);
  if (value.empty() && kind == SessionValue::PeerOption) {
    // Kept as written: a per-peer option set to the empty text reads back as that text, not as
    // unset (an unticked "auto-login" is empty; unset means ticked).
    store.set(peer, key, value);
  } else if (value.empty()) {
    store.erase(peer, key);
  } else if (kind == SessionValue::PeerOption && isPeerSecretOption(key)) {
    store.set(peer, key, sealPeerSecret(value));
  } else {
    store.set(peer, key, value);
  }
}

void flushSessionValues() {
  // Nothing is written for a store that holds no change.
  stores().peer.flush();
  stores().sessionToggles.flush();
  stores().sessionUi.flush();
}

std::optional<std::string> userDefault(const std::string& key) {
  // The core's defaults of the settings that a session falls back to. Never destroyed: the
  // sessions' workers read them for every frame, also while the process exits. A new user sees
  // the whole remote screen scaled into the window ("adaptive"), not a cut-out of it.
  static const std::map<std::string, std::string>& builtIn =
      *new const std::map<std::string, std::string>{
          {"view_style", "adaptive"},     {"scroll_style", "scrollauto"},
          {"image_quality", "balanced"},  {"codec-preference", "auto"},
          {"custom_image_quality", "50"}, {"custom-fps", "30"},
      };
  if (auto stored = stores().userDefault.find(key); stored && !stored->empty()) return stored;
  auto it = builtIn.find(key);
  if (it == builtIn.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> peerOptionAsWritten(const std::string& peer, const std::string& key) {
  auto value = stores().peer.find(peer, key);
  if (value && value->empty()) return value;
  return sessionValue(SessionValue::PeerOption, peer, key);
}

std::optional<std::string> peerSetting(const std::string& peer, const std::string& key,
                                       bool withDefault) {
  if (auto v = sessionValue(SessionValue::PeerOption, peer, key)) return v;
  if (withDefault) return userDefault(key);
  return std::nullopt;
}

}  // namespace pendrell::core
