/*
 * Routes each operation to its registered handler and carries the answer back to a port. The
 * operation's number selects the entry: a sync call returns its posted tree directly, an async
 * call answers through a Reply, and a stream call through a Stream. An operation without a handler
 * gets a default result, or a stream that is parked. Background jobs share one small thread pool.
 * Copies of a Reply or Stream share one state, which is how a single answer, and silence after a
 * stream's end, hold across threads.
 */
#include "runtime.h"

#include <openssl/crypto.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "families.h"
#include "posting.h"

namespace pendrell::core {

namespace {

// opInfo indexes this table by the operation's numeric value, so its order must match the Op
// enumeration.
const OpInfo kOpInfos[] = {
#define PENDRELL_OP_INFO(kind, op, method, result, ...) {#op, #result},
    PENDRELL_OPERATIONS(PENDRELL_OP_INFO)
#undef PENDRELL_OP_INFO
};

// A missing index or a wrong type throws a standard exception, which the Registry's call functions
// and onAsync's job turn into an error answer.
template <class T>
const T& argAs(const std::vector<Arg>& values, size_t i) {
  return std::get<T>(values.at(i));
}

constexpr int kWorkerCount = 4;

// A small pool of worker threads.
class Workers {
 public:
  explicit Workers(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        nameThread("work");
        loop();
      });
    }
  }
  void run(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }
  // Runs what is queued, then joins the threads; work queued afterwards never runs.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Woken with an empty queue means stopping. While jobs remain, a stopping worker keeps
        // taking them, which is how stop drains the queue.
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the lock released, so other workers can take jobs and this one may queue more.
      // An exception leaving a job would end the process, so jobs must catch their own.
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

Workers& workers() {
  // The crypto library cleans up at exit in the reverse order of registration. Set up before the
  // pool, it cleans up after the pool has finished its last job (an ID change draws random
  // bytes), never under a job still running.
  static const bool cryptoReady = OPENSSL_init_crypto(0, nullptr) == 1;
  (void)cryptoReady;
  // Never destroyed: a late caller (another library's teardown) may still hand it work.
  static Workers& pool = *new Workers(kWorkerCount);
  static const AtUnload stop([] { pool.stop(); });
  return pool;
}

std::mutex g_parkedMutex;
std::vector<Stream>& parkedStreams() {
  // Never destroyed, like the registry that parks them.
  static std::vector<Stream>& streams = *new std::vector<Stream>;
  return streams;
}

}  // namespace

const OpInfo& opInfo(Op op) {
  return kOpInfos[static_cast<int>(op)];
}

const std::string& Args::text(size_t i) const {
  return argAs<std::string>(values, i);
}

std::optional<std::string> Args::optText(size_t i) const {
  if (std::holds_alternative<std::monostate>(values.at(i))) return std::nullopt;
  return text(i);
}

std::string Args::sessionId(size_t i) const {
  return uuidText(text(i));
}

bool Args::boolean(size_t i) const {
  return argAs<bool>(values, i);
}

int64_t Args::integer(size_t i) const {
  const Arg& a = values.at(i);
  // Unsigned arguments are accepted as well; one above the int64 maximum comes out negative.
  if (const auto* u = std::get_if<uint64_t>(&a)) return static_cast<int64_t>(*u);
  return std::get<int64_t>(a);
}

const std::vector<int32_t>& Args::ints(size_t i) const {
  return argAs<std::vector<int32_t>>(values, i);
}

const std::vector<std::string>& Args::texts(size_t i) const {
  return argAs<std::vector<std::string>>(values, i);
}

// For 16 bytes the 32 hex digits are split 8-4-4-4-12. Shorter input gets only the dashes that
// have a digit after them: 8 bytes make 16 digits, so dashes go in at 12 and 8 only.
std::string uuidText(const std::string& bytes) {
  std::string out = hexText(bytes);
  // Dashes before bytes 10, 8, 6 and 4, from the back so that the earlier places stay put.
  for (size_t at : {20u, 16u, 12u, 8u}) {
    if (at < out.size()) out.insert(at, 1, '-');
  }
  return out;
}

