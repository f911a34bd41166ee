// The codecs of the plugin calls' own types (plugin_calls.h includes this; include that one).
// Each map type writes its present values and reads what is there; a value of the wrong type
// reads as absent.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>

#include "codec.h"
#include "plugin_calls.h"

namespace orvanta::plugins::codec {

namespace detail {

inline QVariantMap sizeMap(const QSizeF& size) {
  return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}
// Lenient by way of QVariant's own conversions: a value that is not a map acts as an empty one,
// and a side that can't be converted reads as 0. Numeric text such as "12" still reads as 12.
inline QSizeF sizeOf(const QVariant& value) {
  const QVariantMap map = value.toMap();
  return {key(map, "width").toDouble(), key(map, "height").toDouble()};
}
// {left, top, width, height}
inline QVariantMap frameMap(const QRectF& rect) {
  return {{QStringLiteral("left"), rect.x()},
          {QStringLiteral("top"), rect.y()},
          {QStringLiteral("width"), rect.width()},
          {QStringLiteral("height"), rect.height()}};
}
// Takes the keys left and top, unlike the QRect and QRectF codecs below, which use x and y.
inline QRectF frameOf(const QVariant& value) {
  const QVariantMap map = value.toMap();
  return {key(map, "left").toDouble(), key(map, "top").toDouble(), key(map, "width").toDouble(),
          key(map, "height").toDouble()};
}
// NaN and the infinities count as absent. The cursor hot spot relies on this, because std::clamp
// lets NaN through and converting NaN to int is undefined.
inline std::optional<double> finiteOf(const QVariant& value) {
  const auto number = numberOf(value);
  if (number && std::isfinite(*number)) return number;
  return std::nullopt;
}
// Bytes, typed data or a list of integers 0..255.
inline std::optional<QByteArray> bytesOf(const QVariant& value) {
  if (value.metaType().id() == QMetaType::QByteArray) return value.toByteArray();
  // The QByteArray constructor copies the viewed bytes, so the result doesn't depend on the
  // lifetime of the typed data.
  if (const auto view = typedView(value))
    return QByteArray(reinterpret_cast<const char*>(view->data),
                      static_cast<qsizetype>(view->byteLength));
  if (value.metaType().id() == QMetaType::QVariantList) {
    QByteArray out;
    for (const QVariant& item : value.toList()) {
      const auto v = integerOf(item);
      // One bad item rejects the whole list: 0, 255, 256 gives no bytes at all, not the first two.
      // An empty list is valid and gives an empty array.
      if (!v || *v < 0 || *v > 255) return std::nullopt;
      out.append(static_cast<char>(*v));
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace detail

// Map bodies: into(map, value) writes, from(map) reads; encode/decode are the map itself.
template <class T>
struct MapCodec {
  // A codec derives from MapCodec of its own type, and the calls go back to that specialization's
  // into and from. Keeping these two apart from encode and decode lets OnWindow merge a body into
  // a map that also holds the window id.
  static QVariant encode(const T& value) {
    QVariantMap map;
    Codec<T>::into(map, value);
    return map;
  }
  static T decode(const QVariant& value, const char*) { return Codec<T>::from(mapOf(value)); }
};

// Most settings here are optional and a missing key leaves them unset; center is the exception,
// written each time and read as false when missing.
template <>
struct Codec<window_manager::ReadyToShow> {
  static QVariant encode(const window_manager::ReadyToShow& o) {
    QVariantMap map;
    // The nested size map appears as soon as one side is set, and then holds only the sides that
    // are set.
    if (o.width || o.height) {
      QVariantMap size;
      putIf(size, "width", o.width);
      putIf(size, "height", o.height);
      map.insert(QStringLiteral("size"), size);
    }
    map.insert(QStringLiteral("center"), o.center);
    putIf(map, "alwaysOnTop", o.alwaysOnTop);
    if (o.backgroundColor) {
      const QColor& c = *o.backgroundColor;
      map.insert(QStringLiteral("backgroundColor"), QVariantMap{{QStringLiteral("a"), c.alpha()},
                                                                {QStringLiteral("r"), c.red()},
                                                                {QStringLiteral("g"), c.green()},
                                                                {QStringLiteral("b"), c.blue()}});
    }
    putIf(map, "skipTaskbar", o.skipTaskbar);
    putIf(map, "titleBarStyle", o.titleBarStyle);
    return map;
  }
  static window_manager::ReadyToShow decode(const QVariant& value, const char*) {
    const QVariantMap map = mapOf(value);
    // Presence is tested apart from the value, so that a key which is there with an unreadable
    // value becomes false or empty text, while a missing key stays unset.
    const auto has = [&map](const char* name) { return map.contains(QLatin1String(name)); };
    window_manager::ReadyToShow o;
    const QVariantMap size = key(map, "size").toMap();
    o.width = numberOf(key(size, "width"));
    o.height = numberOf(key(size, "height"));
    o.center = flagOf(key(map, "center")).value_or(false);
    if (has("alwaysOnTop")) o.alwaysOnTop = flagOf(key(map, "alwaysOnTop")).value_or(false);
    if (has("backgroundColor")) {
      const QVariantMap c = mapOf(key(map, "backgroundColor"));
      // A missing part counts as 0, and that includes alpha: a map with only r = 255 gives a fully
      // transparent red.
      const auto part = [&c](const char* name) { return int(integerOf(key(c, name)).value_or(0)); };
      // QColor takes alpha last, although the map is written with "a" first.
      o.backgroundColor = QColor(part("r"), part("g"), part("b"), part("a"));
    }
    if (has("skipTaskbar")) o.skipTaskbar = flagOf(key(map, "skipTaskbar")).value_or(false);
    if (has("titleBarStyle"))
      o.titleBarStyle = textOf(key(map, "titleBarStyle")).value_or(QString());
    return o;
  }
};

// Each side is optional by itself: a map with only "width" leaves the height unset instead of
// making it 0.
template <>
struct Codec<window_manager::Size> : MapCodec<window_manager::Size> {
  static void into(QVariantMap& map, const window_manager::Size& s) {
    putIf(map, "width", s.width);
    putIf(map, "height", s.height);
  }
  static window_manager::Size from(const QVariantMap& map) {
    return {numberOf(key(map, "width")), numberOf(key(map, "height"))};
  }
};

// The four values are independent, so a map with only x and y carries a position and no size. They
// are filled by place, in the order x, y, width, height.
template <>
struct Codec<window_manager::Bounds> : MapCodec<window_manager::Bounds> {
  static void into(QVariantMap& map, const window_manager::Bounds& b) {
    putIf(map, "x", b.x);
    putIf(map, "y", b.y);
    putIf(map, "width", b.width);
    putIf(map, "height", b.height);
  }
  static window_manager::Bounds from(const QVariantMap& map) {
    return {numberOf(key(map, "x")), numberOf(key(map, "y")), numberOf(key(map, "width")),
            numberOf(key(map, "height"))};
  }
};

// The main window's bounds: whole pixels, integers on the wire.
template <>
struct Codec<QRect> {
  static QVariant encode(const QRect& r) {
    return QVariantMap{{QStringLiteral("x"), r.x()},
                       {QStringLiteral("y"), r.y()},
                       {QStringLiteral("width"), r.width()},
                       {QStringLiteral("height"), r.height()}};
  }
  static QRect decode(const QVariant& value, const char*) {
    const QVariantMap map = value.toMap();
    // Fractions are rounded, not cut off: 10.6 becomes 11. A missing or unconvertible value
    // becomes 0, so decoding never fails.
    const auto at = [&map](const char* name) { return qRound(key(map, name).toDouble()); };
    return {at("x"), at("y"), at("width"), at("height")};
  }
};

// A body without values of its own. Because it is not NoArgs, OnWindow still sends a map, holding
// just "windowId", where NoArgs sends the bare number. It has no encode or decode and so works
// only as a body inside OnWindow.
template <>
struct Codec<sub_windows::IdInMap> {
  static void into(QVariantMap&, const sub_windows::IdInMap&) {}
  static sub_windows::IdInMap from(const QVariantMap&) { return {}; }
};

// As with Bounds, a side that is absent stays unset and is not written, but the position goes by
// left and top.
template <>
struct Codec<sub_windows::Frame> : MapCodec<sub_windows::Frame> {
  static void into(QVariantMap& map, const sub_windows::Frame& f) {
    putIf(map, "left", f.left);
    putIf(map, "top", f.top);
    putIf(map, "width", f.width);
    putIf(map, "height", f.height);
  }
  static sub_windows::Frame from(const QVariantMap& map) {
    return {numberOf(key(map, "left")), numberOf(key(map, "top")), numberOf(key(map, "width")),
            numberOf(key(map, "height"))};
  }
};

// The map key is part of the type, so this one codec serves each flag that differs only in its
// key. An unset flag leaves the key out, and a missing or unreadable one reads as unset, not as
// false.
template <const char* Key>
struct Codec<sub_windows::KeyedFlag<Key>> : MapCodec<sub_windows::KeyedFlag<Key>> {
  static void into(QVariantMap& map, const sub_windows::KeyedFlag<Key>& f) {
    putIf(map, Key, f.value);
  }
  static sub_windows::KeyedFlag<Key> from(const QVariantMap& map) {
    sub_windows::KeyedFlag<Key> f;
    f.value = flagOf(key(map, Key));
    return f;
  }
};

template <>
struct Codec<sub_windows::Color> : MapCodec<sub_windows::Color> {
  static void into(QVariantMap& map, const sub_windows::Color& c) {
    map.insert(QStringLiteral("a"), int(c.a));
    map.insert(QStringLiteral("r"), int(c.r));
    map.insert(QStringLiteral("g"), int(c.g));
    map.insert(QStringLiteral("b"), int(c.b));
  }
  static sub_windows::Color from(const QVariantMap& map) {
    // Missing parts become 0 and no range is checked here; a part of 300 is passed on as 300.
    const auto part = [&map](const char* name) { return integerOf(key(map, name)).value_or(0); };
    return {part("a"), part("r"), part("g"), part("b")};
  }
};

template <>
struct Codec<sub_windows::Edges> : MapCodec<sub_windows::Edges> {
  static void into(QVariantMap& map, const sub_windows::Edges& e) {
    map.insert(QStringLiteral("resizeEdge"), e.resizeEdge);
    map.insert(QStringLiteral("top"), e.top);
    map.insert(QStringLiteral("bottom"), e.bottom);
    map.insert(QStringLiteral("right"), e.right);
    map.insert(QStringLiteral("left"), e.left);
  }
  static sub_windows::Edges from(const QVariantMap& map) {
    const auto flag = [&map](const char* name) { return flagOf(key(map, name)).value_or(false); };
    // The values are matched by place, with right before left. As four of them are plain flags, a
    // changed order would still compile and would mix up the edges.
    return {textOf(key(map, "resizeEdge")).value_or(QString()), flag("top"), flag("bottom"),
            flag("right"), flag("left")};
  }
};

template <>
struct Codec<sub_windows::TitleText> : MapCodec<sub_windows::TitleText> {
  static void into(QVariantMap& map, const sub_windows::TitleText& t) {
    map.insert(QStringLiteral("title"), t.title);
  }
  static sub_windows::TitleText from(const QVariantMap& map) {
    // A missing title and an unreadable one both come out as empty text, so a receiver can't tell
    // them from a title that was cleared.
    return {textOf(key(map, "title")).value_or(QString())};
  }
};

// The window id alone, or a map of "windowId" and the body's values. Window ids are small: an
// int on the wire, as the windows send them.
template <class Body>
struct Codec<sub_windows::OnWindow<Body>> {
  static QVariant encode(const sub_windows::OnWindow<Body>& request) {
    // A request without a body is the plain id, so window 3 is sent as 3; with a title body it
    // becomes a map of "title" and "windowId".
    if constexpr (std::is_same_v<Body, NoArgs>) {
      return int(request.windowId);
    } else {
      QVariantMap map;
      Codec<Body>::into(map, request.body);
      // Inserted after the body, so the id wins if a body ever writes a key of the same name.
      map.insert(QStringLiteral("windowId"), int(request.windowId));
      return map;
    }
  }
  static sub_windows::OnWindow<Body> decode(const QVariant& value, const char* method) {
    const QVariantMap map = mapOf(value);
    // An empty map means that the value was not a map with content, so the value itself is tried
    // as the id. Both 3 and a map with "windowId" 3 lead to window 3.
    const std::optional<qint64> id =
        map.isEmpty() ? integerOf(value) : integerOf(key(map, "windowId"));
    // There is no default window: without a readable id the call fails, and the error names the
    // method.
    if (!id)
      throw MethodCallError(QStringLiteral("bad_arguments"),
                            QStringLiteral("%1 needs a window id.").arg(QString::fromUtf8(method)));
    // The body reads from the same flat map as the id. It sees "windowId" as well and ignores it,
    // since each body asks only for its own keys. Every Body type needs a from, NoArgs included,
    // because this line runs for all of them.
    return {*id, Codec<Body>::from(map)};
  }
};

// The name sits one level down, in a map under "arguments". Decoding doesn't fail on another
// shape; it gives an empty event name.
template <>
struct Codec<sub_window_events::Event> {
  static QVariant encode(const sub_window_events::Event& e) {
    return QVariantMap{
        {QStringLiteral("arguments"), QVariantMap{{QStringLiteral("eventName"), e.eventName}}}};
  }
  static sub_window_events::Event decode(const QVariant& value, const char*) {
    return {key(key(value.toMap(), "arguments").toMap(), "eventName").toString()};
  }
};

template <>
struct Codec<sub_windows::ArgumentText> {
  static QVariant encode(const sub_windows::ArgumentText& a) { return a.text; }
  static sub_windows::ArgumentText decode(const QVariant& value, const char*) {
    // Unlike the text fields of the map bodies, this text has no fallback: a value that is not
    // text is refused with bad_arguments.
    const auto text = textOf(value);
    if (!text)
      throw MethodCallError(QStringLiteral("bad_arguments"),
                            QStringLiteral("createWindow takes the argument text."));
    return {*text};
  }
};

template <>
struct Codec<std::optional<qint64>> {
  // No number travels as a null value. On the way back a value that is not an integer also gives
  // no number, so the two cases can't be told apart.
  static QVariant encode(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant();
  }
  static std::optional<qint64> decode(const QVariant& value, const char*) {
    return integerOf(value);
  }
};

// Integers; an item that is none is left out.
template <>
struct Codec<QList<qint64>> {
  static QVariant encode(const QList<qint64>& ids) {
    QVariantList list;
    for (qint64 id : ids) list << id;
    return list;
  }
  // Order and duplicates are kept, so 4, null, 4 gives 4, 4. A value that is not a list gives an
  // empty list.
  static QList<qint64> decode(const QVariant& value, const char*) {
    QList<qint64> ids;
    for (const QVariant& item : value.toList())
      if (const auto id = integerOf(item)) ids << *id;
    return ids;
  }
};

// A sub-window's frame: {x, y, width, height}, each a number; anything else is an error.
template <>
struct Codec<QRectF> {
  static QVariant encode(const QRectF& r) {
    return QVariantMap{{QStringLiteral("x"), r.x()},
                       {QStringLiteral("y"), r.y()},
                       {QStringLiteral("width"), r.width()},
                       {QStringLiteral("height"), r.height()}};
  }
  static QRectF decode(const QVariant& value, const char* method) {
    const QVariantMap map = value.toMap();
    const auto number = [&](const char* name) {
      const QVariant v = key(map, name);
      bool ok = false;
      const double d = v.toDouble(&ok);
      if (!ok || v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::Bool)
        throw std::runtime_error(std::string(method) + ": \"" + name + "\" is not a number");
      return d;
    };
    const double x = number("x");
    const double y = number("y");
    // Built from two corners: x = 10 and width = 200 give a right edge of 210, and QRectF then
    // works out the width as 210 - 10.
    return QRectF(QPointF(x, y), QPointF(x + number("width"), y + number("height")));
  }
};

template <>
struct Codec<Display> {
  // Returns the bare map so that WindowInfo can nest a display under "screen"; encode wraps the
  // same map in a QVariant.
  static QVariantMap map(const Display& d) {
    return {{QStringLiteral("id"), d.id},
            {QStringLiteral("name"), d.name},
            {QStringLiteral("size"), detail::sizeMap(d.size)},
            {QStringLiteral("visiblePosition"),
             QVariantMap{{QStringLiteral("dx"), d.visiblePosition.x()},
                         {QStringLiteral("dy"), d.visiblePosition.y()}}},
            {QStringLiteral("visibleSize"), detail::sizeMap(d.visibleSize)},
            {QStringLiteral("scaleFactor"), d.scaleFactor}};
  }
  static QVariant encode(const Display& d) { return map(d); }
  // Never fails: missing texts become empty and missing numbers 0, so a scale factor of 0 can come
  // out of an incomplete map.
  static Display decode(const QVariant& value, const char*) {
    const QVariantMap m = value.toMap();
    const QVariantMap at = key(m, "visiblePosition").toMap();
    return {key(m, "id").toString(),
            key(m, "name").toString(),
            detail::sizeOf(key(m, "size")),
            QPointF(key(at, "dx").toDouble(), key(at, "dy").toDouble()),
            detail::sizeOf(key(m, "visibleSize")),
            key(m, "scaleFactor").toDouble()};
  }
};
// No display: an empty map.
template <>
struct Codec<std::optional<Display>> {
  static QVariant encode(const std::optional<Display>& d) {
    return d ? Codec<Display>::encode(*d) : QVariant(QVariantMap());
  }
  static std::optional<Display> decode(const QVariant& value, const char* method) {
    // Null, an empty map and a value that is not a map all mean no display. WindowInfo depends on
    // this, as it writes null for a missing screen and reads it back through this codec.
    if (value.toMap().isEmpty()) return std::nullopt;
    return Codec<Display>::decode(value, method);
  }
};
// {displays: [display...]}
template <>
struct Codec<QList<Display>> {
  static QVariant encode(const QList<Display>& displays) {
    QVariantList list;
    for (const Display& d : displays) list << Codec<Display>::encode(d);
    return QVariantMap{{QStringLiteral("displays"), list}};
  }
  static QList<Display> decode(const QVariant& value, const char* method) {
    QList<Display> displays;
    // Items are not filtered, unlike in the integer list: one that is not a map still adds a
    // display, with empty texts and zero numbers, so the count stays the same.
    for (const QVariant& item : key(value.toMap(), "displays").toList())
      displays << Codec<Display>::decode(item, method);
    return displays;
  }
};
// {dx, dy}
template <>
struct Codec<QPointF> {
  static QVariant encode(const QPointF& p) {
    return QVariantMap{{QStringLiteral("dx"), p.x()}, {QStringLiteral("dy"), p.y()}};
  }
  // A missing coordinate reads as 0, so an empty map can't be told from the point 0, 0.
  static QPointF decode(const QVariant& value, const char*) {
    const QVariantMap map = value.toMap();
    return {key(map, "dx").toDouble(), key(map, "dy").toDouble()};
  }
};

template <>
struct Codec<QList<ScreenFrames>> {
  // The list is sent bare, not wrapped in a map as the displays are.
  static QVariant encode(const QList<ScreenFrames>& screens) {
    QVariantList list;
    for (const ScreenFrames& s : screens) {
      list << QVariantMap{{QStringLiteral("frame"), detail::frameMap(s.frame)},
                          {QStringLiteral("visibleFrame"), detail::frameMap(s.visibleFrame)},
                          {QStringLiteral("scaleFactor"), s.scaleFactor}};
    }
    return list;
  }
  static QList<ScreenFrames> decode(const QVariant& value, const char*) {
    QList<ScreenFrames> screens;
    // Each item gives one entry, in order; an unreadable item becomes empty frames with a scale
    // factor of 0.
    for (const QVariant& item : value.toList()) {
      const QVariantMap map = item.toMap();
      screens << ScreenFrames{detail::frameOf(key(map, "frame")),
                              detail::frameOf(key(map, "visibleFrame")),
                              key(map, "scaleFactor").toDouble()};
    }
    return screens;
  }
};

// {frame, scaleFactor, screen: display or null}
template <>
struct Codec<WindowInfo> {
  // The "screen" key is written even when there is no display, with null as its value, while an
  // optional display sent alone becomes an empty map.
  static QVariant encode(const WindowInfo& info) {
    return QVariantMap{{QStringLiteral("frame"), detail::frameMap(info.frame)},
                       {QStringLiteral("scaleFactor"), info.scaleFactor},
                       {QStringLiteral("screen"),
                        info.screen ? QVariant(Codec<Display>::map(*info.screen)) : QVariant()}};
  }
  static WindowInfo decode(const QVariant& value, const char* method) {
    const QVariantMap map = value.toMap();
    return {detail::frameOf(key(map, "frame")), key(map, "scaleFactor").toDouble(),
            Codec<std::optional<Display>>::decode(key(map, "screen"), method)};
  }
};

template <>
struct Codec<custom_cursor::CursorImage> : MapCodec<custom_cursor::CursorImage> {
  static void into(QVariantMap& map, const custom_cursor::CursorImage& c) {
    map.insert(QStringLiteral("key"), c.key);
    // Without pixels the key is left out, and reading such a map gives an unset buffer again.
    if (c.buffer) map.insert(QStringLiteral("buffer"), *c.buffer);
    map.insert(QStringLiteral("width"), int(c.width));
    map.insert(QStringLiteral("height"), int(c.height));
    map.insert(QStringLiteral("hotX"), c.hotX);
    map.insert(QStringLiteral("hotY"), c.hotY);
  }
  // Nothing is refused here. Missing sides become 0, a missing key becomes empty text and bad
  // pixels leave the buffer unset; the CreateCursor handler then turns each of these into a
  // bad_cursor error. A missing or non-finite hot spot is no error and becomes 0.
  static custom_cursor::CursorImage from(const QVariantMap& map) {
    return {textOf(key(map, "key")).value_or(QString()),
            detail::bytesOf(key(map, "buffer")),
            integerOf(key(map, "width")).value_or(0),
            integerOf(key(map, "height")).value_or(0),
            detail::finiteOf(key(map, "hotX")).value_or(0),
            detail::finiteOf(key(map, "hotY")).value_or(0)};
  }
};

template <>
struct Codec<secure_storage::Entry> : MapCodec<secure_storage::Entry> {
  static void into(QVariantMap& map, const secure_storage::Entry& e) {
    map.insert(QStringLiteral("key"), e.key);
    // An unset value is written as an explicit null, so the key "value" is there in both cases.
    map.insert(QStringLiteral("value"), e.value ? QVariant(*e.value) : QVariant());
  }
  static secure_storage::Entry from(const QVariantMap& map) {
    // The two fields differ when missing: the key falls back to empty text, while the value stays
    // unset and so remains distinct from an empty stored text.
    return {textOf(key(map, "key")).value_or(QString()), textOf(key(map, "value"))};
  }
};

}  // namespace orvanta::plugins::codec
