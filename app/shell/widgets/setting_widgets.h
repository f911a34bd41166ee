// The setting controls that the settings page's Display tab and the session dialogs share: the
// custom image quality and frame rate sliders, the trackpad speed slider with its number field,
// the table of the default session switches, and the text form of a real number that the core
// keeps.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "base/observable.h"
#include "base/simple_wrapper.h"
#include "base/value_debouncer.h"
#include "context/option_keys.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace orvanta {

class WindowContext;

// The quiet period after which a slider's value reaches its owner.
inline constexpr std::chrono::milliseconds kSettingDebounce{1000};

// A real number as the core keeps it: the shortest text that reads back as the same number,
// with ".0" added to a whole one ("60.0", "0.5", "0.3333333333333333").
QString realNumberText(double value);

// The starting values of the custom quality sliders: a quality below 10 or above the top (2000
// with More allowed, else 100) becomes 50; a frame rate below 5 or above 120 becomes 30.
double normalizeCustomQuality(double quality, bool allowMore);
double normalizeCustomFps(double fps);

// The bitrate slider (10..100 in steps of 5, or 10..2000 in steps of 10 while More is ticked)
// and, when includeFps, the frame-rate slider (5..120 in steps of 5). A slider without its
// callback is read-only. Each callback gets the value at which the slider rested for a second.
class CustomImageQualityWidget : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    double qualityValue = 50;
    double fpsValue = 30;
    std::function<void(double)> onQuality;
    std::function<void(double)> onFps;
    bool includeFps = true;
    bool allowMore = true;
  };
  CustomImageQualityWidget(WindowContext& context, Options options, QWidget* parent = nullptr);

  double quality() const { return quality_.value(); }
  double fps() const { return fps_.value(); }
  bool more() const { return more_.value(); }
  QSlider* qualitySlider() const { return qualitySlider_; }
  QSlider* fpsSlider() const { return fpsSlider_; }
  QCheckBox* moreBox() const { return moreBox_; }
  QLabel* qualityText() const { return qualityText_; }
  QLabel* fpsText() const { return fpsText_; }
  // What a tick or untick of More does.
  void setMore(bool more);

 private:
  void showQuality();
  void showFps();

  Options options_;
  Observable<double> quality_;
  Observable<double> fps_;
  Observable<bool> more_;
  ValueDebouncer<double> qualityDebouncer_;
  ValueDebouncer<double> fpsDebouncer_;
  bool showing_ = false;
  QSlider* qualitySlider_ = nullptr;
  QLabel* qualityText_ = nullptr;
  QCheckBox* moreBox_ = nullptr;
  QSlider* fpsSlider_ = nullptr;
  QLabel* fpsText_ = nullptr;
};

QWidget* customImageQualityWidget(WindowContext& context,
                                  CustomImageQualityWidget::Options options);

// The Display tab's custom quality: the user defaults "custom_image_quality" and "custom-fps"
// (50 and 30 when they do not parse), each stored again as its real-number text once its slider
// rests; a fixed key's slider is read-only.
CustomImageQualityWidget* customImageQualitySetting(WindowContext& context);

// The trackpad speed: a slider (10..1000 in steps of 10), a number field (Enter applies a whole
// number) and "%". Every change is clamped to 10..1000 and written into the shared holder at
// once; onDebouncer, when given, gets the speed at which the user paused for a second.
class TrackpadSpeedWidget : public QWidget {
  Q_OBJECT
 public:
  using Holder = std::shared_ptr<SimpleWrapper<int>>;
  TrackpadSpeedWidget(WindowContext& context, Holder value,
                      std::function<void(int)> onDebouncer = {}, QWidget* parent = nullptr);

  const Holder& value() const { return value_; }
  QSlider* slider() const { return slider_; }
  QLineEdit* field() const { return field_; }
  // Clamps speed, keeps it in the holder, shows it and feeds the debouncer.
  void updateValue(int speed);
  // Reads the holder again (an owner's rebuild).
  void build();

 private:
  Holder value_;
  std::function<void(int)> onDebouncer_;
  ValueDebouncer<int> debouncerSpeed_;
  bool showing_ = false;
  QSlider* slider_;
  QLineEdit* field_;
};

// The default session switches of the Display tab: (label key, user-default option).
QList<QPair<QString, BoolOption>> otherDefaultSettings();

}  // namespace orvanta
