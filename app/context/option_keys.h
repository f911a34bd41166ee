// Every option the UI reads or writes, declared once: its key (the exact text the core expects),
// the store that keeps it, and its type; a switch also says what it reads as when nothing is
// stored and how it is written. Code reads and writes an option through its declaration
// (option_helpers.h), never through its key as text.
//
// To add an option, add one line to ORVANTA_OPTIONS; a key declared twice in one store, or in two
// stores with different types or defaults, does not compile.
#pragma once

#include <QString>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace orvanta {

// The core's option stores.
enum class OptionStore {
  Main,         // the core's options, shared with the service (main_get_option, main_set_option)
  Local,        // this user's local options (main_get_local_option, main_set_local_option)
  UserDefault,  // the defaults every new outgoing session starts with
  LocalUi,      // this user's UI options (get_local_ui_option, set_local_ui_option)
  Peer,         // per-peer options, with the peer's ID (main_get_peer_option_sync, …)
  PeerUi,       // per-peer UI options, with the peer's ID
  Buildin,      // fixed by the build; read only
  // A running session's stores, with the session's ID:
  Session,        // the peer's options as the session sees them (session_get_option, …)
  SessionUi,      // the session's UI options (session_get_ui_option, session_set_ui_option)
  SessionToggle,  // the session's switches: read, and flipped (session_toggle_option)
};

// How a switch is written. A switch reads as its default when nothing is stored: a switch that is
// on by default is off only at "N", one that is off by default is on only at "Y".
enum class BoolText {
  // A standard build stores the value at its default as the empty text (so that the switch
  // follows the default), a custom build "Y" or "N"; the other value is always "Y" or "N".
  DefaultAsEmpty,
  // Always "Y" or "N".
  YesNo,
};

struct BoolOption {
  std::string_view key;
  OptionStore store;
  bool defaultValue;
  BoolText text = BoolText::DefaultAsEmpty;
  QString keyText() const { return QString::fromLatin1(key.data(), qsizetype(key.size())); }
};

// A text option: the empty text when nothing is stored (defaults that depend on the build are the
// build defaults of option_helpers.h).
struct TextOption {
  std::string_view key;
  OptionStore store;
  QString keyText() const { return QString::fromLatin1(key.data(), qsizetype(key.size())); }
};

