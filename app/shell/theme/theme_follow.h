// Colours that a widget sets itself (a palette role, a style sheet, a picture drawn in a colour)
// are not reached by a switch of the theme, which gives only the window its new palette: such a
// widget restyles itself through these.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace orvanta {

class MyTheme;

// Runs restyle now and after every switch of theme while owner lives. restyle reads the colours
// from theme.current() (a widget not yet in its window would read the light theme from
// MyTheme::currentTheme).
void followTheme(MyTheme& theme, QObject* owner, std::function<void()> restyle);

namespace orvanta_style {

// Makes page one of the edition's dark screens wherever it is shown (a settings tab of the light
// theme included): the dark theme's palette, so that the toolkit's controls on it (check boxes,
// fields) draw for a dark ground, and, with fillGround, the screen's own dark ground behind it.
void darkSurface(QWidget* page, bool fillGround);

}  // namespace orvanta_style

}  // namespace orvanta
