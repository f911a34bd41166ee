// Option stores, common values, the environment, theme and language, program information and the
// local computer.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "control.h"
#include "global_events.h"
#include "identity.h"
#include "process_env.h"
#include "session_store.h"
#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {
std::atomic<bool> cursorRefused{false};
}  // namespace

void setCursorControlRefused(bool refuse) {
  cursorRefused = refuse;
}

bool cursorControlRefused() {
  return cursorRefused;
}

namespace {

// A fixed option reads as its fixed value in every store, and writes to it are ignored.
std::optional<std::string> fixedValue(const std::string& key) {
  const Json v = settingJson("fixed", key.c_str());
  if (v.is_null()) return std::nullopt;
  return v.is_string() ? v.get<std::string>() : v.dump();
}

bool refusedOption(const std::string& key) {
  const Json list = settingJson("system", "refused_options", Json::array());
  if (!list.is_array()) return false;
  for (const Json& k : list)
    if (k.is_string() && k.get<std::string>() == key) return true;
  return false;
}

bool writable(const std::string& key) {
  return !fixedValue(key) && !refusedOption(key);
}

std::string readOption(const OptionStore& store, const std::string& key) {
  if (auto f = fixedValue(key)) return *f;
  return store.get(key);
}

std::string homeFolder() {
  return processEnv("HOME");
}

// The transfer job ids. No id is handed out twice, also across restarts and killed processes:
// the counter lives in memory and the disk holds a limit that every id handed out stays below.
// The limit is raised a block at a time, and raised ahead on a worker once half of the block is
// used, so that the caller (a send of many files asks for one id per job in one go, on the UI
// thread) waits for the disk only for the first id of a run or when a send outruns the worker's
// write by half a block. A new run starts at the limit (or at the counter stored by a run that
// saved it at every id), so a restart skips at most a block of ids.
class JobIds {
 public:
  static constexpr int64_t kReservedIds = 4096;

  explicit JobIds(OptionStore& store) : store_(store) {}

  int64_t next() {
    std::unique_lock lock(mutex_);
    if (!loaded_) {
      loaded_ = true;
      onDisk_ = stored("transfer-job-id-limit");
      wanted_ = onDisk_;
      next_ = std::max(stored("transfer-job-id"), onDisk_);
    }
    const int64_t id = next_++;
    if (next_ > onDisk_) {
      // This id is not covered yet: it waits for the higher limit on disk.
      wanted_ = std::max(wanted_, id + kReservedIds);
      lock.unlock();
      writeLimit();
    } else if (onDisk_ - next_ < kReservedIds / 2 && wanted_ <= onDisk_) {
      wanted_ = onDisk_ + kReservedIds;
      runOnWorker([this] {
        try {
          writeLimit();
        } catch (const std::exception&) {
          // The next id past the limit on disk writes it again, on its caller's thread.
        }
      });
    }
    return id;
  }

 private:
  int64_t stored(const char* name) const {
    try {
      return std::max<int64_t>(1, std::stoll(store_.get(name)));
    } catch (const std::exception&) {
      return 1;
    }
  }

  // Writes the highest limit asked for; writes go one at a time, so the limit on disk only rises.
  void writeLimit() {
    std::lock_guard writing(writing_);
    int64_t value = 0;
    {
      std::lock_guard lock(mutex_);
      if (wanted_ <= onDisk_) return;
      value = wanted_;
    }
    store_.save("transfer-job-id-limit", std::to_string(value));
    std::lock_guard lock(mutex_);
    onDisk_ = std::max(onDisk_, value);
  }

  OptionStore& store_;
  std::mutex mutex_;
  std::mutex writing_;
  bool loaded_ = false;
  int64_t next_ = 1;
  int64_t onDisk_ = 0;  // the limit known to be on disk
  int64_t wanted_ = 0;  // the highest limit asked to be written
};

JobIds& jobIds() {
  // Never destroyed: a worker may still write while the process exits.
  static JobIds& ids = *new JobIds(stores().common);
  return ids;
}

std::mutex g_homeMutex;
std::string g_homeDir;

std::string listText(const char* key) {
  return settingJson("system", key, Json::array()).dump();
}

}  // namespace

