/*
 * Generates the body of every API method from the operation table and adds a direct path for
 * pointer messages. A generated method converts its arguments to wire form, wraps the library call
 * in a lambda, and passes that with the operation's descriptor and result decoder to the platform,
 * which runs it as the operation's kind requires. The pointer path skips tasks and decoders and
 * calls the wire function itself.
 */
#include "bridge/pendrell_impl.h"

#include "bridge/decoders.h"
#include "bridge/operation_catalog.h"
#include "bridge/unanswered_calls.h"

#include <typeinfo>

namespace orvanta {

using namespace wire2api;

PendrellImpl::PendrellImpl(Engine& engine, const CoreLibrary& library)
    : platform_(engine, library) {
  // Gives the library the address of the function it posts messages through; platform_ is already
  // built by then, with its wire.
  platform_.wire().store_post_cobject(&postCObject);
}

#define PENDRELL_CONVERT(type, name) auto arg_##name = platform_.PENDRELL_CONVERTER_##type(name);
#define PENDRELL_CAPTURE(type, name) arg_##name
// The comma appears only when the operation has arguments, so one without any still expands to a
// valid call.
#define PENDRELL_CALL_PORT_ASYNC(...) port __VA_OPT__(, )
#define PENDRELL_CALL_PORT_STREAM(...) port __VA_OPT__(, )
#define PENDRELL_CALL_PORT_SYNC(...)
#define PENDRELL_CALL_PARAM_ASYNC int64_t port
#define PENDRELL_CALL_PARAM_STREAM int64_t port
#define PENDRELL_CALL_PARAM_SYNC

// The lambda copies the converted arguments and a pointer to the wire held by platform_, so it
// must not run after this object is gone. For ASYNC and STREAM it receives the port from whoever
// runs it and passes it as the first argument; for SYNC it takes nothing.
#define PENDRELL_CALL_FN(kind, op, ...)                                                            \
  [wire = &platform_.wire() __VA_OPT__(, )                                                         \
               PP_FOR_EACH(PENDRELL_CAPTURE, PP_COMMA, __VA_ARGS__)](PENDRELL_CALL_PARAM_##kind) { \
    return wire->wire_##op(PENDRELL_CALL_PORT_##kind(__VA_ARGS__)                                  \
                               PP_FOR_EACH(PENDRELL_CAPTURE, PP_COMMA, __VA_ARGS__));              \
  }

#define PENDRELL_RUN_ASYNC(op, result)                  \
  return platform_.callAsync<PENDRELL_RESULT_##result>( \
      {core_ops::op, call, &PENDRELL_DECODER_##result});
#define PENDRELL_RUN_STREAM(op, result)                  \
  return platform_.callStream<PENDRELL_RESULT_##result>( \
      {core_ops::op, call, &PENDRELL_DECODER_##result});
// The task type includes the lambda's own type, so the call is stored as it is; the lambda returns
// whatever the wire function returns.
#define PENDRELL_RUN_SYNC(op, result)                                               \
  return platform_.callSync(CoreSyncTask<PENDRELL_RESULT_##result, decltype(call)>{ \
      core_ops::op, call, &PENDRELL_DECODER_##result});

// The kind column selects the return type, the lambda's parameter and the runner by token pasting,
// so a new kind needs a macro of each family.
#define PENDRELL_IMPL_DEFINE(kind, op, method, result, ...)                      \
  PENDRELL_RETURN(kind, result)                                                  \
  PendrellImpl::method(PP_FOR_EACH(PENDRELL_API_PARAM, PP_COMMA, __VA_ARGS__)) { \
    PP_FOR_EACH(PENDRELL_CONVERT, PP_NOTHING, __VA_ARGS__)                       \
    auto call = PENDRELL_CALL_FN(kind, op, __VA_ARGS__);                         \
    PENDRELL_RUN_##kind(op, result)                                              \
  }

PENDRELL_OPERATIONS(PENDRELL_IMPL_DEFINE)

namespace {

// The platform of the core library's bridge; null for another bridge (a test's).
PendrellPlatform* libraryPlatform(Pendrell& core) {
  // Asked for every pointer move: the class is final, so its type alone tells it (a cheaper test
  // than a cast through the hierarchy).
  if (typeid(core) != typeid(PendrellImpl)) return nullptr;
  // The type test above has proved the object to be a PendrellImpl, which this unchecked cast
  // relies on.
  return &static_cast<PendrellImpl*>(&core)->platform();
}

}  // namespace

// Port 0 is no port (ports are numbered from 1): the core answers nobody, and nothing comes back
// to the loop for the call.
bool sessionSendMouseUnanswered(Pendrell& core, const QUuid& sessionId, const QString& msg) {
  PendrellPlatform* platform = libraryPlatform(core);
  // False means that nothing was converted or sent, so the caller can still send the message in
  // another way.
  if (platform == nullptr) return false;
  platform->wire().wire_session_send_mouse(0, platform->api2wire_Uuid(sessionId),
                                           platform->api2wire_String(msg));
  return true;
}

// The same call for a message that is already UTF-8: the bytes are copied into the wire list as
// they are, with no QString in between.
bool sessionSendMouseUnanswered(Pendrell& core, const QUuid& sessionId, QByteArrayView utf8) {
  PendrellPlatform* platform = libraryPlatform(core);
  if (platform == nullptr) return false;
  platform->wire().wire_session_send_mouse(0, platform->api2wire_Uuid(sessionId),
                                           platform->bytesToWire(utf8.data(), utf8.size()));
  return true;
}

}  // namespace orvanta
