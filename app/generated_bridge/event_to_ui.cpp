/*
 * Describes and hashes an EventToUI by trying its alternatives in turn: event, then rgba, with
 * texture taken as what remains.
 */
#include "event_to_ui.h"

namespace orvanta {

QString EventToUI::toString() const {
  if (const auto* e = as<EventToUI_Event>())
    return QStringLiteral("EventToUI.event(field0: %1)").arg(e->field0);
  if (const auto* r = as<EventToUI_Rgba>())
    return QStringLiteral("EventToUI.rgba(field0: %1)").arg(r->field0);
  // No null check here: a new alternative needs its own branch above this line, and another in
  // qHash.
  const auto* t = as<EventToUI_Texture>();
  return QStringLiteral("EventToUI.texture(field0: %1, field1: %2)")
      .arg(t->field0)
      .arg(t->field1 ? QStringLiteral("true") : QStringLiteral("false"));
}

// The tag goes into the seed first, so the alternative counts as well as its field values.
size_t qHash(const EventToUI& item, size_t seed) noexcept {
  seed = qHashMulti(seed, item.tag());
  if (const auto* e = item.as<EventToUI_Event>()) return qHashMulti(seed, e->field0);
  if (const auto* r = item.as<EventToUI_Rgba>()) return qHashMulti(seed, r->field0);
  const auto* t = item.as<EventToUI_Texture>();
  return qHashMulti(seed, t->field0, t->field1);
}

}  // namespace orvanta
