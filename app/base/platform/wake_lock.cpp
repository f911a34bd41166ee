/*
 * Holds the display awake behind one on/off interface, with a Windows version and a D-Bus version
 * that systemWakeLock picks at build time. The D-Bus version works asynchronously: enable sends
 * Inhibit, and the reply handler stores the cookie that a later UnInhibit must hand back. Three
 * fields carry the state between calls: what the caller wants, whether a call is in flight, and
 * the cookie held.
 */
#include "base/platform/wake_lock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "base/debug_print.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace orvanta {

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";

#if defined(Q_OS_WIN)
// ES_CONTINUOUS makes a setting last until the next such call, so disable clears the display
// request by passing it alone. Windows keeps this state per thread: call both methods from the
// same long-lived thread.
class WindowsWakeLock : public WakeLock {
 public:
  void enable() override { SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED); }
  void disable() override { SetThreadExecutionState(ES_CONTINUOUS); }
};
#endif

}  // namespace

ScreenSaverWakeLock::ScreenSaverWakeLock(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

ScreenSaverWakeLock::~ScreenSaverWakeLock() {
  if (cookie_) release(*cookie_);
}

void ScreenSaverWakeLock::enable() {
  wanted_ = true;
  // At most one inhibition is held or requested. Enable, disable, enable before the answer sends a
  // single Inhibit, whose cookie is then kept because wanted_ is true again.
  if (cookie_ || pending_) return;
  if (!bus_.isConnected()) {
    debugPrint(QStringLiteral("wakelock: no session bus, the display may sleep"));
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                     QLatin1String(kInterface), QStringLiteral("Inhibit"));
  call << QStringLiteral("Orvanta") << QStringLiteral("Remote session in progress");
  pending_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            // Cleared on failure too, so that a later enable can ask again.
            pending_ = false;
            QDBusPendingReply<quint32> reply = *answer;
            if (reply.isError()) {
              debugPrint(QStringLiteral("wakelock: Inhibit failed: ") + reply.error().message());
            } else if (wanted_) {
              cookie_ = reply.value();
            } else {
              // Switched off while the system was answering.
              release(reply.value());
            }
            emit inhibitAnswered();
          });
}

void ScreenSaverWakeLock::disable() {
  wanted_ = false;
  if (!cookie_) return;
  const quint32 cookie = *cookie_;
  // Forgotten before the release, so that neither a second disable nor the destructor returns the
  // same cookie twice.
  cookie_.reset();
  release(cookie);
}

void ScreenSaverWakeLock::release(quint32 cookie) {
  if (!bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                     QLatin1String(kInterface), QStringLiteral("UnInhibit"));
  call << cookie;
  bus_.asyncCall(call);
}

std::unique_ptr<WakeLock> systemWakeLock() {
#if defined(Q_OS_WIN)
  return std::make_unique<WindowsWakeLock>();
#else
  return std::make_unique<ScreenSaverWakeLock>();
#endif
}

}  // namespace orvanta
