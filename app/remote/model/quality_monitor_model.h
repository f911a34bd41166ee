// The connection figures of a session that the quality overlay shows, and whether it shows.
#pragma once

#include <QString>
#include <optional>

#include "base/tied_task.h"
#include "session/event_json.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

// Each figure as the core sends it; unset until the first one arrives.
struct QualityMonitorData {
  std::optional<QString> speed;
  std::optional<QString> fps;
  std::optional<QString> delay;
  std::optional<QString> targetBitrate;
  std::optional<QString> codecFormat;
  std::optional<QString> chroma;
};

class QualityMonitorModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<QualityMonitorModel>()).
  static const int sessionSlot;
  explicit QualityMonitorModel(FFI& parent);

  bool show() const { return show_; }
  const QualityMonitorData& data() const { return data_; }

  // Takes the session toggle option "show-quality-monitor"; listeners hear only of a change.
  TiedTask<void> checkShowQualityMonitor(QUuid sessionId);
  // An "update_quality_status" event: every figure present with a non-empty text. A figure that
  // does not read ends the update where it is, without telling anybody.
  void updateQualityStatus(const EventMap& event);

 signals:
  void changed();

 private:
  bool show_ = false;
  QualityMonitorData data_;
};

}  // namespace orvanta
