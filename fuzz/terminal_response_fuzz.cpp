// The terminal's parsers of what the peer sends: "terminal_response" events through a terminal
// model (its readers of ids, codes and flags, the data forms, the held-back output and its limit
// of 8192 UTF-16 units), the "data" decoder checked against Qt's own Base64 decoder, and the
// peer's output bytes through the emulator after the view is ready, whole or cut into pieces.
#include <QWidget>
#include <nlohmann/json.hpp>

#include "context/window_context.h"
#include "engine.h"
#include "fuzz_support.h"
#include "session/event_json.h"
#include "session/ffi.h"
#include "terminal/model/terminal_model.h"
#include "terminal_output.h"

using namespace orvanta;

namespace {

FFI& session() {
  static FFI* made = [] {
    fuzz::ensureApplication();
    auto* engine = new Engine;
    static QWidget window;
    engine->setWindow(&window);
    WindowContext* ctx = WindowContext::create(*engine);
    ctx->setCurrentDesktopType(DesktopType::terminal);
    return new FFI(*ctx);
  }();
  return *made;
}

void checkHeld(const TerminalModel& model) {
  qsizetype total = 0;
  for (const QString& chunk : model.pendingOutput()) total += chunk.size();
  if (total != model.pendingOutputLength() || total > TerminalModel::kMaxPendingOutput ||
      model.pendingOutput().size() != model.pendingOutputSuppress().size())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const int mode = provider.ConsumeIntegralInRange(0, 2);
  FFI& ffi = session();
  if (mode == 0) {
    // A "data" text: what decodes is exactly what strict Base64 gives.
    const std::string text = provider.ConsumeRemainingBytesAsString();
    const std::optional<QString> out = TerminalModel::decodeData(EventMap(text));
    if (out) {
      const auto strict = QByteArray::fromBase64Encoding(
          QByteArray::fromStdString(text),
          QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
      if (!strict || text.size() % 4 != 0 || QString::fromUtf8(*strict) != *out) __builtin_trap();
    }
    return 0;
  }
  if (mode == 1) {
    // A run of events, each a JSON text, to a model whose view is not ready yet.
    TerminalModel model(ffi, provider.ConsumeIntegralInRange(0, 3));
    while (provider.remaining_bytes() > 0) {
      const std::string text = provider.ConsumeRandomLengthString(4096);
      const EventMap event = EventMap::parse(text, nullptr, /*allow_exceptions=*/false);
      if (event.is_discarded()) continue;
      model.handleTerminalResponse(event);
      checkHeld(model);
    }
    fuzz::drainEvents();
    model.dispose();
    return 0;
  }
  // The peer's output into the emulator, with a size of the fuzzer's choosing.
  TerminalModel model(ffi, 1);
  fuzz::writeShellOutput(model.terminal(), provider);
  model.dispose();
  return 0;
}
