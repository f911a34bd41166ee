/*
 * Turns the account server's JSON into user, peer, device-group and login records, and records
 * back into JSON for requests and caches. The fromJson functions share the text readers below: an
 * absent or null member is accepted, but one of another type raises PayloadDecodeError and fails
 * the whole record. Peers go a step further, as toPeer renames their members and builds the Peer
 * through Peer::fromJson.
 */
#include "account/model/account_payloads.h"

#include "base/debug_print.h"

namespace orvanta {

namespace {

QString textOf(const AccountJson& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  if (!it->is_string()) throw PayloadDecodeError(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

// Unlike textOf, keeps an absent or null member apart from an empty text.
std::optional<QString> optionalTextOf(const AccountJson& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw PayloadDecodeError(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

// Calling find on a JSON value that is no object gives end(), so without this check a list or a
// number would pass as a record with empty members.
void requireObject(const AccountJson& map, const char* what) {
  if (!map.is_object()) throw PayloadDecodeError(std::string(what) + " is not an object");
}

}  // namespace

int userStatusValue(UserStatus status) {
  switch (status) {
    case UserStatus::kDisabled:
      return 0;
    case UserStatus::kUnverified:
      return -1;
    case UserStatus::kNormal:
      break;
  }
  return 1;
}

UserPayload UserPayload::fromJson(const AccountJson& map) {
  requireObject(map, "a user");
  UserPayload u;
  u.name = textOf(map, "name");
  u.displayName = textOf(map, "display_name");
  u.avatar = textOf(map, "avatar");
  u.email = textOf(map, "email");
  // Checked, not kept.
  textOf(map, "note");
  textOf(map, "verifier");
  // An absent or non-integer status keeps the default instead of failing. Integers other than 0
  // and -1 count as normal: 5 becomes kNormal, which toJson writes as 1.
  if (auto it = map.find("status"); it != map.end() && it->is_number_integer()) {
    const auto value = it->get<int64_t>();
    u.status = value == 0 ? UserStatus::kDisabled
                          : (value == -1 ? UserStatus::kUnverified : UserStatus::kNormal);
  }
  // Only a JSON true makes an admin; 1 or "true" gives false without an error.
  if (auto it = map.find("is_admin"); it != map.end())
    u.isAdmin = it->is_boolean() && it->get<bool>();
  return u;
}

// Email and the admin flag are left out, so they do not survive a round trip through this JSON.
AccountJson UserPayload::toJson() const {
  AccountJson o = AccountJson::object();
  o["name"] = std8(name);
  o["display_name"] = std8(displayName);
  o["avatar"] = std8(avatar);
  o["status"] = userStatusValue(status);
  return o;
}

AccountJson UserPayload::toGroupCacheJson() const {
  AccountJson o = AccountJson::object();
  o["name"] = std8(name);
  o["display_name"] = std8(displayName);
  return o;
}

PeerPayload PeerPayload::fromJson(const AccountJson& map) {
  requireObject(map, "a peer");
  PeerPayload p;
  p.id = textOf(map, "id");
  // An info of another type is ignored, not refused, so toPeer can rely on finding an object or
  // the default here.
  if (auto it = map.find("info"); it != map.end() && it->is_object()) p.info = *it;
  p.userName = textOf(map, "user_name");
  p.deviceGroupName = textOf(map, "device_group_name");
  p.note = textOf(map, "note");
  if (auto it = map.find("status"); it != map.end() && !it->is_null() && !it->is_number_integer())
    throw PayloadDecodeError("\"status\" is not an integer");
  textOf(map, "user");
  return p;
}

// The part before the first " / " decides, in any case: "windows / 11" gives "Windows". "Ubuntu /
// Linux 6" has the unknown head "ubuntu" and is caught by the search of the whole text. That
// search comes last, so that "Android / Linux" stays "Android".
std::optional<QString> PeerPayload::platform(const AccountJson& os) {
  if (os.is_null()) return std::nullopt;
  const QString text = os.is_string() ? QString::fromStdString(os.get<std::string>())
                                      : QString::fromStdString(os.dump());
  const QString head = text.section(QStringLiteral(" / "), 0, 0).toLower();
  if (head == QLatin1String("windows")) return QStringLiteral("Windows");
  if (head == QLatin1String("linux")) return QStringLiteral("Linux");
  if (head == QLatin1String("macos")) return QStringLiteral("Mac OS");
  if (head == QLatin1String("android")) return QStringLiteral("Android");
  if (text.contains(QLatin1String("linux"), Qt::CaseInsensitive)) return QStringLiteral("Linux");
  return std::nullopt;
}

// Two names are kept apart: loginName is the account's user_name, username comes from the device's
// info.
Peer PeerPayload::toPeer() const {
  AccountJson map = AccountJson::object();
  map["id"] = std8(id);
  map["loginName"] = std8(userName);
  auto infoValue = [this](const char* key) {
    auto it = info.find(key);
    return it == info.end() ? AccountJson(nullptr) : *it;
  };
  // A missing username becomes the empty text, while a missing platform or hostname is passed on
  // as null.
  map["username"] = infoValue("username").is_null() ? AccountJson("") : infoValue("username");
  const std::optional<QString> os = platform(infoValue("os"));
  map["platform"] = os ? AccountJson(std8(*os)) : AccountJson(nullptr);
  map["hostname"] = infoValue("device_name");
  map["device_group_name"] = std8(deviceGroupName);
  map["note"] = std8(note);
  return Peer::fromJson(map);
}

DeviceGroupPayload DeviceGroupPayload::fromJson(const AccountJson& map) {
  requireObject(map, "a device group");
  return DeviceGroupPayload{textOf(map, "name")};
}

AccountJson DeviceGroupPayload::toGroupCacheJson() const {
  AccountJson o = AccountJson::object();
  o["name"] = std8(name);
  return o;
}

// The members id, uuid and type are written even when unset, as null; the credentials and codes
// are left out when unset.
AccountJson LoginRequest::toJson(const QString& deviceInfo) const {
  auto opt = [](const std::optional<QString>& v) {
    return v ? AccountJson(std8(*v)) : AccountJson(nullptr);
  };
  AccountJson o = AccountJson::object();
  if (username) o["username"] = std8(*username);
  if (password) o["password"] = std8(*password);
  o["id"] = opt(id);
  o["uuid"] = opt(uuid);
  o["autoLogin"] = true;
  o["type"] = opt(type);
  if (verificationCode) o["verificationCode"] = std8(*verificationCode);
  if (tfaCode) o["tfaCode"] = std8(*tfaCode);
  if (secret) o["secret"] = std8(*secret);
  // Parsing without exceptions gives a discarded value for bad text, so unreadable device info is
  // logged and sent as an empty object and the login still goes ahead.
  AccountJson info = AccountJson::parse(deviceInfo.toStdString(), nullptr, false);
  if (info.is_discarded() || !info.is_object()) {
    debugPrint(QStringLiteral("Failed to decode get device info: the text is not a JSON object"));
    info = AccountJson::object();
  }
  o["deviceInfo"] = std::move(info);
  return o;
}

LoginResponse LoginResponse::fromJson(const AccountJson& map) {
  requireObject(map, "a login answer");
  LoginResponse r;
  r.accessToken = optionalTextOf(map, "access_token");
  r.type = optionalTextOf(map, "type");
  r.tfaType = optionalTextOf(map, "tfa_type");
  r.secret = optionalTextOf(map, "secret");
  if (auto it = map.find("user"); it != map.end() && !it->is_null()) {
    if (!it->is_object()) throw PayloadDecodeError("\"user\" is not an object");
    r.user = UserPayload::fromJson(*it);
  }
  return r;
}

}  // namespace orvanta
