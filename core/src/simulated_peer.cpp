/*
 * Builds a peer's settings from layers of JSON and keeps the live state that sessions act on.
 * peerSettingsFor() merges the layers, later ones winning, and hands the result to
 * PeerSettings::fromJson(), which drops values of the wrong type and keeps sizes in range. A
 * SimulatedPeer holds that result as a const copy, read without a lock, while its displays,
 * cursor, typed text and up or down state change under mutex_. Mouse messages in either form end
 * in the applyMouse() that takes a MouseInput. Nothing here runs on a timer: gestures, click marks
 * and restarts are worked out from the clock when a caller asks.
 */
#include "simulated_peer.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>

#include "hex_text.h"
#include "json_text.h"
#include "mouse_message.h"
#include "option_store.h"
#include "settings.h"

namespace pendrell::core {

namespace {

constexpr int kMinSide = 16;
constexpr char kDemoPeerId[] = "123456789";
constexpr int kMaxWidth = 7680;
constexpr int kMaxHeight = 4320;
constexpr size_t kTypedKeep = 200;
constexpr auto kClickShown = std::chrono::milliseconds(500);

std::pair<int, int> clampSize(int w, int h) {
  return {std::clamp(w, kMinSide, kMaxWidth), std::clamp(h, kMinSide, kMaxHeight)};
}

// Whether j holds a number with a fraction or beyond 64 bits: converting one to an int is
// undefined, so such a value is ignored like any value of the wrong type. No setting nests
// deeper than a list of pairs.
bool holdsFloat(const Json& j, int depth = 0) {
  if (j.is_number_float()) return true;
  if (!j.is_structured()) return false;
  // A list is at depth 0, its pairs at 1 and their numbers at 2, so [[1920,1080]] passes, while
  // another list or object at depth 2 is refused. This also bounds the recursion.
  if (depth >= 2) return true;
  for (const Json& item : j) {
    if (holdsFloat(item, depth + 1)) return true;
  }
  return false;
}

// Leaves out at its default when the key is absent or unusable. The conversion finishes before the
// assignment, so one bad entry drops a whole list: [[1920,1080],"x"] changes nothing.
template <class T>
void readInto(const Json& o, const char* key, T& out) {
  auto it = o.find(key);
  if (it == o.end() || holdsFloat(*it)) return;
  try {
    out = it->template get<T>();
  } catch (const std::exception&) {
  }
}

// A whole number with its sign, as the desktop shows a step.
std::string signedText(double v) {
  // Clamped first, since casting a double outside the range of long long is undefined. The cast
  // drops the fraction: 2.7 gives "+2" and -0.5 gives "0".
  const auto n = static_cast<long long>(std::clamp(v, -1e9, 1e9));
  std::string text = std::to_string(n);
  if (n > 0) text.insert(text.begin(), '+');
  return text;
}

std::mutex g_overridesMutex;
std::map<std::string, Json>& overrides() {
  static std::map<std::string, Json> o;
  return o;
}

// Replaces whole values, one level deep: a later layer with codecs {"av1":false} discards the
// codecs of an earlier one. The key "peers" is skipped because it holds settings by peer ID and is
// not a setting itself.
void mergeInto(Json& target, const Json& source) {
  if (!source.is_object()) return;
  for (auto it = source.begin(); it != source.end(); ++it) {
    if (it.key() != "peers") target[it.key()] = it.value();
  }
}

}  // namespace

PeerSettings PeerSettings::fromJson(const Json& o) {
  PeerSettings s;
  if (!o.is_object()) return s;
  readInto(o, "scenario", s.scenario);
  readInto(o, "password", s.password);
  readInto(o, "two_factor", s.twoFactor);
  readInto(o, "two_factor_code", s.twoFactorCode);
  readInto(o, "trusted_devices", s.trustedDevices);
  readInto(o, "fps", s.fps);
  readInto(o, "connect_delay_ms", s.connectDelayMs);
  readInto(o, "failures_before_connect", s.failuresBeforeConnect);
  readInto(o, "restart_delay_ms", s.restartDelayMs);
  readInto(o, "cursor_embedded", s.cursorEmbedded);
  readInto(o, "platform", s.platform);
  readInto(o, "version", s.version);
  readInto(o, "username", s.username);
  readInto(o, "hostname", s.hostname);
  readInto(o, "keyboard_modes", s.keyboardModes);
  readInto(o, "wayland", s.wayland);
  readInto(o, "display_scales", s.displayScales);
  readInto(o, "withdrawn_permissions", s.withdrawnPermissions);
  readInto(o, "withdraw_delay_ms", s.withdrawDelayMs);
  readInto(o, "cursor_gesture_period_ms", s.cursorGesturePeriodMs);
  readInto(o, "quality_status", s.qualityStatus);
  readInto(o, "secure", s.secure);
  readInto(o, "stream_type", s.streamType);
  readInto(o, "voice_call_answer_ms", s.voiceCallAnswerMs);
  readInto(o, "chat_reply_ms", s.chatReplyMs);
  readInto(o, "os_login", s.osLogin);
  readInto(o, "accept_delay_ms", s.acceptDelayMs);
  readInto(o, "request_delay_ms", s.requestDelayMs);
  readInto(o, "elevation_error", s.elevationError);
  readInto(o, "elevation_delay_ms", s.elevationDelayMs);
  readInto(o, "audit_server", s.auditServer);
  readInto(o, "audit_guid", s.auditGuid);
  if (const auto c = o.find("codecs"); c != o.end() && c->is_object()) s.codecs = *c;
  if (const auto p = o.find("privacy_impls"); p != o.end() && (p->is_array() || p->is_null()))
    s.privacyImpls = *p;
  readInto(o, "idd_impl", s.iddImpl);
  readInto(o, "sas_enabled", s.sasEnabled);
  readInto(o, "headless", s.headless);
  if (const auto list = o.find("windows_sessions"); list != o.end() && list->is_array()) {
    for (const Json& entry : *list) {
      // An entry counts only with both sid and name as strings; others are skipped and the rest of
      // the list is kept.
      if (!entry.is_object()) continue;
      const auto sid = entry.find("sid");
      const auto name = entry.find("name");
      if (sid == entry.end() || name == entry.end() || !sid->is_string() || !name->is_string())
        continue;
      s.windowsSessions.emplace_back(sid->get<std::string>(), name->get<std::string>());
    }
  }
  if (const auto files = o.find("files"); files != o.end() && files->is_object()) s.files = *files;

  // Either a list of sizes, or a count of displays of one size.
  int width = 1920, height = 1080, count = 1;
  readInto(o, "width", width);
  readInto(o, "height", height);
  readInto(o, "displays", count);
  std::vector<std::pair<int, int>> sizes;
  readInto(o, "display_sizes", sizes);
  // A usable display_sizes wins over the count. With displays 3 and width 2560 this gives three of
  // 2560 x 1080. The count is at least 1, so the list is never empty, which the SimulatedPeer
  // constructor relies on.
  if (sizes.empty()) sizes.assign(static_cast<size_t>(std::clamp(count, 1, 8)), {width, height});
  s.displays.clear();
  for (auto [w, h] : sizes) s.displays.push_back(clampSize(w, h));
  if (s.displays.size() > 8) s.displays.resize(8);
  readInto(o, "camera", s.camera);
  s.camera = clampSize(s.camera.first, s.camera.second);

  // voiceCallAnswerMs and chatReplyMs are left unclamped, because a value below 0 means never.
  s.fps = std::clamp(s.fps, 1, 120);
  s.connectDelayMs = std::clamp(s.connectDelayMs, 0, 60000);
  s.restartDelayMs = std::clamp(s.restartDelayMs, 0, 600000);
  s.failuresBeforeConnect = std::max(0, s.failuresBeforeConnect);
  s.withdrawDelayMs = std::clamp(s.withdrawDelayMs, 0, 600000);
  s.acceptDelayMs = std::clamp(s.acceptDelayMs, 0, 600000);
  s.requestDelayMs = std::clamp(s.requestDelayMs, 0, 600000);
  s.elevationDelayMs = std::clamp(s.elevationDelayMs, 0, 600000);
  s.cursorGesturePeriodMs = std::clamp(s.cursorGesturePeriodMs, 0, 3600000);
  // 0 must stay 0, as it switches the gesture off. A shorter period such as 500 is raised to 2000
  // ms, so the 1500 ms glide of cursorGesture() ends before the next begins.
  if (s.cursorGesturePeriodMs > 0)
    s.cursorGesturePeriodMs = std::max(s.cursorGesturePeriodMs, 2000);
  for (double& scale : s.displayScales) scale = std::clamp(scale, 1.0, 4.0);
  return s;
}

PeerSettings peerSettingsFor(const std::string& peerId) {
  Json merged = Json::object();
  // The demo peer of the README has three displays (two of the main size and a smaller third),
  // so that the toolbar's monitor choice can be tried; the settings below may change that.
  const Json demoSizes = Json::array(
      {Json::array({1920, 1080}), Json::array({1920, 1080}), Json::array({1280, 1024})});
  if (peerId == kDemoPeerId) merged["display_sizes"] = demoSizes;
  // The demo peers that ship with the stand-in: one peer ID per scenario.
  if (const auto demo = settings().find("simulated_peers");
      demo != settings().end() && demo->is_object()) {
    if (auto it = demo->find(peerId); it != demo->end()) mergeInto(merged, *it);
  }
  // Only a regular file of a sane size: a FIFO or a device in its place would hold the session.
  const BoundedRead file = readBoundedFile(configDir() / "simulated-peer.json", kMaxStoreFileBytes);
  if (file.result == BoundedRead::ok) {
    const Json fromFile = parseJsonText(file.content);
    if (fromFile.is_object()) {
      // The file's general keys beat the shipped entry for this ID, and its own entry for the ID,
      // merged next, beats both.
      mergeInto(merged, fromFile);
      if (auto peers = fromFile.find("peers"); peers != fromFile.end() && peers->is_object()) {
        if (auto it = peers->find(peerId); it != peers->end()) mergeInto(merged, *it);
      }
    }
  }
  {
    std::lock_guard lock(g_overridesMutex);
    // Overrides under the empty ID apply to every peer and come first, so one set for this ID
    // wins. The next test skips an empty peerId, whose entry has just been merged.
    if (auto it = overrides().find(""); it != overrides().end()) mergeInto(merged, it->second);
    if (auto it = overrides().find(peerId); it != overrides().end() && !peerId.empty()) {
      mergeInto(merged, it->second);
    }
  }
  // A count or a size given for the demo peer replaces its three built-in displays.
  if (peerId == kDemoPeerId && merged["display_sizes"] == demoSizes &&
      (merged.contains("displays") || merged.contains("width") || merged.contains("height")))
    merged.erase("display_sizes");
  return PeerSettings::fromJson(merged);
}

// Adds to what was set before: keys from earlier calls stay until clearPeerSettingsOverrides(). A
// peer already built keeps its own copy of the settings and does not see the change.
void setPeerSettingsOverride(const std::string& peerId, const Json& object) {
  std::lock_guard lock(g_overridesMutex);
  Json& target = overrides()[peerId];
  if (!target.is_object()) target = Json::object();
  mergeInto(target, object);
}

void clearPeerSettingsOverrides() {
  std::lock_guard lock(g_overridesMutex);
  overrides().clear();
}

// settings_ is declared before sizes_ and so is set first; sizes_ copies from it because the
// parameter has been moved from by then. The cursor starts in the middle of the first display, at
// 960,540 for 1920 x 1080.
SimulatedPeer::SimulatedPeer(PeerSettings settings)
    : settings_(std::move(settings)), sizes_(settings_.displays) {
  cursorX_ = sizes_[0].first / 2.0;
  cursorY_ = sizes_[0].second / 2.0;
}

int SimulatedPeer::displayCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(sizes_.size());
}

