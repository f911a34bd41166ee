// Deep links: the program link that started the process, and what later launches hand over
// (a program link, or other arguments). Events wait until the UI side says it listens.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "method_channel.h"
#include "plugin_calls.h"
#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

class PLUGINS_EXPORT UniLinksPlugin : public QObject {
  Q_OBJECT
 public:
  static void registerWith(const PluginRegistrar& registrar);
  static UniLinksPlugin* of(Engine& engine);

  // Whether text reads as a link of some scheme ("scheme://...").
  static bool isLink(const QString& text);

  // The arguments the engine started with; the first, when a link, is the initial link.
  void setInitialArguments(const QStringList& arguments) { initial_ = arguments; }
  // A second launch's arguments: delivered as "onLink" when the first is a link, else as
  // "onArguments".
  void receiveHandOver(const QStringList& arguments);

 private:
  explicit UniLinksPlugin(Engine& engine) : engine_(engine), calls_(makeCalls()) {}
  QVariant handle(const MethodCall& call);
  ChannelCallTable<> makeCalls();
  void deliver(const QString& method, const QVariant& arguments);

  Engine& engine_;
  QStringList initial_;
  bool listening_ = false;
  QList<QPair<QString, QVariant>> pending_;
  ChannelCallTable<> calls_;
};

}  // namespace orvanta::plugins
