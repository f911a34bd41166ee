// Values of the message codec: what crosses between the core, the engines and their channels.
// A codec value is a QVariant holding null (an invalid QVariant), bool, qint64, double, QString,
// QVariantList, QVariantMap, TypedData or ExternalTypedData.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

#include "embedding_export.h"

namespace orvanta {

// Typed data copied out of the core: elementKind as in the ABI, the elements' raw bytes.
struct TypedData {
  int32_t elementKind = 0;
  QByteArray bytes;
  bool operator==(const TypedData&) const = default;
};

// Typed data kept in the core's memory; the core's release function runs when the last copy of
// this value is dropped.
class EMBEDDING_EXPORT ExternalTypedData {
 public:
  using Release = void (*)(intptr_t length, void* peer);
  ExternalTypedData() = default;
  ExternalTypedData(int32_t elementKind, const uint8_t* data, int64_t length, void* peer,
                    Release release);

  int32_t elementKind() const { return elementKind_; }
  const uint8_t* data() const { return data_; }
  int64_t length() const { return length_; }
  bool operator==(const ExternalTypedData& other) const { return holder_ == other.holder_; }

 private:
  struct Holder;
  int32_t elementKind_ = 0;
  const uint8_t* data_ = nullptr;
  int64_t length_ = 0;
  std::shared_ptr<Holder> holder_;
};

// A posted object of a kind the codec does not know; no decoder accepts it.
struct UnknownPosted {
  int32_t kind = 0;
  bool operator==(const UnknownPosted&) const = default;
};

// Bytes per element of a typed-data element kind (1 for unknown kinds).
EMBEDDING_EXPORT int typedElementSize(int32_t elementKind);

// The bytes of a typed-data value, copied out of the core or kept there, read in place: valid
// while the value it came from lives unchanged.
struct TypedView {
  int32_t elementKind = 0;
  const uint8_t* data = nullptr;
  int64_t byteLength = 0;
};
// The view of a TypedData or ExternalTypedData value; nullopt for other values.
EMBEDDING_EXPORT std::optional<TypedView> typedView(const QVariant& value);

// The text form of a codec value: lists as "[a, b]", maps as "{k: v}", null as "null".
EMBEDDING_EXPORT QString codecText(const QVariant& value);

// Short name of a codec value's kind, for error texts ("int", "String", "List"...).
EMBEDDING_EXPORT QString codecKindName(const QVariant& value);

}  // namespace orvanta

Q_DECLARE_METATYPE(orvanta::TypedData)
Q_DECLARE_METATYPE(orvanta::ExternalTypedData)
Q_DECLARE_METATYPE(orvanta::UnknownPosted)
