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
void cmSetRemoteClickTime(double ms);

}  // namespace pendrell::core
