#include "fuzz_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "pendrell_abi.h"
#include "receive_port.h"

namespace orvanta::fuzz {

void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("ORVANTA_SECURE_STORE_BACKEND", "memory");
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

void drainEvents() {
  // Twice: a handler that queues work on the next turn gets it run too.
  for (int i = 0; i < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void runToEnd(QCoro::Task<void> task) {
  // A task left behind may still end later: the flag it sets is its own, not this frame's, and
  // the runner takes nothing by reference.
  auto done = std::make_shared<bool>(false);
  auto runner = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
    }
    *flag = true;
  };
  auto running = runner(std::move(task), done);
  QElapsedTimer timer;
  timer.start();
  // A task that waits on something that never comes is left behind after a while; the target
  // must not hang on it. The loop sleeps until an event comes (the overload of processEvents()
  // that takes a time spins, taking a processor from the task's threads and the other targets);
  // the tick wakes it to look at the clock.
  QTimer tick;
  tick.start(5);
  while (!*done && timer.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  drainEvents();
}

// Owns what a posted tree points at.
struct PostedTree::Arena {
  std::deque<PostedObject> objects;
  std::deque<std::vector<PostedObject*>> lists;
  std::deque<std::string> strings;
  std::deque<std::vector<uint8_t>> bytes;
};

namespace {

void released(intptr_t, void*) {}

using PostedArena = PostedTree::Arena;

PostedObject* build(FuzzedDataProvider& data, PostedArena& arena, int depth, bool external) {
  PostedObject& o = arena.objects.emplace_back();
  o = PostedObject{};
  const int kind = data.ConsumeIntegralInRange<int>(0, depth > 8 ? 5 : 9);
  switch (kind) {
    case kPostedNull:
      break;
    case kPostedBool:
      o.kind = kPostedBool;
      o.value.as_bool = data.ConsumeIntegral<uint8_t>();
      break;
    case kPostedInt32:
      o.kind = kPostedInt32;
      o.value.as_int32 = data.ConsumeIntegral<int32_t>();
      break;
    case kPostedInt64:
      o.kind = kPostedInt64;
      o.value.as_int64 = data.ConsumeIntegral<int64_t>();
      break;
    case kPostedDouble: {
      o.kind = kPostedDouble;
      const uint64_t bits = data.ConsumeIntegral<uint64_t>();
      std::memcpy(&o.value.as_double, &bits, sizeof bits);
      break;
    }
    case kPostedString: {
      o.kind = kPostedString;
      std::string& s = arena.strings.emplace_back(data.ConsumeRandomLengthString(64));
      o.value.as_string = s.data();
      break;
    }
    case kPostedArray: {
      o.kind = kPostedArray;
      auto& list = arena.lists.emplace_back();
      const int n = data.ConsumeIntegralInRange<int>(0, 6);
      for (int i = 0; i < n; ++i) list.push_back(build(data, arena, depth + 1, external));
      o.value.as_array.length = static_cast<intptr_t>(list.size());
      o.value.as_array.values = list.data();
      break;
    }
    case kPostedTypedData:
    case kPostedExternalTypedData: {
      static constexpr int32_t kElementKinds[] = {
          kTypedByteData, kTypedInt8,  kTypedUint8,  kTypedInt16,   kTypedUint16, kTypedInt32,
          kTypedUint32,   kTypedInt64, kTypedUint64, kTypedFloat32, kTypedFloat64};
      const int32_t element = data.PickValueInArray(kElementKinds);
      const size_t size =
          1u << (element == kTypedInt16 || element == kTypedUint16                               ? 1
                 : element == kTypedInt32 || element == kTypedUint32 || element == kTypedFloat32 ? 2
                 : element == kTypedInt64 || element == kTypedUint64 || element == kTypedFloat64
                     ? 3
                     : 0);
      auto& b = arena.bytes.emplace_back(
          data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(0, 8) * size));
      const intptr_t length = static_cast<intptr_t>(b.size() / size);
      if (kind == kPostedTypedData || !external) {
        o.kind = kPostedTypedData;
        o.value.as_typed_data = {element, length, b.data()};
      } else {
        o.kind = kPostedExternalTypedData;
        o.value.as_external_typed_data = {element, length, b.data(), nullptr, &released};
      }
      break;
    }
    default:
      o.kind = data.ConsumeIntegralInRange<int32_t>(9, 1000);  // a kind nobody knows
      break;
  }
  return &o;
}

}  // namespace

PostedTree::PostedTree(FuzzedDataProvider& data, bool external)
    : arena_(std::make_unique<Arena>()), root_(build(data, *arena_, 0, external)) {}

PostedTree::~PostedTree() = default;

QVariant PostedTree::copy() const {
  return copyPosted(root_);
}

QString text(FuzzedDataProvider& data, size_t maxBytes) {
  return QString::fromStdString(data.ConsumeRandomLengthString(maxBytes));
}

QStringList remainingTexts(FuzzedDataProvider& data) {
  const std::string rest = data.ConsumeRemainingBytesAsString();
  QStringList list;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\0', start);
    if (end == std::string::npos) end = rest.size();
    list << QString::fromUtf8(rest.data() + start, static_cast<qsizetype>(end - start));
    start = end + 1;
  }
  return list;
}

}  // namespace orvanta::fuzz
