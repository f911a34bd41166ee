#include "shell/widgets/setting_widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// A slider over the whole numbers min, min + step, … max, kept in step units.
struct SteppedRange {
  int min;
  int max;
  int step;
  int steps() const { return (max - min) / step; }
  int indexOf(double value) const {
    return std::clamp(int(std::lround((value - min) / step)), 0, steps());
  }
  double valueAt(int index) const { return double(min + index * step); }
};

constexpr SteppedRange kQualityRange{10, 100, 5};
constexpr SteppedRange kMoreQualityRange{10, 2000, 10};
constexpr SteppedRange kFpsRange{5, 120, 5};
constexpr SteppedRange kTrackpadRange{10, 1000, 10};

QSlider* steppedSlider(const SteppedRange& range, const QString& name) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(name);
  slider->setRange(0, range.steps());
  slider->setSingleStep(1);
  slider->setPageStep(1);
  return slider;
}

QLabel* fixedText(const QString& name, int width) {
  auto* label = plainLabel();
  label->setObjectName(name);
  label->setMinimumWidth(width);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// The window's clock when a wait starts: a test may give the window another one.
std::function<Clock*()> clockOf(WindowContext& context) {
  return [ctx = QPointer<WindowContext>(&context)]() -> Clock* {
    return ctx ? &ctx->clock() : nullptr;
  };
}

double parseReal(const QString& text, double fallback) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : fallback;
}

QCoro::Task<void> storeUserDefault(QPointer<WindowContext> context, TextOption option,
                                   QString value) {
  if (!context) co_return;
  co_await writeOption(*context, option, value);
}

}  // namespace

