// Test control of the stand-in core's sessions and its simulated peer. Only tests and the demo
// use these symbols (look them up by name in the loaded library); the real core has none of them.
//
// Session ids are the UUID's text form. Returned texts are JSON, owned by the caller and released
// with pendrell_test_sessions_free. Functions returning int32_t answer 0, or -1 for an unknown
// session or a value they cannot read.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Merges a JSON object into the simulated peer's settings for peer_id (null or "" for every
// peer); they take effect for peers first reached afterwards (a peer lives while a session to it
// does). Keys, on top of the file "simulated-peer.json" of the config folder (same keys, plus
// "peers": {peer id: {keys}}):
//   "scenario": "normal" | "password" | "wrong-password" | "offline" | "connection-error" |
//               "withdraw-permissions" (refuses "withdrawn_permissions", by default keyboard and
//               clipboard, "withdraw_delay_ms" after connecting) | "wait-accept" (the remote
//               user accepts after "accept_delay_ms") | "uac" | "restart" | "screenshot" |
//               "print-request" (each "request_delay_ms" after connecting: a UAC prompt, one
//               restart of the peer, a ready screenshot, a print job) | "relay-hint" (fails
//               with a relay hint until reconnected through the relay)
//   "os_login": "login" | "login-password" (the peer's OS asks for an account; any user name
//               with a password is taken), "elevation_error": the text of the box an elevation
//               request gets, "elevation_delay_ms": how long the peer takes to answer an
//               elevation request (300 by default), "windows_sessions": [{"sid", "name"}]
//               (the user sessions offered),
//   "audit_server", "audit_guid": the connection's audit server and an audit id it already has
//   "password": the accepted password (empty: any non-empty one)
//   "two_factor": bool, "two_factor_code": text (empty: any non-empty one), "trusted_devices"
//   "displays": count, "width", "height" (each display), or "display_sizes": [[w, h], ...]
//   "camera": [w, h], "fps" (1..120), "cursor_embedded", "keyboard_modes": [texts]
//   "connect_delay_ms", "failures_before_connect" (connection-error), "restart_delay_ms"
//   "platform" ("Windows", "Linux", "Mac OS", "Android"), "wayland" (a Linux peer on Wayland),
//   "display_scales": [factor per display] (a scaled display reports "scaled_width"),
//   "version", "username", "hostname", "secure" (bool), "stream_type" ("connection_ready")
typedef int32_t (*pendrell_test_sessions_configure_peer_fn)(const char* peer_id, const char* json);
int32_t pendrell_test_sessions_configure_peer(const char* peer_id, const char* json);

// Forgets every setting made with pendrell_test_sessions_configure_peer.
typedef void (*pendrell_test_sessions_reset_fn)(void);
void pendrell_test_sessions_reset(void);

// What the session's peer received, in call order: [{"op": operation name, ...arguments}]. The
// add (kind, relay choice, switch id), input messages, raw keys, key events, text, actions,
// display requests, login answers and the close; passwords, codes and tokens appear only as
// whether they were given. Null for an unknown session (closed sessions stay readable).
typedef char* (*pendrell_test_session_record_fn)(const char* session_id);
char* pendrell_test_session_record(const char* session_id);

// The session's frame and texture counters: {"state", "peer_id", "connections", "shown",
// "displays": [{"display", "notices", "acks", "outstanding", "size_queries", "reads", "rendered",
// "pending_faults", "texture_writes", "pixelbuffer_texture", "gpu_texture"}], "stray_acks",
// "abandoned_notices", "textures": [{"kind", "display", "handle"}]}.
typedef char* (*pendrell_test_session_counters_fn)(const char* session_id);
char* pendrell_test_session_counters(const char* session_id);

// Makes the next frame notice of the display faulty: "zero_size" (session_get_rgba_size answers
// 0), "null_buffer" (session_get_rgba answers null) or "wrong_size" (the size is one row short).
typedef int32_t (*pendrell_test_session_inject_frame_fn)(const char* session_id, int32_t display,
                                                         const char* fault);
int32_t pendrell_test_session_inject_frame(const char* session_id, int32_t display,
                                           const char* fault);

// Posts a session event (the text of a JSON object with "name") on the session's stream.
typedef int32_t (*pendrell_test_session_post_event_fn)(const char* session_id, const char* json);
int32_t pendrell_test_session_post_event(const char* session_id, const char* json);

// Acts on a live peer: {"action": "restart"} (every session of it gets the "restarting" box and
// can reconnect once the restart delay has passed), {"action": "offline"}, {"action": "online"},
// {"action": "move_cursor", "x": n, "y": n} (the peer's own user moves the mouse),
// {"action": "set_displays", "display_sizes": [[w, h], ...]} (displays plugged in or out:
// "sync_peer_info"), {"action": "follow_display", "display": n} ("follow_current_display"),
// {"action": "sync_option", "k": key, "v": value} ("sync_peer_option"),
// {"action": "permissions", "permissions": {name: bool}} ("permission").
typedef int32_t (*pendrell_test_peer_command_fn)(const char* peer_id, const char* json);
int32_t pendrell_test_peer_command(const char* peer_id, const char* json);

// The live sessions: [{"session_id", "peer_id", "state", "current"}] ("current": true for the
// session that set_cur_session_id marked); and the recent peers, newest first.
typedef char* (*pendrell_test_sessions_list_fn)(void);
char* pendrell_test_sessions_list(void);
typedef char* (*pendrell_test_sessions_recent_peers_fn)(void);
char* pendrell_test_sessions_recent_peers(void);

typedef void (*pendrell_test_sessions_free_fn)(char* text);
void pendrell_test_sessions_free(char* text);

#ifdef __cplusplus
}
#endif
