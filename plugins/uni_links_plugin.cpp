/*
 * Brings program links and launch arguments to the UI over one channel. The UI fetches the
 * start-up link itself through GetInitialLink, while later hand-overs are pushed to it as events.
 * Events that come before the UI calls Listen are queued and go out, in order, during that call.
 */
#include "uni_links_plugin.h"

#include <QRegularExpression>

#include "plugin_support.h"

namespace orvanta::plugins {

void UniLinksPlugin::registerWith(const PluginRegistrar& registrar) {
  addChannelPlugin(registrar, new UniLinksPlugin(registrar.engine()), kUniLinksChannel,
                   &UniLinksPlugin::handle);
}

UniLinksPlugin* UniLinksPlugin::of(Engine& engine) {
  return PluginRegistrar::find<UniLinksPlugin>(engine, QString::fromLatin1(kUniLinksPlugin));
}

bool UniLinksPlugin::isLink(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  return scheme.match(text).hasMatch();
}

void UniLinksPlugin::receiveHandOver(const QStringList& arguments) {
  if (!arguments.isEmpty() && isLink(arguments.first())) {
    deliver(QStringLiteral("onLink"), QVariantMap{{"link", arguments.first()}});
  } else {
    // An empty hand-over also ends here and sends an empty list.
    QVariantList list;
    for (const QString& arg : arguments) list << arg;
    deliver(QStringLiteral("onArguments"), QVariantMap{{"arguments", list}});
  }
}

void UniLinksPlugin::deliver(const QString& method, const QVariant& arguments) {
  if (!listening_) {
    pending_.append({method, arguments});
    return;
  }
  sendToUi(engine_.messenger(), QString::fromLatin1(kUniLinksChannel), method, arguments);
}

QVariant UniLinksPlugin::handle(const MethodCall& call) {
  return calls_.dispatch(call);
}

ChannelCallTable<> UniLinksPlugin::makeCalls() {
  using namespace uni_links;
  ChannelCallTable<> t(kUniLinksChannel);
  t.on<GetInitialLink>([this](NoArgs) -> std::optional<QString> {
    if (!initial_.isEmpty() && isLink(initial_.first())) return initial_.first();
    return std::nullopt;
  });
  t.on<Listen>([this](NoArgs) {
    // Set before the replay, or deliver would put each event back into the queue.
    listening_ = true;
    // Emptying the member first keeps a second Listen from sending the same events again.
    const auto pending = std::exchange(pending_, {});
    for (const auto& [method, arguments] : pending) deliver(method, arguments);
  });
  return t;
}

}  // namespace orvanta::plugins
