/*
 * Turns the cached set-up events of a session into one JSON text and back. Writing takes the
 * fields as they are; reading checks each key's presence and kind through small helpers that
 * throw, and a single handler turns the first failure into an empty result. The keys in toString
 * and fromString must stay the same, since a missing one rejects the whole text.
 */
#include "session/cached_peer_data.h"

#include "base/debug_print.h"

namespace orvanta {

namespace {

// Returns a reference into object, so object must outlive its use; fromString keeps root alive
// until it has copied everything.
const EventMap& required(const EventMap& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw EventValueError(std::string("missing key \"") + key + "\"");
  return *it;
}

const EventMap& requiredObject(const EventMap& object, const char* key) {
  const EventMap& value = required(object, key);
  if (!value.is_object()) throw EventValueError(std::string("\"") + key + "\" is not an object");
  return value;
}

bool requiredBool(const EventMap& object, const char* key) {
  const EventMap& value = required(object, key);
  if (!value.is_boolean()) throw EventValueError(std::string("\"") + key + "\" is not a boolean");
  return value.get<bool>();
}

}  // namespace

void CachedPeerData::addCursorData(const EventMap& event) {
  const auto id = event.find("id");
  if (id != event.end()) {
    // After ids 1, 2 and again 1, the list holds 2, 1. The event must not itself be an element of
    // the list, because erasing would move or destroy it before the append.
    std::erase_if(cursorDataList, [&](const EventMap& kept) {
      const auto keptId = kept.find("id");
      return keptId != kept.end() && *keptId == *id;
    });
  }
  // An event without an id replaces nothing and is simply added.
  cursorDataList.push_back(event);
}

QString CachedPeerData::toString() const {
  EventMap permissionsMap = EventMap::object();
  // Goes through the shared pointer unchecked, so permissions must never be set to null.
  for (auto it = permissions->cbegin(); it != permissions->cend(); ++it)
    permissionsMap[toStd(it.key())] = it.value();
  EventMap cursors = EventMap::array();
  for (const EventMap& c : cursorDataList) cursors.push_back(c);
  EventMap out = EventMap::object();
  out["updatePrivacyMode"] = updatePrivacyMode;
  out["peerInfo"] = peerInfo;
  out["cursorDataList"] = std::move(cursors);
  out["lastCursorId"] = lastCursorId;
  out["permissions"] = std::move(permissionsMap);
  out["secure"] = secure;
  out["direct"] = direct;
  out["streamType"] = toStd(streamType);
  return fromStd(out.dump());
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString& text) {
  try {
    const EventMap root = decodeEventObject(text);
    // Filled step by step, but returned only after the last check: a failure midway drops it
    // whole.
    CachedPeerData data;
    data.updatePrivacyMode = requiredObject(root, "updatePrivacyMode");
    data.peerInfo = requiredObject(root, "peerInfo");
    const EventMap& cursors = required(root, "cursorDataList");
    if (!cursors.is_array()) throw EventValueError("\"cursorDataList\" is not a list");
    for (const EventMap& item : cursors) {
      if (!item.is_object())
        throw EventValueError("an item of \"cursorDataList\" is not an object");
      data.cursorDataList.push_back(item);
    }
    data.lastCursorId = requiredObject(root, "lastCursorId");
    const EventMap& permissions = requiredObject(root, "permissions");
    for (auto it = permissions.begin(); it != permissions.end(); ++it) {
      if (!it->is_boolean()) throw EventValueError("a permission is not a boolean");
      // Goes into this object's own new map. Copying a CachedPeerData copies the pointer, so the
      // copies then share one map.
      data.permissions->insert(fromStd(it.key()), it->get<bool>());
    }
    data.secure = requiredBool(root, "secure");
    data.direct = requiredBool(root, "direct");
    const EventMap& streamType = required(root, "streamType");
    if (!streamType.is_string()) throw EventValueError("\"streamType\" is not a string");
    data.streamType = fromStd(streamType.get<std::string>());
    return data;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to parse CachedPeerData: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

}  // namespace orvanta
