// The handle of one window of the sub-window host by id: each operation is one message on the
// host's window channel, sent from the window whose context made the handle. A handle is a value:
// making one sends nothing, and any number of handles for one id may exist. The host's answer
// completes the task; its error fails it.
#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>

namespace orvanta {

class Engine;
class WindowContext;

// The edges from which a window can be resized; the name goes over the channel.
enum class SubWindowResizeEdge {
  top,
  topLeft,
  topRight,
  bottom,
  bottomLeft,
  bottomRight,
  left,
  right,
};
// "topLeft".
QString subWindowResizeEdgeName(SubWindowResizeEdge edge);
// "SubWindowResizeEdge.topLeft".
QString subWindowResizeEdgeText(SubWindowResizeEdge edge);

class WindowController {
 public:
  // The handle of windowId, sending from context's window. (The one implementation of the
  // controller: the host's window channel.)
  static WindowController fromWindowId(WindowContext& context, int windowId);
  static WindowController fromWindowId(Engine& engine, int windowId);

  int windowId() const { return windowId_; }

  QCoro::Task<void> show() const;
  QCoro::Task<void> hide() const;
  QCoro::Task<void> close() const;
  QCoro::Task<void> focus() const;
  QCoro::Task<void> center() const;
  QCoro::Task<void> minimize() const;
  QCoro::Task<void> maximize() const;
  QCoro::Task<void> unmaximize() const;
  QCoro::Task<void> startDragging() const;
  // An absent answer reads as false.
  QCoro::Task<bool> isMaximized() const;
  QCoro::Task<bool> isMinimized() const;
  QCoro::Task<bool> isHidden() const;
  QCoro::Task<void> setFrame(QRectF frame) const;
  // The frame {x, y, width, height} as the rectangle (x, y) to (x + width, y + height).
  QCoro::Task<QRectF> getFrame() const;
  QCoro::Task<void> setTitle(QString title) const;
  QCoro::Task<void> setFullscreen(bool fullscreen) const;
  QCoro::Task<void> setPreventClose(bool preventClose) const;
  QCoro::Task<void> showTitleBar(bool show) const;
  QCoro::Task<void> setInitBackgroundColor(QColor color) const;
  QCoro::Task<bool> startResizing(SubWindowResizeEdge edge) const;

 private:
  WindowController(Engine* engine, int windowId);

  QPointer<Engine> engine_;
  int windowId_;
};

}  // namespace orvanta
