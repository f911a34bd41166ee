// The item of a session's event stream: a JSON event (or "close"), a frame notice, or a switch of
// a display to a texture that the core fills.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <memory>
#include <variant>

namespace orvanta {

struct EventRead;

struct EventToUI_Event {
  QString field0;
  // The text read as a JSON object off the UI thread (event_read.h); empty for an
  // event made on this side, whose text is read where it is handled. Not part of the value.
  std::shared_ptr<const EventRead> read;
  bool operator==(const EventToUI_Event& other) const { return field0 == other.field0; }
};

struct EventToUI_Rgba {
  qint64 field0 = 0;
  bool operator==(const EventToUI_Rgba&) const = default;
};

struct EventToUI_Texture {
  qint64 field0 = 0;
  bool field1 = false;
  bool operator==(const EventToUI_Texture&) const = default;
};

class EventToUI {
 public:
  using Variant = std::variant<EventToUI_Event, EventToUI_Rgba, EventToUI_Texture>;

  EventToUI() = default;
  EventToUI(EventToUI_Event e) : value_(std::move(e)) {}
  EventToUI(EventToUI_Rgba e) : value_(e) {}
  EventToUI(EventToUI_Texture e) : value_(e) {}

  // 0 event, 1 rgba, 2 texture.
  int tag() const { return static_cast<int>(value_.index()); }
  const Variant& value() const { return value_; }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }

  // "EventToUI.event(field0: …)", "EventToUI.rgba(field0: 0)",
  // "EventToUI.texture(field0: 0, field1: true)"
  QString toString() const;

  bool operator==(const EventToUI&) const = default;

 private:
  Variant value_;
};

size_t qHash(const EventToUI& item, size_t seed = 0) noexcept;

}  // namespace orvanta

template <>
struct std::hash<orvanta::EventToUI> {
  size_t operator()(const orvanta::EventToUI& item) const noexcept { return qHash(item); }
};
