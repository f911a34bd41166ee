/*
 * Loads the sound inputs and the current choice asynchronously, then lets the caller's builder
 * draw the control. The constructor starts loadInfo and passes its result through a FutureBuilder;
 * the builder gets a callback that leads back to setDevice. Both directions share one convention:
 * the default device is kept as empty text and shown by its name.
 */
#include "shell/widgets/audio_input.h"
#include "context/option_helpers.h"

#include <QVBoxLayout>
#include <optional>

#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "shell/widgets/future_builder.h"

namespace orvanta {

namespace {

// Empty when loopback capture is not supported, so that case has no named default.
QString defaultDeviceName(WindowContext& context) {
  return core(context).mainAudioSupportLoopback()
             ? translate(context, QStringLiteral("System Sound"))
             : QString();
}

QCoro::Task<std::optional<QVariantMap>> loadInfo(QPointer<WindowContext> context, bool isCm,
                                                 bool isVoiceCall) {
  if (!context) co_return std::nullopt;
  co_return co_await AudioInput::getDevicesInfo(context, isCm, isVoiceCall);
}

}  // namespace

TiedTask<QVariantMap> AudioInput::getDevicesInfo(Tied<WindowContext> context, bool isCm,
                                                 bool isVoiceCall) {
  // The local name hides the function core, hence the qualified calls in this method.
  Pendrell& core = orvanta::core(*context);
  QStringList devices = co_await core.mainGetSoundInputs();
  if (core.mainAudioSupportLoopback())
    devices.prepend(translate(*context, QStringLiteral("System Sound")));
  QString current;
  if (isVoiceCall) {
    current = co_await orvanta::core(*context).getVoiceCallInputDevice(isCm);
  } else {
    current = co_await loadOption(context, kAudioInput);
  }
  // The reverse of the step in setDevice: an empty stored value is shown as "System Sound" where
  // loopback is supported, and stays empty elsewhere.
  if (current.isEmpty()) current = defaultDeviceName(*context);
  co_return QVariantMap{{QStringLiteral("devices"), devices}, {QStringLiteral("current"), current}};
}

TiedTask<void> AudioInput::setDevice(Tied<WindowContext> context, QString device, bool isCm,
                                     bool isVoiceCall) {
  // The name is translated, so storing it would tie the choice to one language; empty text
  // survives a switch of language.
  if (device == defaultDeviceName(*context)) device.clear();
  Pendrell& core = orvanta::core(*context);
  if (isVoiceCall) {
    co_await core.setVoiceCallInputDevice(isCm, device);
  } else {
    co_await writeOption(context, kAudioInput, device);
  }
}

AudioInput::AudioInput(WindowContext& context, Builder builder, bool isCm, bool isVoiceCall,
                       QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<WindowContext> ctx(&context);
  future_ = new FutureBuilder<QVariantMap>(
      loadInfo(ctx, isCm, isVoiceCall),
      [ctx, builder = std::move(builder), isCm, isVoiceCall](const QVariantMap& info) -> QWidget* {
        const QStringList devices = info.value(QStringLiteral("devices")).toStringList();
        // No device: an invisible placeholder.
        if (devices.isEmpty() || !builder) return nullptr;
        // Holds the context weakly, since the control may call this later; once the context is
        // gone, a choice does nothing.
        SetDevice set = [ctx, isCm, isVoiceCall](const QString& device) {
          if (ctx) spawn(setDevice(ctx, device, isCm, isVoiceCall), QStringLiteral("setDevice"));
        };
        return builder(devices, info.value(QStringLiteral("current")).toString(), std::move(set));
      },
      this);
  layout->addWidget(future_);
}

QWidget* AudioInput::control() const {
  // The cast relies on the constructor creating exactly this FutureBuilder type.
  return static_cast<FutureBuilder<QVariantMap>*>(future_)->builtChild();
}

}  // namespace orvanta
