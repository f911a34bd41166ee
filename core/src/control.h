// What the UI sent that only tests read back, and the connection manager's injections; the
// exported test-control API (pendrell_test_control.h) is built on these.
#pragma once

#include <string>

#include "runtime.h"

namespace pendrell::core {

// Remembers one action of the UI ({"op": operation name, ...its arguments}).
void recordUiAction(Json action);
// The actions recorded so far, oldest first.
Json uiActions();
void clearUiActions();

// Connection manager: adds or replaces a client record and sends "add_connection"; false when the
// record has no integer "id".
bool cmAddClient(const Json& client);
// Sends "on_client_remove"; with close the client leaves the core's list, otherwise it is marked
// disconnected.
void cmRemoveClient(int64_t id, bool close);
// Replaces a client's voice-call members and sends "update_voice_call_state".
bool cmUpdateVoiceCall(const Json& client);
void cmShowElevation(bool show);
// The core lets a requesting client in: it is authorized and "add_connection" goes out again.
bool cmAuthorizeClient(int64_t id);
// A client's chat message: kept in the transcript and sent as "chat_server_mode".
void cmClientChat(int64_t id, const std::string& text);
// Every chat message both ways, oldest first: {"id", "from": "client" or "cm", "text"}.
Json cmChatTranscript();
// With fail, every permission change is refused with an error.
void cmSetFailPermissions(bool fail);
// The core's client table.
Json cmClients();
// Stops the script and forgets the clients, the transcript and the failure switch.
void cmReset();
void cmSetRemoteClickTime(double ms);

// The keys the UI asked a text for that the language it asked in has none for (the user saw
// English or the key itself), as a JSON list of {"key", "lang"}, first asked first.
Json untranslatedKeys();
void clearUntranslatedKeys();

// The local pointer's control (main_set_cursor_position, main_clip_cursor) is refused.
void setCursorControlRefused(bool refuse);
bool cursorControlRefused();

}  // namespace pendrell::core
