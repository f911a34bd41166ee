/*
 * Asks the core to start or stop recording a session and keeps the confirmed state, which toggle
 * reads but only updateStatus writes.
 */
#include "remote/model/recording_model.h"

#include "context/platform_ffi.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

namespace orvanta {

RecordingModel::RecordingModel(FFI& parent) : FfiSubModel(parent) {}

TiedTask<void> RecordingModel::toggle() {
  FFI* ffi = parentFFI();
  WindowContext* ctx = windowContextOf();
  if (ffi == nullptr || ctx == nullptr || !ffi->ffiModel().pi().isSet.value()) co_return;
  // Fixed before the first wait, so that the refresh and the request agree even if updateStatus
  // runs in between.
  const bool starting = !isRecording_;
  if (starting) {
    const PeerInfo& pi = ffi->ffiModel().pi();
    QList<int> shown;
    // -1 stands for all displays, so each one is refreshed.
    if (pi.currentDisplay == -1) {
      for (int i = 0; i < pi.displayCount(); ++i) shown << i;
    } else {
      shown << pi.currentDisplay;
    }
    co_await sessionRefreshVideo(ctx, sessionId(), shown);
  }
  co_await core(*ctx).sessionRecordScreen(sessionId(), starting);
}

void RecordingModel::updateStatus(bool value) {
  isRecording_ = value;
  emit changed();
}

}  // namespace orvanta
