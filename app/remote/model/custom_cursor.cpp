/*
 * Turns cursor images into pixel data for the window's custom-cursor plugin and has the plugin
 * create, show and delete cursors. buildCursorOfCache scales a record, registers it when its key
 * is new to the cursor model and answers a MouseCursor, which applyMouseCursor then shows. The key
 * holds the scaled size, so one shape at two sizes makes two plugin cursors. Built-in cursors
 * carry the same kind of record as the peer's and take the same path.
 */
#include "remote/model/custom_cursor.h"

#include <cmath>
#include <cstdio>

#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "context/window_context.h"
#include "engine.h"
#include "plugin_calls.h"
#include "remote/model/cursor_model.h"

namespace orvanta {

namespace {

namespace cc = plugins::custom_cursor;

// Calls the window's custom-cursor plugin; a failure is logged, never raised.
template <class Call>
QCoro::Task<void> callCursorPlugin(QPointer<Engine> engine, typename Call::Request request) {
  // The task may outlive its caller, so it owns the request and holds the engine through a
  // QPointer, which turns null when the engine is destroyed.
  if (!engine) co_return;
  try {
    co_await plugins::callChannel<Call>(*engine, request);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("custom cursor ") + QLatin1String(Call::kName) +
               QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace

// data must already be the pixels at scale: nothing is rescaled here, and checkUpdateScale leaves
// data alone while the scale stays equal.
CursorData::CursorData(QString peerId, QString id, QImage image, double scale, QByteArray data,
                       double hotx, double hoty, int width, int height)
    : peerId(std::move(peerId)),
      id(std::move(id)),
      image(std::move(image)),
      scale(scale),
      data(std::move(data)),
      hotxOrigin(hotx),
      hotyOrigin(hoty),
      hotx(hotx * scale),
      hoty(hoty * scale),
      width(width),
      height(height) {}

// Makes scales comparable as integers: 0.5 becomes 5,000,000, and differences lost in the rounding
// do not count as a change.
qint64 CursorData::doubleToInt(double v) {
  return std::llround(v * 10'000'000.0);
}

// For peer "p", id "7" and a 32 by 32 cursor at 0.5 this gives "p_7_160000000_160000000".
QString CursorData::keyAt(double s) const {
  return peerId + QLatin1Char('_') + id + QLatin1Char('_') +
         QString::number(doubleToInt(width * s)) + QLatin1Char('_') +
         QString::number(doubleToInt(height * s));
}

QString CursorData::updateGetKey(double s) {
  // The scale is settled first, because the minimum size may raise it and the key has to describe
  // the pixels now in data.
  return keyAt(checkUpdateScale(s));
}

double CursorData::checkUpdateScale(double s) {
  // Only the width is tested: a cursor asked below 12 pixels is made at least 12 on both sides.
  if (s != 1.0 && width > 0 && height > 0 && static_cast<qint64>(width * s) < 12)
    s = std::max(12.0 / width, 12.0 / height);
  if (doubleToInt(scale) != doubleToInt(s)) {
    // Always from the unscaled image, so that rescaling never degrades it.
    const int w = static_cast<int>(width * s);
    // buildCursorOfCache truncates the size it sends in the same way; the two must agree, or the
    // size would not fit the bytes. A side that truncates to 0 leaves data empty.
    const int h = static_cast<int>(height * s);
    data = (w > 0 && h > 0)
               ? bgraBytes(image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
               : QByteArray();
  }
  scale = s;
  // Computed from the unscaled hotspot, so repeated rescaling adds up no error.
  hotx = hotxOrigin * s;
  hoty = hotyOrigin * s;
  return s;
}

QByteArray bgraBytes(const QImage& image) {
  if (image.isNull()) return {};
  // RGBA bytes with red and blue exchanged are BGRA bytes, whatever the machine's byte order.
  const QImage bgra = image.convertToFormat(QImage::Format_RGBA8888).rgbSwapped();
  QByteArray out;
  out.reserve(qsizetype(bgra.width()) * bgra.height() * 4);
  // Copies width times 4 bytes from each row, so the result does not depend on the image's bytes
  // per line.
  for (int y = 0; y < bgra.height(); ++y)
    out.append(reinterpret_cast<const char*>(bgra.constScanLine(y)), qsizetype(bgra.width()) * 4);
  return out;
}

PredefinedCursor::PredefinedCursor(QByteArray base64Png, QString id, HotGetter hotxGetter,
                                   HotGetter hotyGetter)
    : base64Png_(std::move(base64Png)),
      id_(std::move(id)),
      hotxGetter_(std::move(hotxGetter)),
      hotyGetter_(std::move(hotyGetter)) {
  init();
}

// On a decoding failure image_ and cache_ stay null. On success bitmap_ keeps plain RGBA for the
// record, and image_ gets the premultiplied form for painting.
void PredefinedCursor::init() {
  const QByteArray png =
      QByteArray::fromBase64(base64Png_, QByteArray::AbortOnBase64DecodingErrors);
  if (png.isEmpty() || !bitmap_.loadFromData(png, "PNG") || bitmap_.isNull()) {
    bitmap_ = QImage();
    return;
  }
  bitmap_ = bitmap_.convertToFormat(QImage::Format_RGBA8888);
  image_ = bitmap_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image_.isNull()) {
    std::printf("decodeImageFromPixels failed, pre-defined cursor %s\n", qPrintable(id_));
    return;
  }
  const int w = bitmap_.width();
  const int h = bitmap_.height();
  // A missing getter puts the hotspot at 0 on that axis; the getters receive the bitmap's own
  // width and height.
  cache_ = std::make_unique<CursorData>(QString(), id_, bitmap_, 1.0, bgraBytes(bitmap_),
                                        hotxGetter_ ? hotxGetter_(w) : 0.0,
                                        hotyGetter_ ? hotyGetter_(h) : 0.0, w, h);
}

namespace {
// The window's built-in cursors, kept in its store under their own types.
struct PreDefaultCursorHolder {
  PredefinedCursor cursor{QByteArray(kPreDefaultCursorPng), QStringLiteral("-1"),
                          [](int w) { return w / 2.0; }, [](int h) { return h / 2.0; }};
};
struct PreForbiddenCursorHolder {
  PredefinedCursor cursor{QByteArray(kPreForbiddenCursorPng), QStringLiteral("-2")};
};
}  // namespace

PredefinedCursor& preDefaultCursor(WindowContext& context) {
  return context.locator()
      .findOrPut<PreDefaultCursorHolder>([] { return std::make_shared<PreDefaultCursorHolder>(); },
                                         {}, true)
      .cursor;
}

PredefinedCursor& preForbiddenCursor(WindowContext& context) {
  return context.locator()
      .findOrPut<PreForbiddenCursorHolder>(
          [] { return std::make_shared<PreForbiddenCursorHolder>(); }, {}, true)
      .cursor;
}

// Rescales the record in place even when the key is already known, so the record reflects the
// scale asked for last.
MouseCursor buildCursorOfCache(CursorModel& model, CursorData* record, double scale) {
  if (record == nullptr) return {};
  // Has to come before the request is built, since it updates the scale, pixels and hotspot read
  // below.
  const QString key = record->updateGetKey(scale);
  if (!model.cachedKeys().contains(key)) {
    debugPrint(QStringLiteral("Register custom cursor with key ") + redactLink(key) +
               QStringLiteral(" (") + QString::number(record->hotx) + QLatin1Char(',') +
               QString::number(record->hoty) + QLatin1Char(')'));
    if (WindowContext* ctx = model.windowContextOf()) {
      const cc::CursorImage image{key,
                                  record->data,
                                  static_cast<int>(record->width * record->scale),
                                  static_cast<int>(record->height * record->scale),
                                  record->hotx,
                                  record->hoty};
      spawn(callCursorPlugin<cc::CreateCursor>(ctx->engine(), image),
            QStringLiteral("createCursor"));
    }
    // Noted at once, without waiting for the plugin, so a further call for the same key does not
    // send the pixels again.
    model.addKey(key);
  }
  return {MouseCursor::Kind::custom, key};
}

// The plugin has no notion of deferring, so that kind is shown as the system cursor "basic", and a
// hidden pointer as "none".
void applyMouseCursor(WindowContext& context, const MouseCursor& cursor) {
  switch (cursor.kind) {
    case MouseCursor::Kind::custom:
      spawn(callCursorPlugin<cc::SetCursor>(context.engine(), {cursor.key}),
            QStringLiteral("setCursor"));
      return;
    case MouseCursor::Kind::none:
      spawn(callCursorPlugin<cc::SetSystemCursor>(context.engine(), {QStringLiteral("none")}),
            QStringLiteral("setSystemCursor"));
      return;
    case MouseCursor::Kind::defer:
      spawn(callCursorPlugin<cc::SetSystemCursor>(context.engine(), {QStringLiteral("basic")}),
            QStringLiteral("setSystemCursor"));
      return;
  }
}

// The caller must also drop the key from the cursor model, as CursorModel::clear does; otherwise
// buildCursorOfCache would take the cursor as still registered.
void deleteMouseCursor(WindowContext& context, const QString& key) {
  spawn(callCursorPlugin<cc::DeleteCursor>(context.engine(), {key}),
        QStringLiteral("deleteCursor"));
}

}  // namespace orvanta
