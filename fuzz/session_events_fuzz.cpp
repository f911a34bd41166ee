// The events a peer sends through a remote-desktop session, as the session's model reads them:
// the peer and its displays ("peer_info", "sync_peer_info", "switch_display" and the display
// and resolution readers behind them), permissions, message boxes and toasts, chat, clipboard,
// privacy mode, fingerprint, elevation, printer requests and the voice-call events. A run is a
// series of events, each a JSON text the fuzzer writes with an event name it picks, dispatched
// in turn to one session's model with the stand-in core behind the bridge. Bad values raise an
// error or are skipped, never more. Each text is also read as the bridge reads a posted event
// (off the UI thread), which must give what reading the text on the UI side gives: the same
// object, or the same error.
#include <stdlib.h>

#include <QWidget>
#include <array>

#include "bridge/core_bridge_base.h"
#include "bridge/decoders.h"
#include "bridge/event_read.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "core_window.h"
#include "engine.h"
#include "fuzz_support.h"
#include "posted_event.h"
#include "session/event_json.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"

using namespace orvanta;

namespace {

constexpr std::array kEvents = {
    "peer_info",
    "sync_peer_info",
    "switch_display",
    "permission",
    "printer_request",
    "msgbox",
    "toast",
    "chat_client_mode",
    "clipboard",
    "update_privacy_mode",
    "fingerprint",
    "show_elevation",
    "on_voice_call_waiting",
    "on_voice_call_started",
    "on_voice_call_closed",
    "on_voice_call_incoming",
    "update_voice_call_state",
    "sync_platform_additions",
    "connection_ready",
    "follow_current_display",
    "use_texture_render",
    "cancel_msgbox",
    "update_block_input_state",
    "sync_peer_option",
};

const QString kPeer = QStringLiteral("123456789");

FFI& session() {
  static FFI* made = [] {
    WindowContext* ctx =
        &fuzz::makeCoreWindow(DesktopType::remote, QStringLiteral("remote"), "session-events");
    // The pages make the peer's states before a session starts.
    initSharedStates(ctx->locator(), kPeer);
    return new FFI(*ctx);
  }();
  return *made;
}

// Copies text as a core's post is copied ([success, [0, text]], a C string: up to its first
// NUL), reads it as the bridge does and compares with the UI side's reading of the same text.
void checkPostedReading(const std::string& text) {
  PostedEventItem posted(const_cast<char*>(text.c_str()));
  const EventToUI read = wire2api::wire2api_event_to_ui(
      coreReplyValue(wire2api::readPostedEvent(copyPosted(&posted.message))));
  const auto* event = read.as<EventToUI_Event>();
  const QString uiText = QString::fromUtf8(text.c_str());
  if (event == nullptr || !event->read || event->field0 != uiText) abort();
  std::optional<EventMap> expected;
  std::string error;
  try {
    EventMap value = EventMap::parse(uiText.toStdString());
    if (value.is_object()) {
      expected = std::move(value);
    } else {
      error = "the event is not a JSON object";
    }
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
  }
  if (event->read->object != expected || event->read->error != error) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  FFI& ffi = session();
  const FfiModel::Dispatcher dispatch = ffi.ffiModel().startEventListener(ffi.sessionId(), kPeer);
  for (int i = 0; i < 8 && data.remaining_bytes() > 0; ++i) {
    const char* name = kEvents[data.ConsumeIntegralInRange<size_t>(0, kEvents.size() - 1)];
    const std::string text = data.ConsumeRandomLengthString(16384);
    checkPostedReading(text);
    EventMap event = EventMap::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object()) event = EventMap::object();
    event["name"] = name;
    fuzz::runToEnd(dispatch(std::move(event)));
  }
  // Whatever the events left (boxes, toasts, timers) goes before the next run.
  ffi.ffiModel().clear();
  fuzz::drainEvents();
  return 0;
}
