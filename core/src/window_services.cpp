// Small services of the window side: build switches, local UI options, the keyboard layout type,
// the double-click interval, texture keys, session counts, plugins, installation and the hand-over
// of program links.
#include <chrono>
#include <thread>

#include <atomic>
#include <optional>

#include "control.h"
#include "global_events.h"
#include "sessions.h"
#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {

std::atomic<int32_t> g_textureKey{0};

// The plugin catalogue of the settings: each entry is an element of the core's plugin list plus
// two members of the stand-in's own, "ui" (location -> descriptors) and "options" (the shared
// options' first values). Installing and uninstalling are kept in the common store.
Json catalogue() {
  const Json& all = settings();
  return all.contains("plugins") && all["plugins"].is_array() ? all["plugins"] : Json::array();
}

std::string pluginId(const Json& p) {
  if (!p.is_object() || !p.contains("meta") || !p["meta"].is_object()) return {};
  auto id = p["meta"].find("id");
  return id != p["meta"].end() && id->is_string() ? id->get<std::string>() : std::string();
}

Json cataloguePlugin(const std::string& id) {
  for (const Json& p : catalogue()) {
    if (!id.empty() && pluginId(p) == id) return p;
  }
  return nullptr;
}

// The list as the UI reads it, with each plugin's installed version as installed here.
Json pluginList() {
  Json list = Json::array();
  for (Json p : catalogue()) {
    if (p.is_object()) {
      p.erase("ui");
      p.erase("options");
      if (auto v = stores().common.find("plugin-installed:" + pluginId(p))) {
        p["installed_version"] = *v;
      }
    }
    list.push_back(std::move(p));
  }
  return list;
}

bool pluginInstalled(const std::string& id) {
  if (auto v = stores().common.find("plugin-installed:" + id)) return !v->empty();
  const Json p = cataloguePlugin(id);
  if (!p.is_object()) return false;
  auto v = p.find("installed_version");
  return v != p.end() && v->is_string() && !v->get<std::string>().empty();
}

bool pluginEnabled(const std::string& id) {
  return stores().common.get("plugin-enabled:" + id) == "Y";
}

