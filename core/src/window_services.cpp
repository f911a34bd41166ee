// Small services of the window side: build switches, local UI options, the keyboard layout type,
// the double-click interval, texture keys, session counts, plugins, installation and the hand-over
// of program links.
#include <chrono>
#include <thread>

#include <atomic>

#include "control.h"
#include "global_events.h"
#include "sessions.h"
#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {

std::atomic<int32_t> g_textureKey{0};

// The plugin list of the settings, with each plugin's installed version as installed here.
Json pluginList() {
  const Json& all = settings();
  Json list = all.contains("plugins") && all["plugins"].is_array() ? all["plugins"] : Json::array();
  for (Json& p : list) {
    if (!p.is_object() || !p.contains("meta") || !p["meta"].is_object()) continue;
    const std::string id = p["meta"].value("id", "");
    if (auto v = stores().common.find("plugin-installed:" + id)) p["installed_version"] = *v;
  }
  return list;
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
  r.onAsync(Op::plugin_install, [&s](const Args& a) -> Json {
    const std::string id = a.text(0);
    const bool install = a.boolean(1);
    recordUiAction(Json{{"op", "plugin_install"}, {"id", id}, {"b", install}});
    std::string version;
    for (const Json& p : pluginList()) {
      if (p.is_object() && p.contains("meta") && p["meta"].value("id", "") == id) {
        version = p["meta"].value("version", "");
      }
    }
    if (install) {
      s.common.save("plugin-installed:" + id, version);
    } else {
      s.common.erase("plugin-installed:" + id);
      s.common.flush();
    }
    GlobalEvents::instance().sendTo(
        "main", Json{{"name", "plugin_manager"},
                     {install ? "plugin_install" : "plugin_uninstall", "finished"},
                     {"id", id}});
    return nullptr;
  });
  r.onSync(Op::plugin_is_enabled, [&s](const Args& a) -> Json {
    return s.common.get("plugin-enabled:" + a.text(0)) == "Y";
  });
  r.onSync(Op::plugin_enable, [&s](const Args& a) -> Json {
    s.common.save("plugin-enabled:" + a.text(0), a.boolean(1) ? "Y" : "N");
    return nullptr;
  });
  r.onAsync(Op::plugin_sync_ui, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "plugin_sync_ui"}, {"syncTo", a.text(0)}});
    return nullptr;
  });
  r.onSync(Op::plugin_get_session_option, [&s](const Args& a) -> Json {
    auto v = s.common.find("plugin-option:" + a.text(0) + ":" + a.text(1) + ":" + a.text(2));
    return v ? Json(*v) : Json(nullptr);
  });
  r.onSync(Op::plugin_get_shared_option, [&s](const Args& a) -> Json {
    auto v = s.common.find("plugin-option:" + a.text(0) + "::" + a.text(1));
    return v ? Json(*v) : Json(nullptr);
  });
  r.onAsync(Op::plugin_event, [](const Args& a) -> Json {
    recordUiAction(
        Json{{"op", "plugin_event"}, {"id", a.text(0)}, {"peer", a.text(1)}, {"event", a.text(2)}});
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
  r.onAsync(Op::main_check_hwcodec, [](const Args&) -> Json {
    recordUiAction(Json{{"op", "main_check_hwcodec"}});
    return nullptr;
  });
  r.onAsync(Op::main_test_wallpaper, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "main_test_wallpaper"}, {"second", a.integer(0)}});
    return nullptr;
  });
}

}  // namespace pendrell::core
