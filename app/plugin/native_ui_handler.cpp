/*
 * Logs the event's action and returns false for every event; a missing action is logged as an
 * empty text.
 */
#include "native_ui_handler.h"

#include <memory>

#include "common/window_context.h"
#include "utils/debug_print.h"

namespace orvanta {

bool NativeUiHandler::onEvent(const QVariantMap& event) {
  const QString action = event.value(QStringLiteral("action")).toString();
  debugPrint(QStringLiteral("native_ui: no handler for the action \"") + action +
             QStringLiteral("\""));
  return false;
}

}  // namespace orvanta
