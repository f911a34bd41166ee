// A sub-window's start: the argument list its engine is started with ("multi_window", the
// window id text, the argument JSON text), read by a fresh window as the program reads it, the
// window's screen built and run on the event loop, then the window closed again.
#include <QWidget>

#include "common/window_context.h"
#include "desktop/screen/sub_window_start.h"
#include "engine.h"
#include "fuzz_support.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider data(bytes, size);
  const QString id = fuzz::text(data, 24);
  const QString argument = QString::fromStdString(data.ConsumeRemainingBytesAsString());
  {
    Engine engine;
    QWidget window;
    engine.setWindow(&window);
    WindowContext* context = WindowContext::create(engine);
    try {
      startMultiWindow(*context, {QStringLiteral("multi_window"), id, argument});
    } catch (const std::exception& e) {
      (void)e.what();
    }
    fuzz::drainEvents();
  }
  fuzz::drainEvents();
  return 0;
}
