/*
 * Builds the JSON objects of session events, and gives event items their text form and hash. An
 * event's text goes first to a quick reader for flat objects, which gives up at the first thing it
 * does not handle; the general parser then starts again from the beginning of the same text. An
 * object the toolkit has already parsed is converted value by value instead. Both ways store
 * integers with the same signedness, so a consumer sees the same number types whichever way an
 * event came.
 */
#include "bridge/event_to_ui.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVariant>

#include "bridge/event_read.h"

namespace orvanta {

namespace {

// Declared ahead because objects and values convert each other recursively.
nlohmann::ordered_json fromJsonValue(const QJsonValue& value);

nlohmann::ordered_json fromJsonObject(const QJsonObject& object) {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  for (auto it = object.begin(); it != object.end(); ++it)
    map.emplace(it.key().toStdString(), fromJsonValue(it.value()));
  return map;
}

nlohmann::ordered_json fromJsonValue(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return nullptr;
    case QJsonValue::Bool:
      return value.toBool();
    case QJsonValue::Double: {
      const QVariant number = value.toVariant();
      // The variant's type shows whether the number is held as an integer: 5 becomes an unsigned
      // 5, -5 a signed one and 1.5 a double.
      if (number.typeId() == QMetaType::LongLong) {
        const qint64 integer = number.toLongLong();
        if (integer >= 0) return static_cast<std::uint64_t>(integer);
        return static_cast<std::int64_t>(integer);
      }
      return value.toDouble();
    }
    case QJsonValue::String:
      return value.toString().toStdString();
    case QJsonValue::Array: {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      const QJsonArray array = value.toArray();
      for (const QJsonValue& item : array) list.push_back(fromJsonValue(item));
      return list;
    }
    case QJsonValue::Object:
      return fromJsonObject(value.toObject());
  }
  return nullptr;
}

}  // namespace

nlohmann::ordered_json eventObjectOf(const QJsonObject& object) {
  return fromJsonObject(object);
}

namespace {

bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the well-formed UTF-8 sequence at text[at] (a lead byte of 0x80 or more), or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF.
size_t utf8SequenceAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  // The usual range is narrowed for four lead bytes: after E0 and F0 a lower second byte would be
  // an overlong form, after ED a higher one a surrogate, and after F4 a higher one a value past
  // U+10FFFF. So ED A0 80, which would spell U+D800, gives 0.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first, so that a sequence cut off by the end of the text is refused
  // before its missing bytes are read.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// Reads the text that starts at text[at] (its opening quote) into out, copying runs of plain
// characters whole; false for what the general parser reads (a \u escape) or refuses.
bool readFlatText(std::string_view text, size_t& at, std::string& out) {
  ++at;
  // Start of the characters not yet copied to out. They are appended only at a quote, a backslash
  // or a control character, so a long text without escapes is copied in one append.
  size_t run = at;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++at;
      continue;
    }
    if (c >= 0x80) {
      const size_t length = utf8SequenceAt(text, at);
      if (length == 0) return false;
      at += length;
      continue;
    }
    // For a\nb followed by the closing quote, this appends "a", the switch adds the line feed, and
    // the next pass appends "b".
    out.append(text.substr(run, at - run));
    if (c == '"') {
      ++at;
      return true;
    }
    if (c != '\\' || at + 1 >= text.size()) return false;  // a control character, or the end
    switch (text[at + 1]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        // On failure out may hold part of the text and at may have moved, so the caller must drop
        // both, as readFlatObject does.
        return false;
    }
    at += 2;
    // The next run starts after both characters of the escape, since its decoded form is already
    // in out.
    run = at;
  }
  return false;
}