// BOOL(name, key, store, default, text)   TEXT(name, key, store)
// clang-format off
#define ORVANTA_OPTIONS(BOOL, TEXT) \
  /* Permissions of incoming sessions and the service */ \
  BOOL(kEnableKeyboard, "enable-keyboard", Main, true, DefaultAsEmpty) \
  BOOL(kEnableRemotePrinter, "enable-remote-printer", Main, true, DefaultAsEmpty) \
  BOOL(kEnableClipboard, "enable-clipboard", Main, true, DefaultAsEmpty) \
  BOOL(kEnableFileTransfer, "enable-file-transfer", Main, true, DefaultAsEmpty) \
  BOOL(kEnableAudio, "enable-audio", Main, true, DefaultAsEmpty) \
  BOOL(kEnableCamera, "enable-camera", Main, true, DefaultAsEmpty) \
  BOOL(kEnableTerminal, "enable-terminal", Main, true, DefaultAsEmpty) \
  BOOL(kEnableTunnel, "enable-tunnel", Main, true, DefaultAsEmpty) \
  BOOL(kEnableRemoteRestart, "enable-remote-restart", Main, true, DefaultAsEmpty) \
  BOOL(kEnableRecordSession, "enable-record-session", Main, true, DefaultAsEmpty) \
  BOOL(kEnableBlockInput, "enable-block-input", Main, true, DefaultAsEmpty) \
  BOOL(kEnablePrivacyMode, "enable-privacy-mode", Main, true, DefaultAsEmpty) \
  BOOL(kAllowRemoteConfigModification, "allow-remote-config-modification", Main, false, DefaultAsEmpty) \
  BOOL(kStopService, "stop-service", Main, false, DefaultAsEmpty) \
  BOOL(kEnableTrustedDevices, "enable-trusted-devices", Main, true, DefaultAsEmpty) \
  BOOL(kEnableLanDiscovery, "enable-lan-discovery", Main, true, DefaultAsEmpty) \
  BOOL(kDirectServer, "direct-server", Main, false, DefaultAsEmpty) \
  TEXT(kDirectAccessPort, "direct-access-port", Main) \
  BOOL(kAllowAutoDisconnect, "allow-auto-disconnect", Main, false, DefaultAsEmpty) \
  TEXT(kAutoDisconnectTimeout, "auto-disconnect-timeout", Main) \
  BOOL(kKeepAwakeDuringIncomingSessions, "keep-awake-during-incoming-sessions", Main, true, YesNo) \
  BOOL(kAllowOnlyConnWindowOpen, "allow-only-conn-window-open", Main, false, DefaultAsEmpty) \
  BOOL(kAllowNumericOneTimePassword, "allow-numeric-one-time-password", Main, false, DefaultAsEmpty) \
  TEXT(kAccessMode, "access-mode", Main) \
  TEXT(kApproveMode, "approve-mode", Main) \
  TEXT(kVerificationMethod, "verification-method", Main) \
  TEXT(kTemporaryPasswordLength, "temporary-password-length", Main) \
  TEXT(kWhitelist, "whitelist", Main) \
  TEXT(kTwoFactor, "2fa", Main) \
  TEXT(kBot, "bot", Main) \
  BOOL(kEnableAbr, "enable-abr", Main, true, DefaultAsEmpty) \
  BOOL(kEnableHwcodec, "enable-hwcodec", Main, true, DefaultAsEmpty) \
  BOOL(kAllowAutoRecordIncoming, "allow-auto-record-incoming", Main, false, DefaultAsEmpty) \
  BOOL(kAllowRemoveWallpaper, "allow-remove-wallpaper", Main, false, DefaultAsEmpty) \
  BOOL(kAllowAutoUpdate, "allow-auto-update", Main, false, DefaultAsEmpty) \
  BOOL(kEnableDirectxCapture, "enable-directx-capture", Main, true, DefaultAsEmpty) \
  BOOL(kAllowLinuxHeadless, "allow-linux-headless", Main, false, DefaultAsEmpty) \
  TEXT(kPrivacyModeImplKey, "privacy-mode-impl-key", Main) \
  TEXT(kAudioInput, "audio-input", Main) \
  /* Network */ \
  BOOL(kAllowInsecureTlsFallback, "allow-insecure-tls-fallback", Main, false, DefaultAsEmpty) \
  BOOL(kDisableUdp, "disable-udp", Main, false, YesNo) \
  BOOL(kAllowWebsocket, "allow-websocket", Main, false, DefaultAsEmpty) \
  TEXT(kProxyUrl, "proxy-url", Main) \
  /* This user's local options */ \
  TEXT(kLang, "lang", Local) \
  TEXT(kTheme, "theme", Local) \
  TEXT(kVideoSaveDirectory, "video-save-directory", Local) \
  BOOL(kAllowAutoRecordOutgoing, "allow-auto-record-outgoing", Local, false, DefaultAsEmpty) \
  BOOL(kEnableConfirmClosingTabs, "enable-confirm-closing-tabs", Local, true, DefaultAsEmpty) \
  BOOL(kAllowMultiEdgeToolbarDock, "allow-multi-edge-toolbar-dock", Local, false, DefaultAsEmpty) \
  BOOL(kEnableOpenNewConnectionsInTabs, "enable-open-new-connections-in-tabs", Local, true, DefaultAsEmpty) \
  BOOL(kUseTextureRender, "use-texture-render", Local, true, YesNo) \
  BOOL(kAllowD3dRender, "allow-d3d-render", Local, false, DefaultAsEmpty) \
  BOOL(kEnableCheckUpdate, "enable-check-update", Local, true, DefaultAsEmpty) \
  BOOL(kEnableUdpPunch, "enable-udp-punch", Local, true, YesNo) \
  BOOL(kEnableIpv6Punch, "enable-ipv6-punch", Local, true, YesNo) \
  BOOL(kKeepAwakeDuringOutgoingSessions, "keep-awake-during-outgoing-sessions", Local, true, YesNo) \
  BOOL(kAllowAskForNote, "allow-ask-for-note", Local, false, DefaultAsEmpty) \
  BOOL(kAllowMonitorSwitchMainToolbar, "allow-monitor-switch-main-toolbar", Local, false, DefaultAsEmpty) \
  BOOL(kAllowMonitorSwitchMinToolbar, "allow-monitor-switch-min-toolbar", Local, false, DefaultAsEmpty) \
  BOOL(kAllowPrinterAutoPrint, "allow-printer-auto-print", Local, false, DefaultAsEmpty) \
  BOOL(kAllowPrinterDialogSave, "allow-printer-dialog-save", Local, false, DefaultAsEmpty) \
  TEXT(kPrinterSelectedName, "printer-selected-name", Local) \
  TEXT(kPrinterIncommingJobAction, "printer-incomming-job-action", Local) \
  BOOL(kEnableCoreHttp, "enable-core-http", Local, true, DefaultAsEmpty) \
  TEXT(kAccessToken, "access_token", Local) \
  TEXT(kUserInfo, "user_info", Local) \
  BOOL(kSyncAbWithRecentSessions, "sync-ab-with-recent-sessions", Local, false, YesNo) \
  BOOL(kDisableDiscoveryPanel, "disable-discovery-panel", Local, false, YesNo) \
  BOOL(kAllowRemoteCmModification, "allow-remote-cm-modification", Local, false, DefaultAsEmpty) \
  TEXT(kTouchMode, "touch-mode", Local) \
  /* Defaults of new outgoing sessions */ \
  TEXT(kViewStyle, "view_style", UserDefault) \
  TEXT(kScrollStyle, "scroll_style", UserDefault) \
  TEXT(kEdgeScrollEdgeThickness, "edge-scroll-edge-thickness", UserDefault) \
  TEXT(kImageQuality, "image_quality", UserDefault) \
  TEXT(kCodecPreference, "codec-preference", UserDefault) \
  TEXT(kTrackpadSpeed, "trackpad-speed", UserDefault) \
  TEXT(kCustomImageQuality, "custom_image_quality", UserDefault) \
  TEXT(kCustomFps, "custom-fps", UserDefault) \
  /* The default session switches: on only at "Y" */ \
  BOOL(kViewOnly, "view_only", UserDefault, false, DefaultAsEmpty) \
  BOOL(kShowMonitorsToolbar, "show_monitors_toolbar", UserDefault, false, DefaultAsEmpty) \
  BOOL(kCollapseToolbar, "collapse_toolbar", UserDefault, false, DefaultAsEmpty) \
  BOOL(kShowRemoteCursor, "show_remote_cursor", UserDefault, false, DefaultAsEmpty) \
  BOOL(kFollowRemoteCursor, "follow_remote_cursor", UserDefault, false, DefaultAsEmpty) \
  BOOL(kFollowRemoteWindow, "follow_remote_window", UserDefault, false, DefaultAsEmpty) \
  BOOL(kZoomCursor, "zoom-cursor", UserDefault, false, DefaultAsEmpty) \
  BOOL(kShowQualityMonitor, "show_quality_monitor", UserDefault, false, DefaultAsEmpty) \
  BOOL(kDisableAudio, "disable_audio", UserDefault, false, DefaultAsEmpty) \
  BOOL(kEnableFileCopyPaste, "enable-file-copy-paste", UserDefault, false, YesNo) \
  BOOL(kDisableClipboard, "disable_clipboard", UserDefault, false, DefaultAsEmpty) \
  BOOL(kLockAfterSessionEnd, "lock_after_session_end", UserDefault, false, DefaultAsEmpty) \
  BOOL(kPrivacyModeDefault, "privacy_mode", UserDefault, false, DefaultAsEmpty) \
  BOOL(kI444, "i444", UserDefault, false, DefaultAsEmpty) \
  BOOL(kReverseMouseWheel, "reverse_mouse_wheel", UserDefault, false, DefaultAsEmpty) \
  BOOL(kSwapLeftRightMouse, "swap-left-right-mouse", UserDefault, false, DefaultAsEmpty) \
  BOOL(kDisplaysAsIndividualWindows, "displays_as_individual_windows", UserDefault, false, DefaultAsEmpty) \
  BOOL(kUseAllMyDisplaysForTheRemoteSession, "use_all_my_displays_for_the_remote_session", UserDefault, false, DefaultAsEmpty) \
  BOOL(kTerminalPersistent, "terminal-persistent", UserDefault, false, DefaultAsEmpty) \
  /* This user's UI options */ \
  TEXT(kCurrentAbName, "current-ab-name", LocalUi) \
  BOOL(kShowMobileActions, "showMobileActions", LocalUi, true, YesNo) \
  TEXT(kPeerTabVisible, "peer-tab-visible", LocalUi) \
  TEXT(kPeerTabOrder, "peer-tab-order", LocalUi) \
  TEXT(kPeerTabIndex, "peer-tab-index", LocalUi) \
  TEXT(kRemoteMenubarState, "remoteMenubarState", LocalUi) \
  /* Per peer */ \
  TEXT(kPeerAlias, "alias", Peer) \
  BOOL(kAllowWaylandKeyboard, "allow-wayland-keyboard", Peer, false, DefaultAsEmpty) \
  /* Fixed by the build */ \
  BOOL(kDisableUnlockPin, "disable-unlock-pin", Buildin, false, YesNo) \
  BOOL(kDisableChangeId, "disable-change-id", Buildin, false, YesNo) \
  BOOL(kDisableChangePermanentPassword, "disable-change-permanent-password", Buildin, false, YesNo) \
  BOOL(kHideStopService, "hide-stop-service", Buildin, false, YesNo) \
  BOOL(kHideServerSettings, "hide-server-settings", Buildin, false, YesNo) \
  BOOL(kHideProxySettings, "hide-proxy-settings", Buildin, false, YesNo) \
  BOOL(kHideWebsocketSettings, "hide-websocket-settings", Buildin, false, YesNo) \
  BOOL(kHideSecuritySettings, "hide-security-settings", Buildin, false, YesNo) \
  BOOL(kHideNetworkSettings, "hide-network-settings", Buildin, false, YesNo) \
  BOOL(kHideRemotePrinterSettings, "hide-remote-printer-settings", Buildin, false, YesNo) \
  BOOL(kMainWindowAlwaysOnTop, "main-window-always-on-top", Buildin, false, YesNo) \
  BOOL(kEnablePermChangeInAcceptWindow, "enable-perm-change-in-accept-window", Buildin, true, YesNo) \
  TEXT(kOrvantaApiServer, "orvanta-api-server", Buildin) \
  /* A session's peer options */ \
  TEXT(kSessionOsUsername, "os-username", Session) \
  TEXT(kSessionOsPassword, "os-password", Session) \
  TEXT(kSessionAutoLogin, "auto-login", Session) \
  TEXT(kSessionCustomFps, "custom-fps", Session) \
  TEXT(kSessionTouchMode, "touch-mode", Session) \
  TEXT(kSessionPrivacyModeImplKey, "privacy-mode-impl-key", Session) \
  TEXT(kSessionCodecPreference, "codec-preference", Session) \
  TEXT(kSessionLocalDir, "local_dir", Session) \
  TEXT(kSessionRemoteDir, "remote_dir", Session) \
  TEXT(kSessionLocalShowHidden, "local_show_hidden", Session) \
  TEXT(kSessionRemoteShowHidden, "remote_show_hidden", Session) \
  /* A session's UI options */ \
  TEXT(kSessionCustomScalePercent, "custom_scale_percent", SessionUi) \
  TEXT(kSessionCanvas, "canvas", SessionUi) \
  /* A session's switches: the core keeps their state, so the default and text go unused */ \
  BOOL(kToggleViewOnly, "view-only", SessionToggle, false, YesNo) \
  BOOL(kToggleShowMyCursor, "show-my-cursor", SessionToggle, false, YesNo) \
  BOOL(kToggleShowRemoteCursor, "show-remote-cursor", SessionToggle, false, YesNo) \
  BOOL(kToggleFollowRemoteCursor, "follow-remote-cursor", SessionToggle, false, YesNo) \
  BOOL(kToggleFollowRemoteWindow, "follow-remote-window", SessionToggle, false, YesNo) \
  BOOL(kToggleZoomCursor, "zoom-cursor", SessionToggle, false, YesNo) \
  BOOL(kTogglePrivacyMode, "privacy-mode", SessionToggle, false, YesNo) \
  BOOL(kToggleShowQualityMonitor, "show-quality-monitor", SessionToggle, false, YesNo) \
  BOOL(kToggleDisableAudio, "disable-audio", SessionToggle, false, YesNo) \
  BOOL(kToggleEnableFileCopyPaste, "enable-file-copy-paste", SessionToggle, false, YesNo) \
  BOOL(kToggleDisableClipboard, "disable-clipboard", SessionToggle, false, YesNo) \
  BOOL(kToggleLockAfterSessionEnd, "lock-after-session-end", SessionToggle, false, YesNo) \
  BOOL(kToggleI444, "i444", SessionToggle, false, YesNo) \
  BOOL(kToggleAllowSwapKey, "allow_swap_key", SessionToggle, false, YesNo) \
  BOOL(kToggleSwapLeftRightMouse, "swap-left-right-mouse", SessionToggle, false, YesNo) \
  BOOL(kToggleCollapseToolbar, "collapse_toolbar", SessionToggle, false, YesNo) \
  BOOL(kToggleHideToolbar, "hide-toolbar", SessionToggle, false, YesNo) \
  BOOL(kToggleBlockInput, "block-input", SessionToggle, false, YesNo) \
  BOOL(kToggleUnblockInput, "unblock-input", SessionToggle, false, YesNo) \
  BOOL(kToggleTerminalPersistent, "terminal-persistent", SessionToggle, false, YesNo)
