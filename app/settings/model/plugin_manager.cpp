/*
 * Keeps the window's list of plugins in step with manager events. A "plugin_list" event rebuilds
 * the whole list, while an install or uninstall message changes one entry found by its id; both
 * paths then sort the list and emit changed. The readers at the top set how strict decoding is: a
 * null counts as missing, and a wrong type raises except in a publish date. Separately,
 * handlePluginEvent unpacks a plugin's own message and passes on only message boxes.
 */
#include "settings/model/plugin_manager.h"

#include <algorithm>

#include "base/debug_print.h"

namespace orvanta {

namespace {

// The result points into object, so it is valid only while object lives unchanged.
const EventMap* member(const EventMap& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Only presence and type are checked; an empty text passes.
QString requiredText(const EventMap& object, const char* key) {
  const EventMap* v = member(object, key);
  if (v == nullptr) throw EventValueError(std::string("missing \"") + key + "\"");
  if (!v->is_string()) throw EventValueError(std::string("\"") + key + "\" is not a text");
  return fromStd(v->get<std::string>());
}

QString optionalText(const EventMap& object, const char* key) {
  const EventMap* v = member(object, key);
  if (v == nullptr) return {};
  if (!v->is_string()) throw EventValueError(std::string("\"") + key + "\" is not a text");
  return fromStd(v->get<std::string>());
}

const EventMap* optionalObject(const EventMap& object, const char* key) {
  const EventMap* v = member(object, key);
  if (v != nullptr && !v->is_object())
    throw EventValueError(std::string("\"") + key + "\" is not an object");
  return v;
}

// A publish date; anything missing or unreadable is the start of 1970 (UTC), for that date alone.
QDateTime publishDate(const EventMap* info, const char* key) {
  // Unlike the text readers this never raises for a wrong type, so a bad date such as "soon"
  // cannot cost the plugin its place in the list.
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  if (info == nullptr) return epoch;
  const EventMap* v = member(*info, key);
  if (v == nullptr || !v->is_string()) return epoch;
  const QDateTime parsed = QDateTime::fromString(fromStd(v->get<std::string>()), Qt::ISODate);
  return parsed.isValid() ? parsed : epoch;
}

// The value of key when present and not null; raises when it is not a text.
std::optional<QString> presentText(const EventMap& event, const char* key) {
  const EventMap* v = member(event, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw EventValueError(std::string("\"") + key + "\" is not a text");
  return fromStd(v->get<std::string>());
}

}  // namespace

void PluginInfo::setInstall(const QString& msg) {
  // Any other message leaves the installed version as it was. On success the version offered in
  // meta becomes the installed one: with meta.version "1.2.0", installedVersion becomes "1.2.0".
  if (msg.isEmpty() || msg == QLatin1String("finished")) installedVersion = meta.version;
}

void PluginInfo::setUninstall(const QString& msg) {
  // "finished" ends an uninstall as it ends an install: the plugin is no longer installed.
  if (msg.isEmpty() || msg == QLatin1String("finished")) installedVersion.clear();
}

std::shared_ptr<PluginInfo> PluginInfo::decode(const EventMap& element) {
  if (!element.is_object()) throw EventValueError("a plugin is not an object");
  const EventMap* source = optionalObject(element, "source");
  const EventMap* meta = optionalObject(element, "meta");
  // A missing source or meta gives null, and handlePluginList skips just this element. A raise, as
  // for a missing name, ends the decoding of the whole list instead.
  if (source == nullptr || meta == nullptr) return nullptr;
  auto info = std::make_shared<PluginInfo>();
  {
    info->sourceInfo = SourceInfo{
        .name = requiredText(*source, "name"),
        .url = optionalText(*source, "url"),
        .description = optionalText(*source, "description"),
    };
  }
  {
    // May be null; publishDate then answers the epoch for both dates.
    const EventMap* publish = optionalObject(*meta, "publish_info");
    info->meta = Meta{
        .id = requiredText(*meta, "id"),
        .name = requiredText(*meta, "name"),
        .version = requiredText(*meta, "version"),
        .description = optionalText(*meta, "description"),
        .author = requiredText(*meta, "author"),
        .home = optionalText(*meta, "home"),
        .license = optionalText(*meta, "license"),
        .source = optionalText(*meta, "source"),
        .publishInfo =
            PublishInfo{publishDate(publish, "last_released"), publishDate(publish, "published")},
    };
  }
  // The key must be there even for a plugin that is not installed; an empty text is accepted.
  info->installedVersion = requiredText(element, "installed_version");
  info->invalidReason = optionalText(element, "invalid_reason");
  return info;
}

PluginInfoRef PluginManager::getPlugin(const QString& id) const {
  for (const PluginInfoRef& p : plugins_) {
    if (p->meta.id == id) return p;
  }
  return nullptr;
}

void PluginManager::handleEvent(const EventMap& event) {
  // The list is looked for first, so an event that carries one has its other keys ignored.
  if (const std::optional<QString> list = presentText(event, "plugin_list")) {
    handlePluginList(*list);
    return;
  }
  const std::optional<QString> id = presentText(event, "id");
  // Install is tried before uninstall and the first match returns, so an event with both keys
  // counts as an install. A message without an id matches neither and ends in the log line below.
  for (const bool install : {true, false}) {
    const char* key = install ? "plugin_install" : "plugin_uninstall";
    const std::optional<QString> msg = presentText(event, key);
    if (!msg || !id) continue;
    debugPrint(QStringLiteral("Plugin '") + *id +
               (install ? QStringLiteral("' install msg ") : QStringLiteral("' uninstall msg ")) +
               *msg);
    PluginInfoRef plugin = getPlugin(*id);
    // A message for a plugin that is not in the list changes nothing and emits no signal.
    if (!plugin) return;
    if (install) {
      plugin->setInstall(*msg);
    } else {
      plugin->setUninstall(*msg);
    }
    // The plugin's own signal comes before the sort, so its observers still see the old order; the
    // manager's signal follows once the list is in its new order.
    emit plugin->changed();
    sortPlugins();
    emit changed();
    return;
  }
  debugPrint(QStringLiteral("Failed to handle manager event: ") + fromStd(event.dump()));
}

void PluginManager::handlePluginList(const QString& text) {
  // Cleared before decoding, so a text that is not a JSON list leaves no plugins. With entries A,
  // faulty, C only A remains, as the fault ends the loop. The sort and the signal below run in
  // either case.
  plugins_.clear();
  try {
    const EventMap list = decodeJson(text);
    if (!list.is_array()) throw EventValueError("the plugin list is not a list");
    for (const EventMap& element : list) {
      if (PluginInfoRef info = PluginInfo::decode(element)) plugins_ << info;
    }
  } catch (const std::exception& e) {
    // The entries decoded before the fault stay.
    debugPrint(QStringLiteral("Failed to decode ") + QString::fromUtf8(e.what()) +
               QStringLiteral(",  plugin list '") + text + QStringLiteral("'"));
  }
  sortPlugins();
  emit changed();
}

void PluginManager::sortPlugins() {
  // Installed plugins move to the front and each group keeps its order: a, B, c, D with B and D
  // installed becomes B, D, a, c. A plain sort could shuffle plugins within a group at each event.
  std::stable_partition(plugins_.begin(), plugins_.end(),
                        [](const PluginInfoRef& p) { return p->installed(); });
}

void handlePluginEvent(const EventMap& event, const std::function<void(const EventMap&)>& msgBox) {
  // The content is itself JSON text inside the event, such as {"t":"MsgBox","c":{...}}, and needs
  // a second decoding. Text that fails it is logged and dropped.
  const QString content = eventTextOr(event, "content");
  EventMap decoded;
  try {
    decoded = decodeEventObject(content);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Json decode plugin event content failed: ") +
               QString::fromUtf8(e.what()) + QStringLiteral(", ") + content);
    return;
  }
  // Other kinds are ignored quietly, but a MsgBox whose "c" is missing or no object raises to the
  // caller.
  if (eventTextOr(decoded, "t") != QLatin1String("MsgBox")) return;
  auto c = decoded.find("c");
  if (c == decoded.end() || !c->is_object()) throw EventValueError("\"c\" is not an object");
  // The box refers into decoded, which ends with this function, so msgBox must copy whatever it
  // needs later.
  msgBox(*c);
}

}  // namespace orvanta
