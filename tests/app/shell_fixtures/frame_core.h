// Control functions of the frame test core: a tiny library that exports only the frame accessor
// session_get_rgba, serving frames that a test hands it.
#pragma once

#include <cstdint>

extern "C" {

// Makes buffer (owned by the test, never copied) the current frame of session and display;
// null removes it.
void frame_core_set(const char* session, int32_t display, const uint8_t* buffer);
// The session text and display of the last session_get_rgba call.
const char* frame_core_last_session();
int32_t frame_core_last_display();
int frame_core_call_count();
void frame_core_reset();
}
