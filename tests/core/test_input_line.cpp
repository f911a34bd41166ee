// The session's input line: pointer messages are applied off the caller's thread, in the order
// sent, and an operation that drains the line comes after everything sent before it.
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input_line.h"

using namespace pendrell::core;

namespace {

// What the line applied, in order, and on which threads; apply can be held at a gate.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> applied;
  std::vector<std::thread::id> threads;
  bool gateOpen = true;

  void add(const std::string& text) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return gateOpen; });
    applied.push_back(text);
    threads.push_back(std::this_thread::get_id());
    changed.notify_all();
  }
  void setGate(bool open) {
    std::lock_guard lock(mutex);
    gateOpen = open;
    changed.notify_all();
  }
  // Waits until count entries were applied.
  void waitFor(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return applied.size() >= count; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return applied;
  }
};

std::vector<std::string> numbered(int from, int count) {
  std::vector<std::string> v;
  for (int i = from; i < from + count; ++i) v.push_back(std::to_string(i));
  return v;
}

}  // namespace

class TestInputLine : public QObject {
  Q_OBJECT
 private slots:
  // A push returns while the entry is still being applied (the caller never waits for the peer),
  // and the entries are applied on the line's own thread, in order.
  void pushReturnsBeforeTheEntryIsApplied() {
    Log log;
    std::atomic<bool> entered{false};
    InputLine line([&](const std::string& text) {
      entered = true;
      log.add(text);
    });
    log.setGate(false);
    line.push("0");
    // The line's thread is now held inside apply; pushing more does not wait for it.
    QTRY_VERIFY(entered.load());
    for (const std::string& text : numbered(1, 99)) line.push(text);
    QVERIFY(log.snapshot().empty());
    log.setGate(true);
    log.waitFor(100);
    QCOMPARE(log.snapshot(), numbered(0, 100));
    std::lock_guard lock(log.mutex);
    for (const auto& id : log.threads) QVERIFY(id != std::this_thread::get_id());
  }

  // Drains between pushes, from the pushing thread and from another one: every entry is applied
  // once and in order, whichever thread applies it, and a drain returns only when everything
  // pushed before it was applied. An after runs right after its entry.
  void drainKeepsTheOrder() {
    Log log;
    InputLine line([&](const std::string& text) { log.add(text); });
    std::vector<std::string> expected;
    std::atomic<bool> stop{false};
    std::thread other([&] {
      while (!stop) line.drain();
    });
    for (int i = 0; i < 3000; ++i) {
      const std::string text = std::to_string(i);
      expected.push_back(text);
      if (i % 7 == 3) {
        line.push(text, [&log, text] { log.add("after " + text); });
        expected.push_back("after " + text);
      } else {
        line.push(text);
      }
      if (i % 50 == 49) {
        line.drain();
        QCOMPARE(log.snapshot().size(), expected.size());
      }
    }
    stop = true;
    other.join();
    line.drain();
    QCOMPARE(log.snapshot(), expected);
  }

  // A drain from inside apply (an operation that the peer's handling of a message calls) returns
  // at once instead of waiting for itself; and a line that goes applies what is still queued and
  // runs its afters.
  void reentrantDrainAndStopApplyEverything() {
    Log log;
    std::atomic<int> afters{0};
    {
      InputLine* self = nullptr;
      InputLine line([&](const std::string& text) {
        self->drain();
        log.add(text);
      });
      self = &line;
      for (int i = 0; i < 500; ++i) line.push(std::to_string(i), [&] { ++afters; });
    }
    QCOMPARE(log.snapshot(), numbered(0, 500));
    QCOMPARE(afters.load(), 500);
  }

  // While the line's thread is held up, at most kMaxQueued entries wait: the caller that would
  // queue more applies the queue itself, which waits for the batch being applied. So the pusher
  // cannot finish before the held batch is let go, and nothing is lost or reordered.
  void aFullQueueIsAppliedByTheCaller() {
    Log log;
    std::atomic<bool> entered{false};
    InputLine line([&](const std::string& text) {
      entered = true;
      log.add(text);
    });
    log.setGate(false);
    line.push("0");
    QTRY_VERIFY(entered.load());
    std::atomic<bool> released{false};
    std::atomic<int> returned{0};
    std::atomic<bool> releasedBeforeTheLimit{true};
    const int count = static_cast<int>(InputLine::kMaxQueued) + 10;
    std::thread pusher([&] {
      for (const std::string& text : numbered(1, count)) {
        line.push(text);
        // The push that fills the queue returns only once the held batch went on.
        if (++returned >= static_cast<int>(InputLine::kMaxQueued) && !released)
          releasedBeforeTheLimit = false;
      }
    });
    QTRY_VERIFY(returned.load() >= static_cast<int>(InputLine::kMaxQueued) - 1);
    released = true;
    log.setGate(true);
    pusher.join();
    QVERIFY(releasedBeforeTheLimit.load());
    line.drain();
    QCOMPARE(log.snapshot(), numbered(0, count + 1));
  }
};

QTEST_GUILESS_MAIN(TestInputLine)
#include "test_input_line.moc"
