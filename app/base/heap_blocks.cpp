#include "base/heap_blocks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvanta {

namespace {

constexpr int kTrimDelayMs = 1000;

}  // namespace

void trimHeapSoon() {
#if defined(__GLIBC__)
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) return;
  // The timer goes with its application; a later one (tests make several in turn) gets its own.
  static QPointer<QTimer> timer;
  if (timer.isNull()) {
    timer = new QTimer(app);
    timer->setSingleShot(true);
    timer->setInterval(kTrimDelayMs);
    QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
  }
  timer->start();
#endif
}

}  // namespace orvanta
