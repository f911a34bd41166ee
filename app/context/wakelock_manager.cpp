/*
 * Keeps the display awake by tracking the wanting pages as a set of keys, and switches the one
 * platform lock, made on first use, only when that set starts or stops being needed.
 */
#include "context/wakelock_manager.h"

#include "base/platform/wake_lock.h"
#include "context/option_helpers.h"

namespace orvanta {

WakelockManager::WakelockManager(WindowContext& context) : context_(context) {}

WakelockManager::~WakelockManager() {
  // The window is ending: its pages no longer need the display.
  if (enabled_ && lock_) lock_->disable();
}

void WakelockManager::setWakeLock(std::unique_ptr<WakeLock> lock) {
  lock_ = std::move(lock);
}

WakeLock& WakelockManager::lock() {
  if (!lock_) lock_ = systemWakeLock();
  return *lock_;
}

void WakelockManager::enable(const QString& key) {
  if (!readOption(context_, kKeepAwakeDuringOutgoingSessions)) return;
  keys_.insert(key);
  if (!enabled_) {
    lock().enable();
    enabled_ = true;
  }
}

// The option is not read here, so a key taken while it was on is still released after it has been
// turned off.
void WakelockManager::disable(const QString& key) {
  keys_.remove(key);
  if (keys_.isEmpty() && enabled_) {
    lock().disable();
    enabled_ = false;
  }
}

}  // namespace orvanta
