/*
 * Passes text keys and version strings to the core and the application's name to the window
 * context; translate and translateEachPart call each other for composed error messages.
 */
#include "context/translation.h"

#include <QStringList>

#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

QString translate(WindowContext& context, const QString& key) {
  static const QLatin1String separator(": ");
  // The mutual recursion stops after one level, since a part split at ": " no longer contains it.
  if (key.startsWith(QLatin1String("Failed to")) && key.contains(separator))
    return translateEachPart(context, key, separator);
  return context.platformFFI().translate(key, context.localeName());
}

QString translateEachPart(WindowContext& context, const QString& text, const QString& separator) {
  QStringList parts = text.split(separator);
  for (QString& part : parts) part = translate(context, part);
  return parts.join(separator);
}

qint64 versionCmp(WindowContext& context, const QString& a, const QString& b) {
  Pendrell& core = orvanta::core(context);
  return core.versionToNumber(a) - core.versionToNumber(b);
}

QString appName(WindowContext& context) {
  return context.appName();
}

}  // namespace orvanta
