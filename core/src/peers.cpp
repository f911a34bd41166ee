// Stored peers, recent peers, the address-book and group caches, relay-ID resolution and the
// online query.
#include "peers.h"
#include "json_text.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "global_events.h"
#include "peer_secrets.h"
#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {

constexpr const char* kRecord = "record";

// Guards g_newlyStored, which recordRecentPeer fills and main_get_new_stored_peers empties.
std::mutex g_newMutex;
std::vector<std::string> g_newlyStored;  // ids recorded since the last main_get_new_stored_peers

// Guards g_online, which setOnlinePeers replaces and query_onlines reads.
std::mutex g_onlineMutex;
std::set<std::string> g_online;

// Wall-clock time, because the stamps are stored and have to stay comparable after a restart,
// which a steady clock does not promise.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Empty text and JSON of another type both become an empty object, so callers can look up members
// without checking the type first.
Json parseRecord(const std::string& text) {
  if (text.empty()) return Json::object();
  Json record = parseJsonText(text);
  return record.is_object() ? record : Json::object();
}

std::string textMember(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A peer as the peer lists read it; the stored password never leaves the core.
Json listedPeer(const std::string& id) {
  const Json record = peerRecord(id);
  const Json info = record.value("info", Json::object());
  Json peer = Json::object();
  peer["id"] = id;
  peer["hash"] = "";
  peer["password"] = "";
  peer["username"] = textMember(info, "username");
  peer["hostname"] = textMember(info, "hostname");
  peer["platform"] = textMember(info, "platform");
  peer["alias"] = stores().peer.get(id, "alias");
  peer["tags"] = Json::array();
  // The answer is a text, not a JSON boolean, and only the exact option value "Y" counts as set.
  peer["forceAlwaysRelay"] = stores().peer.get(id, "force-always-relay") == "Y" ? "true" : "false";
  peer["rdpPort"] = stores().peer.get(id, "rdp_port");
  peer["rdpUsername"] = stores().peer.get(id, "rdp_username");
  peer["loginName"] = "";
  peer["device_group_name"] = "";
  peer["note"] = "";
  return peer;
}

std::string joinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ",";
    out += id;
  }
  return out;
}

}  // namespace

void recordRecentPeer(const std::string& id, const Json& info) {
  if (id.empty()) return;
  // Strictly later than the peer recorded before, also within one millisecond, so that the
  // recent list keeps the order of the calls. updatePeerRecord runs one change at a time.
  static int64_t lastSeen = 0;
  updatePeerRecord(id, [&info](Json& record) {
    Json& stored = record["info"];
    if (!stored.is_object()) stored = Json::object();
    for (const char* key : {"username", "hostname", "platform"}) {
      // A member that is absent from info or not a text leaves the stored value alone; the next
      // line then makes sure that all three exist.
      if (info.is_object() && info.contains(key) && info[key].is_string()) stored[key] = info[key];
      if (!stored.contains(key)) stored[key] = "";
    }
    // Three calls within millisecond 1000 are stamped 1000, 1001 and 1002. If the clock is set
    // back while the program runs, the stamps still go on rising from the last one.
    lastSeen = std::max(nowMs(), lastSeen + 1);
    record["last_seen"] = lastSeen;
  });
  std::lock_guard lock(g_newMutex);
  // An id recorded again moves to the end instead of being listed twice.
  std::erase(g_newlyStored, id);
  g_newlyStored.push_back(id);
}

Json peerRecord(const std::string& id) {
  return parseRecord(stores().peerRecords.get(id, kRecord));
}

// Reads the record, fills in the members that are missing, lets change edit it and writes the
// whole record back. The change runs with the mutex held, so it must not call updatePeerRecord
// itself, directly or through recordRecentPeer or setRememberedPassword. If it throws, the stored
// record stays as it was.
void updatePeerRecord(const std::string& id, const std::function<void(Json& record)>& change) {
  static std::mutex mutex;  // one read-modify-write at a time
  {
    std::lock_guard lock(mutex);
    Json record = peerRecord(id);
    record["id"] = id;
    if (!record.contains("info")) record["info"] = Json::object();
    if (!record.contains("alias")) record["alias"] = "";
    if (!record.contains("port_forwards")) record["port_forwards"] = Json::array();
    change(record);
    stores().peerRecords.set(id, kRecord, record.dump());
  }
  // Done after the lock is let go, so that another change need not wait for the flush.
  stores().peerRecords.flush();
}

