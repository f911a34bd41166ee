// The sub-model of a session object for the session's remote image: the frames of the displays
// as images, and the callbacks that wait for the first one.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>

#include "models/ffi_sub_model.h"

namespace orvanta {

class ImageModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit ImageModel(FFI& parent);

  // Takes a display's frame (a view of the core's buffer, valid until the acknowledgement) at
  // the display's size and always acknowledges it, also when it cannot be used.
  QCoro::Task<void> onRgba(int display, std::span<const uint8_t> rgba);
  // Drops the image (null) or shows image.
  void update(const QImage& image);

  // The newest image, null before the first frame and after update with none.
  const QImage& image() const { return image_; }
  // Called with the peer ID once the first image of a session (or of a reconnect) is shown.
  QList<std::function<void(const QString& peerId)>> callbacksOnFirstImage;

 signals:
  void imageChanged();

 private:
  QImage image_;
};

}  // namespace orvanta
