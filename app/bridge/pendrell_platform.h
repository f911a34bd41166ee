// The platform class: the call runner with its wire and the argument converters. Every argument
// record is allocated by the core's allocators and belongs to the core once passed.
#pragma once

#include "bridge/bridge_types.h"
#include "bridge/core_bridge_base.h"
#include "bridge/pendrell_wire.h"

namespace orvanta {

class Engine;

class PendrellPlatform final : public CoreBridgeBase {
 public:
  // Throws std::logic_error when this engine already built its platform: one bridge per engine.
  PendrellPlatform(Engine& engine, const CoreLibrary& library);

  PendrellWire& wire() { return wire_; }

  wire_uint_8_list* api2wire_String(const QString& raw);
  wire_uint_8_list* api2wire_opt_String(const std::optional<QString>& raw);
  wire_uint_8_list* api2wire_Uuid(const QUuid& raw);
  wire_uint_8_list* api2wire_uint_8_list(const QByteArray& raw);
  wire_int_32_list* api2wire_int_32_list(const QList<qint32>& raw);
  wire_StringList* api2wire_StringList(const QStringList& raw);
  template <class Native, class T>
  static Native api2wire_scalar(T raw) {
    return static_cast<Native>(raw);
  }

  // A list holding a copy of the bytes.
  wire_uint_8_list* bytesToWire(const char* data, qsizetype size);

 private:
  PendrellWire wire_;
};

}  // namespace orvanta
