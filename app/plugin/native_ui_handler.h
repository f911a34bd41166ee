// The handler of the core's "native_ui" events: plugins ask the UI to let the user pick peers
// ("select_peers") or to add an entry to the UI ("register_ui_entry"). One per window.
#pragma once

#include <QVariantMap>

namespace orvanta {

// The window's one handler is a service of its context (WindowContext::nativeUiHandler).
class NativeUiHandler {
 public:
  // Whether the event was handled. The peer picker and the plugin entries come with the plugin
  // settings; until then no action is handled.
  bool onEvent(const QVariantMap& event);
};

}  // namespace orvanta
