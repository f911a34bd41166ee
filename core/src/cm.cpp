// The connection manager's side: the clients that the core holds, login answers, permissions,
// chat, voice calls, the click-time pair and its configuration. Clients come in through the
// test-control API, the stand-in's incoming connections.
#include <atomic>
#include <mutex>

#include "cm_script.h"
#include "control.h"
#include "global_events.h"
#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {

// Guards the client table, the recorded actions, the transcript and the failure switch. It is not
// recursive, so a function that takes it must not be called while it is held.
std::mutex g_mutex;
// One completed record per id, in order of arrival; adding a known id replaces its record in
// place.
std::vector<Json> g_clients;
std::vector<Json> g_actions;
std::vector<Json> g_transcript;
bool g_failPermissions = false;
// The click times are atomics because they are read and written without g_mutex. g_clickLive
// follows the remote clicks, while g_clickRead holds the value that the last check copied and
// stays 0 until then.
std::atomic<double> g_clickLive{0.0};
std::atomic<double> g_clickRead{0.0};

const char* const kPermissions[] = {"keyboard", "clipboard", "audio",       "file",
                                    "restart",  "recording", "block_input", "privacy_mode"};

// A record with every member of the client record, filled with defaults where absent.
Json completeClient(const Json& in) {
  // The input must have an "id", because operator[] on a const object does not insert a missing
  // key; cmAddClient checks this first. A member of the wrong kind gets its default like an absent
  // one: {"id": 4, "audio": "no"} yields "audio" true.
  Json c = Json::object();
  c["id"] = in["id"];
  auto boolean = [&in](const char* k, bool d) {
    return in.contains(k) && in[k].is_boolean() ? in[k].get<bool>() : d;
  };
  auto text = [&in](const char* k) {
    return in.contains(k) && in[k].is_string() ? in[k].get<std::string>() : std::string();
  };
  c["authorized"] = boolean("authorized", false);
  c["is_file_transfer"] = boolean("is_file_transfer", false);
  c["is_view_camera"] = boolean("is_view_camera", false);
  c["is_terminal"] = boolean("is_terminal", false);
  c["port_forward"] = text("port_forward");
  c["name"] = text("name");
  c["avatar"] = text("avatar");
  c["peer_id"] = text("peer_id");
  // Permissions are granted unless the input says otherwise, except privacy_mode, which starts
  // off. Wrapping the name in std::string makes the comparison go by content, not by pointer.
  for (const char* p : kPermissions) c[p] = boolean(p, p != std::string("privacy_mode"));
  c["disconnected"] = boolean("disconnected", false);
  c["from_switch"] = boolean("from_switch", false);
  c["in_voice_call"] = boolean("in_voice_call", false);
  c["incoming_voice_call"] = boolean("incoming_voice_call", false);
  return c;
}

// Call with g_mutex held, and drop the pointer before releasing it: adding or erasing a client can
// move the records. Reading "id" as an integer relies on the check in cmAddClient, the one place
// that adds records.
Json* findClient(int64_t id) {
  for (Json& c : g_clients) {
    if (c["id"].get<int64_t>() == id) return &c;
  }
  return nullptr;
}

void sendToCm(const Json& event) {
  GlobalEvents::instance().sendTo("cm", event);
}

// The id and the flag travel as text: id 7 with close set gives "id": "7" and "close": "true".
Json removeEvent(int64_t id, bool close) {
  return Json{{"name", "on_client_remove"},
              {"id", std::to_string(id)},
              {"close", close ? "true" : "false"}};
}

// Records the action, then changes the client under the lock.
template <class Fn>
void onClient(Registry& r, Op op, Fn change) {
  r.onAsync(op, [op, change](const Args& a) -> Json {
    Json action{{"op", opInfo(op).name}};
    // The callback fills in the action's arguments and takes g_mutex itself where it touches
    // shared state. It must have released the lock on return, since recordUiAction locks the same
    // mutex next.
    change(a, action);
    recordUiAction(std::move(action));
    return nullptr;
  });
}

}  // namespace

void recordUiAction(Json action) {
  std::lock_guard lock(g_mutex);
  g_actions.push_back(std::move(action));
}

Json uiActions() {
  std::lock_guard lock(g_mutex);
  return Json(g_actions);
}

void clearUiActions() {
  std::lock_guard lock(g_mutex);
  g_actions.clear();
}

// Refuses input without an integer id and sends nothing then. Otherwise the completed record is
// stored and announced, whether the client is new or replaces a known one.
bool cmAddClient(const Json& client) {
  if (!client.is_object() || !client.contains("id") || !client["id"].is_number_integer()) {
    return false;
  }
  Json record = completeClient(client);
  {
    std::lock_guard lock(g_mutex);
    if (Json* known = findClient(record["id"].get<int64_t>())) {
      *known = record;
    } else {
      g_clients.push_back(record);
    }
  }
  // Sent after the lock is released, so the table is not blocked during delivery. The record goes
  // as JSON text inside the event, not as a nested object.
  sendToCm(Json{{"name", "add_connection"}, {"client", record.dump()}});
  return true;
}