std::vector<SimulatedPeer::DisplayGeometry> SimulatedPeer::geometries() const {
  std::lock_guard lock(mutex_);
  std::vector<DisplayGeometry> out;
  int x = 0;
  for (const auto& [w, h] : sizes_) {
    out.push_back({x, 0, w, h});
    x += w;
  }
  return out;
}

bool SimulatedPeer::setResolution(int display, int width, int height) {
  std::lock_guard lock(mutex_);
  if (display < 0 || display >= static_cast<int>(sizes_.size())) return false;
  if (width < kMinSide || height < kMinSide || width > kMaxWidth || height > kMaxHeight)
    return false;
  sizes_[static_cast<size_t>(display)] = {width, height};
  return true;
}

bool SimulatedPeer::setDisplays(const std::vector<std::pair<int, int>>& sizes) {
  // Refused before anything is cleared: with no display the upper bounds in applyMouse() would be
  // -1, below the lower bound 0, which std::clamp does not allow.
  if (sizes.empty()) return false;
  std::lock_guard lock(mutex_);
  sizes_.clear();
  for (auto [w, h] : sizes) {
    if (sizes_.size() == 8) break;
    sizes_.push_back(clampSize(w, h));
  }
  return true;
}

double SimulatedPeer::displayScale(int display) const {
  const auto& scales = settings_.displayScales;
  if (display < 0 || display >= static_cast<int>(scales.size())) return 1.0;
  return scales[static_cast<size_t>(display)];
}

