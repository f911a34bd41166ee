// The plugin events that the core sends and the port-forward rules of a peer record: the plugin
// list and its install and uninstall messages (the list stays ordered with installed plugins
// first), "plugin_reload" and "plugin_option" into the window's control models, "native_ui"
// requests, and the "port_forwards" of a record. A fault of the event's kinds is an
// EventValueError, never a crash.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "port_forward/model/port_forward_model.h"
#include "session/event_json.h"
#include "settings/model/plugin_manager.h"
#include "settings/model/plugin_ui_models.h"
#include "shell/dialogs/native_ui_handler.h"

using namespace orvanta;

namespace {

void checkOrder(const PluginManager& manager) {
  bool seenUninstalled = false;
  for (const PluginInfoRef& p : manager.plugins()) {
    if (!p) __builtin_trap();
    if (!p->installed()) seenUninstalled = true;
    if (p->installed() && seenUninstalled) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider provider(data, size);
  const int mode = provider.ConsumeIntegralInRange(0, 3);
  if (mode == 0) {
    // A plugin list text, then install and uninstall messages naming its plugins.
    PluginManager manager;
    const std::string list = provider.ConsumeRandomLengthString(8192);
    manager.handleEvent(EventMap{{"name", "plugin_manager"}, {"plugin_list", list}});
    checkOrder(manager);
    while (provider.remaining_bytes() > 0) {
      const bool install = provider.ConsumeBool();
      const std::string id = provider.ConsumeRandomLengthString(16);
      const std::string msg = provider.ConsumeRandomLengthString(16);
      manager.handleEvent(EventMap{{"name", "plugin_manager"},
                                   {install ? "plugin_install" : "plugin_uninstall", msg},
                                   {"id", id}});
      checkOrder(manager);
    }
    return 0;
  }
  if (mode == 3) {
    const std::string record = provider.ConsumeRemainingBytesAsString();
    (void)PortForwardModel::decodeRules(QString::fromStdString(record));
    return 0;
  }
  // A run of events, each a JSON text.
  PluginManager manager;
  PluginUiModels models;
  PluginUiManager entries;
  NativeUiHandler nativeUi(entries);
  while (provider.remaining_bytes() > 0) {
    const std::string text = provider.ConsumeRandomLengthString(4096);
    const EventMap event = EventMap::parse(text, nullptr, /*allow_exceptions=*/false);
    if (event.is_discarded() || !event.is_object()) continue;
    try {
      if (mode == 1) {
        models.handleReloading(event);
        models.handleOption(event);
        (void)models.getLocationModel();
      } else {
        manager.handleEvent(event);
        checkOrder(manager);
        nativeUi.onEvent(event);
      }
    } catch (const EventValueError&) {
    }
  }
  fuzz::drainEvents();
  return 0;
}
