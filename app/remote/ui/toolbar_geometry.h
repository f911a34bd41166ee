// The remote toolbar's placement along the edges of its tab, as pure functions: the edge's
// alignment, the toolbar's size turned to an edge, the fraction's bounds, the stored text that
// gives the fraction, the nearest edge while dragging and the fraction of a drag.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>

namespace orvanta {

enum class ToolbarEdge { top, right, bottom, left };

// "top", "right", "bottom", "left".
QString toolbarEdgeName(ToolbarEdge edge);
// "right", "bottom" and "left" give those edges; any other text the top.
ToolbarEdge parseToolbarEdge(const QString& text);
inline bool isHorizontalEdge(ToolbarEdge edge) {
  return edge == ToolbarEdge::top || edge == ToolbarEdge::bottom;
}

// Alignment on a -1 (left, top) to 1 (right, bottom) scale, with a = 2f - 1: top (a, -1),
// right (1, a), bottom (a, 1), left (-1, a).
QPointF alignmentForEdge(ToolbarEdge edge, double fraction);
// The toolbar's size turned so that its longer side runs along the edge; without a measured
// size 360 x 40 (40 x 360 on the side edges).
QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size);
// (lower, upper) on the top and bottom edges, (0, 1) on the side edges.
std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double lower, double upper);
// The stored text that gives the fraction: with multi-edge docking the fraction text, else "0.5"
// for every edge but the top; otherwise (and on the top edge) the drag-x text, else "0.5".
QString toolbarRawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdge,
                           const QString& fraction);
// The top-left corner of a toolbar of toolbarSize docked at edge and fraction in a view of size.
QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF toolbarSize, double fraction);
// The fraction for a pointer at position, grabbed grab from the toolbar's start, within
// [min, max]; 0.5 (kept within the bounds) when the toolbar does not fit.
double fractionForAlignedDrag(double position, double grab, double min, double screenLength,
                              double max, double toolbarLength);
// The edge nearest to point (view of size), with 50 px in favour of the previewed edge; ties go
// to the earlier of top, right, bottom, left. Without multi-edge docking: current.
ToolbarEdge nearestToolbarEdge(QPointF point, QSizeF view, bool allowMultiEdge, ToolbarEdge current,
                               std::optional<ToolbarEdge> previewEdge);
// The grab's component along the edge, within 0 and the toolbar's length along it.
double dragGrabOffsetForEdge(ToolbarEdge edge, std::optional<double> grabAlong, QSizeF toolbarSize);

// The chevron of the collapse button: the direction it points.
enum class ChevronDirection { up, right, down, left };
ChevronDirection collapseChevron(ToolbarEdge edge, bool collapsed);

// A double as the shortest text that reads back the same, with ".0" on whole values.
QString fractionText(double value);
// A stored number; none when the text is not one.
std::optional<double> parseFraction(const QString& text);

}  // namespace orvanta
