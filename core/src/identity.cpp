// Own ID and UUID (made once and kept), the one-time password (in memory only), the permanent
// password (kept as a salted PBKDF2 hash: nothing reads it back), the unlock PIN, the two-factor
// secret, bot token and proxy (kept in the identity store, which like every store file is
// readable by the user alone), the service state, the ID change job and the mouse-time pair.
// No secret is ever written to a log line.
//
// The settings page asks main_get_unlock_pin for the PIN itself and compares what the user types
// with it, so the PIN is kept as it was set.
#include "identity.h"
#include "json_text.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <regex>
#include <thread>

#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {

std::mutex g_mutex;  // the in-memory state below and the identity's creation
std::string g_temporaryPassword;
std::string g_pending2fa;  // generated, not yet confirmed
std::string g_asyncStatus;
uint64_t g_changeJob = 0;
// The name a window reports, under a lock of its own: a window sets it while it starts, and that
// call must never wait behind the identity's creation or the password's generator.
std::mutex g_deviceNameMutex;
std::string g_deviceName;
std::string g_coreError;
std::optional<int> g_statusOverride;
std::atomic<bool> g_statusChecked{false};
bool g_serviceStarted = false;
std::atomic<double> g_mouseLive{0.0};
std::atomic<double> g_mouseRead{0.0};

// A login through an identity provider, stepped by the polls of main_account_auth_result: the
// first poll prepares, the next ones wait with the provider's address, until the test-control
// API (or the settings' "account_auth" script for a demo) completes or fails it.
struct AccountAuth {
  bool running = false;
  std::optional<Json> body;
  std::string provider;
  std::optional<std::string> failure;
  int polls = 0;
};
AccountAuth g_auth;

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw CoreError("RANDOM", "no random bytes");
  }
  return out;
}

uint32_t randomBelow(uint32_t bound) {
  // Rejection sampling keeps every value equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    const std::string b = randomBytes(4);
    uint32_t v = 0;
    for (char c : b) v = (v << 8) | static_cast<unsigned char>(c);
    if (v < limit) return v % bound;
  }
}

std::string makeUuid() {
  std::string b = randomBytes(16);
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  return uuidText(b);
}

// Creates the ID and UUID on first use and keeps them. Call with g_mutex held.
void ensureIdentityLocked() {
  auto& id = stores().identity;
  if (!id.get("id").empty() && !id.get("uuid").empty()) return;
  if (id.get("id").empty()) {
    std::string own = std::to_string(1 + randomBelow(9));
    for (int i = 0; i < 8; ++i) own += std::to_string(randomBelow(10));
    id.set("id", own);
  }
  if (id.get("uuid").empty()) id.set("uuid", makeUuid());
  id.flush();
}

std::string identityValue(const char* key) {
  std::lock_guard lock(g_mutex);
  ensureIdentityLocked();
  return stores().identity.get(key);
}

int64_t globalInt(const char* key, int64_t fallback) {
  try {
    return std::stoll(stores().global.get(key));
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string newTemporaryPassword() {
  int64_t length = globalInt("temporary-password-length", 6);
  if (length != 6 && length != 8 && length != 10) length = 6;
  const bool numeric = stores().global.get("allow-numeric-one-time-password") == "Y";
  const std::string alphabet = numeric ? "0123456789" : "abcdefghijkmnopqrstuvwxyz23456789";
  std::string password;
  for (int64_t i = 0; i < length; ++i) {
    password.push_back(alphabet[randomBelow(static_cast<uint32_t>(alphabet.size()))]);
  }
  return password;
}

std::string passwordHash(const std::string& password, const std::string& salt) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), 100000, EVP_sha256(), sizeof out, out);
  return hexText(std::string(reinterpret_cast<char*>(out), sizeof out));
}

size_t maxSecretLength() {
  return static_cast<size_t>(settingInt("system", "max_encrypt_len", 128));
}

