#include "window_app.h"

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>

#include "bridge/event_read.h"
#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "context/window_roles.h"
#include "engine.h"
#include "session/event_json.h"
#include "settings/model/plugin_events.h"
#include "shell/dialogs/native_ui_handler.h"
#include "shell/frame/global_key.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

namespace {

// The global event handlers.
TiedTask<void> onThemeEvent(Tied<WindowContext> ctx, QJsonObject event) {
  co_await ctx->theme().onThemeEvent(std::move(event));
}

TiedTask<void> onLanguageEvent(Tied<WindowContext> ctx) {
  // This window rebuilds itself. The main window has already sent "rebuild" to every
  // sub-window, and every window hears this event: were each to ask all sub-windows again,
  // n windows would rebuild n times over. A window that rebuilt since the language was stored
  // (the main window's "rebuild" reaches its sub-windows before the core tells them) shows it
  // already and is not built a second time.
  if (showsStoredLanguage(*ctx)) co_return;
  reloadCurrentWindow(*ctx);
}

TiedTask<void> onNativeUiEvent(Tied<WindowContext> ctx, QJsonObject event) {
  // A faulty event raises here and reaches the window's log of uncaught errors.
  ctx->nativeUiHandler().onEvent(eventObjectOf(event));
  co_return;
}

void registerEventHandler(WindowContext& context) {
  QPointer<WindowContext> ctx(&context);
  PlatformFFI& ffi = context.platformFFI();
  // The main window starts these changes; the others follow them.
  if (const WindowRole* role = roleOf(context); role == nullptr || !role->leadsThemeAndLanguage) {
    ffi.registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"),
                             [ctx](QJsonObject event) { return onThemeEvent(ctx, event); });
    ffi.registerEventHandler(QStringLiteral("language"), QStringLiteral("language"),
                             [ctx](QJsonObject) { return onLanguageEvent(ctx); });
  }
  ffi.registerEventHandler(QStringLiteral("native_ui"), QStringLiteral("native_ui"),
                           [ctx](QJsonObject event) { return onNativeUiEvent(ctx, event); });
  registerPluginEventHandlers(context);
}

}  // namespace

QVariantMap WindowOptions::toMap() const {
  QVariantMap map;
  if (size) {
    map.insert(QStringLiteral("size"),
               QVariantMap{{QStringLiteral("width"), double(size->width())},
                           {QStringLiteral("height"), double(size->height())}});
  }
  map.insert(QStringLiteral("center"), center);
  map.insert(QStringLiteral("alwaysOnTop"), alwaysOnTop);
  map.insert(QStringLiteral("backgroundColor"),
             QVariantMap{{QStringLiteral("a"), backgroundColor.alpha()},
                         {QStringLiteral("r"), backgroundColor.red()},
                         {QStringLiteral("g"), backgroundColor.green()},
                         {QStringLiteral("b"), backgroundColor.blue()}});
  map.insert(QStringLiteral("skipTaskbar"), skipTaskbar);
  map.insert(QStringLiteral("titleBarStyle"), titleBarStyle);
  return map;
}

WindowOptions getHiddenTitleBarWindowOptions(WindowContext& context, std::optional<QSize> size,
                                             bool center, bool alwaysOnTop) {
  WindowOptions options;
  options.size = size;
  options.center = center;
  options.alwaysOnTop = alwaysOnTop;
  options.backgroundColor = Qt::transparent;
  options.skipTaskbar = false;
  options.titleBarStyle =
      context.kUseCompatibleUiMode() ? QStringLiteral("normal") : QStringLiteral("hidden");
  return options;
}

TiedTask<void> initEnv(Tied<WindowContext> ctx, QString appType) {
  co_await ctx->platformFFI().init(appType);
  ctx->initGlobalFFI();
  registerEventHandler(*ctx);
  co_await ctx->theme().updateSystemWindowTheme();
}

void putIntoWindow(WindowContext& context, QWidget* root) {
  Engine* engine = context.engine();
  QWidget* window = engine ? engine->window() : nullptr;
  if (window == nullptr) return;
  if (window->layout() == nullptr) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  window->layout()->addWidget(root);
  context.theme().attachWindow(window);
}

QWidget* runApp(WindowContext& context, const QString& title, std::function<QWidget*()> home,
                ThemeMode themeMode) {
  QPointer<WindowContext> ctx(&context);
  context.theme().setThemeMode(themeMode);
  auto* root = new RefreshWrapper([ctx, home = std::move(home)]() -> QWidget* {
    if (!ctx) return nullptr;
    QWidget* view = home ? home() : nullptr;
    QWidget* content = keepScaleBuilder(view);
    // The toast and dialog overlay: the home view.
    ctx->globalKey().setCurrentWidget(view != nullptr ? view : content);
    return content;
  });
  // The app's title; the native window's title is the window's own business.
  root->setWindowTitle(title);
  putIntoWindow(context, root);
  return root;
}

QWidget* keepScaleBuilder(QWidget* child) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("KeepScale"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child != nullptr ? child : new QWidget);
  // Texts inherit a size in pixels: the size the application's font has at the standard 96
  // dots per inch, so that the system's text scaling (its font resolution) does not enlarge
  // them. Only the size is set; family and style still come from the window's theme.
  const QFont standard = QApplication::font();
  const int pixels =
      standard.pixelSize() > 0 ? standard.pixelSize() : qRound(standard.pointSizeF() * 96.0 / 72.0);
  QFont font;
  font.setPixelSize(pixels);
  box->setFont(font);
  return box;
}

}  // namespace orvanta