Json SimulatedPeer::platformAdditions() const {
  const std::string& platform = settings_.platform;
  Json out = Json::object();
  if (platform == "Windows") {
    out["is_installed"] = true;
    if (!settings_.iddImpl.empty()) {
      // virtualDisplays_ changes under the lock, so reading it needs the lock too. Amyuni's driver
      // reports a count, the other one the list of plugged indexes.
      std::lock_guard lock(mutex_);
      out["idd_impl"] = settings_.iddImpl;
      if (settings_.iddImpl == "amyuni_idd")
        out["amyuni_virtual_displays"] = static_cast<int>(virtualDisplays_.size());
      else
        out["pendrell_virtual_displays"] = virtualDisplays_;
    }
  }
  if (platform == "Linux") {
    out["is_wayland"] = settings_.wayland;
    out["headless"] = settings_.headless;
  }
  if (!settings_.privacyImpls.is_null())
    out["supported_privacy_mode_impl"] = settings_.privacyImpls;
  return out;
}

bool SimulatedPeer::toggleVirtualDisplay(int index, bool on) {
  if (settings_.platform != "Windows" || settings_.iddImpl.empty()) return false;
  std::lock_guard lock(mutex_);
  const bool amyuni = settings_.iddImpl == "amyuni_idd";
  auto& v = virtualDisplays_;
  if (index == -1 && !on) {
    v.clear();
  } else if (amyuni && index == 0) {
    // Amyuni's displays have no numbers, so each is a 0 in the list and only the length matters:
    // it grows to 4 at most and shrinks from the end.
    if (on && v.size() < 4) v.push_back(0);
    if (!on && !v.empty()) v.pop_back();
  } else if (!amyuni && index >= 1 && index <= 4) {
    const auto it = std::find(v.begin(), v.end(), index);
    const bool present = it != v.end();
    if (on == present) return false;
    if (on)
      v.push_back(index);
    else
      v.erase(it);
  } else {
    return false;
  }
  // The real displays keep their sizes; the virtual ones follow them.
  const size_t real = settings_.displays.size();
  // Cuts the list back to the configured displays and appends the virtual ones anew. With 2 real
  // displays and indexes 1 and 3 plugged in, the result has 4. A resolution set on a virtual
  // display returns to 1920 x 1080, and the total stops at 8.
  sizes_.resize(std::min(real, sizes_.size()));
  for (size_t i = 0; i < v.size() && sizes_.size() < 8; ++i) sizes_.push_back({1920, 1080});
  return true;
}

