// The sub-model of a session object for the controlled side's clients and the incoming-connection
// service.
#pragma once

#include <qcoro/qcorotask.h>

#include "models/ffi_sub_model.h"

namespace orvanta {

class ServerModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit ServerModel(FFI& parent);

  // The connection-manager window starts hidden (its setting "hide_cm" is "true").
  bool hideCm() const { return hideCm_; }
  void setHideCm(bool hide) { hideCm_ = hide; }

  // Marks the incoming-connection service as started and has the core start it.
  QCoro::Task<void> startService();
  bool isServiceStarted() const { return serviceStarted_; }

 private:
  bool hideCm_ = false;
  bool serviceStarted_ = false;
};

}  // namespace orvanta
