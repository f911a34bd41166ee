// Connection-manager fixtures: a client record as the core sends it, and a connection-manager
// window on the stand-in core.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "session/event_json.h"
#include "shell_fixtures/shell_window.h"

namespace orvanta::testing {

// A client record with every key, as the core sends it; fields replace members.
inline EventMap cmClientJson(int id, const char* peer, EventMap fields = EventMap::object()) {
  EventMap c = EventMap::object();
  c["id"] = id;
  c["authorized"] = false;
  c["is_file_transfer"] = false;
  c["is_view_camera"] = false;
  c["is_terminal"] = false;
  c["port_forward"] = "";
  c["name"] = std::string("user ") + peer;
  c["avatar"] = "";
  c["peer_id"] = peer;
  for (const char* k : {"keyboard", "clipboard", "audio", "file", "restart", "recording"})
    c[k] = true;
  c["block_input"] = false;
  c["privacy_mode"] = false;
  c["disconnected"] = false;
  c["from_switch"] = false;
  c["in_voice_call"] = false;
  c["incoming_voice_call"] = false;
  for (auto it = fields.begin(); it != fields.end(); ++it) c[it.key()] = it.value();
  return c;
}

// Makes w a connection-manager window on the stand-in core that the test has loaded, with the
// fake clock and its global session object; prepare runs on the engine before the window's
// context is made.
inline void openCmShellWindow(const StandInCore& core, ShellWindow& w,
                              std::unique_ptr<ManualClock> clock,
                              const std::function<void(Engine&)>& prepare = {}) {
  w.engine = std::make_unique<Engine>();
  w.window = std::make_unique<QWidget>();
  w.engine->setWindow(w.window.get());
  if (prepare) prepare(*w.engine);
  w.context = WindowContext::create(*w.engine);
  WindowContext& ctx = w.ctx();
  ctx.setCurrentDesktopType(DesktopType::cm);
  ctx.setClock(std::move(clock));
  ctx.platformFFI().setCoreLibraryPath(core.libraryPath());
  waitTask(ctx.platformFFI().init(QStringLiteral("cm")));
  ctx.initGlobalFFI();
}

}  // namespace orvanta::testing
