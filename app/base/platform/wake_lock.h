// Keeping the display awake: the platform's keep-awake lock, switched on and off as a whole.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class WakeLock {
 public:
  virtual ~WakeLock() = default;
  virtual void enable() = 0;
  virtual void disable() = 0;
};

// The freedesktop screen saver's inhibition over D-Bus (org.freedesktop.ScreenSaver Inhibit and
// UnInhibit). The calls never block the window: a lock switched off before the system has
// answered is released as soon as the answer comes. Without a session bus it does nothing.
class ScreenSaverWakeLock : public QObject, public WakeLock {
  Q_OBJECT
 public:
  explicit ScreenSaverWakeLock(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);
  ~ScreenSaverWakeLock() override;

  void enable() override;
  void disable() override;

  // The cookie of the current inhibition, if the system has granted one.
  std::optional<quint32> cookie() const { return cookie_; }

 signals:
  // The system answered an inhibition (granted or not).
  void inhibitAnswered();

 private:
  void release(quint32 cookie);

  QDBusConnection bus_;
  bool wanted_ = false;
  bool pending_ = false;
  std::optional<quint32> cookie_;
};

// The platform's lock: the screen saver inhibition here, the system's display request on Windows.
std::unique_ptr<WakeLock> systemWakeLock();

}  // namespace orvanta
