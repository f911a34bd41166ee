// The remote computer that every session of the stand-in reaches, whatever the peer ID: its
// settings (scenario, displays, frame size and rate, password), and its live state (display
// sizes, cursor, text typed on it, online or restarting). Sessions to the same peer ID share one.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mouse_message.h"
#include "runtime.h"

namespace pendrell::core {

struct PeerSettings {
  // "normal", "password" (asks for the password), "wrong-password" (refuses every password),
  // "offline" (never reachable), "connection-error" (the first attempts fail with a retry),
  // "withdraw-permissions" (connects with every permission, then refuses those of
  // withdrawnPermissions after withdrawDelayMs), "wait-accept" (the remote user accepts after
  // acceptDelayMs), "uac" (a UAC prompt blocks the peer requestDelayMs after connecting),
  // "restart" (the peer restarts once, requestDelayMs after the first connection),
  // "screenshot" (a screenshot is ready requestDelayMs after connecting), "print-request" (the
  // peer sends a print job requestDelayMs after connecting) or "relay-hint" (the direct
  // connection fails with a relay hint until the session asks for the relay).
  std::string scenario = "normal";
  // The password the peer accepts; empty accepts any non-empty password.
  std::string password;
  bool twoFactor = false;
  std::string twoFactorCode;  // empty accepts any non-empty code
  bool trustedDevices = true;
  std::vector<std::pair<int, int>> displays = {{1920, 1080}};
  std::pair<int, int> camera = {1280, 720};
  int fps = 30;
  int connectDelayMs = 10;
  int failuresBeforeConnect = 1;
  int restartDelayMs = 1000;
  bool cursorEmbedded = true;
  // "Windows", "Linux", "Mac OS" or "Android"; wayland: a Linux peer on Wayland.
  std::string platform = "Windows";
  bool wayland = false;
  // Per display: the factor by which the peer scales it (a high-density screen); absent or 1.0
  // reports no scaled width.
  std::vector<double> displayScales;
  std::vector<std::string> withdrawnPermissions = {"keyboard", "clipboard"};
  int withdrawDelayMs = 2000;
  // A voice-call request is answered after this many ms; below 0: never (it keeps waiting).
  int voiceCallAnswerMs = 3000;
  // The peer's user answers a chat message after this many ms, quoting it; below 0: never.
  int chatReplyMs = 1500;
  // The peer's OS asks for an account once the connection is allowed: "" (never), "login"
  // (user name and password) or "login-password" (together with the connection password).
  std::string osLogin;
  int acceptDelayMs = 3000;
  int requestDelayMs = 1500;
  // The text of the "elevation-error" box that an elevation request gets; empty: it succeeds.
  std::string elevationError;
  // How long the peer takes to answer an elevation request.
  int elevationDelayMs = 300;
  // The user sessions of a Windows peer to choose from ({sid, name}); empty: none asked.
  std::vector<std::pair<std::string, std::string>> windowsSessions;
  // The audit server's address ("conn" and "conn/active") and an audit id the core already
  // holds for the connection; empty: none.
  std::string auditServer;
  std::string auditGuid;
  std::string version = "1.4.6";
  std::string username = "demo";
  std::string hostname = "simulated-peer";
  std::vector<std::string> keyboardModes = {"legacy", "map", "translate"};
  // The peer's own user glides the cursor 120 pixels for 1.5 s once every this many ms, while
  // the controlling side has not moved the mouse for 10 s; 0: never.
  int cursorGesturePeriodMs = 15000;
  // The connection figures ("update_quality_status") once a second.
  bool qualityStatus = true;
  // The codecs both sides can use ("session_alternative_codecs"): vp8, av1, h264, h265.
  Json codecs = Json{{"vp8", true}, {"av1", true}, {"h264", false}, {"h265", false}};
  // The privacy-mode implementations the peer offers ([[key, name], ...]); null: none listed.
  Json privacyImpls = nullptr;
  // The peer's virtual display driver ("pendrell_idd", "amyuni_idd" or ""), its secure attention
  // sequence and whether it runs without a screen.
  std::string iddImpl = "pendrell_idd";
  bool sasEnabled = false;
  bool headless = false;
  // The peer's files for file transfer: "root" (the sandbox folder; by default one per peer ID
  // under the config folder), "style" ("windows" or "posix"; by default Windows exactly when the
  // platform is), and the fault switches "refuse_uploads", "denied" (names that cannot be read,
  // written or removed) and "chunk_delay_ms" (a pause after every chunk a job copies).
  Json files = Json::object();
  // How the connection is told to the controlling side ("connection_ready"): encrypted, and the
  // stream's type ("TCP", "UDP", "Relay"; empty: none named). A forced relay is never direct.
  bool secure = true;
  std::string streamType;