// A missing password, one that does not open and one that opens to an empty text all read as none
// remembered.
std::optional<std::string> rememberedPassword(const std::string& id) {
  const std::string sealed = textMember(peerRecord(id), "password");
  if (sealed.empty()) return std::nullopt;
  auto password = openPeerSecret(sealed);
  if (password && password->empty()) return std::nullopt;
  return password;
}

void setRememberedPassword(const std::string& id, const std::string& password) {
  if (id.empty()) return;
  // Without this, forgetting a password for an unknown id would make updatePeerRecord create a
  // record for it.
  if (password.empty() && !peerRecord(id).contains("password")) return;
  // Sealed before the update starts, so a failure to seal throws with the record untouched. An
  // empty password stays empty here, which the change below takes as the order to forget.
  const std::string sealed = sealPeerSecret(password);
  updatePeerRecord(id, [&sealed](Json& record) {
    if (sealed.empty())
      record.erase("password");
    else
      record["password"] = sealed;
  });
}

std::vector<std::string> recentPeerIds() {
  std::vector<std::pair<int64_t, std::string>> seen;
  for (const std::string& id : stores().peerRecords.owners()) {
    const Json record = peerRecord(id);
    auto it = record.find("last_seen");
    // A record without a whole-number stamp, such as one created by setting an alias, counts as 0
    // and sorts behind the peers that recordRecentPeer stamped.
    seen.emplace_back(it != record.end() && it->is_number_integer() ? it->get<int64_t>() : 0, id);
  }
  // Stable, so that peers with equal stamps keep the order in which owners() gave them.
  std::stable_sort(seen.begin(), seen.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> ids;
  for (auto& [t, id] : seen) ids.push_back(std::move(id));
  return ids;
}

// Replaces the whole set: an id left out is no longer online, unless the "online_peers" setting
// names it.
void setOnlinePeers(const std::vector<std::string>& ids) {
  std::lock_guard lock(g_onlineMutex);
  g_online = std::set<std::string>(ids.begin(), ids.end());
}

void registerPeers(Registry& r) {
  // An ID typed with the suffix "/r" asks for the relay: the core answers the bare ID, which the
  // caller sees differ from what it sent.
  r.onAsync(Op::main_handle_relay_id, [](const Args& a) -> Json {
    std::string id = a.text(0);
    // The length check leaves a bare "/r" as it is, so removing the suffix never yields an empty
    // ID. "123/r" becomes "123", and only one suffix is taken off: "123/r/r" becomes "123/r".
    if (id.size() > 2 && id.compare(id.size() - 2, 2, "/r") == 0) id.resize(id.size() - 2);
    return id;
  });

  // The call itself answers null; the lists travel as three events to "main", in the order recent,
  // favourite, local network. In each, "peers" is JSON dumped to a text, not a nested array.
  r.onAsync(Op::main_load_recent_peers, [](const Args&) -> Json {
    Json peers = Json::array();
    std::vector<std::string> ids = recentPeerIds();
    for (const auto& id : ids) peers.push_back(listedPeer(id));
    GlobalEvents::instance().sendTo(
        "main",
        Json{{"name", "load_recent_peers"}, {"peers", peers.dump()}, {"ids", joinIds(ids)}});
    // The stand-in has no favourites store nor discovery of its own: the settings name the
    // favourite peers ("fav_peers", IDs) and the computers on the local network ("lan_peers",
    // peer objects), sent beside the recent peers.
    const Json favIds = settingJson("system", "fav_peers", Json::array());
    Json favs = Json::array();
    std::vector<std::string> favList;
    if (favIds.is_array()) {
      for (const Json& id : favIds) {
        if (!id.is_string()) continue;
        // A favourite needs no stored record: listedPeer then gives its id with empty user, host
        // and platform.
        favs.push_back(listedPeer(id.get<std::string>()));
        favList.push_back(id.get<std::string>());
      }
    }
    GlobalEvents::instance().sendTo(
        "main",
        Json{{"name", "load_fav_peers"}, {"peers", favs.dump()}, {"ids", joinIds(favList)}});
    Json lan = settingJson("system", "lan_peers", Json::array());
    if (!lan.is_array()) lan = Json::array();
    GlobalEvents::instance().sendTo("main",
                                    Json{{"name", "load_lan_peers"}, {"peers", lan.dump()}});
    return nullptr;
  });

  r.onAsync(Op::main_get_new_stored_peers, [](const Args&) -> Json {
    // The list is copied and cleared under one lock, so an id recorded meanwhile lands either in
    // this answer or in the next, and is not lost between the two.
    std::lock_guard lock(g_newMutex);
    if (g_newlyStored.empty()) return "";
    Json ids = g_newlyStored;
    g_newlyStored.clear();
    return ids.dump();
  });

  r.onAsync(Op::main_load_recent_peers_for_ab, [](const Args& a) -> Json {
    std::set<std::string> filter;
    const Json wanted = parseJsonText(a.text(0));
    if (wanted.is_array()) {
      for (const Json& id : wanted) {
        if (id.is_string()) filter.insert(id.get<std::string>());
      }
    }
    Json peers = Json::array();
    for (const auto& id : recentPeerIds()) {
      // An empty filter lets every peer through. With ["a","b"] only those two can be listed, but
      // [] or [5] names no text id and so gives all recent peers.
      if (filter.empty() || filter.count(id)) peers.push_back(listedPeer(id));
    }
    return peers.empty() ? Json("") : Json(peers.dump());
  });

  r.onSync(Op::main_get_peer_sync, [](const Args& a) -> Json {
    if (!stores().peerRecords.find(a.text(0), kRecord)) return "{}";
    Json record = peerRecord(a.text(0));
    record.erase("password");  // even sealed, the remembered password stays in the core
    return record.dump();
  });

  // The alias is kept twice: listedPeer reads it from the option store, main_get_peer_sync from
  // the record. Both are written here so that the two answers agree.
  onStoreWrite(r, Op::main_set_peer_alias, {&stores().peer}, [](const Args& a) -> Json {
    stores().peer.set(a.text(0), "alias", a.text(1));
    updatePeerRecord(a.text(0), [&a](Json& record) { record["alias"] = a.text(1); });
    return nullptr;
  });

  // The account caches: the last text stored, unchanged, until cleared.
  struct Cache {
    Op load, save, clear;
    OptionStore* store;
  };
  for (const Cache& c :
       {Cache{Op::main_load_ab, Op::main_save_ab, Op::main_clear_ab, &stores().abCache},
        Cache{Op::main_load_group, Op::main_save_group, Op::main_clear_group,
              &stores().groupCache}}) {
    // The handlers run after this loop is over, so they copy the pointer instead of referring to
    // c, which is gone by then.
    OptionStore* store = c.store;
    r.onAsync(c.load, [store](const Args&) -> Json { return store->get("text"); });
    onStoreWrite(r, c.save, {store}, [store](const Args& a) -> Json {
      store->set("text", a.text(0));
      return nullptr;
    });
    onStoreWrite(r, c.clear, {store}, [store](const Args&) -> Json {
      store->clear();
      return nullptr;
    });
  }

  // Splits the asked ids into two lists, keeping their order and any repeats. An id is online when
  // either the set or the setting names it: asked for 1, 2, 3 with 3 in the set and 1 in the
  // setting, the event carries "1,3" and "2".
  r.onAsync(Op::query_onlines, [](const Args& a) -> Json {
    std::vector<std::string> onlines, offlines;
    // Beside the peers a test sets online, the settings may name some ("online_peers").
    std::set<std::string> listed;
    // Read before the lock is taken, and the event is sent after it is let go, so g_onlineMutex
    // covers only the comparison.
    const Json named = settingJson("system", "online_peers", Json::array());
    if (named.is_array())
      for (const Json& id : named)
        if (id.is_string()) listed.insert(id.get<std::string>());
    {
      std::lock_guard lock(g_onlineMutex);
      for (const auto& id : a.texts(0))
        (g_online.count(id) || listed.count(id) ? onlines : offlines).push_back(id);
    }
    GlobalEvents::instance().sendTo("main", Json{{"name", "callback_query_onlines"},
                                                 {"onlines", joinIds(onlines)},
                                                 {"offlines", joinIds(offlines)}});
    return nullptr;
  });
}

}  // namespace pendrell::core
