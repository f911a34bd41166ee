/*
 * Copies a display's raw frame into an owned image, publishes it through update and then hands the
 * buffer back to the core with nextRgba.
 */
#include "image_model.h"

#include <cstring>

#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/platform_ffi.h"
#include "utils/debug_print.h"

namespace orvanta {

ImageModel::ImageModel(FFI& parent) : FfiSubModel(parent) {}

QCoro::Task<void> ImageModel::onRgba(int display, std::span<const uint8_t> rgba) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  FFI* parent = parentFFI();
  const std::optional<Display> d =
      parent ? parent->ffiModel().pi().tryGetDisplayIfNotAllDisplay(display) : std::nullopt;
  // A frame whose size is not the display's is never read.
  if (d && d->width > 0 && d->height > 0 &&
      rgba.size() == size_t(d->width) * size_t(d->height) * 4) {
    QImage image(d->width, d->height, QImage::Format_RGBA8888);
    if (!image.isNull()) {
      // One copy is enough because four-byte pixels leave no row padding; a 1920 by 1080 display
      // needs exactly 8294400 bytes.
      std::memcpy(image.bits(), rgba.data(), rgba.size());
      update(image);
    }
  } else {
    debugPrint(QStringLiteral("onRgba error: the frame of display %1 has %2 bytes")
                   .arg(display)
                   .arg(rgba.size()));
  }
  // This stays after the copy, since the acknowledgement ends the buffer's validity.
  ctx->platformFFI().nextRgba(sessionId(), display);
}

void ImageModel::update(const QImage& image) {
  image_ = image;
  emit imageChanged();
}

}  // namespace orvanta
