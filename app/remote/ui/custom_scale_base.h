// The custom-scale slider's state: the percent (5..1000) and the slider position (0..1, the first
// third for 5..100 %, the rest for 100..1000 %), with a snap to 100 %, the - and + nudges, and a
// 300 ms debounce before the percent is stored for the session and applied to its view. Going
// away drops a change still waiting.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "base/clock.h"
#include "base/tied_task.h"

namespace orvanta {

class FFI;

double mapPercentToPos(int percent);
int mapPosToPercent(double pos);
double snapNormalizedPos(double pos);

class CustomScaleControls : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kApplyDelay{300};

  // onChanged: called with every new percent (none for the mobile variant). clock: the one the
  // debounce waits on (the session window's when null).
  CustomScaleControls(FFI& ffi, std::function<void(int)> onChanged = {}, QObject* parent = nullptr,
                      Clock* clock = nullptr);

  int scaleValue() const { return scaleValue_; }
  double sliderPos() const { return sliderPos_; }

  // Reads the stored percent (once, after the control first shows).
  TiedTask<void> readInitial();
  void onSliderChanged(double pos);
  void nudgeScale(int delta);

 signals:
  void changed();

 private:
  void debounce(int percent);
  TiedTask<void> applyScale(int percent);
  TiedTask<void> applyScaleTo(Tied<FFI> ffi, int percent);

  QPointer<FFI> ffi_;
  std::function<void(int)> onChanged_;
  int scaleValue_ = 100;
  double sliderPos_ = 0;
  Clock* clock_ = nullptr;
  ClockTimer debouncer_;
};

}  // namespace orvanta
