// Texts of the global event stream, as a window's event handling takes them: the JSON decode,
// the handler table and the handlers a window registers (theme, native UI), with the stand-in
// core behind the bridge. Session events reach the UI as posted values (posted_values_fuzz).
#include <stdlib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "core_window.h"
#include "engine.h"
#include "fuzz_support.h"
#include "session/event_json.h"
#include "shell/dialogs/native_ui_handler.h"
#include "shell/theme/my_theme.h"

using namespace orvanta;

namespace {

WindowContext& context() {
  static WindowContext* made = [] {
    WindowContext* ctx =
        &fuzz::makeCoreWindow(DesktopType::remote, QStringLiteral("remote"), "events");
    PlatformFFI& ffi = ctx->platformFFI();
    QPointer<WindowContext> guarded(ctx);
    ffi.registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"),
                             [guarded](QJsonObject event) -> QCoro::Task<void> {
                               if (guarded) co_await guarded->theme().onThemeEvent(event);
                             });
    ffi.registerEventHandler(
        QStringLiteral("native_ui"), QStringLiteral("native_ui"),
        [guarded](QJsonObject event) -> QCoro::Task<void> {
          if (guarded)
            guarded->nativeUiHandler().onEvent(decodeEventObject(
                QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))));
          co_return;
        });
    return ctx;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  WindowContext& ctx = context();
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  fuzz::runToEnd(PlatformFFI::handleGlobalEvent(&ctx.platformFFI(), text));
  return 0;
}
