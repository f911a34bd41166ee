/*
 * Starts a sub-window from its argument list. startMultiWindow reads the window id and a JSON
 * object, records id, type and role in the context, and spawns runMultiWindow. That coroutine
 * prepares the environment, builds the root view, restores the window's position and shows it. It
 * reads the id and type back from the context, so both must be recorded before it is spawned.
 */
#include "shell/frame/sub_window_start.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <stdexcept>

#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "context/window_frame.h"
#include "engine.h"
#include "shell/frame/global_key.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/frame/sub_window_screen.h"
#include "shell/frame/window_app.h"
#include "shell/frame/window_border.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

namespace {

// An empty text gives an empty map; malformed JSON, or valid JSON that is not an object, such as
// [1], throws std::invalid_argument.
QVariantMap parseArgumentObject(const QString& text) {
  if (text.isEmpty()) return {};
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError)
    throw std::invalid_argument("the window's argument text is not JSON: " +
                                error.errorString().toStdString());
  if (!document.isObject())
    throw std::invalid_argument("the window's argument text is not a JSON object");
  return document.object().toVariantMap();
}

int parseWindowId(const QString& text) {
  bool ok = false;
  // Surrounding spaces are allowed, so " 3 " gives 3, while an empty text or "0x3" fails and
  // throws.
  const int id = text.trimmed().toInt(&ok, 10);
  if (!ok) throw std::invalid_argument("the window id is not an integer: " + text.toStdString());
  return id;
}

}  // namespace

std::optional<DesktopType> desktopTypeOfKind(WindowType type) {
  const WindowKind* kind = windowKind(type);
  if (kind == nullptr) return std::nullopt;
  return kind->desktopType;
}

QString appTypeOfKind(WindowType type) {
  const WindowKind* kind = windowKind(type);
  return kind != nullptr ? QString::fromLatin1(kind->appType) : QString();
}

bool startMultiWindow(WindowContext& context, const QStringList& arguments) {
  context.setBootArgs(arguments);
  // value() answers an empty string when the list is too short: a missing id therefore throws
  // here, while a missing argument object below counts as empty.
  const int windowId = parseWindowId(arguments.value(1));
  context.setBootWindowId(windowId);
  context.stateGlobal().setWindowId(windowId);
  installFullscreenRequest(context);
  spawn(WindowController::fromWindowId(context, windowId).showTitleBar(false),
        QStringLiteral("multi_window"));
  QVariantMap argument = parseArgumentObject(arguments.value(2));
  const QVariant typeValue = argument.value(QStringLiteral("type"));
  // A missing or null type becomes -1, because toInt() alone would turn it into 0, which is an
  // index in its own right.
  const int typeIndex = typeValue.isValid() && !typeValue.isNull() ? typeValue.toInt() : -1;
  // Inserted after parsing, so it replaces any windowId the object brought along.
  argument.insert(QStringLiteral("windowId"), windowId);
  const WindowType type = windowTypeFromIndex(typeIndex);
  context.setBootWindowType(type);
  const std::optional<DesktopType> role = desktopTypeOfKind(type);
  // By now the type is recorded and the title bar request spawned, but runMultiWindow is not
  // started.
  if (!role) return false;
  context.setCurrentDesktopType(*role);
  spawn(runMultiWindow(context, argument, appTypeOfKind(type)), QStringLiteral("runMultiWindow"));
  return true;
}

QWidget* buildSubWindowScreen(WindowContext& context, WindowType type, const QVariantMap& params) {
  const WindowKind* kind = windowKind(type);
  return kind != nullptr ? new SubWindowScreen(context, *kind, params) : nullptr;
}

// The argument map and the app type are taken by value: the coroutine's frame needs its own
// copies, since the caller's locals are gone once it resumes after a suspension.
TiedTask<void> runMultiWindow(Tied<WindowContext> ctx, QVariantMap argument, QString appType) {
  co_await initEnv(ctx, appType);
  const QString title = getWindowName(*ctx);
  const int windowId = ctx->stateGlobal().windowId();
  const WindowType type = ctx->bootWindowType().value_or(WindowType::Unknown);
  const WindowController window = WindowController::fromWindowId(*ctx, windowId);
  co_await window.setPreventClose(true);

  // Only the kinds of the table run here; anything else has no screen to show.
  if (!desktopTypeOfKind(type)) {
    QCoreApplication::exit(0);
    co_return;
  }
  runApp(
      *ctx, title,
      [ctx = ctx.pointer(), type, argument]() -> QWidget* {
        // The builder may be called again after this coroutine has moved on, so it tests a guarded
        // pointer and keeps its own copy of the arguments.
        if (!ctx) return nullptr;
        QWidget* screen = buildSubWindowScreen(*ctx, type, argument);
        return screen != nullptr ? workaroundWindowBorder(*ctx, screen) : nullptr;
      },
      ctx->theme().currentThemeMode());
  if (ctx->kUseCompatibleUiMode())
    spawn(window.showTitleBar(true), QStringLiteral("runMultiWindow"));

  // windowKind() cannot be null here: a type without a kind has no desktop type either and has
  // left above.
  if (windowKind(type)->showsScreen) {
    // With a screen_rect among the arguments, no saved position is restored.
    if (!argument.contains(QStringLiteral("screen_rect"))) {
      // Built before the await: g++ 12 destroys temporaries of conditional expressions in a
      // co_await twice.
      const QVariant idValue = argument.value(QStringLiteral("id"));
      const QVariant displayValue = argument.value(QStringLiteral("display"));
      std::optional<QString> peerId;
      if (idValue.isValid() && !idValue.isNull()) peerId = idValue.toString();
      std::optional<int> display;
      // A missing or null display stays nullopt, which keeps it apart from display 0.
      if (displayValue.isValid() && !displayValue.isNull()) display = displayValue.toInt();
      co_await restoreWindowPosition(*ctx, type, windowId, peerId, display);
    }
  } else {
    co_await restoreWindowPosition(*ctx, type, windowId);
  }
  // Shown last, so the window does not appear first without its content and then jump to its
  // restored place.
  co_await window.show();
}

}  // namespace orvanta
