// The keyboard focus indicator of every control: a solid ring in a colour that stands out from
// the theme's backgrounds (at least 3:1), with a thin line of the background inside it so that it
// shows on a filled button too. Drawn only when the focus came from the keyboard; a click shows
// no ring. One style for the whole application, wrapping the platform's.
#pragma once

#include <QColor>
#include <QProxyStyle>

class QApplication;

namespace orvanta {

class FocusRingStyle : public QProxyStyle {
  Q_OBJECT
 public:
  using QProxyStyle::QProxyStyle;

  // The ring's colour in the theme of widget's window.
  static QColor ringColor(const QWidget* widget);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// Gives app the focus ring over its current style (once; a second call changes nothing).
void installFocusRingStyle(QApplication& app);

}  // namespace orvanta
