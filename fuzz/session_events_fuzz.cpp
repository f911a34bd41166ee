// The events a peer sends through a remote-desktop session, as the session's model reads them:
// the peer and its displays ("peer_info", "sync_peer_info", "switch_display" and the display
// and resolution readers behind them), permissions, message boxes and toasts, chat, clipboard,
// privacy mode, fingerprint, elevation, printer requests and the voice-call events. A run is a
// series of events, each a JSON text the fuzzer writes with an event name it picks, dispatched
// in turn to one session's model with the stand-in core behind the bridge. Bad values raise an
// error or are skipped, never more.
#include <stdlib.h>

#include <QWidget>
#include <array>

#include "common/shared_state.h"
#include "common/window_context.h"
#include "core_window.h"
#include "engine.h"
#include "fuzz_support.h"
#include "models/event_json.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/platform_ffi.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  FFI& ffi = session();
  const FfiModel::Dispatcher dispatch = ffi.ffiModel().startEventListener(ffi.sessionId(), kPeer);
  for (int i = 0; i < 8 && data.remaining_bytes() > 0; ++i) {
    const char* name = kEvents[data.ConsumeIntegralInRange<size_t>(0, kEvents.size() - 1)];
    EventMap event =
        EventMap::parse(data.ConsumeRandomLengthString(16384), nullptr, /*allow_exceptions=*/false);
    if (!event.is_object()) event = EventMap::object();
    event["name"] = name;
    fuzz::runToEnd(dispatch(std::move(event)));
  }
  // Whatever the events left (boxes, toasts, timers) goes before the next run.
  ffi.ffiModel().clear();
  fuzz::drainEvents();
  return 0;
}
