#include "window_manager_plugin.h"

#include <QScreen>
#include <QWindow>

#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

QVariantMap bounds(const QWidget* w) {
  const QRect frame = w->frameGeometry();
  return {{"x", frame.x()}, {"y", frame.y()}, {"width", w->width()}, {"height", w->height()}};
}

Qt::Edges edgesOf(const QString& edge) {
  Qt::Edges edges;
  if (edge.startsWith(QLatin1String("top"))) edges |= Qt::TopEdge;
  if (edge.startsWith(QLatin1String("bottom"))) edges |= Qt::BottomEdge;
  if (edge.endsWith(QLatin1String("eft"))) edges |= Qt::LeftEdge;
  if (edge.endsWith(QLatin1String("ight"))) edges |= Qt::RightEdge;
  return edges;
}

}  // namespace

WindowManagerPlugin::WindowManagerPlugin(Engine& engine, QWidget* window)
    : engine_(engine), window_(window) {
  if (window_) window_->installEventFilter(this);
}

void WindowManagerPlugin::registerWith(const PluginRegistrar& registrar) {
  addChannelPlugin(registrar, new WindowManagerPlugin(registrar.engine(), registrar.window()),
                   kWindowManagerChannel, &WindowManagerPlugin::handle);
}

WindowManagerPlugin* WindowManagerPlugin::of(Engine& engine) {
  return PluginRegistrar::find<WindowManagerPlugin>(engine,
                                                    QString::fromLatin1(kWindowManagerPlugin));
}

void WindowManagerPlugin::bringToFront() {
  if (!window_) return;
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void WindowManagerPlugin::notify(const char* eventName) {
  sendToUi(engine_.messenger(), QString::fromLatin1(kWindowManagerChannel),
           QStringLiteral("onEvent"), QVariantMap{{"eventName", QString::fromLatin1(eventName)}});
}

bool WindowManagerPlugin::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (event->type() == QEvent::Close) {
    if (preventClose_ && !closingForGood_) {
      event->ignore();
      notify("close");
      return true;
    }
    return false;
  }
  for (const char* name : windowEventNames(*window_, *event)) notify(name);
  return false;
}

