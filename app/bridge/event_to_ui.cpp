#include "bridge/event_to_ui.h"

#include "bridge/event_read.h"

namespace orvanta {

EventRead readEventObject(std::string_view utf8) {
  EventRead read;
  try {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(utf8);
    if (value.is_object()) {
      read.object = std::move(value);
    } else {
      read.error = "the event is not a JSON object";
    }
  } catch (const nlohmann::json::exception& e) {
    read.error = e.what();
  }
  return read;
}

QString EventToUI::toString() const {
  if (const auto* e = as<EventToUI_Event>())
    return QStringLiteral("EventToUI.event(field0: %1)").arg(e->field0);
  if (const auto* r = as<EventToUI_Rgba>())
    return QStringLiteral("EventToUI.rgba(field0: %1)").arg(r->field0);
  const auto* t = as<EventToUI_Texture>();
  return QStringLiteral("EventToUI.texture(field0: %1, field1: %2)")
      .arg(t->field0)
      .arg(t->field1 ? QStringLiteral("true") : QStringLiteral("false"));
}

size_t qHash(const EventToUI& item, size_t seed) noexcept {
  seed = qHashMulti(seed, item.tag());
  if (const auto* e = item.as<EventToUI_Event>()) return qHashMulti(seed, e->field0);
  if (const auto* r = item.as<EventToUI_Rgba>()) return qHashMulti(seed, r->field0);
  const auto* t = item.as<EventToUI_Texture>();
  return qHashMulti(seed, t->field0, t->field1);
}

}  // namespace orvanta
