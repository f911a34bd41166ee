// Files dragged from the system onto the main window: enter, move, leave and the dropped local
// paths go to the UI side.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

class PLUGINS_EXPORT DesktopDropPlugin : public QObject {
  Q_OBJECT
 public:
  static void registerWith(const PluginRegistrar& registrar);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DesktopDropPlugin(Engine& engine, QWidget* window);
  Engine& engine_;
  QPointer<QWidget> window_;
};

}  // namespace orvanta::plugins
