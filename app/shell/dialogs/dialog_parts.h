// Small pieces that the security and two-factor dialogs build their bodies from.
#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QProgressBar;
class QWidget;

namespace orvanta {

class OverlayDialogManager;
class WindowContext;

// The dialog layer of the window's global session object; null (logged with what) when the
// window has none.
OverlayDialogManager* globalDialogManager(WindowContext& context, const char* what);
// The translated title of a dialog.
QLabel* dialogTitle(WindowContext& context, const QString& key);
// A wrapping, selectable text.
QLabel* smallText(const QString& text, int pixelSize = 12);
// A label in the theme's error colour, hidden while its text is empty.
QLabel* errorLabel(QWidget* themed);
void setError(QLabel* label, const QString& text);
// A thin bar that runs while a check is busy; hidden at first.
QProgressBar* busyBar();
// A title row: the SVG asset (its "currentColor" in color, or a text glyph when asset is no
// file) before the translated title.
QWidget* iconTitle(WindowContext& context, const QString& asset, const QColor& color,
                   const QString& key, int iconSize = 24);

}  // namespace orvanta
