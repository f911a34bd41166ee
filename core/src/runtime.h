// The core's side of every operation: decoded arguments, a handler per operation, and the worker
// threads that answer asynchronous calls the way the real library does, from threads of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "hex_text.h"
#include "pendrell_abi.h"

namespace pendrell::core {

using Json = nlohmann::ordered_json;

enum class Op : int {
#define PENDRELL_OP_ENUM(kind, op, ...) op,
  PENDRELL_OPERATIONS(PENDRELL_OP_ENUM)
#undef PENDRELL_OP_ENUM
};
inline constexpr int kOpCount = kPendrellOperationCount;

struct OpInfo {
  const char* name;
  const char* result;
};
const OpInfo& opInfo(Op op);

// One decoded argument. Texts, byte lists and session ids are byte strings; an absent optional
// text is std::monostate.
using Arg = std::variant<std::monostate, std::string, std::vector<int32_t>,
                         std::vector<std::string>, bool, int64_t, uint64_t>;

class Args {
 public:
  std::vector<Arg> values;

  const std::string& text(size_t i) const;
  std::optional<std::string> optText(size_t i) const;
  // The session id's text form (lower-case hex with dashes).
  std::string sessionId(size_t i) const;
  bool boolean(size_t i) const;
  int64_t integer(size_t i) const;
  const std::vector<int32_t>& ints(size_t i) const;
  const std::vector<std::string>& texts(size_t i) const;
};

// The UUID's text form of its 16 bytes: lower-case hex with dashes (8-4-4-4-12).
std::string uuidText(const std::string& bytes16);

// Thrown by a handler: an asynchronous call answers [1, code, message, details]; a synchronous one
// answers [message, false].
struct CoreError : std::runtime_error {
  CoreError(std::string code, const std::string& message, Json details = nullptr)
      : std::runtime_error(message), code(std::move(code)), details(std::move(details)) {}
  std::string code;
  Json details;
};

// The one reply of an asynchronous call; the first answer counts, later ones are ignored.
class Reply {
 public:
  explicit Reply(int64_t port);
  void ok(const Json& value) const;
  // The same, moving the value into the message: a big text (a folder's listing) is not copied.
  void ok(Json&& value) const;
  void error(const std::string& code, const std::string& message,
             const Json& details = nullptr) const;
  // False for a call made without a reply port (port 0): nobody reads its answer.
  bool awaited() const { return state_ != nullptr; }

 private:
  struct State {
    int64_t port;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;  // null without a port
};

// The items of a streaming call. Items are posted in the order of the calls; the handler that
// owns the stream keeps its items in order across threads.
class Stream {
 public:
  explicit Stream(int64_t port);
  // Posts an item; false once the stream has ended (also when its port no longer takes items).
  bool add(const Json& item) const;
  bool add(Json&& item) const;
  // Posts the event item [0, text] without copying the text first.
  bool addEventText(const std::string& text) const;
  void end() const;
  void error(const std::string& code, const std::string& message) const;
  bool ended() const;

 private:
  struct State {
    int64_t port;
    std::mutex mutex;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

using SyncHandler = std::function<Json(const Args&)>;
using AsyncHandler = std::function<void(const Args&, Reply)>;
using StreamHandler = std::function<void(const Args&, Stream)>;

// Handlers of the operations. An operation without one answers the well-typed default of its
// result; a stream without one stays open.
class Registry {
 public:
  static Registry& instance();

  void onSync(Op op, SyncHandler handler);
  // Runs handler on a worker thread and answers with its value (or its CoreError).
  void onAsync(Op op, std::function<Json(const Args&)> handler);
  // Runs handler on the calling thread; it answers through the Reply whenever it likes.
  void onAsyncReply(Op op, AsyncHandler handler);
  void onStream(Op op, StreamHandler handler);

  WireSyncReturn callSync(Op op, Args&& args);
  void callAsync(Op op, int64_t port, Args&& args);
  void callStream(Op op, int64_t port, Args&& args);

 private:
  Registry();
  struct Entry {
    SyncHandler sync;
    AsyncHandler async;
    StreamHandler stream;
  };
  std::vector<Entry> entries_;
};

// The default answer of a result type ("" for text, false, 0, null, []).
Json defaultResult(Op op);

// Runs work on one of the core's worker threads; work handed over once the library has unloaded
// never runs.
void runOnWorker(std::function<void()> work);

// For tests: with hold, keeps every worker thread busy (returns once they all are) until called
// without it.
void holdWorkers(bool hold);

// Names the calling thread "pendrell-" + role (a few letters), as the system's tools show it.
void nameThread(const char* role);

// Runs a function when the library unloads. The core's shared objects are never destroyed, since
// its threads may use them while the process exits; a function-local static of this type, made
// right after such an object, stops that object's threads instead. Statics are torn down in the
// reverse order of their making, so the threads stop before anything made earlier goes.
class AtUnload {
 public:
  explicit AtUnload(std::function<void()> run) : run_(std::move(run)) {}
  ~AtUnload() { run_(); }
  AtUnload(const AtUnload&) = delete;
  AtUnload& operator=(const AtUnload&) = delete;

 private:
  std::function<void()> run_;
};

// Streams that nobody serves yet stay open: they are parked here.
void parkStream(Stream stream);

}  // namespace pendrell::core
