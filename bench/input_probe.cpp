// A probe preloaded (LD_PRELOAD) into a Qt program that counts the pointer moves the program
// receives from the window system: every mouse-move event the toolkit hands to one of the
// program's windows. The count lies in the 8-byte file that ORVANTA_INPUT_PROBE names, mapped
// shared, so that the benchmark reads it while the program runs. The same probe goes into the
// program measured and into the bare window it is held against, so that its own small cost
// falls on both.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<int64_t>* g_moves = nullptr;

bool countEvent(void** data) {
  auto* receiver = static_cast<QObject*>(data[0]);
  auto* event = static_cast<QEvent*>(data[1]);
  // A window, not a widget: the move as the window system delivered it, once.
  if (event->type() == QEvent::MouseMove && receiver != nullptr && receiver->isWindowType())
    g_moves->fetch_add(1, std::memory_order_relaxed);
  return false;
}

__attribute__((constructor)) void startProbe() {
  const char* path = std::getenv("ORVANTA_INPUT_PROBE");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return;
  if (::ftruncate(fd, sizeof(int64_t)) != 0) {
    ::close(fd);
    return;
  }
  void* mapped = ::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return;
  g_moves = static_cast<std::atomic<int64_t>*>(mapped);
  QInternal::registerCallback(QInternal::EventNotifyCallback, &countEvent);
}

}  // namespace
