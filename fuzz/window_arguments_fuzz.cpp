// A sub-window's start: the argument list its engine is started with ("multi_window", the
// window id text, the argument JSON text), read by a fresh window as the program reads it, the
// window's screen built and run on the event loop, then the window closed again.
#include <QWidget>
#include <memory>
#include <vector>

#include "context/window_context.h"
#include "engine.h"
#include "fuzz_support.h"
#include "shell/frame/sub_window_start.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider data(bytes, size);
  const QString id = fuzz::text(data, 24);
  const QString argument = QString::fromStdString(data.ConsumeRemainingBytesAsString());
  // The windows are kept: this target is after the start's reading of its arguments, not the
  // closing of windows (the bridge and session tests cover a window going mid-call).
  static std::vector<std::unique_ptr<QWidget>> windows;
  static std::vector<std::unique_ptr<Engine>> engines;
  auto& engine = *engines.emplace_back(std::make_unique<Engine>());
  engine.setWindow(windows.emplace_back(std::make_unique<QWidget>()).get());
  WindowContext* context = WindowContext::create(engine);
  try {
    startMultiWindow(*context, {QStringLiteral("multi_window"), id, argument});
  } catch (const std::exception& e) {
    (void)e.what();
  }
  fuzz::drainEvents();
  return 0;
}