Reply::Reply(int64_t port) {
  // A call without a port is answered to nobody: no state to share (pointer input, hundreds of
  // such calls a second, makes none).
  if (port == 0) return;
  state_ = std::make_shared<State>();
  state_->port = port;
}

void Reply::ok(const Json& value) const {
  // The exchange lets just the first answer through, whichever copy of the reply or thread it
  // comes from; later ones are dropped.
  if (!state_ || state_->done.exchange(true)) return;
  if (value.is_null()) {
    postSuccessWithoutValue(state_->port);
    return;
  }
  post(state_->port, Json::array({kReplySuccess, value}));
}

void Reply::ok(Json&& value) const {
  if (!state_ || state_->done.exchange(true)) return;
  if (value.is_null()) {
    postSuccessWithoutValue(state_->port);
    return;
  }
  Json message = Json::array();
  message.push_back(kReplySuccess);
  message.push_back(std::move(value));
  post(state_->port, message);
}

void Reply::error(const std::string& code, const std::string& message, const Json& details) const {
  if (!state_ || state_->done.exchange(true)) return;
  post(state_->port, Json::array({kReplyError, code, message, details}));
}

Stream::Stream(int64_t port) : state_(std::make_shared<State>()) {
  state_->port = port;
}

bool Stream::add(const Json& item) const {
  return add(Json(item));
}

bool Stream::add(Json&& item) const {
  // The lock stays held while posting, so items leave in order and none can follow the end
  // message. The post entry must therefore not call back into the same stream.
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return false;
  Json message = Json::array();
  message.push_back(kReplySuccess);
  message.push_back(std::move(item));
  // A port that takes nothing more belongs to a listener that has gone: the stream has ended.
  if (!post(state_->port, message)) {
    state_->ended = true;
    return false;
  }
  return true;
}

bool Stream::addEventText(const std::string& text) const {
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return false;
  if (!postEventTextItem(state_->port, text)) {
    state_->ended = true;
    return false;
  }
  return true;
}

void Stream::end() const {
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return;
  state_->ended = true;
  post(state_->port, Json::array({kReplyStreamEnd}));
}

void Stream::error(const std::string& code, const std::string& message) const {
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return;
  state_->ended = true;
  post(state_->port, Json::array({kReplyError, code, message, nullptr}));
}

bool Stream::ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

Registry::Registry() : entries_(kOpCount) {
  // Registration must use the reference passed here: calling instance() from it would re-enter the
  // static's initialization. The entries have no lock, so handlers have to be in place before
  // other threads make calls.
  registerFamilies(*this);
}

Registry& Registry::instance() {
  // Never destroyed: every call from any thread goes through it, also during the process's exit.
  static Registry& registry = *new Registry;
  return registry;
}

void Registry::onSync(Op op, SyncHandler handler) {
  entries_[static_cast<size_t>(op)].sync = std::move(handler);
}

void Registry::onAsync(Op op, std::function<Json(const Args&)> handler) {
  entries_[static_cast<size_t>(op)].async = [handler = std::move(handler)](const Args& args,
                                                                           Reply reply) {
    // The job takes its own copies of the handler and arguments, because the caller's Args may be
    // gone by the time a worker runs it.
    runOnWorker([handler, args, reply] {
      try {
        reply.ok(handler(args));
      } catch (const CoreError& e) {
        reply.error(e.code, e.what(), e.details);
      } catch (const std::exception& e) {
        reply.error("CORE_ERROR", e.what());
      }
    });
  };
}

// Unlike onAsync, the handler runs on the calling thread. It may keep a copy of the reply and
// answer later, but exceptions thrown after it returns are its own to handle.
void Registry::onAsyncReply(Op op, AsyncHandler handler) {
  entries_[static_cast<size_t>(op)].async = std::move(handler);
}

