/*
 * Gives freed memory back to the system in two independent ways: pixels mapped outside the heap,
 * unmapped when the last QImage sharing them goes, and a delayed trim of the heap itself. The
 * mapping's address and length travel with the image as its cleanup data. The trim hangs on one
 * timer shared by its callers.
 */
#include "base/heap_blocks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

namespace orvanta {

namespace {

constexpr int kTrimDelayMs = 1000;

#if defined(Q_OS_UNIX)
struct OwnPages {
  void* start = nullptr;
  size_t bytes = 0;
};

void releaseOwnPages(void* info) {
  auto* pages = static_cast<OwnPages*>(info);
  munmap(pages->start, pages->bytes);
  delete pages;
}
#endif

}  // namespace

QImage imageWithOwnPages(QSize size, QImage::Format format) {
#if defined(Q_OS_UNIX)
  if (size.isEmpty() || QImage::toPixelFormat(format).bitsPerPixel() != 32) return QImage();
  // Counted in 64 bits: 1920x1080 gives rows of 7680 bytes, 8294400 in all.
  const qint64 rowBytes = qint64(size.width()) * 4;
  const qint64 bytes = rowBytes * size.height();
  // QImage counts its bytes in a qsizetype and its rows in an int.
  if (rowBytes > std::numeric_limits<int>::max() || bytes / rowBytes != size.height())
    return QImage();
  void* start =
      mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return QImage();
  auto* pages = new OwnPages{start, size_t(bytes)};
  QImage image(static_cast<uchar*>(start), size.width(), size.height(), qsizetype(rowBytes), format,
               releaseOwnPages, pages);
  // A null image has not taken the pages over and will not run the cleanup, so they are unmapped
  // here.
  if (image.isNull()) releaseOwnPages(pages);
  return image;
#else
  return QImage(size, format);
#endif
}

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
  // Starting a running timer restarts it: calls at 0 and 600 ms trim once, at 1600 ms.
  timer->start();
#endif
}

}  // namespace orvanta
