#include "screen_plugins.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

QVariantMap displayMap(const QScreen* screen) {
  if (screen == nullptr) return {};
  const QRect all = screen->geometry();
  const QRect visible = screen->availableGeometry();
  return {
      {"id", screen->name()},
      {"name", screen->name()},
      {"size", QVariantMap{{"width", double(all.width())}, {"height", double(all.height())}}},
      {"visiblePosition", QVariantMap{{"dx", double(visible.x())}, {"dy", double(visible.y())}}},
      {"visibleSize",
       QVariantMap{{"width", double(visible.width())}, {"height", double(visible.height())}}},
      {"scaleFactor", screen->devicePixelRatio()}};
}

QVariantMap frameMap(const QRect& rect) {
  return {{"left", double(rect.x())},
          {"top", double(rect.y())},
          {"width", double(rect.width())},
          {"height", double(rect.height())}};
}

void registerScreenRetriever(const PluginRegistrar& registrar) {
  // A plain object marks the plugin as registered: it keeps no state beyond its channel.
  if (!registrar.addPlugin(new QObject)) return;
  const QString channel = QString::fromLatin1(kScreenRetrieverChannel);
  setSyncHandler(registrar.messenger(), channel, [channel](const MethodCall& call) -> QVariant {
    if (call.method == QLatin1String("getPrimaryDisplay"))
      return displayMap(QGuiApplication::primaryScreen());
    if (call.method == QLatin1String("getAllDisplays")) {
      QVariantList displays;
      for (const QScreen* screen : QGuiApplication::screens()) displays << displayMap(screen);
      return QVariantMap{{"displays", displays}};
    }
    if (call.method == QLatin1String("getCursorScreenPoint")) {
      const QPoint at = QCursor::pos();
      return QVariantMap{{"dx", double(at.x())}, {"dy", double(at.y())}};
    }
    notImplemented(channel, call);
  });
}

void registerWindowSize(const PluginRegistrar& registrar) {
  if (!registrar.addPlugin(new QObject)) return;
  const QString channel = QString::fromLatin1(kWindowSizeChannel);
  QPointer<QWidget> window = registrar.window();
  setSyncHandler(
      registrar.messenger(), channel, [channel, window](const MethodCall& call) -> QVariant {
        if (call.method == QLatin1String("getScreenList")) {
          QVariantList screens;
          for (const QScreen* screen : QGuiApplication::screens()) {
            screens << QVariantMap{{"frame", frameMap(screen->geometry())},
                                   {"visibleFrame", frameMap(screen->availableGeometry())},
                                   {"scaleFactor", screen->devicePixelRatio()}};
          }
          return screens;
        }
        if (!window)
          throw MethodCallError(QStringLiteral("no_window"), QStringLiteral("The window is gone."));
        if (call.method == QLatin1String("getWindowInfo")) {
          const QScreen* screen = window->screen();
          return QVariantMap{{"frame", frameMap(window->frameGeometry())},
                             {"scaleFactor", window->devicePixelRatioF()},
                             {"screen", screen ? QVariant(displayMap(screen)) : QVariant()}};
        }
        if (call.method == QLatin1String("setWindowFrame"))
          return moveAndResize(*window, argumentMap(call), "left", "top"), QVariant();
        notImplemented(channel, call);
      });
}

}  // namespace orvanta::plugins
