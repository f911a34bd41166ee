/*
 * Turns plugin events into per-location lists of controls and into option values that widgets can
 * listen to. A reload event is decoded in full by decodeUi before addLocationUi merges it, so a
 * faulty descriptor leaves the models as they were. An option event only reaches a model that
 * getOptionModel has made earlier under the same composite key. The model that changed raises the
 * signal: the location for a newly placed plugin, the plugin's own model for merged descriptors.
 */
#include "settings/model/plugin_ui_models.h"

#include "base/debug_print.h"

namespace orvanta {

namespace {

// Absent and null both read as the empty text, while a value of another type raises. That lets
// decodeUi also call it just to check a member's type.
QString textOr(const EventMap& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw EventValueError(std::string("\"") + key + "\" is not a text");
  return fromStd(it->get<std::string>());
}

// Here absent or null raises too; an empty text passes.
QString requiredText(const EventMap& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null())
    throw EventValueError(std::string("missing \"") + key + "\"");
  if (!it->is_string()) throw EventValueError(std::string("\"") + key + "\" is not a text");
  return fromStd(it->get<std::string>());
}

}  // namespace

// The search also covers descriptors appended earlier in the same call, so of two incoming ones
// with the same key the later wins at the earlier one's place. The signal is raised even for an
// empty list.
void PluginModel::add(const QList<UiType>& uiList) {
  for (const UiType& incoming : uiList) {
    bool found = false;
    for (UiType& present : uiList_) {
      if (present.key == incoming.key) {
        present = incoming;
        found = true;
      }
    }
    if (!found) uiList_ << incoming;
  }
  emit changed();
}

std::shared_ptr<PluginModel> LocationModel::find(const QString& pluginId) const {
  for (const Entry& e : plugins_) {
    if (e.first == pluginId) return e.second;
  }
  return nullptr;
}

void LocationModel::insert(const QString& pluginId, std::shared_ptr<PluginModel> model) {
  plugins_ << Entry{pluginId, std::move(model)};
}

bool LocationModel::remove(const QString& pluginId) {
  // Raises no signal itself; clearPlugin does that after the call.
  return plugins_.removeIf([&](const Entry& e) { return e.first == pluginId; }) > 0;
}

QString OptionModel::key(const QString& location, const QString& pluginId, const QString& peer,
                         const QString& key) {
  // For the plugin "p", no peer and the key "k" at "host|main|settings|plugin" this gives
  // "host|main|settings|plugin|p||k": the empty peer keeps its place between two bars.
  return location + QLatin1Char('|') + pluginId + QLatin1Char('|') + peer + QLatin1Char('|') + key;
}

void OptionModel::setValue(std::optional<QString> value) {
  value_ = std::move(value);
  emit changed();
}

std::string MsgFromUi::toJson() const {
  // The ordered variant writes the members as inserted; the plain json type would sort them by
  // name.
  nlohmann::ordered_json j;
  j["id"] = toStd(id);
  j["name"] = toStd(name);
  j["location"] = toStd(location);
  j["key"] = toStd(key);
  j["value"] = toStd(value);
  j["action"] = toStd(action);
  return j.dump();
}

bool ConfigItem::isTrue(const std::optional<QString>& value) {
  // An unset option and texts such as "true" count as false.
  return value && *value == QLatin1String("1");
}

// The first fault raises and discards what was decoded so far, so the caller gets the whole list
// or none of it.
QList<UiType> PluginUiModels::decodeUi(const QString& text) {
  const EventMap list = decodeJson(text);
  if (!list.is_array()) throw EventValueError("\"ui\" is not a list");
  QList<UiType> out;
  for (const EventMap& element : list) {
    if (!element.is_object()) throw EventValueError("a descriptor is not an object");
    const QString t = textOr(element, "t");
    // Skipped before "c" is looked at, so an unknown kind may carry any content. A missing "t"
    // reads as empty and is skipped as well.
    if (t != QLatin1String("Button") && t != QLatin1String("Checkbox")) continue;
    auto c = element.find("c");
    if (c == element.end() || !c->is_object()) throw EventValueError("\"c\" is not an object");
    UiType ui{.key = textOr(*c, "key"), .text = textOr(*c, "text")};
    // Validated as texts; not shown.
    textOr(*c, "tooltip");
    textOr(*c, "action");
    if (t == QLatin1String("Button")) {
      textOr(*c, "icon");
      ui.kind = UiType::Kind::button;
    } else {
      ui.kind = UiType::Kind::checkbox;
    }
    out << ui;
  }
  return out;
}

