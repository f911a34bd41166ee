// The connection manager's part of every session object: the server, chat and file-log models,
// and the session events they take.
#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/cm_file_model.h"
#include "connection_manager/model/server_model.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_parts.h"

namespace orvanta {

// The ranks give the order a session object makes its models in, the other features' between.
const int ServerModel::sessionSlot = registerSessionModel<ServerModel>(40);
const int ChatModel::sessionSlot = registerSessionModel<ChatModel>(50);
const int CmFileModel::sessionSlot = registerSessionModel<CmFileModel>(150);

namespace {

class ChatSessionPart final : public SessionPart {
 public:
  explicit ChatSessionPart(FFI& ffi) : ffi_(ffi) {}

  // A remote desktop empties the chat model's client conversation.
  void sessionStarting(const QString&, ConnType kind) override {
    if (kind == ConnType::defaultConn) ffi_.model<ChatModel>().resetClientMode();
  }
  void sessionClosing() override { ffi_.model<ChatModel>().close(); }
  // A peer that has just described itself is in no voice call.
  void peerDescribing() override { ffi_.model<ChatModel>().onVoiceCallClosed(); }

 private:
  FFI& ffi_;
};

// Before the remote view's part: the chat closes first.
[[maybe_unused]] const int kPart = registerSessionPart<ChatSessionPart>(1000);

using M = FfiModel;
using Bound = SessionEventBinding;
[[maybe_unused]] const bool kEvents = session_parts::addEvents({
    // The chat model.
    {"chat_client_mode", nullptr,
     [](Tied<M> m, EventMap e, Bound) -> TiedTask<void> {
       if (FFI* ffi = m->parentFFI())
         co_await ffi->model<ChatModel>().receive(ChatModel::clientModeID, eventTextOr(e, "text"));
     }},
    {"chat_server_mode", nullptr,
     [](Tied<M> m, EventMap e, Bound) -> TiedTask<void> {
       const int id = eventDecimalInt(e, "id");
       if (FFI* ffi = m->parentFFI())
         co_await ffi->model<ChatModel>().receive(id, eventTextOr(e, "text"));
     }},
    // The server model.
    {"add_connection",
     [](M& m, const EventMap& e, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<ServerModel>().addConnection(e);
     }},
    {"on_client_remove",
     [](M& m, const EventMap& e, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<ServerModel>().onClientRemove(e);
     }},
    // The server model's elevation flag.
    {"show_elevation",
     [](M& m, const EventMap& e, const Bound&) {
       const auto show = e.find("show");
       const bool on = show != e.end() && ((show->is_string() && *show == "true") ||
                                           (show->is_boolean() && show->get<bool>()));
       if (FFI* ffi = m.parentFFI()) ffi->model<ServerModel>().setShowElevation(on);
     }},
    // The chat model's voice call.
    {"on_voice_call_waiting",
     [](M& m, const EventMap&, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<ChatModel>().onVoiceCallWaiting();
     }},
    {"on_voice_call_started",
     [](M& m, const EventMap&, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<ChatModel>().onVoiceCallStarted();
     }},
    {"on_voice_call_closed",
     [](M& m, const EventMap&, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<ChatModel>().onVoiceCallClosed();
     }},
    {"on_voice_call_incoming",
     [](M& m, const EventMap&, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<ChatModel>().onVoiceCallIncoming();
     }},
    {"update_voice_call_state",
     [](M& m, const EventMap& e, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<ServerModel>().updateVoiceCallState(e);
     }},
    // The connection manager's file log.
    {"cm_file_transfer_log",
     [](M& m, const EventMap& e, const Bound&) {
       // Only the window's global session object keeps the log.
       WindowContext* ctx = m.windowContext();
       if (FFI* global = ctx ? ctx->globalFFI() : nullptr)
         global->model<CmFileModel>().onFileTransferLog(e);
     }},
});

}  // namespace

}  // namespace orvanta
