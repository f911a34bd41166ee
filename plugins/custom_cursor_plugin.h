// Custom mouse cursors made from BGRA pixels, kept per engine by key and set on its window.
#pragma once

#include <QCursor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "method_channel.h"
#include "plugin_calls.h"
#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

class PLUGINS_EXPORT CustomCursorPlugin : public QObject {
  Q_OBJECT
 public:
  static void registerWith(const PluginRegistrar& registrar);
  static CustomCursorPlugin* of(Engine& engine);
  int cursorCount() const { return static_cast<int>(cursors_.size()); }

 private:
  explicit CustomCursorPlugin(QWidget* window) : window_(window), calls_(makeCalls()) {}
  QVariant handle(const MethodCall& call);
  ChannelCallTable<> makeCalls();

  QPointer<QWidget> window_;
  QHash<QString, QCursor> cursors_;
  ChannelCallTable<> calls_;
};

}  // namespace orvanta::plugins
