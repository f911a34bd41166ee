// The main window's edge: the Windows 10 border line across the top of a window's content, and
// whether the window can be resized.
#pragma once

class QWidget;

namespace orvanta {

class WindowContext;

// The content with the Windows 10 border line across its top (the content itself elsewhere).
QWidget* workaroundWindowBorder(WindowContext& context, QWidget* content);
// Makes the main window resizable or not.
void setResizable(WindowContext& context, bool resizable);

}  // namespace orvanta