QVariant WindowManagerPlugin::handle(const MethodCall& call) {
  const QString& m = call.method;
  const QVariantMap a = argumentMap(call);
  if (!window_)
    throw MethodCallError(QStringLiteral("no_window"), QStringLiteral("The window is gone."));
  QWidget* w = window_;
  const auto state = [w](Qt::WindowState s) { return QVariant(bool(w->windowState() & s)); };

  if (m == QLatin1String("ensureInitialized")) return {};
  if (m == QLatin1String("waitUntilReadyToShow")) {
    const QVariantMap size = a.value("size").toMap();
    if (!size.isEmpty())
      w->resize(int(numberArg(size, "width", w->width())),
                int(numberArg(size, "height", w->height())));
    if (a.contains("alwaysOnTop"))
      applyWindowFlag(*w, Qt::WindowStaysOnTopHint, boolArg(a, "alwaysOnTop"));
    if (a.contains("skipTaskbar")) applyWindowFlag(*w, Qt::Tool, boolArg(a, "skipTaskbar"));
    if (a.contains("titleBarStyle"))
      applyWindowFlag(*w, Qt::FramelessWindowHint,
                      textArg(a, "titleBarStyle") == QLatin1String("hidden"));
    if (boolArg(a, "center")) return handle(MethodCall{QStringLiteral("center"), {}});
    return {};
  }
  if (m == QLatin1String("show")) return w->show(), QVariant();
  if (m == QLatin1String("hide")) return w->hide(), QVariant();
  if (m == QLatin1String("focus")) return w->raise(), w->activateWindow(), QVariant();
  if (m == QLatin1String("blur")) return w->clearFocus(), QVariant();
  if (m == QLatin1String("minimize")) return w->showMinimized(), QVariant();
  if (m == QLatin1String("restore") || m == QLatin1String("unmaximize"))
    return w->showNormal(), QVariant();
  if (m == QLatin1String("maximize")) return w->showMaximized(), QVariant();
  if (m == QLatin1String("center")) {
    if (QScreen* screen = w->screen()) {
      QRect frame = w->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      w->move(frame.topLeft());
    }
    return {};
  }
  if (m == QLatin1String("close")) return w->close(), QVariant();
  if (m == QLatin1String("destroy")) {
    closingForGood_ = true;
    w->close();
    closingForGood_ = false;
    return {};
  }
  if (m == QLatin1String("startDragging")) {
    if (w->windowHandle()) w->windowHandle()->startSystemMove();
    return {};
  }
  if (m == QLatin1String("startResizing")) {
    const Qt::Edges edges = edgesOf(textArg(a, "resizeEdge"));
    return bool(w->windowHandle() && edges && w->windowHandle()->startSystemResize(edges));
  }
  if (m == QLatin1String("isVisible")) return w->isVisible();
  if (m == QLatin1String("isFocused")) return w->isActiveWindow();
  if (m == QLatin1String("isMaximized")) return state(Qt::WindowMaximized);
  if (m == QLatin1String("isMinimized")) return state(Qt::WindowMinimized);
  if (m == QLatin1String("isFullScreen")) return state(Qt::WindowFullScreen);
  if (m == QLatin1String("isAlwaysOnTop"))
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if (m == QLatin1String("isSkipTaskbar")) return w->windowFlags().testFlag(Qt::Tool);
  if (m == QLatin1String("isPreventClose")) return preventClose_;
  if (m == QLatin1String("isResizable")) return w->minimumSize() != w->maximumSize();
  if (m == QLatin1String("setFullScreen")) {
    boolArg(a, "isFullScreen") ? w->showFullScreen() : w->showNormal();
    return {};
  }
  if (m == QLatin1String("setAlwaysOnTop"))
    return applyWindowFlag(*w, Qt::WindowStaysOnTopHint, boolArg(a, "isAlwaysOnTop")), QVariant();
  if (m == QLatin1String("setSkipTaskbar"))
    return applyWindowFlag(*w, Qt::Tool, boolArg(a, "isSkipTaskbar")), QVariant();
  if (m == QLatin1String("setTitleBarStyle"))
    return applyWindowFlag(*w, Qt::FramelessWindowHint,
                           textArg(a, "titleBarStyle") == QLatin1String("hidden")),
           QVariant();
  if (m == QLatin1String("setPreventClose"))
    return preventClose_ = boolArg(a, "isPreventClose"), QVariant();
  if (m == QLatin1String("setResizable")) {
    resizable_ = boolArg(a, "isResizable", true);
    if (resizable_) {
      // Back to the bounds the UI gave, not to none.
      w->setMinimumSize(minimumSize_);
      w->setMaximumSize(maximumSize_);
    } else {
      w->setFixedSize(w->size());
    }
    return {};
  }
  if (m == QLatin1String("setOpacity"))
    return w->setWindowOpacity(numberArg(a, "opacity", 1.0)), QVariant();
  if (m == QLatin1String("getOpacity")) return w->windowOpacity();
  if (m == QLatin1String("setTitle")) return w->setWindowTitle(textArg(a, "title")), QVariant();
  if (m == QLatin1String("getTitle")) return w->windowTitle();
  if (m == QLatin1String("setMinimumSize")) {
    minimumSize_ = QSize(int(numberArg(a, "width")), int(numberArg(a, "height")));
    if (resizable_) w->setMinimumSize(minimumSize_);
    return {};
  }
  if (m == QLatin1String("setMaximumSize")) {
    maximumSize_ = QSize(int(numberArg(a, "width", QWIDGETSIZE_MAX)),
                         int(numberArg(a, "height", QWIDGETSIZE_MAX)));
    if (resizable_) w->setMaximumSize(maximumSize_);
    return {};
  }
  if (m == QLatin1String("setSize")) {
    const QSize size(int(numberArg(a, "width", w->width())),
                     int(numberArg(a, "height", w->height())));
    // A window that the user may not resize still takes the sizes its program sets.
    if (resizable_) {
      w->resize(size);
    } else {
      w->setFixedSize(size);
    }
    return {};
  }
  if (m == QLatin1String("setPosition"))
    return w->move(int(numberArg(a, "x", w->x())), int(numberArg(a, "y", w->y()))), QVariant();
  if (m == QLatin1String("getBounds")) return bounds(w);
  if (m == QLatin1String("setBounds")) return moveAndResize(*w, a, "x", "y"), QVariant();
  notImplemented(QString::fromLatin1(kWindowManagerChannel), call);
}

}  // namespace orvanta::plugins