std::string SimulatedPeer::fingerprint() const {
  // FNV-1a over the host name, spread over 16 bytes: the same peer always shows the same print.
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : settings_.hostname) hash = (hash ^ c) * 1099511628211ull;
  std::string raw;
  for (int i = 0; i < 16; ++i) {
    // Each round mixes in its number and keeps the top byte of the new state. The unsigned product
    // wraps, which is well defined, so the result depends on the host name alone.
    hash = (hash ^ static_cast<uint64_t>(i)) * 1099511628211ull;
    raw.push_back(static_cast<char>(hash >> 56));
  }
  return hexText(raw);
}

void SimulatedPeer::applyMouse(const Json& msg, bool fromUi) {
  const std::string type = msg.is_object() ? msg.value("type", std::string()) : std::string();
  const std::string buttons =
      type == "down" || type == "up" ? msg.value("buttons", std::string()) : std::string();
  applyMouse(MouseInput{type, mouseNumber(msg, "x"), mouseNumber(msg, "y"), buttons}, fromUi);
}

void SimulatedPeer::applyMouse(const MouseInput& input, bool fromUi) {
  const std::string_view type = input.type;
  const auto& x = input.x;
  const auto& y = input.y;
  std::lock_guard lock(mutex_);
  // Noted before the type is looked at, so even an unknown message from the controlling side holds
  // back cursorGesture() for its quiet time.
  if (fromUi) lastUiMouse_ = Clock::now();
  int right = 0, bottom = 0;
  for (const auto& [w, h] : sizes_) {
    right += w;
    bottom = std::max(bottom, h);
  }
  auto place = [&](double nx, double ny) {
    // right and bottom are one past the last pixel: displays of 1920 x 1080 and 1280 x 1024 limit
    // the cursor to 3199,1079. The tallest display sets the bottom, so the cursor may sit below a
    // shorter one.
    cursorX_ = std::clamp(nx, 0.0, static_cast<double>(right - 1));
    cursorY_ = std::clamp(ny, 0.0, static_cast<double>(bottom - 1));
  };
  if (type.empty()) {
    if (x && y) place(*x, *y);
  } else if (type == "move_relative") {
    if (x && y) {
      place(cursorX_ + *x, cursorY_ + *y);
      lastInput_ = "MOVED BY " + signedText(*x) + "," + signedText(*y);
    }
  } else if (type == "down" || type == "up") {
    if (type == "down") {
      // A press lands where the cursor already is; coordinates in the message are ignored, so the
      // move has to be sent first.
      click_ = {{static_cast<int>(cursorX_), static_cast<int>(cursorY_)}};
      clickAt_ = Clock::now();
    }
    lastInput_ = std::string(input.buttons.substr(0, 16)) + " " + std::string(type);
  } else if (type == "wheel") {
    if (y) lastInput_ = "WHEEL " + signedText(*y);
  }
}