// Reads the integer at text[at] as the general parser does: one of no more than 18 digits, no
// leading zero, a minus sign for a negative one (a number from 0 up is unsigned there); false
// for any other number (a fraction, an exponent, -0, a longer one), which the general parser
// reads or refuses.
bool readInteger(std::string_view text, size_t& at, nlohmann::ordered_json& out) {
  const bool negative = text[at] == '-';
  size_t end = at + (negative ? 1 : 0);
  const size_t first = end;
  uint64_t value = 0;
  // Stops after 19 digits, which still fit 64 unsigned bits, so value cannot overflow; the 19th
  // digit serves only to show that the number is too long.
  while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - first < 19) {
    value = value * 10 + uint64_t(text[end] - '0');
    ++end;
  }
  const size_t digits = end - first;
  if (digits == 0 || digits > 18 || (digits > 1 && text[first] == '0')) return false;
  if (end < text.size()) {
    const char next = text[end];
    // The number must end at a separator: in 1.5 the digits stop at the point, and the whole text
    // goes to the general parser.
    if (next != ',' && next != '}' && !isJsonSpace(next)) return false;
  }
  if (negative) {
    if (value == 0) return false;
    // At most 18 digits were accepted, so the value fits int64_t and can be negated.
    out = -static_cast<int64_t>(value);
  } else {
    out = value;
  }
  at = end;
  return true;
}

}  // namespace

std::optional<nlohmann::ordered_json> readFlatObject(std::string_view text) {
  size_t at = 0;
  const auto skipSpace = [&] {
    while (at < text.size() && isJsonSpace(text[at])) ++at;
  };
  // Skips space before the expected character, and consumes the character only when it matches.
  const auto take = [&](char c) {
    skipSpace();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  // Compares at the current position without skipping space. It does not look past the word: in
  // "truex" the x is refused by the later search for a comma or a brace.
  const auto word = [&](std::string_view w) {
    if (text.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  };
  if (!take('{')) return std::nullopt;
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  skipSpace();
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      // After a comma a key must follow, so {"a":1,} yields nothing here.
      skipSpace();
      std::string key;
      if (at >= text.size() || text[at] != '"' || !readFlatText(text, at, key) || !take(':'))
        return std::nullopt;
      skipSpace();
      if (at >= text.size()) return std::nullopt;
      nlohmann::ordered_json value;
      if (text[at] == '"') {
        std::string t;
        if (!readFlatText(text, at, t)) return std::nullopt;
        value = std::move(t);
      } else if (text[at] == '-' || (text[at] >= '0' && text[at] <= '9')) {
        if (!readInteger(text, at, value)) return std::nullopt;
      } else if (word("true")) {
        value = true;
      } else if (word("false")) {
        // The null word needs no assignment, as a new JSON value is null already. Nested objects
        // and arrays match no branch and end the quick reading.
        value = false;
      } else if (!word("null")) {
        return std::nullopt;
      }
      // A key given twice keeps its first place and its last value, as the general parser does.
      object[key] = std::move(value);
      if (take(',')) continue;
      if (take('}')) break;
      return std::nullopt;
    }
  }
  skipSpace();
  // Only space may follow the closing brace; a second value after it is left to the general parser
  // to refuse.
  if (at != text.size()) return std::nullopt;
  return object;
}

// Fills either object or error, never both. Text that is valid JSON but not an object, such as
// [1], gets the fixed message, while malformed text gets the parser's own.
EventRead readEventObject(std::string_view utf8) {
  EventRead read;
  if (auto flat = readFlatObject(utf8)) {
    read.object = std::move(flat);
    return read;
  }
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
  // The variant has three alternatives and two are excluded above, so this one is the texture.
  const auto* t = as<EventToUI_Texture>();
  return QStringLiteral("EventToUI.texture(field0: %1, field1: %2)")
      .arg(t->field0)
      .arg(t->field1 ? QStringLiteral("true") : QStringLiteral("false"));
}

// The tag goes in first, so that a frame notice and a texture with the same number hash from
// different seeds. An event's reading is left out because equality ignores it too; equal items
// must have equal hashes.
size_t qHash(const EventToUI& item, size_t seed) noexcept {
  seed = qHashMulti(seed, item.tag());
  if (const auto* e = item.as<EventToUI_Event>()) return qHashMulti(seed, e->field0);
  if (const auto* r = item.as<EventToUI_Rgba>()) return qHashMulti(seed, r->field0);
  const auto* t = item.as<EventToUI_Texture>();
  return qHashMulti(seed, t->field0, t->field1);
}

}  // namespace orvanta
