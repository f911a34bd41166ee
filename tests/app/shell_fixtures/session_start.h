// The start-up of a session to the stand-in core, waited out by the tests that compare what the
// peer received: what a session sends of its own accord while it connects and shows its first
// image is all sent before such a test acts, so that none of it lands among the messages that
// the test's actions cause, however late the loop gets to it on a loaded machine.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "remote/model/image_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "task_wait.h"

namespace orvanta::testing {

// Whether the session's record holds an entry of the operation op.
inline bool recordHas(const QJsonArray& record, QLatin1StringView op) {
  for (const QJsonValue& v : record)
    if (v.toObject().value(QLatin1StringView("op")).toString() == op) return true;
  return false;
}

// Waits until the start-up of a session with video is over; record() reads the session's record
// in the core.
// - The peer's description is in, and its display step is done: the display's size, the last
//   thing that step sends, has gone to the peer.
// - The first image is shown. Its step runs before the image shows: it sets the canvas up and
//   moves the peer's pointer to the display's origin (when the keyboard is allowed). The core
//   records a call as it is made, so that move is in the record by then.
// Whatever the record holds then is the start-up's own; a test compares what comes after it.
template <class Record>
bool waitSessionStarted(const FFI& ffi, Record record, int timeoutMs = 10000) {
  return waitUntil(
      [&] {
        const FfiModel& model = ffi.ffiModel();
        return model.pi().isSet.value() && !model.waitForFirstImage.value() &&
               ffi.model<ImageModel>().hasImage() &&
               recordHas(record(), QLatin1StringView("session_set_size"));
      },
      timeoutMs);
}

}  // namespace orvanta::testing
