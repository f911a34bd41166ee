/*
 * Keeps the figures and the visibility flag of the quality overlay for one session. The flag is
 * read from a session option, the figures come in through events, and both paths report through
 * the same changed signal. Events may carry only some of the figures, so the data is merged field
 * by field and an absent figure keeps its last value.
 */
#include "remote/model/quality_monitor_model.h"

#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

namespace orvanta {

QualityMonitorModel::QualityMonitorModel(FFI& parent) : FfiSubModel(parent) {}

TiedTask<void> QualityMonitorModel::checkShowQualityMonitor(QUuid sessionId) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  // An option that could not be read counts as off.
  const std::optional<bool> value =
      co_await loadSessionToggle(core(*ctx), sessionId, kToggleShowQualityMonitor);
  const bool show = value.value_or(false);
  if (show == show_) co_return;
  show_ = show;
  emit changed();
}

void QualityMonitorModel::updateQualityStatus(const EventMap& event) {
  // A figure present with a non-empty text; a value of another kind ends the update.
  const auto figure = [&event](const char* key) -> std::optional<QString> {
    const auto it = event.find(key);
    if (it == event.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw EventValueError(std::string("\"") + key + "\" is not a text");
    QString text = fromStd(it->get_ref<const std::string&>());
    if (text.isEmpty()) return std::nullopt;
    return text;
  };
  try {
    if (auto v = figure("speed")) data_.speed = *v;
    if (auto v = figure("fps")) {
      // The "fps" text is itself a JSON object, keyed by the display number as text.
      const EventMap fps = decodeEventObject(*v);
      FFI* ffi = parentFFI();
      if (ffi == nullptr) {
        data_.fps.reset();
      } else {
        const PeerInfo& pi = ffi->ffiModel().pi();
        const auto rateOf = [&fps](int display) -> std::optional<QString> {
          const auto it = fps.find(std::to_string(display));
          if (it == fps.end()) return std::nullopt;
          if (it->is_number_integer()) return QString::number(it->get<qint64>());
          if (it->is_number()) return QString::number(it->get<double>());
          throw EventValueError("a frame rate is not a number");
        };
        // With -1 the rates of all displays are joined in order, and a display without one counts
        // as 0: {"0": 30, "1": 25} with three displays gives "30 25 0". An empty object keeps the
        // old text.
        if (pi.currentDisplay == -1) {
          if (!fps.empty()) {
            QStringList rates;
            for (int i = 0; i < pi.displayCount(); ++i)
              rates << rateOf(i).value_or(QStringLiteral("0"));
            data_.fps = rates.join(QLatin1Char(' '));
          }
        } else if (auto rate = rateOf(pi.currentDisplay)) {
          // A current display that is missing from the object leaves the last rate in place.
          data_.fps = *rate;
        }
      }
    }
    if (auto v = figure("delay")) data_.delay = *v;
    if (auto v = figure("target_bitrate")) data_.targetBitrate = *v;
    if (auto v = figure("codec_format")) data_.codecFormat = *v;
    if (auto v = figure("chroma")) data_.chroma = *v;
  } catch (const std::exception&) {
    // Silently: the figures set so far stay.
    return;
  }
  emit changed();
}

}  // namespace orvanta
