#include "remote/model/image_model.h"

#include "base/debug_print.h"
#include "base/heap_blocks.h"
#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "remote/model/canvas_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

namespace orvanta {

namespace {

// While frames change most of the image, only one frame in this many is compared with the one
// shown: the others are converted whole, with the stores a large copy streams, and repaint the
// whole image. Comparing such a frame reads the image shown besides writing it, for nothing.
constexpr int kCompareEveryBusyFrame = 8;

qint64 area(const QRegion& region) {
  qint64 sum = 0;
  for (const QRect& r : region) sum += qint64(r.width()) * r.height();
  return sum;
}

}  // namespace

ImageModel::ImageModel(FFI& parent) : FfiSubModel(parent) {}

ImageModel::~ImageModel() {
  if (!image_.isNull()) trimHeapSoon();
}

TiedTask<void> ImageModel::onRgba(int display, QString peerId) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  FFI* parent = parentFFI();
  int width = 0;
  int height = 0;
  if (parent != nullptr) {
    if (const std::optional<EdgeRect> rect = parent->ffiModel().pi().getDisplayRect(display)) {
      width = static_cast<int>(rect->width());
      height = static_cast<int>(rect->height());
    }
  }
  // The frame is written over the image shown when nothing else holds its pixels: painting
  // reads them only during a paint event, so one image per session is enough. Not while a
  // first-image step waits (that image is not installed yet), nor for a frame of another peer.
  const bool samePeer = parent != nullptr && parent->id() == peerId;
  const bool refill = samePeer && !firstImageRunning_ && !image_.isNull();
  QImage none;
  std::optional<QImage> image;
  // A frame written over the image shown is compared with it on the way, so that only what it
  // changed is repainted.
  const bool compare = refill && busyFrames_ % kCompareEveryBusyFrame == 0;
  QRegion damage;
  try {
    // The size is read first and must be the display's: a frame of another size is never read.
    // The acknowledgement comes once the frame is copied, on every path.
    image = ctx->platformFFI().takeRgbaImage(sessionId(), display, width, height,
                                             refill ? image_ : none, compare ? &damage : nullptr);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("onRgba error: ") + QString::fromUtf8(e.what()));
  }
  // A frame that cannot be used keeps the image shown, and is no first image: a transient error
  // must not reset the view or move the peer's mouse.
  if (!image) co_return;
  if (refill && image_.isNull()) {
    // Its own pixels, refilled: the same image, newer.
    image_ = std::move(*image);
    if (compare) {
      busyFrames_ = area(damage) * 2 >= qint64(image_.width()) * image_.height() ? 1 : 0;
      damage_ = std::move(damage);
    } else {
      ++busyFrames_;
      damage_ = QRegion(image_.rect());
    }
    emit imageChanged();
    co_return;
  }
  // The session was closed or restarted for another peer since the notice.
  if (!samePeer) co_return;
  co_await update(std::move(*image));
}

TiedTask<void> ImageModel::update(QImage image) {
  if (image.isNull()) {
    disposeImage();
    co_return;
  }
  if (firstImageRunning_) {
    pendingFirst_ = std::move(image);
    co_return;
  }
  if (image_.isNull() && !pixelsLetGo_) {
    FFI* parent = parentFFI();
    if (parent != nullptr) {
      firstImageRunning_ = true;
      pendingFirst_ = std::move(image);
      const int generation = generation_;
      std::exception_ptr failure;
      try {
        CanvasModel& canvas = parent->model<CanvasModel>();
        co_await canvas.updateViewStyle();
        co_await canvas.updateScrollStyle();
        co_await canvas.initializeEdgeScrollEdgeThickness();
        co_await initializeCursorAndCanvas(*parent);
      } catch (const OwnerGone&) {
        throw;
      } catch (...) {
        failure = std::current_exception();
      }
      firstImageRunning_ = false;
      image = std::move(pendingFirst_);
      pendingFirst_ = QImage();
      // Released meanwhile (the session closed or the display changed): nothing is shown.
      if (generation != generation_ || image.isNull()) {
        if (failure) std::rethrow_exception(failure);
        co_return;
      }
      if (failure) {
        // The image is still shown; the step's failure is reported by whoever started it.
        image_ = std::move(image);
        damage_ = QRegion(image_.rect());
        pixelsLetGo_ = false;
        emit imageChanged();
        std::rethrow_exception(failure);
      }
    }
  }
  image_ = std::move(image);
  damage_ = QRegion(image_.rect());
  busyFrames_ = 0;
  pixelsLetGo_ = false;
  emit imageChanged();
}

void ImageModel::disposeImage() {
  ++generation_;
  if (!image_.isNull()) trimHeapSoon();
  image_ = QImage();
  damage_ = QRegion();
  pendingFirst_ = QImage();
  pixelsLetGo_ = false;
}

void ImageModel::setFramesPaused(bool paused) {
  if (paused == framesPaused_) return;
  framesPaused_ = paused;
  if (paused) return;
  const QSet<int> held = std::exchange(heldFrames_, {});
  FFI* parent = parentFFI();
  if (parent == nullptr) return;
  for (int display : held) spawn(onRgba(display, parent->id()), QStringLiteral("held frame"));
}

bool ImageModel::holdFrame(int display) {
  if (!framesPaused_) return false;
  heldFrames_.insert(display);
  // Nothing paints the page meanwhile, and the held frame replaces the image when it shows.
  if (!image_.isNull()) {
    image_ = QImage();
    damage_ = QRegion();
    pixelsLetGo_ = true;
    trimHeapSoon();
  }
  return true;
}

void ImageModel::dropHeldFrames() {
  const QSet<int> held = std::exchange(heldFrames_, {});
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) return;
  for (int display : held) ctx->platformFFI().nextRgba(sessionId(), display);
}

void ImageModel::setUseTextureRender(bool value) {
  useTextureRender_ = value;
  emit useTextureRenderChanged();
}

void ImageModel::updateUserTextureRender() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) return;
  const bool value = core(*ctx).mainGetUseTextureRender();
  if (value == useTextureRender_) return;
  useTextureRender_ = value;
  emit useTextureRenderChanged();
}

}  // namespace orvanta
