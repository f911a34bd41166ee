/*
 * Turns codec values into text and short kind names, and gives one read-only view over both forms
 * of typed data. The text function walks lists and maps by calling itself, and hands typed data to
 * the view, whose byte length it divides back into elements. Byte and element counts must stay
 * apart: an external value counts elements, a view counts bytes. Memory kept outside is held by a
 * shared holder, so copies of a value share one release call.
 */
#include "codec.h"

#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <cstring>

#include "pendrell_abi.h"

namespace orvanta {

// Cannot be copied, since each holder's destructor calls release, and a second holder for the same
// peer would release it twice.
struct ExternalTypedData::Holder {
  Holder(intptr_t l, void* p, Release r) : length(l), peer(p), release(r) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  intptr_t length;
  void* peer;
  Release release;
  ~Holder() {
    // Without a release function nothing is freed here. The length passed back is the element
    // count given to the constructor, not a byte count.
    if (release != nullptr) release(length, peer);
  }
};

ExternalTypedData::ExternalTypedData(int32_t elementKind, const uint8_t* data, int64_t length,
                                     void* peer, Release release)
    : elementKind_(elementKind),
      data_(data),
      length_(length),
      holder_(std::make_shared<Holder>(static_cast<intptr_t>(length), peer, release)) {}

// Never returns 0, so callers can divide by it. The 8-bit kinds share the default with unknown
// ones.
int typedElementSize(int32_t elementKind) {
  switch (elementKind) {
    case kTypedInt16:
    case kTypedUint16:
      return 2;
    case kTypedInt32:
    case kTypedUint32:
    case kTypedFloat32:
      return 4;
    case kTypedInt64:
    case kTypedUint64:
    case kTypedFloat64:
      return 8;
    default:
      return 1;
  }
}

// Matches the exact stored type, without conversion. The pointers lead into the value's own
// storage or the external memory, and the view keeps neither alive.
std::optional<TypedView> typedView(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<TypedData>()) {
    const auto* data = static_cast<const TypedData*>(value.constData());
    return TypedView{data->elementKind, reinterpret_cast<const uint8_t*>(data->bytes.constData()),
                     data->bytes.size()};
  }
  if (value.metaType() == QMetaType::fromType<ExternalTypedData>()) {
    const auto* data = static_cast<const ExternalTypedData*>(value.constData());
    // Elements become bytes here: 3 elements of kTypedInt32 give 3 * 4 = 12.
    return TypedView{data->elementKind(), data->data(),
                     data->length() * typedElementSize(data->elementKind())};
  }
  return std::nullopt;
}

namespace {

// The element at p, as text.
template <class T>
QString elementText(const uint8_t* p) {
  T v;
  // Copied rather than read through a cast pointer, because the bytes may not be aligned for T.
  std::memcpy(&v, p, sizeof v);
  return QString::number(v);
}

// Here length counts elements, so data must hold length * size bytes. Zero elements give "[]".
QString typedText(int32_t kind, const uint8_t* data, int64_t length) {
  QString out = QStringLiteral("[");
  const int size = typedElementSize(kind);
  for (int64_t i = 0; i < length; ++i) {
    if (i > 0) out += QStringLiteral(", ");
    const uint8_t* p = data + i * size;
    switch (kind) {
      case kTypedInt8:
        out += elementText<int8_t>(p);
        break;
      case kTypedInt16:
        out += elementText<int16_t>(p);
        break;
      case kTypedUint16:
        out += elementText<uint16_t>(p);
        break;
      case kTypedInt32:
        out += elementText<int32_t>(p);
        break;
      case kTypedUint32:
        out += elementText<uint32_t>(p);
        break;
      case kTypedInt64:
        out += elementText<qint64>(p);
        break;
      case kTypedUint64:
        out += elementText<quint64>(p);
        break;
      case kTypedFloat32:
        out += elementText<float>(p);
        break;
      case kTypedFloat64:
        out += elementText<double>(p);
        break;
      default:
        // Unsigned bytes and unknown kinds print byte by byte, matching the size of 1 used for the
        // step.
        out += elementText<uint8_t>(p);
        break;
    }
  }
  return out + QStringLiteral("]");
}

}  // namespace

// Strings are written without quotes, also inside lists and maps, so the text cannot be parsed
// back reliably: the string "1" and the integer 1 look the same.
QString codecText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("null");
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toString();
    case QMetaType::Double: {
      const double d = value.toDouble();
      // Seventeen significant digits are enough to tell any two doubles apart. 3.0 first gives "3"
      // and ends as "3.0", while 1e20 gives "1e+20" and keeps its exponent form.
      QString text = QString::number(d, 'g', 17);
      // A whole finite value gets ".0"; NaN, the infinities and values beyond 64 bits never
      // pass through an integer (the conversion would be undefined for them).
      if (std::isfinite(d) && d == std::trunc(d) && !text.contains(u'e'))
        text += QStringLiteral(".0");
      return text;
    }
    case QMetaType::QString:
      return value.toString();
    case QMetaType::QVariantList: {
      QString out = QStringLiteral("[");
      const QVariantList list = value.toList();
      for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) out += QStringLiteral(", ");
        out += codecText(list[i]);
      }
      return out + QStringLiteral("]");
    }
    case QMetaType::QVariantMap: {
      QString out = QStringLiteral("{");
      const QVariantMap map = value.toMap();
      bool first = true;
      // QVariantMap iterates in key order, so the text does not depend on the order of insertion.
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += it.key() + QStringLiteral(": ") + codecText(it.value());
      }
      return out + QStringLiteral("}");
    }
    default:
      break;
  }
  // The division drops an incomplete last element: 10 bytes of a 4-byte kind print as 2 elements.
  if (const auto view = typedView(value))
    return typedText(view->elementKind, view->data,
                     view->byteLength / typedElementSize(view->elementKind));
  if (value.metaType() == QMetaType::fromType<UnknownPosted>())
    return QStringLiteral("<unknown kind %1>").arg(value.value<UnknownPosted>().kind);
  return value.toString();
}

// Integer widths and signedness fold into "int", and both typed-data forms into "TypedData". Types
// outside the codec's named kinds show their Qt metatype name.
QString codecKindName(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("Null");
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return QStringLiteral("bool");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return QStringLiteral("int");
    case QMetaType::Double:
      return QStringLiteral("double");
    case QMetaType::QString:
      return QStringLiteral("String");
    case QMetaType::QVariantList:
      return QStringLiteral("List");
    case QMetaType::QVariantMap:
      return QStringLiteral("Map");
    default:
      break;
  }
  if (value.metaType() == QMetaType::fromType<TypedData>() ||
      value.metaType() == QMetaType::fromType<ExternalTypedData>())
    return QStringLiteral("TypedData");
  return QString::fromLatin1(value.metaType().name());
}

}  // namespace orvanta
