/*
 * Works out where a docked toolbar lies and turns its edge and fraction into text and back. A
 * place is an edge and a share of the free space along it, horizontal for top and bottom, vertical
 * for left and right. toolbarOffsetForEdge() turns that share into a position, and
 * fractionForAlignedDrag() goes the other way during a drag. The functions keep no state; missing
 * or unreadable values mostly fall back to the top edge or to 0.5.
 */
#include "remote/ui/toolbar_geometry.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace orvanta {

QString toolbarEdgeName(ToolbarEdge edge) {
  switch (edge) {
    case ToolbarEdge::top:
      return QStringLiteral("top");
    case ToolbarEdge::right:
      return QStringLiteral("right");
    case ToolbarEdge::bottom:
      return QStringLiteral("bottom");
    case ToolbarEdge::left:
      return QStringLiteral("left");
  }
  return QStringLiteral("top");
}

// The match is exact, so empty text, other capitals or an unknown word all give top.
ToolbarEdge parseToolbarEdge(const QString& text) {
  if (text == QLatin1String("right")) return ToolbarEdge::right;
  if (text == QLatin1String("bottom")) return ToolbarEdge::bottom;
  if (text == QLatin1String("left")) return ToolbarEdge::left;
  return ToolbarEdge::top;
}

QPointF alignmentForEdge(ToolbarEdge edge, double fraction) {
  // Maps 0..1 to -1..1 with the centre at 0: a fraction of 0.25 gives -0.5.
  const double a = 2 * fraction - 1;
  switch (edge) {
    case ToolbarEdge::top:
      return {a, -1};
    case ToolbarEdge::right:
      return {1, a};
    case ToolbarEdge::bottom:
      return {a, 1};
    case ToolbarEdge::left:
      return {-1, a};
  }
  return {a, -1};
}

QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size) {
  const QSizeF s = size.value_or(isHorizontalEdge(edge) ? QSizeF(360, 40) : QSizeF(40, 360));
  // The size may have been measured while the toolbar lay the other way: 360 x 40 becomes 40 x 360
  // on the left edge.
  const double longest = std::max(s.width(), s.height());
  const double shortest = std::min(s.width(), s.height());
  return isHorizontalEdge(edge) ? QSizeF(longest, shortest) : QSizeF(shortest, longest);
}

std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double lower, double upper) {
  // The limits belong to the horizontal edges; the vertical ones may be used over their whole
  // length.
  if (isHorizontalEdge(edge)) return {lower, upper};
  return {0.0, 1.0};
}

QString toolbarRawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdge,
                           const QString& fraction) {
  if (multiEdge) {
    if (!fraction.isEmpty()) return fraction;
    // Without a stored fraction only the top edge can take over dragX. With dragX "0.3", top gives
    // "0.3" and left gives "0.5".
    if (edge != ToolbarEdge::top) return QStringLiteral("0.5");
  }
  return dragX.isEmpty() ? QStringLiteral("0.5") : dragX;
}

QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF toolbarSize, double fraction) {
  const double w = toolbarSize.width();
  const double h = toolbarSize.height();
  switch (edge) {
    case ToolbarEdge::top:
      return {(view.width() - w) * fraction, 0};
    case ToolbarEdge::right:
      return {view.width() - w, (view.height() - h) * fraction};
    case ToolbarEdge::bottom:
      return {(view.width() - w) * fraction, view.height() - h};
    case ToolbarEdge::left:
      return {0, (view.height() - h) * fraction};
  }
  return {};
}

double fractionForAlignedDrag(double position, double grab, double min, double screenLength,
                              double max, double toolbarLength) {
  const double room = screenLength - toolbarLength;
  double r = 0;
  // Without room every fraction would be the same place, so 0.5 is taken and a division by zero
  // avoided. With 640 px of room, position 260 and grab 100 give 0.25.
  if (room > 0 || std::isnan(room)) {
    r = (position - grab) / room;
  } else {
    r = 0.5;
  }
  // Plain comparisons rather than std::clamp, which requires min <= max; here max wins if they
  // cross. NaN passes through unchanged.
  if (r < min) r = min;
  if (r > max) r = max;
  return r;
}

ToolbarEdge nearestToolbarEdge(QPointF point, QSizeF view, bool allowMultiEdge, ToolbarEdge current,
                               std::optional<ToolbarEdge> previewEdge) {
  if (!allowMultiEdge) return current;
  const std::array<std::pair<ToolbarEdge, double>, 4> distances{{
      {ToolbarEdge::top, point.y()},
      {ToolbarEdge::right, view.width() - point.x()},
      {ToolbarEdge::bottom, view.height() - point.y()},
      {ToolbarEdge::left, point.x()},
  }};
  ToolbarEdge best = current;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (auto [edge, distance] : distances) {
    // The previewed edge gets a 50 px advantage, so the preview does not flicker near a corner. At
    // 60 px from the top and 40 px from the left, a top preview counts as 10 and stays.
    if (previewEdge && edge == *previewEdge) distance -= 50;
    // A NaN compares false: it never wins.
    if (distance < bestDistance) {
      best = edge;
      bestDistance = distance;
    }
  }
  return best;
}

double dragGrabOffsetForEdge(ToolbarEdge edge, std::optional<double> grabAlong,
                             QSizeF toolbarSize) {
  const double length = isHorizontalEdge(edge) ? toolbarSize.width() : toolbarSize.height();
  double g = grabAlong.value_or(0);
  // Keeps the grab point on the toolbar: 380 on a length of 360 becomes 360.
  if (g < 0) g = 0;
  if (g > length) g = length;
  return g;
}

// A collapsed toolbar's chevron points into the view, where it will open; an open one's points to
// its edge.
ChevronDirection collapseChevron(ToolbarEdge edge, bool collapsed) {
  switch (edge) {
    case ToolbarEdge::top:
      return collapsed ? ChevronDirection::down : ChevronDirection::up;
    case ToolbarEdge::right:
      return collapsed ? ChevronDirection::left : ChevronDirection::right;
    case ToolbarEdge::bottom:
      return collapsed ? ChevronDirection::up : ChevronDirection::down;
    case ToolbarEdge::left:
      return collapsed ? ChevronDirection::right : ChevronDirection::left;
  }
  return ChevronDirection::up;
}

QString fractionText(double value) {
  if (!std::isfinite(value)) return QStringLiteral("0.5");
  std::array<char, 64> buffer{};
  // Gives the shortest text that reads back as the same double, with a point whatever the locale.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  // Whole numbers get a decimal part, so 1 is written "1.0"; text with a point or an exponent
  // stays as it is.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return QString::fromStdString(text);
}

std::optional<double> parseFraction(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace orvanta
