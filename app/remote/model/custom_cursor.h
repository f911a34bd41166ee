// Mouse cursors in the shape of the remote cursor: the cursor record that carries a cursor image
// at a scale (CursorData), its key and rescale rules, the two built-in cursors (the default one
// before the peer sent a cursor, the forbidden one where input is not allowed), and the step that
// registers a record with the custom-cursor plugin once per key and names the cursor to show.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class CursorModel;
class WindowContext;

struct CursorData {
  CursorData(QString peerId, QString id, QImage image, double scale, QByteArray data, double hotx,
             double hoty, int width, int height);

  QString peerId;
  QString id;
  // The cursor at scale 1, RGBA8888.
  QImage image;
  double scale = 1.0;
  // The pixels at scale as BGRA bytes, rows packed: the plugin's byte order.
  QByteArray data;
  double hotxOrigin = 0;
  double hotyOrigin = 0;
  double hotx = 0;
  double hoty = 0;
  int width = 0;
  int height = 0;

  // Rescales to s (with the minimum size rule) and answers the key at the scale taken.
  QString updateGetKey(double s);
  // The key at scale s: peerId_id_w_h with w and h the scaled size in 1e-7 pixels.
  QString keyAt(double s) const;
  // Answers the scale in effect: a cursor asked below 12 pixels wide is made at least 12 on
  // both sides (not at 1.0); the pixels are rebuilt from the unscaled image only when the scale
  // changed.
  double checkUpdateScale(double s);
  static qint64 doubleToInt(double v);
};

// The BGRA bytes of an image (any format), rows packed.
QByteArray bgraBytes(const QImage& image);

// A built-in cursor made from an embedded PNG.
class PredefinedCursor {
 public:
  using HotGetter = std::function<double(int)>;
  PredefinedCursor(QByteArray base64Png, QString id, HotGetter hotxGetter = {},
                   HotGetter hotyGetter = {});

  const QString& id() const { return id_; }
  // The image to paint, null when the PNG did not decode.
  const QImage& image() const { return image_; }
  // Its record, null when the PNG did not decode.
  CursorData* cache() const { return cache_.get(); }

 private:
  void init();

  QByteArray base64Png_;
  QString id_;
  HotGetter hotxGetter_;
  HotGetter hotyGetter_;
  QImage bitmap_;
  QImage image_;
  std::unique_ptr<CursorData> cache_;
};

inline constexpr char kPreDefaultCursorPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAASUlEQVR42u2VsQ0AIAzDei2fcDc8wABVIRGypc72lEYAAG"
    "Tooy1PJn4Ssiu/EnEqL4+QBmTlZREEECAPYAcsptjiGVm8YwD4kQkAVo4wMeWdzwAAAABJRU5ErkJggg==";
inline constexpr char kPreForbiddenCursorPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAMAAABEpIrGAAAADFBMVEUAAADcHh7///8AAABpryuAAAAABHRSTlMA////"
    "sy1AiAAAAH5JREFUeNqd0lEKACEIBFB17n/"
    "nJSvYVkdj5yvwYVKK3EY9TZkSPULq4ZgDycDZOREaRKiHWyL4DJqAlyBAFIBWQGBTFMCwBpZUDAAl77CApWALByj+"
    "YgAX7LsdGPhGLAC6UxMY6NptgAZwsYH9B55yit2mBGiA9Hf0LUbkPg+n+AH4H7zmjQAAAABJRU5ErkJggg==";

// The window's built-in cursors, made on first use: id "-1" (a translucent blue disc, hotspot at
// its centre) and id "-2" (a prohibition sign with an arrow, hotspot at its top-left corner).
PredefinedCursor& preDefaultCursor(WindowContext& context);
PredefinedCursor& preForbiddenCursor(WindowContext& context);

// What the pointer over the view shows.
struct MouseCursor {
  enum class Kind {
    // Whatever the view underneath gives it.
    defer,
    // The cursor registered under key.
    custom,
    // No pointer at all.
    none,
  };
  Kind kind = Kind::defer;
  QString key;
  bool operator==(const MouseCursor&) const = default;
};

// Registers record at scale with the custom-cursor plugin once per key of the cursor model (not
// awaited) and answers the cursor that names its key; no record answers the deferring cursor.
MouseCursor buildCursorOfCache(CursorModel& model, CursorData* record, double scale);

// Sets the cursor of the window of context through the custom-cursor plugin (not awaited).
void applyMouseCursor(WindowContext& context, const MouseCursor& cursor);
// Deletes the cursor registered under key (not awaited).
void deleteMouseCursor(WindowContext& context, const QString& key);

}  // namespace orvanta
