// Keeps the display awake while at least one page of this window wants it (the remote and
// camera pages, the file manager), if the user allows it ("keep-awake-during-outgoing-sessions").
#pragma once

#include <QSet>
#include <QString>
#include <memory>

namespace orvanta {

class WakeLock;
class WindowContext;

class WakelockManager {
 public:
  explicit WakelockManager(WindowContext& context);
  ~WakelockManager();

  // The platform lock to switch (the system's by default).
  void setWakeLock(std::unique_ptr<WakeLock> lock);

  // Adds key and switches the lock on, unless the option is off.
  void enable(const QString& key);
  // Removes key; switches the lock off once no key is left.
  void disable(const QString& key);

  bool isLockOn() const { return enabled_; }
  bool holds(const QString& key) const { return keys_.contains(key); }

 private:
  WakeLock& lock();

  WindowContext& context_;
  QSet<QString> keys_;
  bool enabled_ = false;
  std::unique_ptr<WakeLock> lock_;
};

}  // namespace orvanta