// Only {"k":"touch","v":{"t":"scale","v":step}} has an effect. A step of 12 shows as PINCH +12,
// and 0 marks the end of the pinch.
void SimulatedPeer::applyPointer(const Json& msg) {
  const auto v = msg.find("v");
  if (msg.value("k", std::string()) != "touch" || v == msg.end() || !v->is_object()) return;
  if (v->value("t", std::string()) != "scale") return;
  const auto step = mouseNumber(*v, "v");
  if (!step) return;
  std::lock_guard lock(mutex_);
  lastInput_ = *step == 0 ? std::string("PINCH END") : "PINCH " + signedText(*step);
}

std::optional<std::string> SimulatedPeer::typeText(const std::string& text) {
  std::lock_guard lock(mutex_);
  const std::string before = typed_;
  for (char c : text) {
    if (c == '\b') {
      if (!typed_.empty()) typed_.pop_back();
    } else if (c == '\n' || c == '\r') {
      typed_.clear();
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      typed_.push_back(c);
    }
  }
  // Keeps the newest 200 bytes. The comparison below uses the final text, so typing a letter and
  // erasing it in one call reports no change.
  if (typed_.size() > kTypedKeep) typed_.erase(0, typed_.size() - kTypedKeep);
  if (typed_ == before) return std::nullopt;
  return typed_;
}