std::optional<std::string> sharedOption(const std::string& id, const std::string& key) {
  if (auto v = stores().common.find("plugin-option:" + id + "::" + key)) return v;
  const Json p = cataloguePlugin(id);
  if (p.is_object() && p.contains("options") && p["options"].is_object()) {
    auto it = p["options"].find(key);
    if (it != p["options"].end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// The plugin's controls, to the windows of appType, one "plugin_reload" per location.
void sendPluginUi(const std::string& appType, const std::string& id) {
  const Json p = cataloguePlugin(id);
  if (!p.is_object() || !p.contains("ui") || !p["ui"].is_object()) return;
  for (const auto& [location, ui] : p["ui"].items()) {
    GlobalEvents::instance().sendTo(
        appType,
        Json{{"name", "plugin_reload"}, {"id", id}, {"location", location}, {"ui", ui.dump()}});
  }
}

}  // namespace

void registerWindowServices(Registry& r) {
  auto& s = stores();

  // Build switches.
  struct Switch {
    Op op;
    const char* name;
  };
  for (const Switch& sw : {Switch{Op::is_incoming_only, "is_incoming_only"},
                           Switch{Op::is_outgoing_only, "is_outgoing_only"},
                           Switch{Op::is_disable_settings, "is_disable_settings"},
                           Switch{Op::is_disable_account, "is_disable_account"},
                           Switch{Op::is_disable_ab, "is_disable_ab"},
                           Switch{Op::is_disable_group_panel, "is_disable_group_panel"},
                           Switch{Op::is_custom_client, "is_custom_client"},
                           Switch{Op::plugin_feature_is_enabled, "plugin_feature_is_enabled"}}) {
    const char* name = sw.name;
    r.onSync(sw.op, [name](const Args&) -> Json { return settingBool("switches", name); });
  }

  // Local UI options and the keyboard layout type.
  r.onSync(Op::get_local_ui_option,
           [&s](const Args& a) -> Json { return s.localUi.get(a.text(0)); });
  onStoreWrite(r, Op::set_local_ui_option, {&s.localUi}, [&s](const Args& a) -> Json {
    s.localUi.set(a.text(0), a.text(1));
    return nullptr;
  });
  r.onSync(Op::get_local_kb_layout_type,
           [&s](const Args&) -> Json { return s.common.get("kb-layout-type"); });
  onStoreWrite(r, Op::set_local_kb_layout_type, {&s.common}, [&s](const Args& a) -> Json {
    s.common.set("kb-layout-type", a.text(0));
    return nullptr;
  });

  r.onSync(Op::get_double_click_time,
           [](const Args&) -> Json { return settingInt("system", "double_click_ms", 500); });
  r.onSync(Op::get_next_texture_key, [](const Args&) -> Json { return ++g_textureKey; });

  // The live sessions. A session the core does not hold (closed already, or never added) does
  // not become current.
  r.onAsync(Op::set_cur_session_id, [](const Args& a) -> Json {
    Sessions::instance().setCurrent(a.sessionId(0));
    return nullptr;
  });
  r.onSync(Op::peer_get_sessions_count, [](const Args& a) -> Json {
    return Sessions::instance().count(a.text(0), static_cast<int>(a.integer(1)));
  });
  r.onSync(Op::will_session_close_close_session, [](const Args& a) -> Json {
    return Sessions::instance().closesConnection(a.sessionId(0));
  });
  r.onAsync(Op::host_stop_system_key_propagate, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "host_stop_system_key_propagate"}, {"stopped", a.boolean(0)}});
    return nullptr;
  });

  // A link handed over by the connection-manager window reaches the main window.
  r.onAsync(Op::send_url_scheme, [](const Args& a) -> Json {
    GlobalEvents::instance().sendTo("main",
                                    Json{{"name", "on_url_scheme_received"}, {"url", a.text(0)}});
    return nullptr;
  });

  // Plugins.
  r.onAsync(Op::plugin_list_reload, [](const Args&) -> Json {
    GlobalEvents::instance().sendTo(
        "main", Json{{"name", "plugin_manager"}, {"plugin_list", pluginList().dump()}});
    return nullptr;
  });
  // An install reports its progress, then "finished"; an uninstall reports "finished".
  r.onAsync(Op::plugin_install, [&s](const Args& a) -> Json {
    const std::string id = a.text(0);
    const bool install = a.boolean(1);
    recordUiAction(Json{{"op", "plugin_install"}, {"id", id}, {"b", install}});
    const Json p = cataloguePlugin(id);
    auto message = [&id, install](const std::string& msg) {
      GlobalEvents::instance().sendTo("main",
                                      Json{{"name", "plugin_manager"},
                                           {install ? "plugin_install" : "plugin_uninstall", msg},
                                           {"id", id}});
    };
    // Like a failed download: the call is answered and the manager hears why.
    if (!p.is_object()) {
      message("No such plugin");
      return nullptr;
    }
    if (install) {
      message("Downloading");
      auto version = p["meta"].find("version");
      s.common.save("plugin-installed:" + id, version != p["meta"].end() && version->is_string()
                                                  ? version->get<std::string>()
                                                  : std::string());
    } else {
      s.common.save("plugin-installed:" + id, "");
    }
    message("finished");
    return nullptr;
  });
  r.onSync(Op::plugin_is_enabled, [](const Args& a) -> Json { return pluginEnabled(a.text(0)); });
  // Enabling an installed plugin places its controls in the main window.
  r.onSync(Op::plugin_enable, [&s](const Args& a) -> Json {
    const std::string id = a.text(0);
    s.common.save("plugin-enabled:" + id, a.boolean(1) ? "Y" : "N");
    if (a.boolean(1) && pluginInstalled(id)) sendPluginUi("main", id);
    return nullptr;
  });
  r.onAsync(Op::plugin_sync_ui, [](const Args& a) -> Json {
    const std::string to = a.text(0);
    recordUiAction(Json{{"op", "plugin_sync_ui"}, {"syncTo", to}});
    for (const Json& p : catalogue()) {
      const std::string id = pluginId(p);
      if (!id.empty() && pluginInstalled(id) && pluginEnabled(id)) sendPluginUi(to, id);
    }
    return nullptr;
  });
  // A session's option starts as the plugin's shared one until a control of the session sets it.
  r.onSync(Op::plugin_get_session_option, [&s](const Args& a) -> Json {
    auto v = s.common.find("plugin-option:" + a.text(0) + ":" + a.text(1) + ":" + a.text(2));
    if (!v) v = sharedOption(a.text(0), a.text(2));
    return v ? Json(*v) : Json(nullptr);
  });
  r.onSync(Op::plugin_get_shared_option, [](const Args& a) -> Json {
    auto v = sharedOption(a.text(0), a.text(1));
    return v ? Json(*v) : Json(nullptr);
  });
  // A control's message: recorded; a checkbox's ("1" or "0") sets its option, which the core
  // reports back as "plugin_option".
  r.onAsync(Op::plugin_event, [&s](const Args& a) -> Json {
    const std::string id = a.text(0);
    const std::string peer = a.text(1);
    const std::string event = a.text(2);
    recordUiAction(Json{{"op", "plugin_event"}, {"id", id}, {"peer", peer}, {"event", event}});
    const Json msg = Json::parse(event, nullptr, false);
    if (!msg.is_object()) return nullptr;
    auto text = [&msg](const char* k) {
      auto it = msg.find(k);
      return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string value = text("value");
    const std::string key = text("key");
    const std::string location = text("location");
    if (key.empty() || (value != "1" && value != "0")) return nullptr;
    s.common.save("plugin-option:" + id + ":" + peer + ":" + key, value);
    const Json option{
        {"name", "plugin_option"}, {"location", location}, {"id", id}, {"peer", peer}, {"key", key},
        {"value", value}};
    GlobalEvents::instance().sendTo("main", option);
    // A session's control: the remote windows show it too.
    if (!peer.empty()) GlobalEvents::instance().sendTo("remote", option);
    return nullptr;
  });

  // Installation.
  r.onSync(Op::install_install_path,
           [](const Args&) -> Json { return settingText("system", "install_path"); });
  r.onSync(Op::install_install_options, [](const Args&) -> Json {
    return settingJson("system", "install_options", Json::object()).dump();
  });
  // True when the install page offers "Run without install" (the operation's name says so).
  r.onSync(Op::install_show_run_without_install,
           [](const Args&) -> Json { return settingBool("system", "show_run_without_install"); });
  // The request is recorded at once; the answer comes after "install_delay_ms", an error reply
  // carrying "install_error" when that is set.
  r.onAsync(Op::install_install_me, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "install_install_me"}, {"options", a.text(0)}, {"path", a.text(1)}});
    const int64_t delayMs = settingInt("system", "install_delay_ms", 0);
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const std::string error = settingText("system", "install_error");
    if (!error.empty()) throw CoreError("INSTALL_FAILED", error);
    return nullptr;
  });
  r.onAsync(Op::install_run_without_install, [](const Args&) -> Json {
    recordUiAction(Json{{"op", "install_run_without_install"}});
    return nullptr;
  });

  // Requests without an answer of their own.
  // The hardware codec probe: what it finds ("hwcodec_probe", a map like "hwdecodings") is
  // what the core offers from then on.
  r.onAsync(Op::main_check_hwcodec, [](const Args&) -> Json {
    recordUiAction(Json{{"op", "main_check_hwcodec"}});
    const Json found = settingJson("system", "hwcodec_probe");
    if (found.is_object()) overrideSetting("system", "hwdecodings", found);
    return nullptr;
  });
  r.onAsync(Op::main_test_wallpaper, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "main_test_wallpaper"}, {"second", a.integer(0)}});
    return nullptr;
  });
}

}  // namespace pendrell::core
