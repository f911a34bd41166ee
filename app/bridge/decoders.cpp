/*
 * Turns codec values held in QVariant into typed results, checking the stored kind first because
 * QVariant would otherwise convert quietly, for example the text "5" into the number 5. A session
 * event can pass through in two steps: readPostedEvent parses its text and puts a PostedEventText
 * in the text's place, and wire2api_event_to_ui later moves the text and its reading into the
 * event. An item that skipped the first step still decodes, only without a reading.
 */
#include "bridge/decoders.h"

#include <cstring>

#include "bridge/core_errors.h"
#include "bridge/event_read.h"
#include "codec.h"
#include "pendrell_abi.h"

namespace orvanta::wire2api {

// The text of a session event as the bridge's reader left it: the text and its reading.
struct PostedEventText {
  QString text;
  // Shared, so that copying the QVariant that carries this struct copies a pointer and not the
  // parsed object.
  std::shared_ptr<const EventRead> read;
};

}  // namespace orvanta::wire2api

Q_DECLARE_METATYPE(orvanta::wire2api::PostedEventText)

namespace orvanta::wire2api {

namespace {

[[noreturn]] void typeError(const QVariant& value, const char* expected) {
  throw CoreTypeError(QStringLiteral("type '%1' is not a subtype of type '%2'")
                          .arg(codecKindName(value), QLatin1String(expected)));
}

// Accepts both integer widths a QVariant may hold. A bool or a double is refused, although
// toLongLong would convert either.
bool isInt(const QVariant& value) {
  const int id = value.metaType().id();
  return id == QMetaType::LongLong || id == QMetaType::Int;
}

}  // namespace

bool isNull(const QVariant& value) {
  return !value.isValid() || value.isNull();
}

// The result refers to storage, not to value, so the caller's storage must outlive every use of
// the list. Filling it shares the list's data and copies no elements.
const QVariantList& requireList(const QVariant& value, QVariantList& storage) {
  if (value.metaType().id() != QMetaType::QVariantList) typeError(value, "List");
  storage = value.toList();
  return storage;
}

qint64 requireInt(const QVariant& value) {
  if (!isInt(value)) typeError(value, "int");
  return value.toLongLong();
}

QString requireText(const QVariant& value) {
  if (value.metaType().id() != QMetaType::QString) typeError(value, "String");
  return value.toString();
}

void wire2api_unit(const QVariant& /*value*/) {}

QString wire2api_String(const QVariant& value) {
  return requireText(value);
}

bool wire2api_bool(const QVariant& value) {
  if (value.metaType().id() != QMetaType::Bool) typeError(value, "bool");
  return value.toBool();
}

std::optional<QString> wire2api_opt_String(const QVariant& value) {
  if (isNull(value)) return std::nullopt;
  return requireText(value);
}

// The cast keeps all 64 bits, so a count above the signed range, which arrives negative, gets its
// value back: -1 becomes 18446744073709551615.
quint64 wire2api_usize(const QVariant& value) {
  return static_cast<quint64>(requireInt(value));
}

double wire2api_f64(const QVariant& value) {
  if (value.metaType().id() != QMetaType::Double) typeError(value, "double");
  return value.toDouble();
}

QStringList wire2api_StringList(const QVariant& value) {
  QVariantList storage;
  const QVariantList& list = requireList(value, storage);
  QStringList out;
  out.reserve(list.size());
  for (const QVariant& item : list) out.append(requireText(item));
  return out;
}

qint32 wire2api_i32(const QVariant& value) {
  return static_cast<qint32>(requireInt(value));
}

std::optional<bool> wire2api_opt_box_autoadd_bool(const QVariant& value) {
  if (isNull(value)) return std::nullopt;
  return wire2api_bool(value);
}

std::optional<qint32> wire2api_opt_box_autoadd_i32(const QVariant& value) {
  if (isNull(value)) return std::nullopt;
  return wire2api_i32(value);
}

// The first element is the tag and the rest are its fields: [2, 0, true] gives a texture item for
// 0 with true. Elements beyond those a tag uses are ignored.
EventToUI wire2api_event_to_ui(const QVariant& value) {
  QVariantList storage;
  const QVariantList& list = requireList(value, storage);
  if (list.isEmpty()) typeError(value, "List of at least one element");
  // A field past the end reads as an invalid QVariant, so a short item such as [1] ends in the
  // CoreTypeError of requireInt and not in an access outside the list.
  auto at = [&](qsizetype i) -> const QVariant& {
    static const QVariant missing;
    return i < list.size() ? list[i] : missing;
  };
  switch (requireInt(list[0])) {
    case 0:
      // The exact type tells an item that readPostedEvent has rewritten from a plain one, whose
      // text must pass requireText and whose read pointer stays null.
      if (at(1).metaType() == QMetaType::fromType<PostedEventText>()) {
        PostedEventText posted = at(1).value<PostedEventText>();
        return EventToUI_Event{std::move(posted.text), std::move(posted.read)};
      }
      return EventToUI_Event{requireText(at(1))};
    case 1:
      return EventToUI_Rgba{requireInt(at(1))};
    case 2:
      return EventToUI_Texture{requireInt(at(1)), wire2api_bool(at(2))};
    default:
      throw CoreProtocolError(QStringLiteral("unreachable"));
  }
}

namespace {

bool isIntOf(const QVariant& value, qint64 expected) {
  return isInt(value) && value.toLongLong() == expected;
}

}  // namespace

// Rewrites [success, [0, text]] into [success, [0, PostedEventText]], leaving the framing as it
// was for the code that unpacks the reply. It raises no error for a message of another shape.
QVariant readPostedEvent(QVariant message) {
  // Only a reply [success, [0, text]] holds an event's text; anything else goes as it came and
  // meets its error where it is decoded.
  if (message.metaType().id() != QMetaType::QVariantList) return message;
  QVariantList reply = message.toList();
  if (reply.size() < 2 || !isIntOf(reply[0], kReplySuccess) ||
      reply[1].metaType().id() != QMetaType::QVariantList)
    return message;
  QVariantList item = reply[1].toList();
  // Tag 0 is the event case of wire2api_event_to_ui; items with other tags have no text to parse.
  if (item.size() < 2 || !isIntOf(item[0], 0) || item[1].metaType().id() != QMetaType::QString)
    return message;
  PostedEventText posted{item[1].toString(), nullptr};
  // The text's UTF-8 form, as the UI side reads it (malformed bytes of the core's became
  // U+FFFD when the text was copied).
  posted.read = std::make_shared<const EventRead>(readEventObject(posted.text.toStdString()));
  // The text is moved away here, so it must have been parsed before this line.
  item[1] = QVariant::fromValue(std::move(posted));
  reply[1] = std::move(item);
  return reply;
}

qint64 wire2api_i64(const QVariant& value) {
  return requireInt(value);
}

std::optional<QList<qint32>> wire2api_opt_int_32_list(const QVariant& value) {
  if (isNull(value)) return std::nullopt;
  const std::optional<TypedView> view = typedView(value);
  if (!view || view->elementKind != kTypedInt32) typeError(value, "Int32List");
  // The view's length is in bytes: 12 bytes make 3 elements. The copy gives the result its own
  // memory, independent of the value's.
  const qint64 length = view->byteLength / static_cast<qint64>(sizeof(qint32));
  QList<qint32> out(length);
  if (length > 0) std::memcpy(out.data(), view->data, length * sizeof(qint32));
  return out;
}

}  // namespace orvanta::wire2api
