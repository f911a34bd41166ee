// The simulated clients of this computer: a timed script of what remote users do (ask to
// connect, are authorized, chat, ask for a voice call, transfer files, disconnect), played on a
// thread of its own against the connection manager's client table. The settings' "cm"."script"
// plays once when the connection manager starts; tests play their own through the test-control
// API.
//
// A script is a JSON list of steps, each an object with "at_ms" (milliseconds after the start;
// steps run in list order, each no earlier than its time) and "do":
//   "add"        "client": a client record (with "authorized" true it connects at once)
//   "authorize"  "id": the core lets a requesting client in (it sends "add_connection" again)
//   "chat"       "id", "text": the client's message ("chat_server_mode")
//   "voice_call" "id": the client asks for a voice call
//   "file"       "id", "path", "size", optional "job" (1), "finished" (size), "is_remote" (false):
//                a transfer report of the client ("cm_file_transfer_log")
//   "file_progress" the same as "steps" (5) reports, "interval_ms" (1000) apart, up to complete
//   "file_log"   "id", "kind" ("remove", "create_dir" or "rename"), "report": the report's object
//   "remote_input" the controlling peer moves and clicks this computer's mouse now
//   "elevation"  "show": the core offers elevation
//   "disconnect" "id": the client's connection drops (it stays listed, disconnected)
//   "remove"     "id": the client leaves the list
#pragma once

#include "runtime.h"

namespace pendrell::core {

// Starts playing steps, stopping a script that still plays. False when steps is not a list of
// step objects; nothing plays then.
bool playCmScript(const Json& steps);
// Stops the script that plays, if any, and waits for its thread.
void stopCmScript();
// Whether a script still plays.
bool cmScriptPlaying();
// Plays the settings' script, once per process.
void playCmSettingsScript();

// One step, at once (also used by the script's thread).
void runCmStep(const Json& step);

}  // namespace pendrell::core