// Base32 without padding (RFC 4648), the form authenticator apps read.
std::string base32(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  int buffer = 0, bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 5) {
      out.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

std::string unbase32(const std::string& text) {
  std::string out;
  int buffer = 0, bits = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= '2' && c <= '7') v = c - '2' + 26;
    if (v < 0) continue;
    buffer = (buffer << 5) | v;
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// RFC 6238 with 30-second steps and six digits.
std::string totp(const std::string& key, int64_t step) {
  unsigned char counter[8];
  for (int i = 7; i >= 0; --i) {
    counter[i] = static_cast<unsigned char>(step & 0xFF);
    step >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter, sizeof counter, mac, &len);
  const int offset = mac[len - 1] & 0x0F;
  const uint32_t code = ((mac[offset] & 0x7F) << 24) | (mac[offset + 1] << 16) |
                        (mac[offset + 2] << 8) | mac[offset + 3];
  char text[8];
  std::snprintf(text, sizeof text, "%06u", code % 1000000);
  return text;
}

int64_t currentStep() {
  return static_cast<int64_t>(std::time(nullptr)) / 30;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

Json trustedDevices() {
  Json list = parseJsonText(stores().identity.get("trusted-devices"));
  return list.is_array() ? list : Json::array();
}

// A pattern compiled once and never destroyed: the worker threads use it while the process
// exits. Compiling and matching narrow characters through the locale's ctype facet, whose cache
// fills on first use without a lock; the first compile fills all of it, under a lock, so that
// everything afterwards only reads it.
const std::regex& compiled(const char* pattern) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  auto* regex = new std::regex(pattern);
  const auto& ctype = std::use_facet<std::ctype<char>>(regex->getloc());
  for (int c = 0; c < 256; ++c) ctype.narrow(static_cast<char>(c), '\0');
  return *regex;
}

bool validId(const std::string& id) {
  static const std::regex& pattern = compiled("^[A-Za-z][A-Za-z0-9_-]{5,15}$");
  return std::regex_match(id, pattern);
}

bool validServer(const std::string& server) {
  static const std::regex& pattern = compiled(
      "^([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*|"
      "\\[[0-9A-Fa-f:.]+\\])(:([0-9]{1,5}))?$");
  std::smatch m;
  if (!std::regex_match(server, m, pattern)) return false;
  if (m[6].matched) {
    const int port = std::stoi(m[6].str());
    if (port < 1 || port > 65535) return false;
  }
  return true;
}

}  // namespace

void clearSecretFeature(const std::string& key) {
  std::lock_guard lock(g_mutex);
  if (key == "2fa") {
    stores().identity.erase("2fa-secret");
    g_pending2fa.clear();
  } else if (key == "bot") {
    stores().identity.erase("bot-token");
  }
}

bool permanentPasswordSet() {
  return !stores().identity.get("permanent-password-hash").empty();
}

std::string ownId() {
  return identityValue("id");
}

void setRemoteMouseTime(double ms) {
  g_mouseLive = ms;
}

void setConnectStatusOverride(std::optional<int> statusNum) {
  std::lock_guard lock(g_mutex);
  g_statusOverride = statusNum;
}

void setCoreErrorText(const std::string& text) {
  std::lock_guard lock(g_mutex);
  g_coreError = text;
}

void completeAccountAuth(const Json& authBody) {
  std::lock_guard lock(g_mutex);
  g_auth.body = authBody;
}

void failAccountAuth(const std::string& failedMsg) {
  std::lock_guard lock(g_mutex);
  g_auth.failure = failedMsg;
}

void addTrustedDevice(const Json& device) {
  std::lock_guard lock(g_mutex);
  Json list = trustedDevices();
  list.push_back(device);
  stores().identity.save("trusted-devices", list.dump());
}

std::string currentTwoFactorCode(const std::string& provisioning) {
  static const std::regex& secret = compiled("secret=([^&]+)");
  std::smatch m;
  if (!std::regex_search(provisioning, m, secret)) return "";
  return totp(unbase32(m[1].str()), currentStep());
}

