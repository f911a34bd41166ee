// The test control of the sessions (pendrell_test_sessions.h).
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "export.h"
#include "peers.h"
#include "pendrell_test_sessions.h"
#include "posting.h"
#include "sessions.h"

namespace pendrell::core {
namespace {

// Null and unknown ids both end as an empty pointer, so callers need a single test. The shared
// pointer they hold keeps the session alive until their call is over, even if it is closed
// meanwhile.
std::shared_ptr<Session> sessionOf(const char* id) {
  return id == nullptr ? nullptr : Sessions::instance().findAny(id);
}

}  // namespace
}  // namespace pendrell::core

using namespace pendrell::core;

// Gives 0 once the override is set and -1 for null, malformed or non-object JSON, in which case
// nothing changes. A null peer_id is passed on as the empty id.
PENDRELL_EXPORT int32_t pendrell_test_sessions_configure_peer(const char* peer_id,
                                                              const char* json) {
  if (json == nullptr) return -1;
  const Json object = Json::parse(json, nullptr, false);
  if (!object.is_object()) return -1;
  setPeerSettingsOverride(peer_id == nullptr ? "" : peer_id, object);
  return 0;
}

PENDRELL_EXPORT void pendrell_test_sessions_reset(void) {
  clearPeerSettingsOverrides();
}

PENDRELL_EXPORT char* pendrell_test_session_record(const char* session_id) {
  auto s = sessionOf(session_id);
  // Null means that there is no such session; otherwise the caller owns the text and gives it back
  // through pendrell_test_sessions_free.
  return s ? copyText(s->recordJson().dump()) : nullptr;
}

PENDRELL_EXPORT char* pendrell_test_session_counters(const char* session_id) {
  auto s = sessionOf(session_id);
  return s ? copyText(s->counters().dump()) : nullptr;
}

PENDRELL_EXPORT int32_t pendrell_test_session_inject_frame(const char* session_id, int32_t display,
                                                           const char* fault) {
  auto s = sessionOf(session_id);
  if (!s || fault == nullptr) return -1;
  const std::string f = fault;
  // Left without a value on purpose: each branch below either sets it or returns, so injectFault
  // never sees it unset. A new branch has to do the same.
  FrameFault kind;
  if (f == "zero_size") {
    kind = FrameFault::ZeroSize;
  } else if (f == "null_buffer") {
    kind = FrameFault::NullBuffer;
  } else if (f == "wrong_size") {
    kind = FrameFault::WrongSize;
  } else {
    return -1;
  }
  s->injectFault(display, kind);
  return 0;
}

PENDRELL_EXPORT int32_t pendrell_test_session_post_event(const char* session_id, const char* json) {
  auto s = sessionOf(session_id);
  if (!s || json == nullptr) return -1;
  const Json event = Json::parse(json, nullptr, false);
  if (!event.is_object()) return -1;
  // -1 therefore has two meanings: unusable input, or an event that the session did not accept.
  return s->postEvent(event) ? 0 : -1;
}

PENDRELL_EXPORT int32_t pendrell_test_peer_command(const char* peer_id, const char* json) {
  if (peer_id == nullptr || json == nullptr) return -1;
  const Json command = Json::parse(json, nullptr, false);
  if (!command.is_object()) return -1;
  // The peer is reached through its sessions, so a command for a peer without one fails, whatever
  // the action.
  const auto sessions = Sessions::instance().ofPeer(peer_id);
  if (sessions.empty()) return -1;
  // The first session's peer stands for all of them: a change is made on it once, and then each
  // session in the list is told.
  const auto& peer = sessions.front()->peer();
  // A missing action becomes empty text, matches no branch and ends in the final -1.
  const std::string action = command.value("action", std::string());
  if (action == "restart") {
    Sessions::instance().restartPeer(peer_id);
  } else if (action == "offline") {
    Sessions::instance().takePeerOffline(peer_id);
  } else if (action == "online") {
    peer->setOffline(false);
  } else if (action == "move_cursor") {
    // A coordinate left out counts as 0: x 5 without y asks for (5, 0).
    const double x = command.value("x", 0.0);
    const double y = command.value("y", 0.0);
    peer->moveCursor(x, y);
    // The position is read back after the move, so the sessions get what the peer now holds and
    // not the numbers asked for.
    const auto view = peer->view();
    for (const auto& s : sessions) s->peerCursorMoved(view.cursorX, view.cursorY);
  } else if (action == "set_displays") {
    // Displays plugged in or out: [[w, h], ...].
    std::vector<std::pair<int, int>> sizes;
    // at() throws when the key is missing and get() when the shape is wrong. Both are caught
    // before the peer is touched. [[800, 600], [640, 480]] gives two pairs.
    try {
      sizes = command.at("display_sizes").get<std::vector<std::pair<int, int>>>();
    } catch (const std::exception&) {
      return -1;
    }
    // The peer comes first: if it refuses the sizes, no session hears of a change.
    if (!peer->setDisplays(sizes)) return -1;
    for (const auto& s : sessions) s->peerDisplaysChanged();
  } else if (action == "follow_display") {
    const auto display = command.find("display");
    // Checked by hand because value() would turn a missing display into a default. A fraction such
    // as 1.0 is refused too.
    if (display == command.end() || !display->is_number_integer()) return -1;
    for (const auto& s : sessions) s->followDisplay(display->get<int>());
  } else if (action == "sync_option") {
    const auto key = command.find("k");
    const auto value = command.find("v");
    // Only the presence of "v" is required; its type is free, and even null is passed on.
    if (key == command.end() || !key->is_string() || value == command.end()) return -1;
    for (const auto& s : sessions) s->peerOptionChanged(key->get<std::string>(), *value);
  } else if (action == "permissions") {
    const auto granted = command.find("permissions");
    if (granted == command.end() || !granted->is_object()) return -1;
    // The whole map is built before any session is told, so {"a": true, "b": 1} returns -1 with
    // nothing applied. An empty object is valid and hands over an empty map.
    std::map<std::string, bool> permissions;
    for (auto it = granted->begin(); it != granted->end(); ++it) {
      if (!it->is_boolean()) return -1;
      permissions[it.key()] = it->get<bool>();
    }
    for (const auto& s : sessions) s->setPermissions(permissions);
  } else {
    return -1;
  }
  return 0;
}

PENDRELL_EXPORT char* pendrell_test_sessions_list(void) {
  Json list = Json::array();
  // Read once, so that each row is compared with the same id.
  const std::string current = Sessions::instance().current();
  for (const auto& s : Sessions::instance().all()) {
    const Json counters = s->counters();
    list.push_back({{"session_id", s->id()},
                    {"peer_id", s->peerId()},
                    {"state", counters["state"]},
                    {"current", s->id() == current}});
  }
  return copyText(list.dump());
}

PENDRELL_EXPORT char* pendrell_test_sessions_recent_peers(void) {
  return copyText(Json(recentPeerIds()).dump());
}

PENDRELL_EXPORT void pendrell_test_sessions_free(char* text) {
  std::free(text);
}
