#include "input_line.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace pendrell::core {

namespace {

// The line whose entries the current thread is applying, if any.
thread_local const InputLine* t_applying = nullptr;

}  // namespace

InputLine::InputLine(Apply apply) : apply_(std::move(apply)) {}

InputLine::~InputLine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  // Without a thread (it could not start) the entries wait for this.
  drain();
}

void InputLine::push(std::string_view text, std::function<void()> after) {
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable() && !stopping_) {
      try {
        thread_ = std::thread([this] {
          pthread_setname_np(pthread_self(), "pendrell-input");
          run();
        });
      } catch (const std::system_error&) {
        // No thread to be had: the caller applies what it queues.
        full = true;
      }
    }
    const bool awaited = static_cast<bool>(after);
    if (queued_ < queue_.size()) {
      Entry& entry = queue_[queued_];
      entry.text.assign(text);
      entry.after = std::move(after);
    } else {
      queue_.push_back(Entry{std::string(text), std::move(after)});
    }
    ++queued_;
    if (sleeping_ || awaited) wake_.notify_one();
    full = full || !thread_.joinable() || queued_ >= kMaxQueued;
  }
  if (full) drain();
}

void InputLine::drain() {
  if (t_applying == this) return;
  std::lock_guard applying(applying_);
  applyQueued();
}

void InputLine::applyQueued() {
  size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    std::swap(queue_, batch_);
    count = queued_;
    queued_ = 0;
  }
  const InputLine* outer = std::exchange(t_applying, this);
  for (size_t i = 0; i < count; ++i) {
    Entry& entry = batch_[i];
    try {
      apply_(entry.text);
    } catch (...) {
      // A message the peer cannot take is dropped; the line goes on with the next.
    }
    if (entry.after) std::exchange(entry.after, nullptr)();
  }
  t_applying = outer;
}

void InputLine::run() {
  std::unique_lock lock(mutex_);
  Clock::time_point lastInput = Clock::now();
  for (;;) {
    if (queued_ == 0) {
      if (stopping_) return;
      if (Clock::now() - lastInput < kLinger) {
        wake_.wait_for(lock, kPoll);
      } else {
        sleeping_ = true;
        wake_.wait(lock);
        sleeping_ = false;
      }
      continue;
    }
    lock.unlock();
    {
      std::lock_guard applying(applying_);
      applyQueued();
    }
    lastInput = Clock::now();
    lock.lock();
  }
}

}  // namespace pendrell::core
