// The image view of a session page: paints the peer's frames (decoded images, or the textures
// the core fills) at the canvas's offset and scale; lays out scroll bars when the scaled image is
// larger than the view and the scroll style asks for them; and, on the remote page, chooses the
// mouse cursor over the image. Only the image's rectangle is painted; at scale 1 without
// smoothing.
#pragma once

#include <QPainter>
#include <QPointer>
#include <QRectF>
#include <QScrollBar>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "base/observable.h"
#include "remote/model/canvas_model.h"
#include "remote/model/custom_cursor.h"
#include "session/peer_info.h"

namespace orvanta {

class FFI;

// The scale of the automatic-scroll image: a "Linux" peer's first shown display of a scale above
// 1 lays its desktop out at that scale, so the image is drawn that much smaller.
double autoScrollImageScale(double canvasScale, const QString& platform,
                            const QList<Display>& shownDisplays, bool remotePage = true);
// The blank before content centred in a larger view: half the difference, truncated (0 when the
// content is larger, or for NaN).
int crossScrollBlank(double view, double content);

// The cursor over the image, as decided from the page's flags.
enum class CursorRegionChoice { defer, none, custom, forbidden };
struct CursorRegionInput {
  bool cursorOverImage = false;
  bool cursorEmbedded = false;
  bool relativeMouseMode = false;
  bool keyboardEnabled = true;
  bool remoteCursorMoved = false;
};
CursorRegionChoice cursorRegionChoice(const CursorRegionInput& in);
// The scale of the cursor image: the canvas scale times the device pixel ratio when the cursor
// is zoomed in the "adaptive" view, else 1.
double cursorRegionScale(double canvasScale, double devicePixelRatio, bool zoomCursor,
                         const QString& viewStyle);

// Where each shown display's texture lands: (display index of the texture, rectangle).
struct PlacedTexture {
  int display = 0;
  QRectF rect;
};
QList<PlacedTexture> placeTextures(const PeerInfo& pi, const std::optional<EdgeRect>& shownRect,
                                   QPointF offset, double scale, bool remotePage);

class ImageSurface;

class ImagePaint : public QWidget {
  Q_OBJECT
 public:
  // Wraps the painted image in the page's raw input region.
  using ListenerBuilder = std::function<QWidget*(QWidget* child)>;
  struct Flags {
    // Remote page only: null on the camera page.
    Observable<bool>* zoomCursor = nullptr;
    Observable<bool>* keyboardEnabled = nullptr;
    Observable<bool>* remoteCursorMoved = nullptr;
  };

  ImagePaint(FFI& ffi, bool cameraPage, Observable<bool>& cursorOverImage, Flags flags,
             ListenerBuilder listenerBuilder, QWidget* parent = nullptr);
  ~ImagePaint() override;

  bool cameraPage() const { return camera_; }
  // True while the scroll bars lay the image out (overflow, not scrollauto).
  bool scrollMode() const { return scrollMode_; }
  QScrollBar* horizontalBar() const { return hbar_; }
  QScrollBar* verticalBar() const { return vbar_; }
  // The widget the painted image lies in (the raw input region), null for an empty view.
  QWidget* region() const { return region_; }
  // The cursor applied last.
  const MouseCursor& appliedCursor() const { return appliedCursor_; }
  // Paints the image as the view shows it within rect (in the view's coordinates; the scroll
  // bars left out), for a panel over the view that paints what lies beneath it.
  void paintImageOn(QPainter& painter, const QRect& rect) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class ImageSurface;
  class BarPosition;
  void relayout();
  void updateCursorRegion();
  void onImageChanged();

  QPointer<FFI> ffi_;
  bool camera_;
  QPointer<Observable<bool>> cursorOverImage_;
  Flags flags_;
  ImageSurface* surface_;
  QWidget* region_;
  QScrollBar* hbar_;
  QScrollBar* vbar_;
  std::unique_ptr<BarPosition> hpos_;
  std::unique_ptr<BarPosition> vpos_;
  bool scrollMode_ = false;
  QSizeF content_;
  MouseCursor appliedCursor_;
  bool cursorApplied_ = false;
};

}  // namespace orvanta
