// The sub-model of a session object for the controlled side's clients and the incoming-connection
// service: the own ID and the one-time password as shown to the user, and the server connection's
// state as the core reports it.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "models/ffi_sub_model.h"
#include "utils/clock.h"
#include "utils/tied_task.h"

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

  // The own ID grouped by three digits with blanks; empty until known.
  const QString& serverId() const { return serverId_; }
  // The one-time password as shown: "-" when none applies (the service stopped, the permanent
  // password as the only method, or approval by click); empty until first read.
  const QString& serverPasswd() const { return serverPasswd_; }
  // "status_num" of the core's connection status: 1 connected to the server, 0 connecting,
  // below 0 not connected.
  int connectStatusNum() const { return connectStatusNum_; }
  // The global option "stop-service" as the last password read found it.
  bool serviceStopped() const { return serviceStopped_; }
  const QString& approveMode() const { return approveMode_; }
  // The stored method, "use-both-passwords" for anything unknown.
  QString verificationMethod() const;

  // Reads the own ID; when it differs from the shown one (blanks aside), shows it and notifies.
  TiedTask<void> fetchID();
  // Re-reads the one-time password and its settings; notifies on a change.
  TiedTask<void> updatePasswordModel();
  // One poll: the connection status, then the password settings (not awaited).
  TiedTask<void> timerCallback();
  // Starts the 500 ms status poll (once; later calls do nothing). It runs as long as the model.
  void startStatusPoll();

 signals:
  // Any of the shown values changed.
  void changed();

 private:
  bool hideCm_ = false;
  bool serviceStarted_ = false;
  QString serverId_;
  QString serverPasswd_;
  int connectStatusNum_ = 0;
  bool serviceStopped_ = false;
  QString approveMode_;
  QString verificationMethod_;
  QString temporaryPasswordLength_;
  bool allowNumericOneTimePassword_ = false;
  ClockTimer firstPoll_;
  ClockTimer pollTimer_;
};

}  // namespace orvanta