void Registry::onStream(Op op, StreamHandler handler) {
  entries_[static_cast<size_t>(op)].stream = std::move(handler);
}

// The tree is a pair: [value, true] on success, [message, false] when the handler throws. The
// receiver releases it with free_WireSyncReturn.
WireSyncReturn Registry::callSync(Op op, Args&& args) {
  const Entry& entry = entries_[static_cast<size_t>(op)];
  try {
    Json value = entry.sync ? entry.sync(args) : defaultResult(op);
    return toPosted(Json::array({std::move(value), true}));
  } catch (const std::exception& e) {
    return toPosted(Json::array({e.what(), false}));
  }
}

void Registry::callAsync(Op op, int64_t port, Args&& args) {
  const Entry& entry = entries_[static_cast<size_t>(op)];
  Reply reply(port);
  if (entry.async) {
    try {
      entry.async(args, reply);
    } catch (const std::exception& e) {
      reply.error("CORE_ERROR", e.what());
    }
    return;
  }
  Json value = defaultResult(op);
  runOnWorker([reply, value = std::move(value)] { reply.ok(value); });
}

void Registry::callStream(Op op, int64_t port, Args&& args) {
  const Entry& entry = entries_[static_cast<size_t>(op)];
  Stream stream(port);
  if (entry.stream) {
    try {
      entry.stream(args, stream);
    } catch (const std::exception& e) {
      stream.error("CORE_ERROR", e.what());
    }
    return;
  }
  parkStream(stream);
}

Json defaultResult(Op op) {
  const std::string_view result = opInfo(op).result;
  if (result == "String") return "";
  if (result == "Bool") return false;
  if (result == "Usize" || result == "I32" || result == "I64") return 0;
  if (result == "F64") return 0.0;
  if (result == "StringList") return Json::array();
  return nullptr;  // Unit and the optional results
}

void runOnWorker(std::function<void()> work) {
  workers().run(std::move(work));
}

namespace {
std::mutex g_holdMutex;
std::condition_variable g_holdChanged;
bool g_holding = false;
int g_held = 0;
}  // namespace

// Holding queues one blocking job per worker. As each occupies its thread, four such jobs can only
// be held by four different workers, after the jobs queued earlier were taken. Repeating the
// current setting does nothing. Holding from inside a worker would wait for that worker itself,
// until another thread releases.
void holdWorkers(bool hold) {
  {
    std::lock_guard lock(g_holdMutex);
    if (hold == g_holding) return;
    g_holding = hold;
  }
  g_holdChanged.notify_all();
  if (!hold) return;
  for (int i = 0; i < kWorkerCount; ++i) {
    runOnWorker([] {
      std::unique_lock lock(g_holdMutex);
      ++g_held;
      g_holdChanged.notify_all();
      g_holdChanged.wait(lock, [] { return !g_holding; });
      --g_held;
    });
  }
  std::unique_lock lock(g_holdMutex);
  // The second condition frees this caller if another thread releases the hold before all four
  // workers have arrived.
  g_holdChanged.wait(lock, [] { return g_held == kWorkerCount || !g_holding; });
}

void nameThread(const char* role) {
  const std::string name = std::string("pendrell-") + role;
  // Linux limits a thread name to 15 characters plus the terminator and rejects longer ones. The
  // prefix takes 9, leaving 6 for the role: "listener" would give "pendrell-listen".
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void parkStream(Stream stream) {
  std::lock_guard lock(g_parkedMutex);
  auto& streams = parkedStreams();
  // Ended streams are dropped at each parking, which keeps the list from growing with every stream
  // ever parked. ended() takes the stream's mutex under the list's, so nothing may park a stream
  // while holding a stream's mutex.
  std::erase_if(streams, [](const Stream& s) { return s.ended(); });
  streams.push_back(std::move(stream));
}

}  // namespace pendrell::core