void cmRemoveClient(int64_t id, bool close) {
  {
    std::lock_guard lock(g_mutex);
    // With close the record is erased; without it the client stays listed as disconnected, until
    // cm_remove_disconnected_connection or a later removal takes it out. The event goes out in
    // both cases, even for an unknown id.
    if (close) {
      std::erase_if(g_clients, [id](const Json& c) { return c["id"].get<int64_t>() == id; });
    } else if (Json* c = findClient(id)) {
      (*c)["disconnected"] = true;
    }
  }
  sendToCm(removeEvent(id, close));
}

// Changes just the two voice call flags, and those only where the input has them as booleans; its
// other members are ignored. The event carries the whole stored record, so the receiver sees the
// flag that was not given as well.
bool cmUpdateVoiceCall(const Json& client) {
  if (!client.is_object() || !client.contains("id") || !client["id"].is_number_integer()) {
    return false;
  }
  Json record;
  {
    std::lock_guard lock(g_mutex);
    Json* c = findClient(client["id"].get<int64_t>());
    if (c == nullptr) return false;
    for (const char* k : {"in_voice_call", "incoming_voice_call"}) {
      if (client.contains(k) && client[k].is_boolean()) (*c)[k] = client[k];
    }
    record = *c;
  }
  sendToCm(Json{{"name", "update_voice_call_state"}, {"client", record.dump()}});
  return true;
}

// Announces the client with the same "add_connection" event as a new one, now with "authorized"
// true. An unknown id gives false and no event.
bool cmAuthorizeClient(int64_t id) {
  Json record;
  {
    std::lock_guard lock(g_mutex);
    Json* c = findClient(id);
    if (c == nullptr) return false;
    (*c)["authorized"] = true;
    record = *c;
  }
  sendToCm(Json{{"name", "add_connection"}, {"client", record.dump()}});
  return true;
}

void cmClientChat(int64_t id, const std::string& text) {
  {
    std::lock_guard lock(g_mutex);
    // The message is kept and sent without looking the id up, so a chat from an unlisted client
    // also appears in the transcript.
    g_transcript.push_back(Json{{"id", id}, {"from", "client"}, {"text", text}});
  }
  sendToCm(Json{{"name", "chat_server_mode"}, {"id", std::to_string(id)}, {"text", text}});
}

Json cmChatTranscript() {
  std::lock_guard lock(g_mutex);
  return Json(g_transcript);
}

void cmSetFailPermissions(bool fail) {
  std::lock_guard lock(g_mutex);
  g_failPermissions = fail;
}

Json cmClients() {
  std::lock_guard lock(g_mutex);
  return Json(g_clients);
}

void cmReset() {
  // Must come before the lock: stopping waits for the script's thread, whose steps take g_mutex,
  // so holding it here could deadlock. It also keeps a running script from adding clients after
  // the clear. Recorded actions are left alone; clearUiActions drops them.
  stopCmScript();
  std::lock_guard lock(g_mutex);
  g_clients.clear();
  g_transcript.clear();
  g_failPermissions = false;
}

void cmShowElevation(bool show) {
  sendToCm(Json{{"name", "show_elevation"}, {"show", show ? "true" : "false"}});
}

void cmSetRemoteClickTime(double ms) {
  g_clickLive = ms;
}

