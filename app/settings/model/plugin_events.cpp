/*
 * Routes plugin events from the window's global stream to its plugin models. One coroutine serves
 * all four registered names and picks the model by the "name" inside the event, not by the name it
 * was registered under.
 */
#include "settings/model/plugin_events.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "base/tied_task.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "session/event_json.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "settings/model/plugin_manager.h"
#include "settings/model/plugin_ui_models.h"

namespace orvanta {

namespace {

// Goes through compact JSON text because the stream delivers Qt's JSON type while the plugin
// models read EventMap.
EventMap eventMap(const QJsonObject& event) {
  return decodeEventObject(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

// A faulty event raises here and reaches the window's log of uncaught errors.
TiedTask<void> onPluginEvent(Tied<WindowContext> ctx, QJsonObject json) {
  const EventMap event = eventMap(json);
  const QString name = eventTextOr(event, "name");
  if (name == QLatin1String("plugin_manager")) {
    ctx->pluginManager().handleEvent(event);
  } else if (name == QLatin1String("plugin_reload")) {
    ctx->pluginUiModels().handleReloading(event);
  } else if (name == QLatin1String("plugin_option")) {
    ctx->pluginUiModels().handleOption(event);
  } else if (name == QLatin1String("plugin_event")) {
    // Capturing ctx by reference is sound because handlePluginEvent calls the box function before
    // it returns and does not keep it.
    handlePluginEvent(event, [&ctx](const EventMap& box) {
      // The window's global session object shows it.
      if (FFI* global = ctx->globalFFI()) global->ffiModel().handleMsgBox(box, global->sessionId());
    });
  }
  co_return;
}

}  // namespace

void registerPluginEventHandlers(WindowContext& context) {
  // The handlers hold a QPointer, which becomes null when the context is destroyed, instead of a
  // bare pointer that would dangle.
  QPointer<WindowContext> ctx(&context);
  for (const char* name : {"plugin_manager", "plugin_event", "plugin_reload", "plugin_option"}) {
    context.platformFFI().registerEventHandler(
        QString::fromLatin1(name), QStringLiteral("plugin"),
        [ctx](QJsonObject event) { return onPluginEvent(ctx, std::move(event)); });
  }
}

}  // namespace orvanta
