// The keyboard focus indicator of every control: a solid ring in a colour that stands out from
// the theme's backgrounds (at least 3:1), with a thin line of the background inside it so that it
// shows on a filled button too. Drawn only when the focus came from the keyboard; a click shows
// no ring. The program's style (AppStyle) draws it for every window.
#pragma once

#include <QColor>

class QPainter;
class QStyleOption;
class QWidget;

namespace orvanta {

// The ring's colour in the theme of widget's window.
QColor focusRingColor(const QWidget* widget);

// Draws the ring for a focus frame that the keyboard gave; false when the option asks for none
// (a click, or no keyboard focus change), so that the caller draws the platform's own.
bool drawFocusRing(const QStyleOption& option, QPainter& painter, const QWidget* widget);

}  // namespace orvanta
