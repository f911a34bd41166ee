// Whether a session is being recorded; starts and stops the recording.
#pragma once

#include "base/tied_task.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

class RecordingModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<RecordingModel>()).
  static const int sessionSlot;
  explicit RecordingModel(FFI& parent);

  bool isRecording() const { return isRecording_; }
  // Asks the core to start (after a full refresh, so that the recording begins with a whole
  // picture) or stop; the flag changes only when the peer confirms with "record_status".
  TiedTask<void> toggle();
  void updateStatus(bool value);

 signals:
  void changed();

 private:
  bool isRecording_ = false;
};

}  // namespace orvanta