std::optional<std::string> SimulatedPeer::typeKey(const std::string& name) {
  if (name == "VK_BACK") return typeText("\b");
  if (name == "VK_RETURN") return typeText("\n");
  if (name == "VK_SPACE") return typeText(" ");
  // Four characters mean one after the prefix: VK_A types A, whereas VK_F1 has five and types
  // nothing.
  if (name.size() == 4 && name.starts_with("VK_")) return typeText(name.substr(3));
  if (name.size() == 1) return typeText(name);
  return std::nullopt;
}

// A message without a type is an absolute move. applyMouse() takes mutex_, which is not recursive,
// so no method may call this while holding it.
void SimulatedPeer::moveCursor(double x, double y) {
  applyMouse(Json{{"x", std::to_string(x)}, {"y", std::to_string(y)}}, /*fromUi=*/false);
}

std::optional<std::pair<double, double>> SimulatedPeer::cursorGesture(Clock::time_point now) {
  using std::chrono::milliseconds;
  constexpr milliseconds kGlide{1500};
  constexpr milliseconds kQuietAfterUi{10000};
  constexpr double kDistance = 120;
  const int period = settings_.cursorGesturePeriodMs;
  if (period <= 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The remote user leaves the mouse alone while the controlling side uses it.
  if (lastUiMouse_ != Clock::time_point{} && now - lastUiMouse_ < kQuietAfterUi)
    return std::nullopt;
  const auto sinceStart = std::chrono::duration_cast<milliseconds>(now - created_);
  // The period's number and the time within it come from the age of the peer. With 15000 ms, an
  // age of 15750 gives index 1 and phase 750: the first glide, half done, 60 pixels to the left.
  const int64_t index = sinceStart.count() / period;
  const milliseconds phase{sinceStart.count() % period};
  // The first gesture comes one period after the peer was reached.
  if (index == 0 || phase >= kGlide) return std::nullopt;
  int right = 0, bottom = 0;
  for (const auto& [w, h] : sizes_) {
    right += w;
    bottom = std::max(bottom, h);
  }
  // The start is stored once per gesture and each place is computed from it, so the distance does
  // not depend on how often this is called.
  if (index != gesture_) {
    gesture_ = index;
    gestureStartX_ = cursorX_;
  }
  // Back and forth: odd gestures glide left, even ones right.
  const double direction = (index % 2 == 0) ? 1.0 : -1.0;
  const double along = kDistance * double(phase.count()) / double(kGlide.count());
  cursorX_ = std::clamp(gestureStartX_ + direction * along, 0.0, double(std::max(0, right - 1)));
  // The glide is horizontal; y is clamped because the displays may have shrunk since the last
  // move.
  cursorY_ = std::clamp(cursorY_, 0.0, double(std::max(0, bottom - 1)));
  return std::make_pair(cursorX_, cursorY_);
}

SimulatedPeer::View SimulatedPeer::view() const {
  std::lock_guard lock(mutex_);
  View v{cursorX_, cursorY_, typed_, std::nullopt, lastInput_};
  // click_ is not cleared after its 500 ms, only left out of the view; the next press overwrites
  // it.
  if (click_ && Clock::now() - clickAt_ < kClickShown) v.click = click_;
  return v;
}

bool SimulatedPeer::offline() const {
  std::lock_guard lock(mutex_);
  return offline_;
}

void SimulatedPeer::setOffline(bool offline) {
  std::lock_guard lock(mutex_);
  offline_ = offline;
}

void SimulatedPeer::restart() {
  std::lock_guard lock(mutex_);
  restartEnds_ = Clock::now() + std::chrono::milliseconds(settings_.restartDelayMs);
}

std::optional<SimulatedPeer::Clock::time_point> SimulatedPeer::restartEnds() const {
  std::lock_guard lock(mutex_);
  // The end time stays stored once it has passed, so it is compared with the clock on each call.
  if (restartEnds_ && Clock::now() < *restartEnds_) return restartEnds_;
  return std::nullopt;
}

}  // namespace pendrell::core
