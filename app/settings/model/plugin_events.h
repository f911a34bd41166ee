// The plugin events that arrive on a window's global event stream ("plugin_manager",
// "plugin_event", "plugin_reload", "plugin_option") go to the window's plugin models, as the
// session event dispatcher sends those of a session's stream.
#pragma once

namespace orvanta {

class WindowContext;

void registerPluginEventHandlers(WindowContext& context);

}  // namespace orvanta
