// The resize edges that windows without a system frame draw along their border: pressing one
// starts a resize of the window through the sub-window host (the window system does the drag).
// With the Windows list of enabled edges only the top strip exists.
#pragma once

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "context/window_controller.h"

namespace orvanta {

class WindowContext;

// The edges of sub-windows, and of the main window's and install page's resize area. On Windows
// the system keeps resizing the other sides of a window without a title bar; elsewhere nothing
// does, so every side and corner is drawn.
#ifdef Q_OS_WIN
inline const QList<SubWindowResizeEdge> subWindowManagerEnableResizeEdges{
    SubWindowResizeEdge::topLeft, SubWindowResizeEdge::top, SubWindowResizeEdge::topRight};
#else
inline const QList<SubWindowResizeEdge> subWindowManagerEnableResizeEdges{
    SubWindowResizeEdge::topLeft, SubWindowResizeEdge::top,        SubWindowResizeEdge::topRight,
    SubWindowResizeEdge::left,    SubWindowResizeEdge::right,      SubWindowResizeEdge::bottomLeft,
    SubWindowResizeEdge::bottom,  SubWindowResizeEdge::bottomRight};
#endif
inline const QList<SubWindowResizeEdge> windowManagerEnableResizeEdges =
    subWindowManagerEnableResizeEdges;
inline constexpr QMargins kDragToResizeAreaPadding{0, 0, 0, 0};

// The system's resize cursor in the edge's direction.
Qt::CursorShape resizeCursorOf(SubWindowResizeEdge edge);

class DragToResizeEdge : public QWidget {
  Q_OBJECT
 public:
  DragToResizeEdge(WindowContext& context, SubWindowResizeEdge resizeEdge, QColor color,
                   int windowId, QWidget* parent = nullptr);

  SubWindowResizeEdge resizeEdge() const { return resizeEdge_; }
  // The cursor shown now: none (the cursor of what lies below) or the resize cursor.
  std::optional<Qt::CursorShape> currentCursor() const { return cursor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  void showCursor(std::optional<Qt::CursorShape> cursor);

  QPointer<WindowContext> context_;
  SubWindowResizeEdge resizeEdge_;
  QColor color_;
  int windowId_;
  std::optional<Qt::CursorShape> cursor_;
};

class SubWindowDragToResizeArea : public QWidget {
  Q_OBJECT
 public:
  SubWindowDragToResizeArea(
      WindowContext& context, int windowId, QWidget* child, double resizeEdgeSize,
      QColor resizeEdgeColor = Qt::transparent, QMargins resizeEdgeMargin = {},
      QMargins childMargin = {},
      QList<SubWindowResizeEdge> enableResizeEdges = subWindowManagerEnableResizeEdges,
      QWidget* parent = nullptr);

  double resizeEdgeSize() const { return edgeSize_; }
  void setResizeEdgeSize(double size);
  QWidget* child() const { return child_; }
  // The edge widget of an enabled edge, or null.
  DragToResizeEdge* edge(SubWindowResizeEdge which) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutEdges();

  QPointer<QWidget> child_;
  double edgeSize_;
  QMargins edgeMargin_;
  QList<DragToResizeEdge*> edges_;
};

// The area every sub-window uses around its content: transparent edges, no margins, the edge
// size of the window's state (0 while full screen or maximized), the sub-window edges.
SubWindowDragToResizeArea* subWindowResizeArea(WindowContext& context, QWidget* child,
                                               QWidget* parent = nullptr);

}  // namespace orvanta
