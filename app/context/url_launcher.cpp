#include "context/url_launcher.h"

#include "base/spawn.h"
#include "context/window_context.h"
#include "engine.h"
#include "plugin_calls.h"

namespace orvanta {

TiedTask<bool> launchUrl(Tied<WindowContext> context, QString url) {
  Engine* engine = context->engine();
  if (engine == nullptr) co_return false;
  // Built before the await: g++ 12 destroys brace-initialised temporaries of a co_await twice.
  const plugins::url_launcher::Url request{std::move(url)};
  co_return co_await plugins::callChannel<plugins::url_launcher::Launch>(*engine, request);
}

void openUrl(WindowContext& context, const QString& url) {
  spawn(launchUrl(context, url), QStringLiteral("open url"));
}

}  // namespace orvanta
