// The session events whose values the session models parse themselves: the colour arrays of
// "cursor_data" (the cursor model's integer scanner, checked against the JSON library: what the
// scanner takes must be an array of exactly those integers), whole "cursor_data" events through
// the cursor model, and "update_quality_status" through the quality monitor.
#include <QWidget>
#include <nlohmann/json.hpp>

#include "context/window_context.h"
#include "engine.h"
#include "fuzz_support.h"
#include "remote/model/cursor_model.h"
#include "remote/model/quality_monitor_model.h"
#include "session/event_json.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

using namespace orvanta;

namespace {

FFI& session() {
  static FFI* made = [] {
    fuzz::ensureApplication();
    auto* engine = new Engine;
    static QWidget window;
    engine->setWindow(&window);
    WindowContext* ctx = WindowContext::create(*engine);
    ctx->setCurrentDesktopType(DesktopType::remote);
    auto* ffi = new FFI(*ctx);
    ffi->ffiModel().pi().displays.setValue({orvanta::Display{}, orvanta::Display{}});
    return ffi;
  }();
  return *made;
}

void checkColors(const std::string& text, size_t expected) {
  const std::optional<QByteArray> bytes = parseCursorColors(text, expected);
  if (!bytes) return;
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array() || parsed.size() != expected) __builtin_trap();
  for (size_t i = 0; i < expected; ++i) {
    if (!parsed[i].is_number_unsigned() || parsed[i].get<unsigned>() != uint8_t((*bytes)[i]))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const int mode = provider.ConsumeIntegralInRange(0, 2);
  if (mode == 0) {
    const size_t expected = provider.ConsumeIntegralInRange<size_t>(0, 64);
    checkColors(provider.ConsumeRemainingBytesAsString(), expected);
    return 0;
  }
  FFI& ffi = session();
  ffi.ffiModel().pi().currentDisplay = provider.ConsumeIntegralInRange(-1, 2);
  const QString text = QString::fromStdString(provider.ConsumeRemainingBytesAsString());
  EventMap event;
  try {
    event = decodeEventObject(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (mode == 1) {
    ffi.model<CursorModel>().cursorId = eventTextOr(event, "id");
    fuzz::runToEnd(QCoro::Task<void>(ffi.model<CursorModel>().updateCursorData(event)));
    ffi.model<CursorModel>().updateCursorId();
  } else {
    ffi.model<QualityMonitorModel>().updateQualityStatus(event);
  }
  return 0;
}
