/*
 * Checks that a buffer of RGBA bytes can fill the given size, then copies its pixels into an image
 * independent of the buffer. The coroutine awaits nothing, so the work is done within the call
 * that runs it. Each failure logs a line and gives nullopt.
 */
#include "base/image_utils.h"

#include "base/debug_print.h"

namespace orvanta {

QCoro::Task<std::optional<QImage>> decodeImageFromPixels(QByteArray rgba, int width, int height) {
  if (width <= 0 || height <= 0) {
    debugPrint(
        QStringLiteral("ImageDescriptor.raw failed: invalid size %1x%2").arg(width).arg(height));
    co_return std::nullopt;
  }
  const qint64 rowBytes = qint64(width) * 4;
  // Only too few bytes fail: 2x2 pixels need 16, and bytes beyond those are ignored.
  if (rgba.size() < rowBytes * height) {
    debugPrint(QStringLiteral("ImageDescriptor.raw failed: %1 bytes do not hold %2x%3 RGBA pixels")
                   .arg(rgba.size())
                   .arg(width)
                   .arg(height));
    co_return std::nullopt;
  }
  // A view over the buffer, then a copy that owns its pixels: the caller owns the image.
  const QImage view(reinterpret_cast<const uchar*>(rgba.constData()), width, height,
                    static_cast<qsizetype>(rowBytes), QImage::Format_RGBA8888);
  QImage image = view.copy();
  if (image.isNull()) {
    debugPrint(
        QStringLiteral("instantiateCodec failed: out of memory for %1x%2").arg(width).arg(height));
    co_return std::nullopt;
  }
  co_return image;
}

}  // namespace orvanta
