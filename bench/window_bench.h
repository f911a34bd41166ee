// What the benchmarks that drive windows on the stand-in core share: turning the event loop for a
// while, the UI thread's processor time, and the simulated peer's settings.
#pragma once

#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include "bridge/core_library.h"
#include "pendrell_test_sessions.h"

namespace orvanta::bench {

// Gives the core a config folder of its own and, unless a platform is chosen, draws offscreen.
// Before the application and the core's library are made.
inline void useOwnConfigOffscreen(const QTemporaryDir& config) {
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// One turn of the event loop that sleeps until an event comes, or ms milliseconds at most. The
// overload of processEvents() that takes a time drops WaitForMoreEvents and spins, so its
// processor time would count in the UI thread's figures and be taken from the work measured.
inline void waitForEventsAtMost(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Turns the event loop for ms milliseconds, then deletes what asked to be deleted meanwhile.
inline void runFor(int ms) {
  QElapsedTimer t;
  t.start();
  for (qint64 left = ms; left > 0; left = ms - t.elapsed()) waitForEventsAtMost(int(left));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The calling thread's processor time, in seconds.
inline double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Sets what every simulated peer of the stand-in core shows (frame rate, size, ...), as JSON.
inline void configureEveryPeer(const CoreLibrary& library, const char* settings) {
  auto configure = reinterpret_cast<pendrell_test_sessions_configure_peer_fn>(
      library.lookup("pendrell_test_sessions_configure_peer"));
  configure("", settings);
}

}  // namespace orvanta::bench
