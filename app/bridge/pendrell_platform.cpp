#include "bridge/pendrell_platform.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine.h"

namespace orvanta {

namespace {
PendrellWire& claimed(Engine& engine, PendrellWire& wire) {
  if (!engine.claimOnce(QStringLiteral("PendrellPlatform")))
    throw std::logic_error("PendrellPlatform: this engine already built its core bridge");
  return wire;
}
}  // namespace

// wire_ is built before the base class uses it only by reference, so the order is safe.
PendrellPlatform::PendrellPlatform(Engine& engine, const CoreLibrary& library)
    : CoreBridgeBase(engine.ports(), claimed(engine, wire_)), wire_(library) {}

wire_uint_8_list* PendrellPlatform::bytesToWire(const char* data, qsizetype size) {
  wire_uint_8_list* list = wire_.new_uint_8_list_0(static_cast<int32_t>(size));
  if (size > 0) std::memcpy(list->ptr, data, static_cast<size_t>(size));
  return list;
}

wire_uint_8_list* PendrellPlatform::api2wire_String(const QString& raw) {
  // An ASCII text (every pointer message, hundreds a second) is its UTF-8 already: written
  // straight into the list, without a converted copy first.
  const char16_t* chars = reinterpret_cast<const char16_t*>(raw.constData());
  const qsizetype size = raw.size();
  if (std::all_of(chars, chars + size, [](char16_t c) { return c < 0x80; })) {
    wire_uint_8_list* list = wire_.new_uint_8_list_0(static_cast<int32_t>(size));
    std::transform(chars, chars + size, list->ptr, [](char16_t c) { return uint8_t(c); });
    return list;
  }
  const QByteArray utf8 = raw.toUtf8();
  return bytesToWire(utf8.constData(), utf8.size());
}

wire_uint_8_list* PendrellPlatform::api2wire_opt_String(const std::optional<QString>& raw) {
  return raw ? api2wire_String(*raw) : nullptr;
}

wire_uint_8_list* PendrellPlatform::api2wire_Uuid(const QUuid& raw) {
  // 16 bytes in the order of the text form (as QUuid::toRfc4122 gives them, without its copy).
  wire_uint_8_list* list = wire_.new_uint_8_list_0(16);
  qToBigEndian(raw.data1, list->ptr);
  qToBigEndian(raw.data2, list->ptr + 4);
  qToBigEndian(raw.data3, list->ptr + 6);
  std::memcpy(list->ptr + 8, raw.data4, 8);
  return list;
}

wire_uint_8_list* PendrellPlatform::api2wire_uint_8_list(const QByteArray& raw) {
  return bytesToWire(raw.constData(), raw.size());
}

wire_int_32_list* PendrellPlatform::api2wire_int_32_list(const QList<qint32>& raw) {
  wire_int_32_list* list = wire_.new_int_32_list_0(static_cast<int32_t>(raw.size()));
  if (!raw.isEmpty()) std::memcpy(list->ptr, raw.constData(), raw.size() * sizeof(qint32));
  return list;
}

wire_StringList* PendrellPlatform::api2wire_StringList(const QStringList& raw) {
  wire_StringList* list = wire_.new_StringList_0(static_cast<int32_t>(raw.size()));
  for (qsizetype i = 0; i < raw.size(); ++i) list->ptr[i] = api2wire_String(raw[i]);
  return list;
}

}  // namespace orvanta
