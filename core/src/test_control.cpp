// The exported test-control API.
#include "pendrell_test_control.h"

#include <cstdlib>

#include "cm_script.h"
#include "control.h"
#include "export.h"
#include "global_events.h"
#include "identity.h"
#include "option_store.h"
#include "peers.h"
#include "posting.h"
#include "runtime.h"
#include "settings.h"
#include "stores.h"

using namespace pendrell::core;

namespace {

// Malformed UTF-8 in the value comes out as the replacement character; with the default error
// handler dump() would throw through the exported C functions that end here.
char* copyJson(const Json& value) {
  return copyText(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Exceptions are off, so malformed text gives a discarded value, while a null pointer gives JSON
// null. Neither is an object, which is why one is_object() test is enough where an object is
// needed; the other callers hand the value on as it is.
Json parse(const char* text) {
  return text ? Json::parse(text, nullptr, false) : Json(nullptr);
}

// Building a std::string from a null pointer is undefined, so null is read as empty text.
// Functions that must tell null from empty test the pointer themselves.
std::string textOf(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace

// The texts this API returns end here, in std::free, so whatever builds them has to allocate with
// malloc or its kin, and a caller must not use delete.
PENDRELL_EXPORT void pendrell_test_free(char* text) {
  std::free(text);
}

PENDRELL_EXPORT bool pendrell_test_cm_add_client(const char* client_json) {
  return cmAddClient(parse(client_json));
}

PENDRELL_EXPORT void pendrell_test_cm_remove_client(int32_t id, bool close) {
  cmRemoveClient(id, close);
}

PENDRELL_EXPORT bool pendrell_test_cm_update_voice_call(const char* client_json) {
  return cmUpdateVoiceCall(parse(client_json));
}

PENDRELL_EXPORT void pendrell_test_cm_show_elevation(bool show) {
  cmShowElevation(show);
}

// A null name or value is not refused: it reaches the store as empty text.
PENDRELL_EXPORT void pendrell_test_cm_set_config(const char* name, const char* value) {
  stores().cmConfig.save(textOf(name), textOf(value));
}

PENDRELL_EXPORT void pendrell_test_cm_set_click_time(double ms) {
  cmSetRemoteClickTime(ms);
}

PENDRELL_EXPORT bool pendrell_test_cm_authorize_client(int32_t id) {
  return cmAuthorizeClient(id);
}

PENDRELL_EXPORT void pendrell_test_cm_client_chat(int32_t id, const char* text) {
  cmClientChat(id, textOf(text));
}

PENDRELL_EXPORT char* pendrell_test_cm_chat_transcript(void) {
  return copyJson(cmChatTranscript());
}

PENDRELL_EXPORT char* pendrell_test_cm_clients(void) {
  return copyJson(cmClients());
}

PENDRELL_EXPORT void pendrell_test_cm_fail_permissions(bool fail) {
  cmSetFailPermissions(fail);
}

PENDRELL_EXPORT bool pendrell_test_cm_play_script(const char* steps_json) {
  return playCmScript(parse(steps_json));
}

PENDRELL_EXPORT bool pendrell_test_cm_script_playing(void) {
  return cmScriptPlaying();
}

PENDRELL_EXPORT void pendrell_test_cm_reset(void) {
  cmReset();
}

PENDRELL_EXPORT void pendrell_test_set_mouse_time(double ms) {
  setRemoteMouseTime(ms);
}

PENDRELL_EXPORT void pendrell_test_set_online_peers(const char* ids) {
  std::vector<std::string> list;
  std::string id;
  // The loop has no condition because the terminating zero has work to do too: it ends the last id
  // just as a comma does. "a,,b" gives "a" at the first comma, nothing at the second, and "b" at
  // the zero. Null is read as "".
  for (const char* p = ids ? ids : "";; ++p) {
    if (*p == ',' || *p == '\0') {
      // Only non-empty pieces are kept, so doubled, leading or trailing commas add no blank ids.
      // Spaces are not trimmed: "a, b" gives "a" and " b".
      if (!id.empty()) list.push_back(id);
      id.clear();
      // Leaving must come after the push above, or the last id would be lost.
      if (*p == '\0') break;
    } else {
      id.push_back(*p);
    }
  }
  // Null or empty input still gets here, with an empty list.
  setOnlinePeers(list);
}

PENDRELL_EXPORT void pendrell_test_set_connect_status(int32_t status_num) {
  setConnectStatusOverride(status_num);
}

PENDRELL_EXPORT void pendrell_test_clear_connect_status(void) {
  // The absence of an override is nullopt and not a reserved number, so the setter above can pass
  // on each int32_t, zero and negatives included.
  setConnectStatusOverride(std::nullopt);
}

PENDRELL_EXPORT void pendrell_test_set_setting(const char* section, const char* key,
                                               const char* value_json) {
  if (section == nullptr || key == nullptr) return;
  // A null pointer becomes a discarded value, whereas the text "null" becomes JSON null, so
  // overrideSetting can tell the two apart. Malformed text is discarded as well and so counts the
  // same as a null pointer.
  const Json value = value_json == nullptr ? Json(Json::value_t::discarded) : parse(value_json);
  overrideSetting(section, key, value);
}

PENDRELL_EXPORT void pendrell_test_set_core_error(const char* text) {
  setCoreErrorText(textOf(text));
}

PENDRELL_EXPORT void pendrell_test_complete_account_auth(const char* auth_body_json) {
  completeAccountAuth(parse(auth_body_json));
}

PENDRELL_EXPORT void pendrell_test_fail_account_auth(const char* failed_msg) {
  failAccountAuth(textOf(failed_msg));
}

PENDRELL_EXPORT void pendrell_test_add_trusted_device(const char* device_json) {
  addTrustedDevice(parse(device_json));
}

PENDRELL_EXPORT char* pendrell_test_two_factor_code(const char* provisioning) {
  return copyText(currentTwoFactorCode(textOf(provisioning)));
}

PENDRELL_EXPORT void pendrell_test_record_recent_peer(const char* id, const char* info_json) {
  const Json info = parse(info_json);
  // Anything but an object, be it null, malformed text or an array, is replaced by an empty
  // object, so the peer is recorded even without usable info.
  recordRecentPeer(textOf(id), info.is_object() ? info : Json::object());
}

PENDRELL_EXPORT void pendrell_test_post_global_event(const char* app_type, const char* event_json) {
  const Json event = parse(event_json);
  // Null stands for no particular receiver and selects the broadcast; an empty string is not null
  // and goes to sendTo.
  if (app_type == nullptr) {
    GlobalEvents::instance().broadcast(event);
  } else {
    GlobalEvents::instance().sendTo(app_type, event);
  }
}

PENDRELL_EXPORT char* pendrell_test_global_streams(void) {
  return copyJson(GlobalEvents::instance().openKinds());
}

PENDRELL_EXPORT char* pendrell_test_ui_actions(void) {
  return copyJson(uiActions());
}

PENDRELL_EXPORT void pendrell_test_clear_ui_actions(void) {
  clearUiActions();
}

PENDRELL_EXPORT char* pendrell_test_untranslated_keys(void) {
  return copyJson(untranslatedKeys());
}

PENDRELL_EXPORT void pendrell_test_clear_untranslated_keys(void) {
  clearUntranslatedKeys();
}

PENDRELL_EXPORT char* pendrell_test_store_reports(void) {
  return copyJson(storeReports());
}

PENDRELL_EXPORT void pendrell_test_refuse_cursor_control(bool refuse) {
  setCursorControlRefused(refuse);
}

PENDRELL_EXPORT void pendrell_test_hold_workers(bool hold) {
  pendrell::core::holdWorkers(hold);
}