  // Reads the keys of a settings object; unknown keys and values of the wrong type are ignored,
  // sizes and rates are clamped.
  static PeerSettings fromJson(const Json& object);
};

// Settings for a peer ID: built-in values, then the file "simulated-peer.json" of the config
// folder (its keys, then its "peers" entry for the ID), then what tests set.
PeerSettings peerSettingsFor(const std::string& peerId);
// Test control: merges object into the settings of peerId ("" for every peer).
void setPeerSettingsOverride(const std::string& peerId, const Json& object);
void clearPeerSettingsOverrides();

class SimulatedPeer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SimulatedPeer(PeerSettings settings);

  const PeerSettings& settings() const { return settings_; }

  struct DisplayGeometry {
    int x, y, width, height;
  };
  int displayCount() const;
  // The displays' rectangles on the peer's desktop; displays sit side by side.
  std::vector<DisplayGeometry> geometries() const;
  // Changes a display's resolution; false for an unknown display or a size out of range.
  bool setResolution(int display, int width, int height);
  // Displays plugged in or out: the new sizes (clamped, 1 to 8 displays); false for none.
  bool setDisplays(const std::vector<std::pair<int, int>>& sizes);
  // The scale of display (1.0 when none is set).
  double displayScale(int display) const;
  // The platform facts the peer reports beside its description ("platform_additions").
  Json platformAdditions() const;
  // Plugs a virtual display in or out: index 1..4 of the own driver (0 with on/off: one more or
  // one fewer of Amyuni's), -1 with off: all. Each is a 1920 x 1080 display after the real ones.
  // False when nothing changed.
  bool toggleVirtualDisplay(int index, bool on);
  // A stable fingerprint of the peer's key, as hex text.
  std::string fingerprint() const;

  // Input from the controlling side.
  // fromUi: the controlling side moves the mouse (the peer's own user keeps off it meanwhile).
  void applyMouse(const Json& msg, bool fromUi = true);
  void applyMouse(const MouseInput& input, bool fromUi = true);
  // A touch message of session_send_pointer: a pinch step is shown among the last inputs.
  void applyPointer(const Json& msg);
  // Typing edits the Notes text; the new text when it changed, nothing otherwise.
  std::optional<std::string> typeText(const std::string& text);
  std::optional<std::string> typeKey(const std::string& name);
  // The peer's own user moves the cursor.
  void moveCursor(double x, double y);
  // The cursor gesture of the peer's own user at now (see cursorGesturePeriodMs): the cursor's
  // new place while a gesture moves it, nothing otherwise.
  std::optional<std::pair<double, double>> cursorGesture(Clock::time_point now);

  struct View {
    double cursorX, cursorY;
    std::string typed;
    std::optional<std::pair<int, int>> click;
    // The last button, wheel, relative move or pinch that arrived, as the desktop shows it.
    std::string lastInput;
  };
  View view() const;

  bool offline() const;
  void setOffline(bool offline);
  // Restart: down until the delay has passed.
  void restart();
  // When the restart under way ends; nothing when the peer is up.
  std::optional<Clock::time_point> restartEnds() const;

 private:
  const PeerSettings settings_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, int>> sizes_;
  std::vector<int> virtualDisplays_;  // own driver: indexes 1..4; Amyuni's: as many zeros
  double cursorX_ = 0;
  double cursorY_ = 0;
  std::string typed_;
  std::optional<std::pair<int, int>> click_;
  std::string lastInput_;
  Clock::time_point clickAt_;
  Clock::time_point created_ = Clock::now();
  Clock::time_point lastUiMouse_{};
  int64_t gesture_ = -1;
  double gestureStartX_ = 0;
  bool offline_ = false;
  std::optional<Clock::time_point> restartEnds_;
};

}  // namespace pendrell::core