QString realNumberText(double value) {
  if (!std::isfinite(value))
    return std::isnan(value)
               ? QStringLiteral("NaN")
               : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  QString text = QString::fromLatin1(buffer, error == std::errc() ? int(end - buffer) : 0);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

double normalizeCustomQuality(double quality, bool allowMore) {
  return quality < 10 || quality > (allowMore ? 2000 : 100) ? 50 : quality;
}

double normalizeCustomFps(double fps) {
  return fps < 5 || fps > 120 ? 30 : fps;
}

// -------------------------------------------------------------------------------------------

CustomImageQualityWidget::CustomImageQualityWidget(WindowContext& context, Options options,
                                                   QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      quality_(normalizeCustomQuality(options_.qualityValue, options_.allowMore)),
      fps_(normalizeCustomFps(options_.fpsValue)),
      more_(quality_.value() > 100),
      qualityDebouncer_(clockOf(context), kSettingDebounce, quality_.value(), options_.onQuality),
      fpsDebouncer_(clockOf(context), kSettingDebounce, fps_.value(), options_.onFps) {
  setObjectName(QStringLiteral("custom-image-quality"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  auto* qualityRow = new QHBoxLayout;
  qualitySlider_ = steppedSlider(kQualityRange, QStringLiteral("quality-slider"));
  qualitySlider_->setEnabled(bool(options_.onQuality));
  qualityText_ = fixedText(QStringLiteral("quality-text"), 48);
  qualityRow->addWidget(qualitySlider_, 1);
  qualityRow->addWidget(qualityText_);
  qualityRow->addWidget(plainLabel(translate(context, QStringLiteral("Bitrate"))));
  if (options_.allowMore) {
    moreBox_ = new QCheckBox(translate(context, QStringLiteral("More")));
    moreBox_->setObjectName(QStringLiteral("more-box"));
    qualityRow->addWidget(moreBox_);
    // The box answers even on a read-only slider: it only widens the slider's range.
    connect(moreBox_, &QCheckBox::toggled, this, [this](bool on) {
      if (!showing_) setMore(on);
    });
  }
  column->addLayout(qualityRow);
  connect(qualitySlider_, &QSlider::valueChanged, this, [this](int index) {
    if (showing_ || !options_.onQuality) return;
    quality_ = (more_.value() ? kMoreQualityRange : kQualityRange).valueAt(index);
    qualityDebouncer_.setValue(quality_.value());
  });
  connect(&quality_, &ObservableBase::changed, this, &CustomImageQualityWidget::showQuality);
  connect(&more_, &ObservableBase::changed, this, &CustomImageQualityWidget::showQuality);

  if (options_.includeFps) {
    auto* fpsRow = new QHBoxLayout;
    fpsSlider_ = steppedSlider(kFpsRange, QStringLiteral("fps-slider"));
    fpsSlider_->setEnabled(bool(options_.onFps));
    fpsText_ = fixedText(QStringLiteral("fps-text"), 48);
    fpsRow->addWidget(fpsSlider_, 1);
    fpsRow->addWidget(fpsText_);
    fpsRow->addWidget(plainLabel(translate(context, QStringLiteral("FPS"))));
    column->addLayout(fpsRow);
    connect(fpsSlider_, &QSlider::valueChanged, this, [this](int index) {
      if (showing_ || !options_.onFps) return;
      fps_ = kFpsRange.valueAt(index);
      fpsDebouncer_.setValue(fps_.value());
    });
    connect(&fps_, &ObservableBase::changed, this, &CustomImageQualityWidget::showFps);
    showFps();
  }
  showQuality();
}

void CustomImageQualityWidget::setMore(bool more) {
  if (more != more_.value()) {
    more_ = more;
    if (!more && quality_.value() > 100) quality_ = 100;
  }
  // A quality lowered to 100 reaches the owner once it has rested.
  qualityDebouncer_.setValue(quality_.value());
  showQuality();
}

void CustomImageQualityWidget::showQuality() {
  showing_ = true;
  const SteppedRange& range = more_.value() ? kMoreQualityRange : kQualityRange;
  qualitySlider_->setRange(0, range.steps());
  qualitySlider_->setValue(range.indexOf(quality_.value()));
  qualityText_->setText(QString::number(std::lround(quality_.value())) + QLatin1Char('%'));
  if (moreBox_) moreBox_->setChecked(more_.value());
  showing_ = false;
}

void CustomImageQualityWidget::showFps() {
  if (!fpsSlider_) return;
  showing_ = true;
  fpsSlider_->setValue(kFpsRange.indexOf(fps_.value()));
  fpsText_->setText(QString::number(std::lround(fps_.value())));
  showing_ = false;
}

QWidget* customImageQualityWidget(WindowContext& context,
                                  CustomImageQualityWidget::Options options) {
  return new CustomImageQualityWidget(context, std::move(options));
}

CustomImageQualityWidget* customImageQualitySetting(WindowContext& context) {
  const double quality = parseReal(readOption(context, kCustomImageQuality), 50);
  const double fps = parseReal(readOption(context, kCustomFps), 30);
  QPointer<WindowContext> ctx(&context);
  const auto storer = [&context, ctx](TextOption option) -> std::function<void(double)> {
    if (isOptionFixed(context, option)) return {};
    return [ctx, option](double value) {
      spawn(storeUserDefault(ctx, option, realNumberText(value)),
            QStringLiteral("store ") + option.keyText());
    };
  };
  return new CustomImageQualityWidget(context, {.qualityValue = quality,
                                                .fpsValue = fps,
                                                .onQuality = storer(kCustomImageQuality),
                                                .onFps = storer(kCustomFps),
                                                .includeFps = true,
                                                .allowMore = true});
}

// -------------------------------------------------------------------------------------------

TrackpadSpeedWidget::TrackpadSpeedWidget(WindowContext& context, Holder value,
                                         std::function<void(int)> onDebouncer, QWidget* parent)
    : QWidget(parent),
      value_(value ? std::move(value) : std::make_shared<SimpleWrapper<int>>(100)),
      onDebouncer_(std::move(onDebouncer)),
      debouncerSpeed_(clockOf(context), kSettingDebounce, value_->value, onDebouncer_) {
  setObjectName(QStringLiteral("trackpad-speed"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  slider_ = steppedSlider(kTrackpadRange, QStringLiteral("trackpad-speed-slider"));
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("trackpad-speed-field"));
  field_->setFixedWidth(64);
  field_->setAlignment(Qt::AlignCenter);
  field_->setInputMethodHints(Qt::ImhDigitsOnly);
  row->addWidget(slider_, 1);
  row->addWidget(field_);
  row->addWidget(plainLabel(QStringLiteral("%")));
  connect(slider_, &QSlider::valueChanged, this, [this](int index) {
    if (!showing_) updateValue(int(kTrackpadRange.valueAt(index)));
  });
  // A text that is not a whole number stays as typed and changes nothing.
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    bool ok = false;
    const int typed = field_->text().trimmed().toInt(&ok);
    if (ok) updateValue(typed);
  });
  build();
}

void TrackpadSpeedWidget::build() {
  if (field_->text().isEmpty()) field_->setText(QString::number(value_->value));
  showing_ = true;
  // A stored speed outside the range shows at the slider's nearest end until the first change.
  slider_->setValue(kTrackpadRange.indexOf(value_->value));
  showing_ = false;
}

void TrackpadSpeedWidget::updateValue(int speed) {
  const int clamped = std::clamp(speed, kTrackpadRange.min, kTrackpadRange.max);
  value_->value = clamped;
  field_->setText(QString::number(clamped));
  if (onDebouncer_) debouncerSpeed_.setValue(clamped);
  build();
}

// -------------------------------------------------------------------------------------------

QList<QPair<QString, BoolOption>> otherDefaultSettings() {
  const auto pair = [](const char* label, const BoolOption& option) {
    return qMakePair(QString::fromUtf8(label), option);
  };
  return {
      pair("View Mode", kViewOnly),
      pair("show_monitors_tip", kShowMonitorsToolbar),
      pair("Collapse toolbar", kCollapseToolbar),
      pair("Show remote cursor", kShowRemoteCursor),
      pair("Follow remote cursor", kFollowRemoteCursor),
      pair("Follow remote window focus", kFollowRemoteWindow),
      pair("Zoom cursor", kZoomCursor),
      pair("Show quality monitor", kShowQualityMonitor),
      pair("Mute", kDisableAudio),
      pair("Enable file copy and paste", kEnableFileCopyPaste),
      pair("Disable clipboard", kDisableClipboard),
      pair("Lock after session end", kLockAfterSessionEnd),
      pair("Privacy mode", kPrivacyModeDefault),
      pair("True color (4:4:4)", kI444),
      pair("Reverse mouse wheel", kReverseMouseWheel),
      pair("swap-left-right-mouse", kSwapLeftRightMouse),
      pair("Show displays as individual windows", kDisplaysAsIndividualWindows),
      pair("Use all my displays for the remote session", kUseAllMyDisplaysForTheRemoteSession),
      pair("Keep terminal sessions on disconnect", kTerminalPersistent),
  };
}

}  // namespace orvanta
