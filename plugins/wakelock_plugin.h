// Keeping the display awake while outgoing sessions run. The system's screen-saver inhibition
// (org.freedesktop.ScreenSaver over D-Bus here) sits behind a backend that tests replace.
#pragma once

#include <QObject>
#include <memory>

#include "method_channel.h"
#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

class PLUGINS_EXPORT WakelockBackend {
 public:
  virtual ~WakelockBackend() = default;
  // Starts keeping the display awake; false when the system refuses.
  virtual bool inhibit() = 0;
  virtual void release() = 0;
};

// The session bus's org.freedesktop.ScreenSaver.
PLUGINS_EXPORT std::unique_ptr<WakelockBackend> makeScreenSaverBackend();

class PLUGINS_EXPORT WakelockPlugin : public QObject {
  Q_OBJECT
 public:
  static void registerWith(const PluginRegistrar& registrar);
  static WakelockPlugin* of(Engine& engine);
  ~WakelockPlugin() override;

  void setBackend(std::unique_ptr<WakelockBackend> backend);
  bool isEnabled() const { return enabled_; }

 private:
  WakelockPlugin() = default;
  QVariant handle(const MethodCall& call);
  void setEnabled(bool on);

  std::unique_ptr<WakelockBackend> backend_;
  bool enabled_ = false;
};

}  // namespace orvanta::plugins
