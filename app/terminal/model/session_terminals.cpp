/*
 * Keeps weak pointers to a session's terminal models and passes session events on to them. A
 * response goes to one model by id, while readiness and closing go to all; models already deleted
 * are skipped.
 */
#include "terminal/model/session_terminals.h"

#include "session/ffi_model.h"
#include "terminal/model/terminal_model.h"

namespace orvanta {

const int SessionTerminals::sessionSlot = registerSessionPart<SessionTerminals>(1020);

SessionTerminals::SessionTerminals(FFI&) {}

void SessionTerminals::registerTerminalModel(int terminalId, TerminalModel* model) {
  // A second model under the same id takes the first one's place.
  terminalModels_.insert(terminalId, model);
}

void SessionTerminals::unregisterTerminalModel(int terminalId) {
  terminalModels_.remove(terminalId);
}

void SessionTerminals::routeTerminalResponse(const EventMap& event) {
  const int id = TerminalModel::getTerminalIdFromEvt(event);
  // An unknown id and a deleted model both give null here, and the response is dropped.
  const QPointer<TerminalModel> model = terminalModels_.value(id);
  if (model) model->handleTerminalResponse(event);
}

void SessionTerminals::onTerminalSessionReady() {
  // A copy, because a model may register or unregister terminals while it is being called;
  // sessionClosing() iterates over one for the same reason.
  const auto terminals = terminalModels_;
  for (const QPointer<TerminalModel>& model : terminals)
    if (model) model->onReady();
}

void SessionTerminals::sessionClosing() {
  const auto terminals = terminalModels_;
  for (const QPointer<TerminalModel>& model : terminals)
    if (model) model->dispose();
}

void SessionTerminals::peerInfoHandled(ConnType kind) {
  if (kind == ConnType::terminal) onTerminalSessionReady();
}

namespace {

using M = FfiModel;
using Bound = SessionEventBinding;
// The initialiser does the work: it adds the event handler during static initialisation, and
// nothing reads the constant.
[[maybe_unused]] const bool kEvents = session_parts::addEvents({
    {"terminal_response",
     [](M& m, const EventMap& e, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<SessionTerminals>().routeTerminalResponse(e);
     }},
});

}  // namespace

}  // namespace orvanta
