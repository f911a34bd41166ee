// The serial queue of overwrite questions: events wait in arrival order and a drain, started by
// a 100 ms timer, consumes them one at a time, each awaited before the next is looked at, so
// that no two overwrite dialogs are ever open and a decision for the rest of a batch of jobs is
// in place before that batch's next question is prepared.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "session/event_json.h"

namespace orvanta {

class FileModel;

// A queue drained by a periodic timer, with hooks around each drain and each event.
template <class Event>
class BaseEventLoop : public QObject {
 public:
  explicit BaseEventLoop(Clock& clock) : clock_(clock) {}

  // Starts the 100 ms timer.
  void onReady() {
    closed_ = false;
    startTimer();
  }
  void pushEvent(std::shared_ptr<Event> event) { queue_.push_back(std::move(event)); }
  void close() {
    closed_ = true;
    timer_.cancel();
  }
  bool closed() const { return closed_; }
  size_t pending() const { return queue_.size(); }

 protected:
  virtual void onPreEventsConsume() {}
  virtual void onPreConsume(Event&) {}
  virtual void onPostConsume(Event&) {}
  virtual void onEventsClear() {}
  virtual QCoro::Task<void> consume(std::shared_ptr<Event> event) = 0;

 private:
  void startTimer() {
    timer_ = clock_.periodic(std::chrono::milliseconds(100), [this] { handleTimer(); });
  }
  void handleTimer() {
    if (queue_.empty() || draining_) return;
    timer_.cancel();
    spawn(drain(this), QStringLiteral("file dialog event loop"));
  }
  // Tied to the loop: it ends at the answer it waits for once the loop goes.
  static TiedTask<void> drain(Tied<BaseEventLoop> self) {
    self->draining_ = true;
    self->onPreEventsConsume();
    while (!self->closed_ && !self->queue_.empty()) {
      std::shared_ptr<Event> event = self->queue_.front();
      self->queue_.pop_front();
      self->onPreConsume(*event);
      try {
        co_await self->consume(event);
      } catch (const std::exception& e) {
        // One failed answer does not stop the questions behind it.
        debugPrint(QStringLiteral("FileDialogEventLoop: ") + QString::fromUtf8(e.what()));
      }
      self->onPostConsume(*event);
    }
    self->onEventsClear();
    self->draining_ = false;
    if (!self->closed_) self->startTimer();
  }

  Clock& clock_;
  std::deque<std::shared_ptr<Event>> queue_;
  ClockTimer timer_;
  bool closed_ = false;
  bool draining_ = false;
};

enum class FileDialogType { overwrite };

struct FileDialogEvent {
  FileDialogType type = FileDialogType::overwrite;
  EventMap data;
  QPointer<FileModel> model;
  std::optional<bool> overrideConfirm;
  bool skip = false;
};

class FileDialogEventLoop : public BaseEventLoop<FileDialogEvent> {
 public:
  using BaseEventLoop::BaseEventLoop;

  // The decision that carries to the next events of the same batch within a drain.
  std::optional<int> batchId;
  std::optional<bool> overrideConfirm;
  bool skip = false;

 protected:
  void onPreConsume(FileDialogEvent& event) override;
  void onEventsClear() override;
  QCoro::Task<void> consume(std::shared_ptr<FileDialogEvent> event) override;
};

}  // namespace orvanta
