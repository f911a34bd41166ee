// The settings' part of every session object: the plugin events the window's plugin models take.
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_parts.h"
#include "settings/model/plugin_manager.h"
#include "settings/model/plugin_ui_models.h"

namespace orvanta {

namespace {

using M = FfiModel;
using Bound = SessionEventBinding;
// The initialiser registers the handlers while the module's statics are set up; the constant
// exists only to make that call run, hence maybe_unused.
[[maybe_unused]] const bool kEvents = session_parts::addEvents({
    // Plugins.
    {"plugin_manager",
     [](M& m, const EventMap& e, const Bound&) {
       // The session may have no window context; the event is then dropped.
       if (WindowContext* ctx = m.windowContext()) ctx->pluginManager().handleEvent(e);
     }},
    {"plugin_event",
     [](M& m, const EventMap& e, const Bound& b) {
       // Needs no window context: the message box goes to the session's own model, under the
       // session id of the binding that received the event.
       handlePluginEvent(e, [&m, &b](const EventMap& box) { m.handleMsgBox(box, b.sessionId); });
     }},
    {"plugin_reload",
     [](M& m, const EventMap& e, const Bound&) {
       if (WindowContext* ctx = m.windowContext()) ctx->pluginUiModels().handleReloading(e);
     }},
    {"plugin_option",
     [](M& m, const EventMap& e, const Bound&) {
       if (WindowContext* ctx = m.windowContext()) ctx->pluginUiModels().handleOption(e);
     }},
});

}  // namespace

}  // namespace orvanta
