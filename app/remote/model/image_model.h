// The sub-model of a session object for the session's remote image: the newest frame as an image
// ready to paint, the first-image step that sets up the canvas and the cursor, whether the frames
// are shown through textures instead, and the callbacks that wait for the first image.
#pragma once

#include <QImage>
#include <QList>
#include <QRegion>
#include <QSet>
#include <QString>
#include <functional>

#include "base/tied_task.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

class ImageModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<ImageModel>()).
  static const int sessionSlot;
  explicit ImageModel(FFI& parent);
  ~ImageModel() override;

  // One frame notice of display, for the session with peerId at the notice: reads the size of
  // the core's frame first and refuses a frame whose size is not the display's width × height ×
  // 4 (logged, dropped); otherwise converts it once into the image shown, in place when nothing
  // else holds its pixels. Acknowledges the frame exactly once on every path. A frame that cannot
  // be used keeps the image shown; a frame that arrives after the peer changed is dropped.
  TiedTask<void> onRgba(int display, QString peerId);
  // Shows image. The first image after none runs the first-image step (view style, scroll style,
  // edge band, cursor and canvas origin) before anybody hears of it. A null image releases the
  // one held without telling anybody.
  TiedTask<void> update(QImage image);
  // Releases the image without telling anybody; the next frame counts as a first image.
  void disposeImage();

  // The newest image, null before the first frame and after disposeImage, and while the page
  // is in the background with a newer frame held (see below).
  const QImage& image() const { return image_; }
  // Where the image changed with the last imageChanged, in image pixels: the whole image for a
  // new image, what the frame changed for a frame written over the one shown (empty: nothing).
  const QRegion& damage() const { return damage_; }
  // Whether the session has shown its first image (and not released it since): true also while
  // its pixels are let go in the background.
  bool hasImage() const { return !image_.isNull() || pixelsLetGo_; }

  // While the session's page is not shown (a tab in the background) its frames are not taken:
  // a frame notice is held unanswered, so the core draws no further frame of that display. Once
  // a notice is held the image's pixels go: the held frame is newer, stays in the core, and
  // showing the page again takes the newest frame of each held display at once, without a new
  // first-image step. The session object holds frames only once its first image is shown.
  void setFramesPaused(bool paused);
  bool framesPaused() const { return framesPaused_; }
  // Holds the notice of display while paused; false: the frame is to be taken now.
  bool holdFrame(int display);
  // The displays whose notices are held.
  int heldFrameCount() const { return int(heldFrames_.size()); }
  // Answers the held notices without reading them (the session starts over).
  void dropHeldFrames();

  bool useTextureRender() const { return useTextureRender_; }
  void setUseTextureRender(bool value);
  // Takes the global setting; listeners hear of it only when it changed.
  void updateUserTextureRender();

  // Called with the peer ID once the first image of a session (or of a reconnect) is shown.
  QList<std::function<void(const QString& peerId)>> callbacksOnFirstImage;

 signals:
  void imageChanged();
  void useTextureRenderChanged();

 private:
  QImage image_;
  QRegion damage_;
  // Frames in a row that changed most of the image (a video, a scrolling page), counted from
  // the last one compared; 0 while frames change little.
  int busyFrames_ = 0;
  // While the first-image step runs, the newest frame waits here.
  QImage pendingFirst_;
  bool firstImageRunning_ = false;
  // Counts the releases: a first-image step overtaken by one installs nothing.
  int generation_ = 0;
  bool useTextureRender_ = false;
  bool framesPaused_ = false;
  // The image's pixels went while its page is in the background; the next frame is no first
  // image.
  bool pixelsLetGo_ = false;
  QSet<int> heldFrames_;
};

}  // namespace orvanta
