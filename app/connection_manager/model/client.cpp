/*
 * Converts a connected client between its JSON record and the Client object, and derives its kind
 * from its flags. Reading goes through small typed getters that throw EventValueError for a
 * missing key, a wrong type or an integer outside int, so fromJson either returns a fully read
 * client or throws. Writing uses the same keys, so a written record can be read back.
 */
#include "connection_manager/model/client.h"

#include <limits>

namespace orvanta {

namespace {

const EventMap& member(const EventMap& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end()) throw EventValueError(std::string("the client has no \"") + key + "\"");
  return *it;
}

// Passing a value for absent makes the key optional, but a key that is present must still hold a
// bool: a JSON null throws even where a default exists.
bool boolean(const EventMap& json, const char* key, std::optional<bool> absent = std::nullopt) {
  if (absent && !json.contains(key)) return *absent;
  const EventMap& v = member(json, key);
  if (!v.is_boolean()) throw EventValueError(std::string("\"") + key + "\" is not a bool");
  return v.get<bool>();
}

QString text(const EventMap& json, const char* key, bool optional = false) {
  if (optional && !json.contains(key)) return {};
  const EventMap& v = member(json, key);
  if (!v.is_string()) throw EventValueError(std::string("\"") + key + "\" is not a text");
  return fromStd(v.get_ref<const std::string&>());
}

int integer(const EventMap& json, const char* key) {
  const EventMap& v = member(json, key);
  // The unsigned test comes first because is_number_integer is also true for unsigned values, and
  // a huge one read as int64_t would wrap: 18446744073709551615 would become -1 and pass the range
  // check. Here 3000000000 fails the inner test and drops to the out-of-range throw at the end.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())) return v.get<int>();
  } else if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
      return static_cast<int>(n);
  } else {
    throw EventValueError(std::string("\"") + key + "\" is not an int");
  }
  throw EventValueError(std::string("\"") + key + "\" is out of range");
}

}  // namespace

std::shared_ptr<Client> Client::fromJson(const EventMap& json) {
  if (!json.is_object()) throw EventValueError("the client is not a JSON object");
  // The constructor is private, so make_shared can't reach it. If a getter below throws, the
  // pointer frees the half-filled object.
  std::shared_ptr<Client> c(new Client);
  c->id = integer(json, "id");
  c->authorized = boolean(json, "authorized");
  c->isFileTransfer = boolean(json, "is_file_transfer");
  c->isViewCamera = boolean(json, "is_view_camera");
  c->isTerminal = boolean(json, "is_terminal", false);
  c->portForward = text(json, "port_forward");
  c->name = text(json, "name");
  c->avatar = text(json, "avatar", true);
  c->peerId = text(json, "peer_id");
  c->keyboard = boolean(json, "keyboard");
  c->clipboard = boolean(json, "clipboard");
  c->audio = boolean(json, "audio");
  c->file = boolean(json, "file");
  c->restart = boolean(json, "restart");
  c->recording = boolean(json, "recording");
  c->blockInput = boolean(json, "block_input");
  c->privacyMode = boolean(json, "privacy_mode", false);
  c->disconnected = boolean(json, "disconnected");
  c->fromSwitch = boolean(json, "from_switch");
  c->inVoiceCall = boolean(json, "in_voice_call");
  c->incomingVoiceCall = boolean(json, "incoming_voice_call");
  return c;
}

// Optional keys are written too, even when empty or false. The unread message count is not part of
// the record, so a client read back starts again at 0.
EventMap Client::toJson() const {
  EventMap j = EventMap::object();
  j["id"] = id;
  j["authorized"] = authorized;
  j["is_file_transfer"] = isFileTransfer;
  j["is_view_camera"] = isViewCamera;
  j["is_terminal"] = isTerminal;
  j["port_forward"] = toStd(portForward);
  j["name"] = toStd(name);
  j["avatar"] = toStd(avatar);
  j["peer_id"] = toStd(peerId);
  j["keyboard"] = keyboard;
  j["clipboard"] = clipboard;
  j["audio"] = audio;
  j["file"] = file;
  j["restart"] = restart;
  j["recording"] = recording;
  j["block_input"] = blockInput;
  j["privacy_mode"] = privacyMode;
  j["disconnected"] = disconnected;
  j["from_switch"] = fromSwitch;
  j["in_voice_call"] = inVoiceCall;
  j["incoming_voice_call"] = incomingVoiceCall;
  return j;
}

ClientType Client::type() const {
  if (isFileTransfer) return ClientType::file;
  if (isViewCamera) return ClientType::camera;
  if (isTerminal) return ClientType::terminal;
  // A port forward has no flag of its own; a non-empty text marks it, and only once the three
  // flags above are false.
  if (!portForward.isEmpty()) return ClientType::portForward;
  return ClientType::remote;
}

}  // namespace orvanta