void PluginUiModels::handleReloading(const EventMap& event) {
  auto id = event.find("id");
  auto location = event.find("location");
  // Without an id or a location the event is dropped with no log line; one of the wrong type is
  // logged through the catch below.
  if (id == event.end() || id->is_null() || location == event.end() || location->is_null()) return;
  try {
    if (!id->is_string() || !location->is_string())
      throw EventValueError("\"id\" or \"location\" is not a text");
    // "ui" is a text that itself holds JSON, hence the second decoding.
    const QList<UiType> ui = decodeUi(requiredText(event, "ui"));
    // An empty list would otherwise give the plugin an entry with no controls.
    if (!ui.isEmpty())
      addLocationUi(fromStd(location->get<std::string>()), fromStd(id->get<std::string>()), ui);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed handleReloading, json decode of ui, ") +
               QString::fromUtf8(e.what()) + QStringLiteral(" "));
  }
}

void PluginUiModels::handleOption(const EventMap& event) {
  const QString location = requiredText(event, "location");
  const QString id = requiredText(event, "id");
  const QString peer = textOr(event, "peer");
  const QString key = requiredText(event, "key");
  const QString value = requiredText(event, "value");
  // The lookup must build its key just as getOptionModel does. The texts are read first, so a
  // malformed event raises even when no model waits for it.
  auto it = optionModels_.find(OptionModel::key(location, id, peer, key));
  if (it != optionModels_.end()) it->second->setValue(value);
}

void PluginUiModels::addLocationUi(const QString& location, const QString& pluginId,
                                   const QList<UiType>& ui) {
  // The index creates a null entry on first use, which the next line fills.
  std::shared_ptr<LocationModel>& locationModel = locationModels_[location];
  if (!locationModel) locationModel = std::make_shared<LocationModel>();
  if (std::shared_ptr<PluginModel> existing = locationModel->find(pluginId)) {
    existing->add(ui);
    return;
  }
  auto model = std::make_shared<PluginModel>();
  // Filled before it is inserted, and the location signals last, so its listeners find the
  // complete model.
  model->add(ui);
  locationModel->insert(pluginId, std::move(model));
  emit locationModel->changed();
}

void PluginUiModels::clearPlugin(const QString& pluginId) {
  // Each location signals, even one where the plugin had nothing. Option models are left in place.
  for (auto& [location, model] : locationModels_) {
    model->remove(pluginId);
    emit model->changed();
  }
}

std::shared_ptr<LocationModel> PluginUiModels::getLocationModel() const {
  auto it = locationModels_.find(QString::fromLatin1(kLocationClientRemoteToolbarDisplay));
  // Null until some plugin has placed a control there; a location emptied by clearPlugin still has
  // its model.
  return it == locationModels_.end() ? nullptr : it->second;
}

std::shared_ptr<PluginModel> PluginUiModels::getPluginModel(const QString& pluginId) const {
  auto it = locationModels_.find(QString::fromLatin1(kLocationHostMainSettingsPlugin));
  return it == locationModels_.end() ? nullptr : it->second->find(pluginId);
}

std::shared_ptr<OptionModel> PluginUiModels::getOptionModel(const QString& location,
                                                            const QString& pluginId,
                                                            const QString& peer,
                                                            const QString& key) {
  // Callers with the same four parts share one model, so a single option event reaches all of
  // them.
  std::shared_ptr<OptionModel>& model =
      optionModels_[OptionModel::key(location, pluginId, peer, key)];
  if (!model) model = std::make_shared<OptionModel>();
  return model;
}

}  // namespace orvanta
