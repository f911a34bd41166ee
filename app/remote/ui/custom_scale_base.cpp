/*
 * Keeps a scale percent and a slider position in step and carries changes to the session. A slider
 * move or a nudge updates both values, notifies listeners at once and restarts the delay timer;
 * when the timer fires, the percent is clamped again, stored for the session, and the view is
 * switched to the custom style and refreshed. Reading the stored percent only fills in the two
 * values, so it writes nothing back.
 */
#include "remote/ui/custom_scale_base.h"

#include <cmath>

#include "base/debug_print.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "remote/model/canvas_model.h"
#include "remote/model/custom_scale.h"
#include "session/ffi.h"

namespace orvanta {

namespace {
constexpr double kOneThird = 1.0 / 3.0;
}

double mapPercentToPos(int percent) {
  // Each part is linear: 5 maps to 0, 100 to one third, and 550 to 1/3 + 450/900 * 2/3, which is
  // two thirds.
  const double p = clampCustomScalePercent(percent);
  if (p > 100) return kOneThird + (p - 100) / 900.0 * (2.0 / 3.0);
  return (p - 5) / 95.0 * kOneThird;
}

int mapPosToPercent(double pos) {
  // The inverse of the mapping above, rounded to whole percents: 0.5 lies a quarter of the way
  // into the upper part and gives 325.
  double percent;
  if (pos <= 0)
    percent = 5;
  else if (pos >= 1)
    percent = 1000;
  else if (pos > kOneThird)
    percent = 100 + (pos - kOneThird) / (2.0 / 3.0) * 900;
  else
    percent = 5 + pos / kOneThird * 95;
  // std::round rounds halves away from zero.
  return clampCustomScalePercent(static_cast<qint64>(std::round(percent)));
}

double snapNormalizedPos(double pos) {
  // Near one third a tiny move spans several percents: 0.338 would give 106, but is within 0.006
  // and snaps to 100.
  if (std::abs(pos - kOneThird) <= 0.006) return kOneThird;
  if (pos < 0) return 0;
  if (pos > 1) return 1;
  return pos;
}

CustomScaleControls::CustomScaleControls(FFI& ffi, std::function<void(int)> onChanged,
                                         QObject* parent, Clock* clock)
    : QObject(parent),
      ffi_(&ffi),
      onChanged_(std::move(onChanged)),
      clock_(clock ? clock : &ffi.context().clock()) {}

TiedTask<void> CustomScaleControls::readInitial() {
  if (!ffi_) co_return;
  try {
    const int percent = co_await getSessionCustomScalePercent(ffi_->context(), ffi_->sessionId());
    scaleValue_ = percent;
    sliderPos_ = mapPercentToPos(percent);
    emit changed();
  } catch (const OwnerGone&) {
    // A vanished owner ends the task and is not logged as a failed read.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("[CustomScale] Failed to get initial value: ") +
               QString::fromUtf8(e.what()));
  }
}

void CustomScaleControls::onSliderChanged(double pos) {
  const double snapped = snapNormalizedPos(pos);
  const int percent = mapPosToPercent(snapped);
  // Both are compared because neighbouring positions can round to the same percent, and the slider
  // must still follow the pointer.
  if (percent == scaleValue_ && snapped == sliderPos_) return;
  sliderPos_ = snapped;
  scaleValue_ = percent;
  emit changed();
  if (onChanged_) onChanged_(percent);
  debounce(percent);
}

void CustomScaleControls::nudgeScale(int delta) {
  // Widened before adding, so a large delta cannot overflow int ahead of the clamp.
  const int percent = clampCustomScalePercent(qint64(scaleValue_) + delta);
  scaleValue_ = percent;
  sliderPos_ = mapPercentToPos(percent);
  emit changed();
  if (onChanged_) onChanged_(percent);
  debounce(percent);
}

void CustomScaleControls::debounce(int percent) {
  if (!ffi_) return;
  QPointer<CustomScaleControls> self(this);
  // Restarting the timer drops the earlier value; the timer goes with this object.
  debouncer_ = clock_->singleShot(kApplyDelay, [self, percent] {
    if (self) spawn(self->applyScale(percent), QStringLiteral("custom scale"));
  });
}

TiedTask<void> CustomScaleControls::applyScale(int percent) {
  percent = clampCustomScalePercent(percent);
  scaleValue_ = percent;
  emit changed();
  if (!ffi_) co_return;
  co_await applyScaleTo(ffi_, percent);
}

// Tied to the controls and to the session, which may go first.
TiedTask<void> CustomScaleControls::applyScaleTo(Tied<FFI> ffi, int percent) {
  try {
    Pendrell& core = orvanta::core(ffi->context());
    const QUuid sid = ffi->sessionId();
    // The percent is stored before the style is switched and the canvas refreshed, and each step
    // waits for the one before. A failure skips the rest, including the callback.
    co_await writeSessionOption(core, sid, kSessionCustomScalePercent, QString::number(percent));
    const std::optional<QString> style = co_await core.sessionGetViewStyle(sid);
    if (style.value_or(QString()) != QLatin1String("custom"))
      co_await core.sessionSetViewStyle(sid, QStringLiteral("custom"));
    co_await ffi->model<CanvasModel>().updateViewStyle();
    // A second call for the same change: the first came at once from the slider or nudge, this one
    // follows the applied scale.
    if (onChanged_) onChanged_(percent);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("[CustomScale] Apply failed: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace orvanta