void registerOptions(Registry& r) {
  auto& s = stores();

  // Global, local and user-default options: the readers, then the writers.
  r.onAsync(Op::main_get_option,
            [&s](const Args& a) -> Json { return readOption(s.global, a.text(0)); });
  r.onSync(Op::main_get_option_sync,
           [&s](const Args& a) -> Json { return readOption(s.global, a.text(0)); });
  r.onSync(Op::main_get_local_option,
           [&s](const Args& a) -> Json { return readOption(s.local, a.text(0)); });
  // An unset user default reads as the core's own default, the value a session falls back to.
  r.onSync(Op::main_get_user_default_option, [](const Args& a) -> Json {
    if (auto f = fixedValue(a.text(0))) return *f;
    return userDefault(a.text(0)).value_or(std::string());
  });

  onStoreWrite(r, Op::main_set_option, {&s.global, &s.identity}, [&s](const Args& a) -> Json {
    const std::string& key = a.text(0);
    // Emptying these turns the feature off; the secrets behind them live with the identity.
    if (key == "2fa" || key == "bot") {
      if (a.text(1).empty()) clearSecretFeature(key);
      return nullptr;
    }
    if (writable(key)) s.global.set(key, a.text(1));
    return nullptr;
  });
  onStoreWrite(r, Op::main_set_local_option, {&s.local}, [&s](const Args& a) -> Json {
    if (writable(a.text(0))) s.local.set(a.text(0), a.text(1));
    return nullptr;
  });
  onStoreWrite(r, Op::main_set_user_default_option, {&s.userDefault}, [&s](const Args& a) -> Json {
    if (writable(a.text(0))) s.userDefault.set(a.text(0), a.text(1));
    return nullptr;
  });

  // Per-peer and per-peer UI options.
  // Through the session values, which seal a peer's secrets at rest.
  r.onSync(Op::main_get_peer_option_sync, [](const Args& a) -> Json {
    return sessionValue(SessionValue::PeerOption, a.text(0), a.text(1)).value_or("");
  });
  onStoreWrite(r, Op::main_set_peer_option, {&s.peer}, [](const Args& a) -> Json {
    setSessionValue(SessionValue::PeerOption, a.text(0), a.text(1), a.text(2));
    return nullptr;
  });
  r.onSync(Op::main_get_peer_ui_option_sync,
           [&s](const Args& a) -> Json { return s.peerUi.get(a.text(0), a.text(1)); });
  r.onSync(Op::main_set_peer_ui_option_sync, [&s](const Args& a) -> Json {
    s.peerUi.save(a.text(0), a.text(1), a.text(2));
    return nullptr;
  });

  // Built-in options and fixed marks.
  r.onSync(Op::main_get_buildin_option,
           [](const Args& a) -> Json { return settingText("builtin", a.text(0).c_str()); });
  r.onSync(Op::main_is_option_fixed,
           [](const Args& a) -> Json { return fixedValue(a.text(0)).has_value(); });
  r.onSync(Op::main_show_option,
           [](const Args& a) -> Json { return settingBool("show_option", a.text(0).c_str()); });

  // Common values.
  r.onAsync(Op::main_get_common, [&s](const Args& a) -> Json {
    const std::string& key = a.text(0);
    if (key == "permanent-password-set" || key == "local-permanent-password-set") {
      return permanentPasswordSet() ? "true" : "false";
    }
    if (key == "is-remote-modify-enabled-by-control-permissions") {
      if (auto v = s.common.find(key)) return *v;
      return settingText("system", "remote_modify_by_control_permissions");
    }
    return s.common.get(key);
  });
  r.onSync(Op::main_get_common_sync, [&s](const Args& a) -> Json {
    const std::string& key = a.text(0);
    if (key == "transfer-job-id") return std::to_string(jobIds().next());
    if (key == "is-support-printer-driver") {
      return settingBool("system", "support_printer_driver") ? "true" : "false";
    }
    if (key == "is-printer-installed") {
      return s.common.get("printer-installed") == "true" ? "true" : "false";
    }
    return s.common.get(key);
  });
  r.onAsyncReply(Op::main_set_common, [&s](const Args& a, Reply reply) {
    const std::string key = a.text(0);
    const std::string value = a.text(1);
    if (key != "install-printer") s.common.set(key, value);
    runOnWorker([&s, key, reply] {
      try {
        if (key == "install-printer") {
          const std::string error = settingText("system", "printer_install_error");
          if (error.empty()) s.common.save("printer-installed", "true");
          reply.ok(nullptr);
          GlobalEvents::instance().sendTo(
              "main",
              Json{{"name", "install-printer-res"}, {"success", error.empty()}, {"msg", error}});
          return;
        }
        s.common.flush();
        reply.ok(nullptr);
      } catch (const std::exception& e) {
        reply.error("STORE_WRITE", e.what());
      }
    });
  });

  // The environment of the process.
  r.onSync(Op::main_get_env, [](const Args& a) -> Json { return processEnv(a.text(0)); });
  r.onSync(Op::main_set_env, [](const Args& a) -> Json {
    setProcessEnv(a.text(0), a.text(1));
    return nullptr;
  });

  // Folders.
  // Answered on the caller's thread: a window awaits it while it starts (see main_device_id).
  r.onAsyncReply(Op::main_set_home_dir, [](const Args& a, Reply reply) {
    {
      std::lock_guard lock(g_homeMutex);
      g_homeDir = a.text(0);
    }
    reply.ok(nullptr);
  });
  r.onAsync(Op::main_get_home_dir, [](const Args&) -> Json {
    std::lock_guard lock(g_homeMutex);
    return g_homeDir.empty() ? homeFolder() : g_homeDir;
  });
  r.onSync(Op::main_video_save_directory, [&s](const Args& a) -> Json {
    if (a.boolean(0)) return settingText("system", "video_dir_service");
    const std::string chosen = s.local.get("video-save-directory");
    if (!chosen.empty()) return chosen;
    return (std::filesystem::path(homeFolder()) / "Videos" / "Orvanta").string();
  });

  // Theme and language reach every window.
  r.onAsync(Op::main_change_theme, [](const Args& a) -> Json {
    GlobalEvents::instance().broadcast(Json{{"name", "theme"}, {"dark", a.text(0)}});
    return nullptr;
  });
  r.onAsync(Op::main_change_language, [](const Args& a) -> Json {
    GlobalEvents::instance().broadcast(Json{{"name", "language"}, {"lang", a.text(0)}});
    return nullptr;
  });

  // Program information.
  r.onAsync(Op::main_get_app_name,
            [](const Args&) -> Json { return settingText("app", "name", "Orvanta"); });
  r.onSync(Op::main_get_app_name_sync,
           [](const Args&) -> Json { return settingText("app", "name", "Orvanta"); });
  r.onAsync(Op::main_get_version,
            [](const Args&) -> Json { return settingText("app", "version"); });
  r.onAsync(Op::main_get_build_date,
            [](const Args&) -> Json { return settingText("app", "build_date"); });
  r.onSync(Op::main_uri_prefix_sync,
           [](const Args&) -> Json { return settingText("app", "uri_prefix"); });
  r.onSync(Op::main_is_installed,
           [](const Args&) -> Json { return settingBool("system", "installed"); });
  r.onSync(Op::main_max_encrypt_len,
           [](const Args&) -> Json { return settingInt("system", "max_encrypt_len", 128); });

  // The local computer.
  r.onSync(Op::main_get_displays, [](const Args&) -> Json { return listText("displays"); });
  r.onSync(Op::main_get_main_display, [](const Args&) -> Json {
    const Json d = settingJson("system", "main_display");
    return d.is_object() ? d.dump() : std::string();
  });
  r.onSync(Op::main_current_is_wayland,
           [](const Args&) -> Json { return settingBool("system", "is_wayland"); });
  // The local pointer's confinement and position (relative mouse mode): each call is recorded,
  // and the settings can refuse them, as a system without pointer control would.
  r.onSync(Op::main_clip_cursor, [](const Args& a) -> Json {
    recordUiAction(Json{{"op", "main_clip_cursor"},
                        {"left", a.integer(0)},
                        {"top", a.integer(1)},
                        {"right", a.integer(2)},
                        {"bottom", a.integer(3)},
                        {"enable", a.boolean(4)}});
    if (!a.boolean(4)) return true;
    return !cursorControlRefused() && settingBool("system", "can_clip_cursor", true);
  });
  r.onSync(Op::main_set_cursor_position, [](const Args& a) -> Json {
    recordUiAction(
        Json{{"op", "main_set_cursor_position"}, {"x", a.integer(0)}, {"y", a.integer(1)}});
    return !cursorControlRefused() && settingBool("system", "can_set_cursor_position", true);
  });
  r.onSync(Op::main_hide_dock, [](const Args&) -> Json { return true; });
  r.onSync(Op::main_get_printer_names, [](const Args&) -> Json { return listText("printers"); });
  r.onAsync(Op::main_get_sound_inputs, [](const Args&) -> Json {
    Json names = Json::array();
    for (const Json& n : settingJson("system", "sound_inputs", Json::array())) {
      if (n.is_string()) names.push_back(n);
    }
    return names;
  });
  r.onSync(Op::main_audio_support_loopback,
           [](const Args&) -> Json { return settingBool("system", "audio_loopback"); });
  r.onSync(Op::main_has_file_clipboard,
           [](const Args&) -> Json { return settingBool("system", "file_clipboard"); });
  r.onAsync(Op::main_handle_wayland_screencast_restore_token, [&s](const Args& a) -> Json {
    const std::string key = "wayland:" + a.text(0);
    if (a.text(1) == "get") return s.common.get(key);
    if (a.text(1) == "clear") {
      s.common.erase(key);
      s.common.flush();
    }
    return "";
  });

  // Codecs, rendering and wallpaper.
  r.onSync(Op::main_has_hwcodec,
           [](const Args&) -> Json { return settingBool("system", "hwcodec"); });
  r.onSync(Op::main_has_vram, [](const Args&) -> Json { return settingBool("system", "vram"); });
  r.onSync(Op::main_supported_hwdecodings, [](const Args&) -> Json {
    return settingJson("system", "hwdecodings", Json::object()).dump();
  });
  r.onSync(Op::main_has_gpu_texture_render,
           [](const Args&) -> Json { return settingBool("system", "gpu_texture_render"); });
  r.onSync(Op::main_get_use_texture_render, [&s](const Args&) -> Json {
    const std::string v = s.local.get("use-texture-render");
    if (v.empty()) return settingBool("system", "use_texture_render");
    return v == "Y";
  });
  r.onAsync(Op::main_support_remove_wallpaper,
            [](const Args&) -> Json { return settingBool("system", "support_remove_wallpaper"); });

  // Privacy mode and RDP sharing.
  r.onSync(Op::main_supported_privacy_mode_impls,
           [](const Args&) -> Json { return listText("privacy_mode_impls"); });
  r.onSync(Op::main_default_privacy_mode_impl,
           [](const Args&) -> Json { return settingText("system", "default_privacy_mode_impl"); });
  r.onSync(Op::main_is_share_rdp, [&s](const Args&) -> Json {
    const std::string v = s.common.get("share-rdp");
    return v.empty() ? settingBool("system", "share_rdp_default") : v == "Y";
  });
  onStoreWrite(r, Op::main_set_share_rdp, {&s.common}, [&s](const Args& a) -> Json {
    s.common.set("share-rdp", a.boolean(0) ? "Y" : "N");
    return nullptr;
  });

  // Keyboard input sources.
  r.onSync(Op::main_get_input_source, [&s](const Args&) -> Json {
    const std::string v = s.common.get("input-source");
    if (!v.empty()) return v;
    const Json sources = settingJson("system", "input_sources", Json::array());
    if (sources.is_array() && !sources.empty() && sources[0].is_array() && !sources[0].empty() &&
        sources[0][0].is_string()) {
      return sources[0][0];
    }
    return "";
  });
  r.onSync(Op::main_supported_input_source, [](const Args&) -> Json {
    const Json sources = settingJson("system", "input_sources", Json::array());
    return sources.is_array() && !sources.empty() ? sources.dump() : std::string();
  });
  onStoreWrite(r, Op::main_set_input_source, {&s.common}, [&s](const Args& a) -> Json {
    s.common.set("input-source", a.text(1));
    return nullptr;
  });
}

}  // namespace pendrell::core
