// Small helpers that views share: a colour from a text, a timer that also runs at once, the
// program icon, the colour of disabled text.
#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QObject;
class QTimer;
class QWidget;

namespace orvanta {

// A stable colour for a text (an avatar's background, say): the text's 31-hash, its low 24 bits
// with bit 15 cleared, under alpha.
QColor str2color(const QString& text, int alpha = 255);
// The same as a 32-bit ARGB value.
quint32 str2argb(const QString& text, int alpha = 255);

// Runs callback on the next turn of the event loop and then once every period, whether or not
// an earlier run has finished. The timer belongs to parent; stopping or deleting it ends the
// repeats (deleting it before the first turn also skips the first run).
QTimer* periodic_immediate(std::chrono::milliseconds period,
                           std::function<QCoro::Task<void>()> callback, QObject* parent);

// The program icon at size × size: the bitmap asset, or the vector one when the bitmap cannot
// be loaded. A null pixmap when neither can.
QPixmap loadIcon(int size);

// Nothing when enabled; otherwise the theme's large-title text colour at 60 % opacity.
std::optional<QColor> disabledTextColor(const QWidget* widget, bool enabled);

}  // namespace orvanta
