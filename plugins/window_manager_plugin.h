// Main-window control: the UI drives its own top-level window (show, hide, states, frame,
// opacity, prevent-close, title bar, drag and resize) and hears the window's events.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "method_channel.h"
#include "plugin_calls.h"
#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

class PLUGINS_EXPORT WindowManagerPlugin : public QObject {
  Q_OBJECT
 public:
  static void registerWith(const PluginRegistrar& registrar);
  static WindowManagerPlugin* of(Engine& engine);

  // Shows the window in its normal state and in front (a second launch without arguments).
  void bringToFront();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowManagerPlugin(Engine& engine, QWidget* window);
  QVariant handle(const MethodCall& call);
  ChannelCallTable<QWidget&> makeCalls();
  static void center(QWidget& window);
  void notify(const char* eventName);

  Engine& engine_;
  QPointer<QWidget> window_;
  bool preventClose_ = false;
  bool closingForGood_ = false;
  // The bounds the UI set; a fixed window keeps its size until it is made resizable again, and
  // then gets them back.
  bool resizable_ = true;
  QSize minimumSize_{0, 0};
  QSize maximumSize_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  ChannelCallTable<QWidget&> calls_;
};

}  // namespace orvanta::plugins