void registerIdentity(Registry& r) {
  auto& s = stores();

  // Start-up data of each window.
  r.onAsync(Op::main_init, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    ensureIdentityLocked();
    return nullptr;
  });
  // These only note a value: they answer on the caller's thread at once. Handed to a worker,
  // each cost a window two thread wake-ups, which on a busy machine held its start up by tens of
  // milliseconds a call, and a window awaits them one after the other before it shows.
  r.onAsyncReply(Op::main_device_id, [](const Args&, Reply reply) { reply.ok(nullptr); });
  r.onAsyncReply(Op::main_device_name, [](const Args& a, Reply reply) {
    {
      std::lock_guard lock(g_deviceNameMutex);
      g_deviceName = a.text(0);
    }
    reply.ok(nullptr);
  });

  // The incoming-connection service: running once started, unless "stop-service" says stopped.
  r.onAsyncReply(Op::main_check_connect_status, [](const Args&, Reply reply) {
    g_statusChecked = true;
    reply.ok(nullptr);
  });
  r.onAsync(Op::main_start_service, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    g_serviceStarted = true;
    // The service starts with its one-time password; the first one also starts the random
    // generator, which takes a while, here rather than when a window first asks for it. When that
    // fails, the service still starts: asking for the password reports the failure.
    try {
      if (g_temporaryPassword.empty()) g_temporaryPassword = newTemporaryPassword();
    } catch (const CoreError&) {
    }
    return nullptr;
  });
  r.onAsync(Op::main_get_connect_status, [&s](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    int status = 0;
    if (g_statusOverride) {
      status = *g_statusOverride;
    } else if (s.global.get("stop-service") == "Y") {
      status = -1;
    } else if (g_statusChecked || g_serviceStarted) {
      status = 1;
    }
    return Json{{"status_num", status}}.dump();
  });
  r.onAsync(Op::main_get_error, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    return g_coreError;
  });

  r.onAsync(Op::main_get_my_id, [](const Args&) -> Json { return identityValue("id"); });
  r.onAsync(Op::main_get_uuid, [](const Args&) -> Json { return identityValue("uuid"); });
  r.onAsync(Op::main_get_fingerprint, [](const Args&) -> Json {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const std::string uuid = identityValue("uuid");
    EVP_Digest(uuid.data(), uuid.size(), digest, &len, EVP_sha256(), nullptr);
    const std::string h = hexText(std::string(reinterpret_cast<char*>(digest), 16));
    std::string grouped;
    for (size_t i = 0; i < h.size(); i += 4) {
      if (!grouped.empty()) grouped += ' ';
      grouped += h.substr(i, 4);
    }
    return grouped;
  });

  // Changing the own ID: " " from the moment the call arrives until the job ends.
  r.onAsyncReply(Op::main_change_id, [](const Args& a, Reply reply) {
    uint64_t job = 0;
    {
      std::lock_guard lock(g_mutex);
      g_asyncStatus.assign(1, ' ');
      job = ++g_changeJob;
    }
    reply.ok(nullptr);
    const std::string newId = a.text(0);
    runOnWorker([job, newId] {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(settingInt("system", "change_id_ms", 300)));
      std::string result;
      try {
        if (settingText("builtin", "disable-change-id") == "Y") {
          result = "Not available";
        } else if (!validId(newId)) {
          result = "id_change_tip";
        } else {
          std::lock_guard lock(g_mutex);
          ensureIdentityLocked();
          stores().identity.save("id", newId);
        }
      } catch (const std::exception&) {
        result = "Failed";
      }
      std::lock_guard lock(g_mutex);
      if (job == g_changeJob) g_asyncStatus = result;
    });
  });
  r.onAsync(Op::main_get_async_status, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    return g_asyncStatus;
  });

  // One-time password.
  r.onAsync(Op::main_get_temporary_password, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    if (g_temporaryPassword.empty()) g_temporaryPassword = newTemporaryPassword();
    return g_temporaryPassword;
  });
  r.onAsync(Op::main_update_temporary_password, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    g_temporaryPassword = newTemporaryPassword();
    return nullptr;
  });

  r.onAsync(Op::main_set_permanent_password_with_result, [&s](const Args& a) -> Json {
    const std::string& password = a.text(0);
    if (settingText("builtin", "disable-change-permanent-password") == "Y") return false;
    if (password.size() > maxSecretLength()) return false;
    std::lock_guard lock(g_mutex);
    if (password.empty()) {
      s.identity.erase("permanent-password-hash");
      s.identity.erase("permanent-password-salt");
    } else {
      const std::string salt = hexText(randomBytes(16));
      s.identity.set("permanent-password-salt", salt);
      s.identity.set("permanent-password-hash", passwordHash(password, salt));
    }
    s.identity.flush();
    return true;
  });

  r.onSync(Op::main_get_unlock_pin, [&s](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    return s.identity.get("unlock-pin");
  });
  r.onSync(Op::main_set_unlock_pin, [&s](const Args& a) -> Json {
    if (settingText("builtin", "disable-unlock-pin") == "Y") return "Not available";
    const std::string& pin = a.text(0);
    if (pin.size() > maxSecretLength()) return "Too long";
    std::lock_guard lock(g_mutex);
    // An older store kept only a hash, which cannot answer main_get_unlock_pin: a new PIN
    // replaces it.
    s.identity.erase("unlock-pin-hash");
    s.identity.erase("unlock-pin-salt");
    if (pin.empty()) {
      s.identity.erase("unlock-pin");
    } else {
      s.identity.set("unlock-pin", pin);
    }
    s.identity.flush();
    return "";
  });
  r.onAsync(Op::main_check_super_user_permission,
            [](const Args&) -> Json { return settingBool("system", "super_user", true); });

  // The mouse-time pair: check takes the latest remote mouse time, get reads what check took.
  r.onAsync(Op::main_check_mouse_time, [](const Args&) -> Json {
    g_mouseRead = g_mouseLive.load();
    return nullptr;
  });
  r.onAsync(Op::main_get_mouse_time, [](const Args&) -> Json { return g_mouseRead.load(); });

  // Two-factor authentication (TOTP) and the notification bot.
  r.onAsync(Op::main_generate2fa, [](const Args&) -> Json {
    const std::string secret = base32(randomBytes(20));
    const std::string app = settingText("app", "name", "Orvanta");
    const std::string id = ownId();
    std::lock_guard lock(g_mutex);
    g_pending2fa = secret;
    return "otpauth://totp/" + app + ":" + id + "?secret=" + secret + "&issuer=" + app;
  });
  r.onAsync(Op::main_verify2fa, [&s](const Args& a) -> Json {
    const std::string code = trim(a.text(0));
    std::lock_guard lock(g_mutex);
    if (g_pending2fa.empty() || code.size() != 6) return false;
    const std::string key = unbase32(g_pending2fa);
    const int64_t step = currentStep();
    for (int64_t d : {0, -1, 1}) {
      if (totp(key, step + d) == code) {
        s.identity.save("2fa-secret", g_pending2fa);
        g_pending2fa.clear();
        return true;
      }
    }
    return false;
  });
  r.onSync(Op::main_has_valid_2fa_sync,
           [&s](const Args&) -> Json { return !s.identity.get("2fa-secret").empty(); });
  r.onSync(Op::main_has_valid_bot_sync,
           [&s](const Args&) -> Json { return !s.identity.get("bot-token").empty(); });
  r.onAsync(Op::main_verify_bot, [&s](const Args& a) -> Json {
    static const std::regex& pattern = compiled("^[0-9]{5,}:[A-Za-z0-9_-]{30,}$");
    const std::string token = trim(a.text(0));
    if (!std::regex_match(token, pattern)) return "Invalid bot token";
    s.identity.save("bot-token", token);
    return "";
  });

  // Trusted devices.
  r.onAsync(Op::main_get_trusted_devices, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    const Json list = trustedDevices();
    return list.empty() ? std::string() : list.dump();
  });
  r.onAsync(Op::main_remove_trusted_devices, [&s](const Args& a) -> Json {
    const Json remove = parseJsonText(a.text(0));
    std::lock_guard lock(g_mutex);
    Json kept = Json::array();
    for (const Json& d : trustedDevices()) {
      bool drop = false;
      if (remove.is_array() && d.is_object() && d.contains("hwid")) {
        for (const Json& h : remove) drop = drop || h == d["hwid"];
      }
      if (!drop) kept.push_back(d);
    }
    s.identity.save("trusted-devices", kept.dump());
    return nullptr;
  });
  r.onAsync(Op::main_clear_trusted_devices, [&s](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    s.identity.erase("trusted-devices");
    s.identity.flush();
    return nullptr;
  });

  // Proxy and servers.
  r.onAsync(Op::main_get_socks, [&s](const Args&) -> Json {
    if (!s.identity.find("socks-proxy")) return Json::array();
    return Json::array({s.identity.get("socks-proxy"), s.identity.get("socks-username"),
                        s.identity.get("socks-password")});
  });
  r.onAsync(Op::main_set_socks, [&s](const Args& a) -> Json {
    std::lock_guard lock(g_mutex);
    s.identity.set("socks-proxy", a.text(0));
    s.identity.set("socks-username", a.text(1));
    s.identity.set("socks-password", a.text(2));
    s.identity.flush();
    return nullptr;
  });
  r.onAsync(Op::main_test_if_valid_server, [](const Args& a) -> Json {
    return validServer(a.text(0)) ? "" : "Invalid server address";
  });
  r.onAsync(Op::main_is_using_public_server,
            [](const Args&) -> Json { return settingBool("system", "using_public_server"); });
  r.onAsync(Op::main_get_proxy_status,
            [&s](const Args&) -> Json { return !s.identity.get("socks-proxy").empty(); });
  r.onAsync(Op::main_get_api_server, [&s](const Args&) -> Json {
    const std::string custom = s.global.get("api-server");
    return custom.empty() ? settingText("system", "api_server") : custom;
  });

  // Login through an identity provider: waits until the test-control API completes it.
  r.onAsync(Op::main_account_auth, [](const Args& a) -> Json {
    std::lock_guard lock(g_mutex);
    g_auth = AccountAuth{};
    g_auth.running = true;
    g_auth.provider = a.text(0);
    return nullptr;
  });
  r.onAsync(Op::main_account_auth_result, [&s](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    if (!g_auth.running) return "";
    ++g_auth.polls;
    // A demo's script: {"complete_after_polls": n, "auth_body": {...}} or
    // {"fail_after_polls": n, "failed_msg": "..."}.
    const Json script = settingJson("system", "account_auth", Json::object());
    if (script.is_object() && !g_auth.body && !g_auth.failure) {
      const Json after = script.value("complete_after_polls", Json());
      const Json failAfter = script.value("fail_after_polls", Json());
      if (after.is_number_integer() && g_auth.polls > after.get<int>() &&
          script.contains("auth_body"))
        g_auth.body = script["auth_body"];
      if (failAfter.is_number_integer() && g_auth.polls > failAfter.get<int>())
        g_auth.failure = script.value("failed_msg", std::string("Failed"));
    }
    const std::string api = s.global.get("api-server").empty() ? settingText("system", "api_server")
                                                               : s.global.get("api-server");
    const Json url =
        api.empty() ? Json(nullptr) : Json(api + "/oidc/authorize?provider=" + g_auth.provider);
    if (g_auth.failure) {
      Json answer{{"state_msg", "Login account auth"},
                  {"failed_msg", *g_auth.failure},
                  {"url", url},
                  {"url_launched", true}};
      g_auth = AccountAuth{};
      return answer.dump();
    }
    if (g_auth.body) {
      Json answer{{"state_msg", "Login account auth"},
                  {"failed_msg", ""},
                  {"url", url},
                  {"url_launched", true},
                  {"auth_body", *g_auth.body}};
      g_auth = AccountAuth{};
      return answer.dump();
    }
    if (g_auth.polls == 1)
      return Json{{"state_msg", "Prepare account auth"}, {"failed_msg", ""}, {"url", nullptr}}
          .dump();
    return Json{{"state_msg", "Waiting account auth"},
                {"failed_msg", ""},
                {"url", url},
                {"url_launched", false}}
        .dump();
  });
  r.onAsync(Op::main_account_auth_cancel, [](const Args&) -> Json {
    std::lock_guard lock(g_mutex);
    g_auth = AccountAuth{};
    return nullptr;
  });
  r.onSync(Op::main_get_login_device_info, [](const Args&) -> Json {
    std::lock_guard lock(g_deviceNameMutex);
    return Json{{"os", "linux"}, {"type", "client"}, {"name", g_deviceName}}.dump();
  });
}

}  // namespace pendrell::core
