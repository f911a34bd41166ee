// Pointer input of a session, applied in call order on a thread of its own. The UI calls with a
// pointer move hundreds of times a second, on its own UI thread: here such a call only queues the
// message and returns, and the line's thread records it and moves the peer's cursor.
//
// Order: entries are applied one batch at a time, oldest first, under one lock, whichever thread
// applies them. drain() applies on the calling thread whatever is still queued (after a batch the
// line's thread may be applying), so an operation that drains before it acts comes after every
// pointer message sent before it: a key typed after a click lands after the click.
//
// Wake-ups: while the pointer moves, the line's thread looks at the queue every kPoll on its own,
// so that queueing a move makes no system call; only after kLinger without input does it sleep
// until woken. An entry that someone waits for (an answered call: a click, a wheel step) wakes it
// at once.
//
// Memory: at most kMaxQueued entries wait; a push beyond that applies the queue on the caller's
// thread first. Header and source hold no other part of the core, so that a test builds them on
// their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pendrell::core {

class InputLine {
 public:
  using Apply = std::function<void(const std::string& text)>;
  static constexpr std::chrono::milliseconds kPoll{2};
  static constexpr std::chrono::milliseconds kLinger{200};
  static constexpr size_t kMaxQueued = 4096;

  // apply runs for every entry, in order, on the line's thread or on a draining caller's.
  explicit InputLine(Apply apply);
  // Applies what is still queued (and runs its afters), then stops the thread.
  ~InputLine();
  InputLine(const InputLine&) = delete;
  InputLine& operator=(const InputLine&) = delete;

  // Queues text; after (when set) runs right after text was applied, on the thread that applied
  // it. The thread starts with the first push.
  void push(std::string_view text, std::function<void()> after = {});
  // Returns once everything queued before the call has been applied. A drain from inside apply
  // returns at once (the entry being applied is not done yet, but what came before it is).
  void drain();

 private:
  struct Entry {
    std::string text;
    std::function<void()> after;
  };
  using Clock = std::chrono::steady_clock;

  void run();
  // Takes the queue and applies it; the caller holds applying_.
  void applyQueued();

  const Apply apply_;
  // Held while a batch is taken and applied: batches go one at a time and in order.
  std::mutex applying_;
  std::vector<Entry> batch_;  // under applying_; its texts keep their room for later entries

  std::mutex mutex_;  // the queue and the thread's state; taken after applying_, never before
  std::condition_variable wake_;
  std::vector<Entry> queue_;  // the first queued_ entries wait; the rest are room to reuse
  size_t queued_ = 0;
  bool sleeping_ = false;  // the thread waits without a time limit: a push must wake it
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pendrell::core
