#include "cm_script.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "control.h"
#include "global_events.h"
#include "settings.h"

namespace pendrell::core {

namespace {

int64_t stepId(const Json& step) {
  const auto it = step.find("id");
  return it != step.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

std::string stepText(const Json& step, const char* key) {
  const auto it = step.find(key);
  return it != step.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void runStep(const Json& step);

class Player {
 public:
  static Player& instance() {
    // Never destroyed; its thread stops when the library unloads.
    static Player* player = new Player;
    static const AtUnload stop([] { player->stop(); });
    return *player;
  }

  void play(Json steps) {
    stop();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    playing_ = true;
    thread_ = std::thread([this, steps = std::move(steps)] { run(steps); });
  }

  void stop() {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
  }

  bool playing() {
    std::lock_guard lock(mutex_);
    return playing_;
  }

 private:
  void run(const Json& steps) {
    nameThread("cmscr");
    const auto start = std::chrono::steady_clock::now();
    for (const Json& step : steps) {
      const auto time = step.find("at_ms");
      const int64_t ms = time != step.end() && time->is_number() ? time->get<int64_t>() : 0;
      const auto at = start + std::chrono::milliseconds(ms);
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, at, [this] { return stopping_; })) break;
      }
      runCmStep(step);
    }
    std::lock_guard lock(mutex_);
    playing_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stopping_ = false;
  bool playing_ = false;
};

}  // namespace

void runCmStep(const Json& step) {
  try {
    runStep(step);
  } catch (const Json::exception&) {
    // A step with a member of the wrong kind is skipped.
  }
}

namespace {

void runStep(const Json& step) {
  const std::string action = stepText(step, "do");
  const int64_t id = stepId(step);
  if (action == "add") {
    cmAddClient(step.value("client", Json()));
  } else if (action == "authorize") {
    cmAuthorizeClient(id);
  } else if (action == "chat") {
    cmClientChat(id, stepText(step, "text"));
  } else if (action == "voice_call") {
    cmUpdateVoiceCall(Json{{"id", id}, {"incoming_voice_call", true}});
  } else if (action == "file") {
    const Json transfer{{"connId", id},
                        {"id", 1},
                        {"dataSource", stepText(step, "path")},
                        {"isRemote", false},
                        {"totalSize", step.value("size", int64_t{0})},
                        {"finishedSize", step.value("size", int64_t{0})},
                        {"transferred", step.value("size", int64_t{0})},
                        {"done", true},
                        {"cancel", false},
                        {"error", ""}};
    GlobalEvents::instance().sendTo(
        "cm", Json{{"name", "cm_file_transfer_log"}, {"transfer", transfer.dump()}});
  } else if (action == "elevation") {
    cmShowElevation(step.value("show", true));
  } else if (action == "disconnect") {
    cmRemoveClient(id, false);
  } else if (action == "remove") {
    cmRemoveClient(id, true);
  }
}

}  // namespace

bool playCmScript(const Json& steps) {
  if (!steps.is_array()) return false;
  for (const Json& step : steps) {
    if (!step.is_object()) return false;
  }
  Player::instance().play(steps);
  return true;
}

void stopCmScript() {
  Player::instance().stop();
}

bool cmScriptPlaying() {
  return Player::instance().playing();
}

void playCmSettingsScript() {
  static std::once_flag once;
  std::call_once(once, [] {
    const Json steps = settingJson("cm", "script", Json::array());
    if (steps.is_array() && !steps.empty()) playCmScript(steps);
  });
}

}  // namespace pendrell::core
