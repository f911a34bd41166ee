/*
 * Asks the URL-launcher plugin of the window's engine to open an address, either as a task with a
 * yes-or-no result or spawned without one.
 */
#include "url_launcher.h"

#include <QVariantMap>

#include "common/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"
#include "utils/spawn.h"

namespace orvanta {

QCoro::Task<bool> launchUrl(WindowContext& context, QString url) {
  Engine* engine = context.engine();
  // A missing engine counts as "not launched", while an exception from the channel still reaches
  // the awaiting caller.
  if (engine == nullptr) co_return false;
  MethodChannel channel(*engine, QString::fromLatin1(plugins::kUrlLauncherChannel));
  QVariantMap arguments;
  arguments.insert(QStringLiteral("url"), url);
  const QVariant answer = co_await channel.invokeMethod(QStringLiteral("launch"), arguments);
  co_return answer.toBool();
}

void openUrl(WindowContext& context, const QString& url) {
  spawn(launchUrl(context, url), QStringLiteral("open url"));
}

}  // namespace orvanta