void registerCm(Registry& r) {
  // The connection manager's start plays the settings' script of simulated clients.
  r.onAsync(Op::cm_init, [](const Args&) -> Json {
    playCmSettingsScript();
    return nullptr;
  });
  r.onAsync(Op::cm_get_config, [](const Args& a) -> Json {
    // A value stored in cmConfig wins over the "cm" setting of the same name.
    if (auto v = stores().cmConfig.find(a.text(0))) return *v;
    return settingText("cm", a.text(0).c_str());
  });
  r.onAsync(Op::cm_get_clients_state, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    return Json(g_clients).dump();
  });
  r.onAsync(Op::cm_check_clients_length, [](const Args& a) -> Json {
    std::lock_guard lock(g_mutex);
    // Null means that the caller's count is current; otherwise the real count comes back as text.
    // With three clients, 3 gives null and 2 gives "3".
    if (static_cast<uint64_t>(a.integer(0)) == g_clients.size()) return nullptr;
    return std::to_string(g_clients.size());
  });
  r.onAsync(Op::cm_get_clients_length, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    return g_clients.size();
  });
  r.onSync(Op::cm_can_elevate,
           [](const Args&) -> Json { return settingBool("system", "can_elevate"); });
  r.onAsync(Op::option_synced, [](const Args&) -> Json { return true; });

  onClient(r, Op::cm_login_res, [](const Args& a, Json& action) {
    action["connId"] = a.integer(0);
    action["res"] = a.boolean(1);
    std::lock_guard lock(g_mutex);
    if (!a.boolean(1)) {
      // A refused client is gone: the UI has already taken it off its list.
      std::erase_if(g_clients,
                    [id = a.integer(0)](const Json& c) { return c["id"].get<int64_t>() == id; });
    } else if (Json* c = findClient(a.integer(0))) {
      (*c)["authorized"] = true;
    }
  });
  // Disconnecting removes the client; its removal comes back as "on_client_remove".
  r.onAsync(Op::cm_close_connection, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "cm_close_connection"}, {"connId", a.integer(0)}});
    bool known = false;
    {
      std::lock_guard lock(g_mutex);
      known = findClient(a.integer(0)) != nullptr;
    }
    // Called after the lock above is released, because cmRemoveClient takes it again. An unknown
    // id is recorded as an action but sends no event.
    if (known) cmRemoveClient(a.integer(0), true);
    return nullptr;
  });
  onClient(r, Op::cm_remove_disconnected_connection, [](const Args& a, Json& action) {
    action["connId"] = a.integer(0);
    std::lock_guard lock(g_mutex);
    // Both conditions must hold, so a client that is still connected, or was added again under
    // this id, stays in the table.
    std::erase_if(g_clients, [id = a.integer(0)](const Json& c) {
      return c["id"].get<int64_t>() == id && c["disconnected"].get<bool>();
    });
  });
  // With the failure switch on, a permission change is refused and changes nothing.
  r.onAsync(Op::cm_switch_permission, [](const Args& a) -> Json {
    Json action{{"op", "cm_switch_permission"},
                {"connId", a.integer(0)},
                {"name", a.text(1)},
                {"enabled", a.boolean(2)}};
    {
      std::lock_guard lock(g_mutex);
      if (g_failPermissions) {
        action["failed"] = true;
      } else {
        Json* c = findClient(a.integer(0));
        // Writes only names from the permission list, so a call cannot alter other members such as
        // "authorized". An unknown name or client changes nothing and still succeeds.
        for (const char* p : kPermissions) {
          if (c && a.text(1) == p) (*c)[p] = a.boolean(2);
        }
      }
    }
    // Read before the action is moved away below. The action is recorded before the throw, so a
    // refused change shows up in the list too, marked "failed".
    const bool failed = action.contains("failed");
    recordUiAction(std::move(action));
    if (failed) throw CoreError("permission", "Failed to switch the permission");
    return nullptr;
  });
  onClient(r, Op::cm_switch_back,
           [](const Args& a, Json& action) { action["connId"] = a.integer(0); });
  onClient(r, Op::cm_elevate_portable,
           [](const Args& a, Json& action) { action["connId"] = a.integer(0); });
  onClient(r, Op::cm_send_chat, [](const Args& a, Json& action) {
    action["connId"] = a.integer(0);
    action["msg"] = a.text(1);
    std::lock_guard lock(g_mutex);
    // The UI's messages share the transcript with those of the clients, told apart by "from". No
    // event is sent for them.
    g_transcript.push_back(Json{{"id", a.integer(0)}, {"from", "cm"}, {"text", a.text(1)}});
  });

  r.onAsync(Op::cm_handle_incoming_voice_call, [](const Args& a) -> Json {
    recordUiAction(Json{
        {"op", "cm_handle_incoming_voice_call"}, {"id", a.integer(0)}, {"accept", a.boolean(1)}});
    // Accepting sets "in_voice_call" and refusing clears it; the pending request ends either way.
    // Going through cmUpdateVoiceCall also sends the new state to the UI.
    cmUpdateVoiceCall(Json{
        {"id", a.integer(0)}, {"in_voice_call", a.boolean(1)}, {"incoming_voice_call", false}});
    return nullptr;
  });
  r.onAsync(Op::cm_close_voice_call, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "cm_close_voice_call"}, {"id", a.integer(0)}});
    cmUpdateVoiceCall(
        Json{{"id", a.integer(0)}, {"in_voice_call", false}, {"incoming_voice_call", false}});
    return nullptr;
  });

  // The click-time pair: check takes the latest remote click time, get reads what check took.
  r.onAsync(Op::cm_check_click_time, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "cm_check_click_time"}, {"connId", a.integer(0)}});
    // Copies the time once, so later reads return the same value until the next check, even if the
    // remote side clicks in between.
    g_clickRead = g_clickLive.load();
    return nullptr;
  });
  r.onAsync(Op::cm_get_click_time, [](const Args&) -> Json { return g_clickRead.load(); });

  r.onAsync(Op::get_voice_call_input_device, [](const Args& a) -> Json {
    // The boolean picks between two separately stored devices, the connection manager's and the
    // general one. The setter below must use the same keys.
    return stores().common.get(a.boolean(0) ? "voice-call-input-cm" : "voice-call-input");
  });
  onStoreWrite(r, Op::set_voice_call_input_device, {&stores().common}, [](const Args& a) -> Json {
    stores().common.set(a.boolean(0) ? "voice-call-input-cm" : "voice-call-input", a.text(1));
    return nullptr;
  });
}

}  // namespace pendrell::core