// clang-format on

#define ORVANTA_DECLARE_BOOL_OPTION(name, key, store, def, text) \
  inline constexpr BoolOption name{key, OptionStore::store, def, BoolText::text};
#define ORVANTA_DECLARE_TEXT_OPTION(name, key, store) \
  inline constexpr TextOption name{key, OptionStore::store};
ORVANTA_OPTIONS(ORVANTA_DECLARE_BOOL_OPTION, ORVANTA_DECLARE_TEXT_OPTION)
#undef ORVANTA_DECLARE_BOOL_OPTION
#undef ORVANTA_DECLARE_TEXT_OPTION

namespace detail {

struct DeclaredOption {
  std::string_view key;
  OptionStore store;
  bool isBool;
  bool defaultValue;
};

#define ORVANTA_LIST_BOOL_OPTION(name, key, store, def, text) \
  DeclaredOption{key, OptionStore::store, true, def},
#define ORVANTA_LIST_TEXT_OPTION(name, key, store) \
  DeclaredOption{key, OptionStore::store, false, false},
inline constexpr DeclaredOption kDeclaredOptions[] = {
    ORVANTA_OPTIONS(ORVANTA_LIST_BOOL_OPTION, ORVANTA_LIST_TEXT_OPTION)};
#undef ORVANTA_LIST_BOOL_OPTION
#undef ORVANTA_LIST_TEXT_OPTION

// A key is a non-empty word without blanks; declared once per store; and, where two stores keep
// it, of one type and one default in both.
consteval bool optionsDeclaredOnce() {
  for (const DeclaredOption& a : kDeclaredOptions) {
    if (a.key.empty()) return false;
    for (const char c : a.key)
      if (c == ' ' || c == '\t' || c == '\n') return false;
  }
  const std::size_t n = std::size(kDeclaredOptions);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const DeclaredOption& a = kDeclaredOptions[i];
      const DeclaredOption& b = kDeclaredOptions[j];
      if (a.key != b.key) continue;
      if (a.store == b.store) return false;
      if (a.isBool != b.isBool || a.defaultValue != b.defaultValue) return false;
    }
  }
  return true;
}
static_assert(optionsDeclaredOnce(),
              "an option key is declared twice in one store, or differently in two stores");

}  // namespace detail

}  // namespace orvanta
