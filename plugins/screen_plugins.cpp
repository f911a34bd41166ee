/*
 * Answers two channels with screen and window geometry taken live from Qt. Each register function
 * adds a marker object to the registrar, fills a call table with typed handlers and installs a
 * synchronous handler that dispatches into it. The first channel needs no window, while the second
 * keeps a guarded pointer to the registrar's window and checks it before use.
 */
#include "screen_plugins.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

// The size is that of the whole screen, while the position and second size describe the work area,
// without panels or taskbars.
std::optional<Display> displayOf(const QScreen* screen) {
  if (screen == nullptr) return std::nullopt;
  const QRect all = screen->geometry();
  const QRect visible = screen->availableGeometry();
  return Display{screen->name(),    screen->name(),         QSizeF(all.size()),
                 visible.topLeft(), QSizeF(visible.size()), screen->devicePixelRatio()};
}

}  // namespace

QVariantMap displayMap(const QScreen* screen) {
  return codec::Codec<std::optional<Display>>::encode(displayOf(screen)).toMap();
}

QVariantMap frameMap(const QRect& rect) {
  return codec::detail::frameMap(rect);
}

void registerScreenRetriever(const PluginRegistrar& registrar) {
  // A plain object marks the plugin as registered: it keeps no state beyond its channel.
  if (!registrar.addPlugin(new QObject)) return;
  using namespace screen_retriever;
  // Shared ownership lets the installed handler keep the table alive after this function returns.
  auto table = std::make_shared<ChannelCallTable<>>(kScreenRetrieverChannel);
  table->on<GetPrimaryDisplay>([](NoArgs) { return displayOf(QGuiApplication::primaryScreen()); });
  table->on<GetAllDisplays>([](NoArgs) {
    QList<Display> displays;
    // Dereferencing is fine because displayOf is empty only for a null screen, and Qt's list holds
    // existing ones.
    for (const QScreen* screen : QGuiApplication::screens()) displays << *displayOf(screen);
    return displays;
  });
  table->on<GetCursorScreenPoint>([](NoArgs) { return QPointF(QCursor::pos()); });
  setSyncHandler(registrar.messenger(), table->channel(),
                 [table](const MethodCall& call) { return table->dispatch(call); });
}

void registerWindowSize(const PluginRegistrar& registrar) {
  if (!registrar.addPlugin(new QObject)) return;
  using namespace window_size;
  // Becomes null when the widget is destroyed, so a call arriving later gets the "no_window" error
  // instead of touching a dead window.
  QPointer<QWidget> window = registrar.window();
  const auto requireWindow = [window]() -> QWidget& {
    if (!window)
      throw MethodCallError(QStringLiteral("no_window"), QStringLiteral("The window is gone."));
    return *window;
  };
  auto table = std::make_shared<ChannelCallTable<>>(kWindowSizeChannel);
  table->on<GetScreenList>([](NoArgs) {
    QList<ScreenFrames> screens;
    for (const QScreen* screen : QGuiApplication::screens())
      screens << ScreenFrames{screen->geometry(), screen->availableGeometry(),
                              screen->devicePixelRatio()};
    return screens;
  });
  table->on<GetWindowInfo>([requireWindow](NoArgs) {
    QWidget& w = requireWindow();
    // The display part stays empty when the window has no screen.
    return WindowInfo{w.frameGeometry(), w.devicePixelRatioF(), displayOf(w.screen())};
  });
  table->on<SetWindowFrame>([requireWindow](const sub_windows::Frame& f) {
    QWidget& w = requireWindow();
    // A missing field falls back to the window's present value, so a frame with only a width
    // leaves the position and height as they are.
    w.move(int(f.left.value_or(w.x())), int(f.top.value_or(w.y())));
    w.resize(int(f.width.value_or(w.width())), int(f.height.value_or(w.height())));
    // Comes last because it corrects the position and size just set, so the resulting frame can
    // differ from the requested one.
    keepInWorkArea(w);
  });
  setSyncHandler(registrar.messenger(), table->channel(),
                 [table, requireWindow](const MethodCall& call) {
                   // Every question but the screen list is about the window.
                   if (!table->handles(call.method)) requireWindow();
                   // For an unknown method the check above runs first, so a vanished window is
                   // reported before the unknown name.
                   return table->dispatch(call);
                 });
}

}  // namespace orvanta::plugins
