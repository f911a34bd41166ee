/*
 * Keeps a table from session and display to a frame pointer, which frame_core_set fills and
 * session_get_rgba reads, and notes the latest request and the number of requests. One mutex
 * guards all of it.
 */
#include "frame_core.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#define FRAME_CORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_mutex;
std::map<std::pair<std::string, int32_t>, const uint8_t*> g_frames;
std::string g_lastSession;
int32_t g_lastDisplay = -1;
int g_calls = 0;
}  // namespace

FRAME_CORE_EXPORT uint8_t* session_get_rgba(const char* session_id, int32_t display) {
  std::lock_guard lock(g_mutex);
  ++g_calls;
  // Noted before the lookup, so a request for a missing frame counts too.
  g_lastSession = session_id;
  g_lastDisplay = display;
  auto it = g_frames.find({g_lastSession, display});
  return it == g_frames.end() ? nullptr : const_cast<uint8_t*>(it->second);
}

FRAME_CORE_EXPORT void frame_core_set(const char* session, int32_t display, const uint8_t* buffer) {
  std::lock_guard lock(g_mutex);
  if (buffer == nullptr) {
    g_frames.erase({session, display});
  } else {
    g_frames[{session, display}] = buffer;
  }
}

FRAME_CORE_EXPORT const char* frame_core_last_session() {
  std::lock_guard lock(g_mutex);
  // Points into g_lastSession: copy the text before the next session_get_rgba or frame_core_reset
  // changes it.
  return g_lastSession.c_str();
}

FRAME_CORE_EXPORT int32_t frame_core_last_display() {
  std::lock_guard lock(g_mutex);
  return g_lastDisplay;
}

FRAME_CORE_EXPORT int frame_core_call_count() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

FRAME_CORE_EXPORT void frame_core_reset() {
  std::lock_guard lock(g_mutex);
  g_frames.clear();
  g_lastSession.clear();
  g_lastDisplay = -1;
  g_calls = 0;
}
