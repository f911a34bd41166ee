/*
 * Holds off the screen saver at the UI's request, through the desktop's service on the session
 * bus. Channel calls arrive in handle and change the state through setEnabled, which alone asks
 * the backend to take or drop the inhibition. Because enabled_ records whether one is held,
 * repeated requests do not stack. Destroying the plugin gives up what it holds.
 */
#include "wakelock_plugin.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

class ScreenSaverBackend : public WakelockBackend {
 public:
  bool inhibit() override {
    QDBusInterface screenSaver(QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"),
                               QDBusConnection::sessionBus());
    if (!screenSaver.isValid()) return false;
    const QDBusReply<uint> reply = screenSaver.call(
        QStringLiteral("Inhibit"), QStringLiteral("Orvanta"), QStringLiteral("Remote session"));
    if (!reply.isValid()) return false;
    cookie_ = reply.value();
    return true;
  }
  void release() override {
    if (!cookie_) return;
    QDBusInterface screenSaver(QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"),
                               QDBusConnection::sessionBus());
    if (screenSaver.isValid()) screenSaver.call(QStringLiteral("UnInhibit"), *cookie_);
    // Cleared even when the service could not be reached, so a further release does nothing.
    cookie_.reset();
  }

 private:
  // The number that Inhibit answered and UnInhibit needs back. It is optional so that a cookie of
  // 0 still counts as held.
  std::optional<uint> cookie_;
};

}  // namespace

std::unique_ptr<WakelockBackend> makeScreenSaverBackend() {
  return std::make_unique<ScreenSaverBackend>();
}

void WakelockPlugin::registerWith(const PluginRegistrar& registrar) {
  auto* plugin = new WakelockPlugin;
  if (!registrar.addPlugin(plugin)) return;
  plugin->setBackend(makeScreenSaverBackend());
  setSyncHandler(registrar.messenger(), QString::fromLatin1(kWakelockChannel),
                 [plugin](const MethodCall& call) { return plugin->handle(call); });
}

WakelockPlugin* WakelockPlugin::of(Engine& engine) {
  return PluginRegistrar::find<WakelockPlugin>(engine, QString::fromLatin1(kWakelockPlugin));
}

WakelockPlugin::~WakelockPlugin() {
  setEnabled(false);
}

void WakelockPlugin::setBackend(std::unique_ptr<WakelockBackend> backend) {
  const bool was = enabled_;
  // The old backend has to drop its own inhibition before it is replaced. The new one then takes
  // up the former state, or stays off if it cannot inhibit.
  setEnabled(false);
  backend_ = std::move(backend);
  setEnabled(was);
}

void WakelockPlugin::setEnabled(bool on) {
  if (on == enabled_ || !backend_) return;
  if (on) {
    // After a failed inhibit this stays false, so isEnabled tells the real state and the next
    // enable tries again.
    enabled_ = backend_->inhibit();
  } else {
    backend_->release();
    enabled_ = false;
  }
}

QVariant WakelockPlugin::handle(const MethodCall& call) {
  if (call.method == QLatin1String("enable")) return setEnabled(true), QVariant();
  if (call.method == QLatin1String("disable")) return setEnabled(false), QVariant();
  // Does not flip the state: it sets it to the "enable" argument.
  if (call.method == QLatin1String("toggle"))
    return setEnabled(boolArg(argumentMap(call), "enable")), QVariant();
  if (call.method == QLatin1String("isEnabled")) return enabled_;
  notImplemented(QString::fromLatin1(kWakelockChannel), call);
}

}  // namespace orvanta::plugins
