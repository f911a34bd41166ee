// The stand-in core's test-control API: exported beside the operations, used by tests and demos
// only, never by the program. It plays the outside world the stand-in has no real side for
// (incoming clients, a remote user's mouse and clicks, peers coming online) and reads back what
// the UI sent. Texts are NUL-terminated UTF-8; a returned text is released with pendrell_test_free.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void pendrell_test_free(char* text);

// Connection manager: adds (or replaces) a client from its record, a JSON object with an integer
// "id" (missing members take their defaults), and sends "add_connection" to the
// connection-manager windows. Returns false for a record without an integer "id".
bool pendrell_test_cm_add_client(const char* client_json);
// Sends "on_client_remove": with close the client leaves the list, otherwise it is disconnected.
void pendrell_test_cm_remove_client(int32_t id, bool close);
// Changes "in_voice_call" / "incoming_voice_call" of a client and sends "update_voice_call_state".
bool pendrell_test_cm_update_voice_call(const char* client_json);
// Sends "show_elevation" with "show" "true" or "false".
void pendrell_test_cm_show_elevation(bool show);
// Stores a connection-manager setting ("hide_cm").
void pendrell_test_cm_set_config(const char* name, const char* value);
// The latest click of a remote user, in milliseconds since the epoch (cm_check_click_time).
void pendrell_test_cm_set_click_time(double ms);
// The core lets a requesting client in ("add_connection" with it authorized); false for an
// unknown id.
bool pendrell_test_cm_authorize_client(int32_t id);
// A message from a client's user ("chat_server_mode").
void pendrell_test_cm_client_chat(int32_t id, const char* text);
// The chat both ways, as a JSON list of {"id", "from": "client" or "cm", "text"}, oldest first.
char* pendrell_test_cm_chat_transcript(void);
// The core's client table, as the JSON list that cm_get_clients_state answers.
char* pendrell_test_cm_clients(void);
// With fail, cm_switch_permission answers an error and changes nothing.
void pendrell_test_cm_fail_permissions(bool fail);
// Plays a script of simulated clients (a JSON list of steps; see core/src/cm_script.h), stopping
// one that still plays; false when it is no list of step objects.
bool pendrell_test_cm_play_script(const char* steps_json);
// Whether a script still plays.
bool pendrell_test_cm_script_playing(void);
// Stops the script and forgets the clients, the chat transcript and the failure switch.
void pendrell_test_cm_reset(void);

// The latest mouse input of a remote user, in milliseconds since the epoch (main_check_mouse_time).
void pendrell_test_set_mouse_time(double ms);
// The peers that query_onlines reports online, joined with ",".
void pendrell_test_set_online_peers(const char* ids);
// What main_get_connect_status reports as "status_num" from now on; pendrell_test_clear_* returns
// to the core's own state.
void pendrell_test_set_connect_status(int32_t status_num);
void pendrell_test_clear_connect_status(void);
// What main_get_error answers.
void pendrell_test_set_core_error(const char* text);
// The next main_account_auth_result brings this object as "auth_body".
void pendrell_test_complete_account_auth(const char* auth_body_json);
// The next main_account_auth_result of a running identity-provider login fails with this
// "failed_msg". (A login steps: "Prepare account auth" without an address, then "Waiting
// account auth" with the address "<api server>/oidc/authorize?provider=<name>" not yet opened.)
void pendrell_test_fail_account_auth(const char* failed_msg);
// Adds a trusted device (a JSON object with "hwid", "time", "id", "name", "platform").
void pendrell_test_add_trusted_device(const char* device_json);
// The current code of the two-factor secret in a provisioning text from main_generate2fa.
char* pendrell_test_two_factor_code(const char* provisioning);
// Records a peer as a session that is added does (info: JSON object with "username",
// "hostname", "platform"; may be null).
void pendrell_test_record_recent_peer(const char* id, const char* info_json);

// Sends an event (a JSON object) to the global streams of one window kind ("main", "cm",
// "remote" for every remote window, ...), or to every stream when app_type is null.
void pendrell_test_post_global_event(const char* app_type, const char* event_json);
// The kinds of the open global event streams, as a JSON list.
char* pendrell_test_global_streams(void);

// What the UI sent that no getter shows (connection-manager answers, chat, installs, plugin
// events, ...), as a JSON list of objects {"op": operation, ...arguments}, oldest first.
char* pendrell_test_ui_actions(void);
void pendrell_test_clear_ui_actions(void);

// The keys the UI asked translate for in a language whose table has no text for them (the user
// saw English, or the key itself when no table has one), as a JSON list of objects {"key",
// "lang"} (lang: the table's code, "pt_PT", "en", ...), first asked first, each pair once. The
// library also writes "pendrell: untranslated key: KEY (LANG)" on the error output the first
// time. The clear call forgets them.
char* pendrell_test_untranslated_keys(void);
void pendrell_test_clear_untranslated_keys(void);

// Replaces one member of the settings file ("system", "install_error", "\"disk full\"") while
// the library runs; value_json null removes the replacement.
void pendrell_test_set_setting(const char* section, const char* key, const char* value_json);

// Store files that could not be read and were set aside, as a JSON list of texts.
char* pendrell_test_store_reports(void);

// With refuse, main_set_cursor_position and main_clip_cursor (enable) answer false, as on a
// system that does not let the program move or confine the pointer.
void pendrell_test_refuse_cursor_control(bool refuse);

// With hold, keeps every one of the core's worker threads busy (returns once they all are), so
// that work handed to them waits; without it, lets them go on.
void pendrell_test_hold_workers(bool hold);

#ifdef __cplusplus
}
#endif
