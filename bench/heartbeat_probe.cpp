// A probe preloaded (LD_PRELOAD) into a Qt program that beats on its UI thread: a precise 1 ms
// timer in the thread of the application object, started with the first event the toolkit
// delivers there once that thread can run timers. Each beat notes its time and the longest gap
// between two beats so far in the file that ORVANTA_HEARTBEAT_PROBE names, mapped shared (three
// 8-byte counts: the last beat's CLOCK_MONOTONIC time in nanoseconds, the longest gap in
// nanoseconds, the beats), so that a benchmark reads them while the program runs and sets the
// longest gap back to 0 between cases. A gap that has not ended yet is the time since the last
// beat.
// With ORVANTA_HEARTBEAT_STACKS naming a file, a watchdog thread interrupts the UI thread every
// 20 ms of a gap longer than 40 ms, and the UI thread appends its call stack there (the frames'
// modules and offsets, for addr2line): what held it.
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Beats {
  std::atomic<int64_t> lastNs;
  std::atomic<int64_t> maxGapNs;
  std::atomic<int64_t> count;
};

Beats* g_beats = nullptr;
std::atomic<bool> g_started{false};
int g_stacksFd = -1;
pthread_t g_uiThread;

int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void beat() {
  const int64_t now = nowNs();
  const int64_t last = g_beats->lastNs.exchange(now);
  if (last != 0) {
    const int64_t gap = now - last;
    int64_t seen = g_beats->maxGapNs.load();
    while (gap > seen && !g_beats->maxGapNs.compare_exchange_weak(seen, gap)) {
    }
  }
  g_beats->count.fetch_add(1);
}

void writeStack(int /*signal*/) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  char header[96];
  const int length = std::snprintf(header, sizeof header, "--- %.1f ms into a gap\n",
                                   double(nowNs() - g_beats->lastNs.load()) / 1e6);
  if (length > 0) (void)!::write(g_stacksFd, header, static_cast<size_t>(length));
  backtrace_symbols_fd(frames, n, g_stacksFd);
}

void watch() {
  int64_t stalledSince = 0, lastSample = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64_t last = g_beats->lastNs.load();
    const int64_t now = nowNs();
    if (now - last < 40'000'000) continue;
    if (last != stalledSince) {
      stalledSince = last;
      lastSample = 0;
    }
    if (now - lastSample < 20'000'000) continue;
    lastSample = now;
    pthread_kill(g_uiThread, SIGPROF);
  }
}

bool onEvent(void** /*data*/) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || g_started.load() || QThread::currentThread() != app->thread()) return false;
  // Events come before the thread's event loop can run timers (while the application starts).
  if (app->thread()->eventDispatcher() == nullptr) return false;
  g_started = true;
  auto* timer = new QTimer(app);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, &beat);
  timer->start();
  beat();
  if (g_stacksFd >= 0) {
    g_uiThread = pthread_self();
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder before any signal needs it
    struct sigaction action {};
    action.sa_handler = &writeStack;
    action.sa_flags = SA_RESTART;
    sigaction(SIGPROF, &action, nullptr);
    std::thread(&watch).detach();
  }
  return false;
}

__attribute__((constructor)) void startProbe() {
  const char* path = std::getenv("ORVANTA_HEARTBEAT_PROBE");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return;
  if (::ftruncate(fd, sizeof(Beats)) != 0) {
    ::close(fd);
    return;
  }
  void* mapped = ::mmap(nullptr, sizeof(Beats), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return;
  g_beats = static_cast<Beats*>(mapped);
  if (const char* stacks = std::getenv("ORVANTA_HEARTBEAT_STACKS"); stacks != nullptr && *stacks)
    g_stacksFd = ::open(stacks, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  QInternal::registerCallback(QInternal::EventNotifyCallback, &onEvent);
}

}  // namespace
