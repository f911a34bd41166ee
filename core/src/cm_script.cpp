/*
 * Plays timed lists of simulated client steps against the connection manager. playCmScript checks
 * a list, expands and sorts it, and hands it to the single Player, whose thread waits for each
 * step's time and then runs it through runCmStep. That dispatches on "do" to the connection
 * manager's functions or sends transfer log events itself. Starting a script first stops and joins
 * the previous one, so their steps do not mix.
 */
#include "cm_script.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "control.h"
#include "global_events.h"
#include "identity.h"
#include "settings.h"

namespace pendrell::core {

namespace {

// A missing or non-integer id becomes -1, which the lookups treat like any other id.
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
    // The old thread must be joined before stopping_ is cleared below, or it could miss the
    // request and play on.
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
      // Takes the thread out under the lock but joins it outside, because run needs mutex_ to
      // notice the stop and to finish. The script's own thread must not call this, as it would
      // join itself.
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
        // Returns true only when a stop is requested, which also cuts a long wait short. A time
        // already past does not wait, so late steps follow one another at once.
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
    // The value lookups in runStep fall back to a default only for an absent key; a present one of
    // the wrong kind throws. Catching it here keeps the script's thread alive for the next steps.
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
    // Without "client" this passes null, which cmAddClient refuses.
    cmAddClient(step.value("client", Json()));
  } else if (action == "authorize") {
    cmAuthorizeClient(id);
  } else if (action == "chat") {
    cmClientChat(id, stepText(step, "text"));
  } else if (action == "voice_call") {
    cmUpdateVoiceCall(Json{{"id", id}, {"incoming_voice_call", true}});
  } else if (action == "file") {
    // One transfer report; without "finished" the transfer is complete.
    const int64_t size = step.value("size", int64_t{0});
    // Decides "done" below: size 1000 with finished 400 is still under way, while leaving
    // "finished" out gives 1000 of 1000, complete.
    const int64_t finished = step.value("finished", size);
    const Json transfer{{"connId", id},
                        {"id", step.value("job", int64_t{1})},
                        {"dataSource", stepText(step, "path")},
                        {"isRemote", step.value("is_remote", false)},
                        {"totalSize", size},
                        {"finishedSize", finished},
                        {"transferred", finished},
                        {"done", finished >= size},
                        {"cancel", false},
                        {"error", ""}};
    GlobalEvents::instance().sendTo(
        "cm", Json{{"name", "cm_file_transfer_log"}, {"transfer", transfer.dump()}});
  } else if (action == "file_log") {
    // Another report of the log ("remove", "create_dir" or "rename") with its JSON object.
    const std::string kind = stepText(step, "kind");
    Json report = step.value("report", Json::object());
    // The step's id overrides a "connId" inside the report.
    if (report.is_object()) report["connId"] = id;
    // The kind becomes a member name of the event, so other values are dropped.
    if (kind == "remove" || kind == "create_dir" || kind == "rename") {
      GlobalEvents::instance().sendTo(
          "cm", Json{{"name", "cm_file_transfer_log"}, {kind, report.dump()}});
    }
  } else if (action == "remote_input") {
    // The controlling peer moves and clicks this computer's mouse now.
    const double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    // Both places get the same reading of the clock, so their times agree.
    cmSetRemoteClickTime(now);
    setRemoteMouseTime(now);
  } else if (action == "elevation") {
    cmShowElevation(step.value("show", true));
  } else if (action == "disconnect") {
    cmRemoveClient(id, false);
  } else if (action == "remove") {
    cmRemoveClient(id, true);
  }
}

}  // namespace

namespace {

int64_t stepTime(const Json& step) {
  const auto time = step.find("at_ms");
  return time != step.end() && time->is_number() ? time->get<int64_t>() : 0;
}

// A "file_progress" step becomes "steps" (default 5) "file" reports every "interval_ms"
// (default 1000), the last one complete; the list stays in time order.
Json expandSteps(const Json& steps) {
  Json out = Json::array();
  for (const Json& step : steps) {
    if (stepText(step, "do") != "file_progress") {
      out.push_back(step);
      continue;
    }
    // Kept within 1 to 1000, which rules out a division by zero below and bounds the size of the
    // list.
    const int64_t count = std::clamp<int64_t>(step.value("steps", int64_t{5}), 1, 1000);
    const int64_t interval = std::max<int64_t>(step.value("interval_ms", int64_t{1000}), 0);
    const int64_t size = step.value("size", int64_t{0});
    for (int64_t k = 1; k <= count; ++k) {
      Json report = step;
      report["do"] = "file";
      report["at_ms"] = stepTime(step) + (k - 1) * interval;
      // Multiplies before dividing, so the last report is exactly the full size. With at_ms 2000,
      // steps 4, interval_ms 500 and size 1000, the reports come at 2000, 2500, 3000 and 3500 with
      // 250, 500, 750 and 1000 finished.
      report["finished"] = size * k / count;
      out.push_back(std::move(report));
    }
  }
  // Sorts the whole list, since expanded reports can run past the steps after them. The stable
  // sort keeps steps of equal time in list order, so an "add" stays ahead of a "chat" at the same
  // moment.
  std::stable_sort(out.begin(), out.end(),
                   [](const Json& a, const Json& b) { return stepTime(a) < stepTime(b); });
  return out;
}

}  // namespace

bool playCmScript(const Json& steps) {
  if (!steps.is_array()) return false;
  for (const Json& step : steps) {
    if (!step.is_object()) return false;
  }
  try {
    // The expansion finishes before play stops anything, so a list that throws here leaves the
    // current script playing.
    Player::instance().play(expandSteps(steps));
  } catch (const Json::exception&) {
    return false;
  }
  return true;
}

void stopCmScript() {
  Player::instance().stop();
}

bool cmScriptPlaying() {
  return Player::instance().playing();
}

void playCmSettingsScript() {
  // The flag is used up by the first call even when the setting holds no steps; later calls do
  // nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    const Json steps = settingJson("cm", "script", Json::array());
    if (steps.is_array() && !steps.empty()) playCmScript(steps);
  });
}

}  // namespace pendrell::core
