// The chooser of the microphone the core records from: either this computer's device for its
// own sessions (the option "audio-input") or the voice-call device, which the core keeps apart
// for the connection manager and the controlling side. It loads the devices and the current
// choice and hands them to the caller's builder, which draws the control.
#pragma once

#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

class AudioInput : public QWidget {
  Q_OBJECT
 public:
  using SetDevice = std::function<void(const QString& device)>;
  using Builder =
      std::function<QWidget*(const QStringList& devices, const QString& current, SetDevice set)>;

  AudioInput(WindowContext& context, Builder builder, bool isCm, bool isVoiceCall,
             QWidget* parent = nullptr);

  // {"devices": the device names ("System Sound" first when loopback capture is supported),
  // "current": the chosen one (the default device's name when none is stored)}.
  static TiedTask<QVariantMap> getDevicesInfo(Tied<WindowContext> context, bool isCm,
                                              bool isVoiceCall);
  // Stores the choice; the default device is stored as the empty text.
  static TiedTask<void> setDevice(Tied<WindowContext> context, QString device, bool isCm,
                                  bool isVoiceCall);

  // The builder's control once the devices are known; null before, and with no device at all.
  QWidget* control() const;

 private:
  QWidget* future_ = nullptr;
};

}  // namespace orvanta
