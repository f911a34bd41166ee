// What the account server sends and receives: the user, the peers and device groups it lists
// for the user, the login request and the login answer. Plain records with strict JSON readers
// (a value of the wrong type fails the read; the error names the key, never the value) and
// writers that keep the server's key order.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "session/peer_model.h"

namespace orvanta {

using AccountJson = nlohmann::ordered_json;

class PayloadDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class UserStatus { kDisabled, kUnverified, kNormal };
// 0, -1 and 1.
int userStatusValue(UserStatus status);

struct UserPayload {
  QString name;
  QString displayName;
  QString avatar;
  QString email;
  UserStatus status = UserStatus::kNormal;
  bool isAdmin = false;

  static UserPayload fromJson(const AccountJson& map);
  // {"name", "display_name", "avatar", "status"}: the stored "user_info".
  AccountJson toJson() const;
  AccountJson toGroupCacheJson() const;
};

struct PeerPayload {
  QString id;
  AccountJson info = AccountJson::object();
  QString userName;
  QString deviceGroupName;
  QString note;

  static PeerPayload fromJson(const AccountJson& map);
  Peer toPeer() const;
  // The platform name of an "os" value ("Windows / 10" gives "Windows"); none when unknown.
  static std::optional<QString> platform(const AccountJson& os);
};

struct DeviceGroupPayload {
  QString name;

  static DeviceGroupPayload fromJson(const AccountJson& map);
  AccountJson toGroupCacheJson() const;
};

struct LoginRequest {
  std::optional<QString> username;
  std::optional<QString> password;
  std::optional<QString> id;
  std::optional<QString> uuid;
  std::optional<QString> type;
  std::optional<QString> verificationCode;
  std::optional<QString> tfaCode;
  std::optional<QString> secret;

  // The request body; deviceInfo is the core's text (main_get_login_device_info), sent as an
  // object ("{}" with a log line when it is no JSON object).
  AccountJson toJson(const QString& deviceInfo) const;
};

struct LoginResponse {
  std::optional<QString> accessToken;
  std::optional<QString> type;
  std::optional<QString> tfaType;
  std::optional<QString> secret;
  std::optional<UserPayload> user;

  static LoginResponse fromJson(const AccountJson& map);
};

}  // namespace orvanta
