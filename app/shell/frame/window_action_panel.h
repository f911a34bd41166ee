// What makes a frameless window's title bar behave like a frame: the window action panel
// (hidden-tab drop-down, the window's own controls, minimize, maximize / restore and close),
// the window operations behind it for the main window and for sub-windows, the close sequence
// and the confirmation before closing several tabs.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class ActionIcon;
class DesktopTabController;
class WindowContext;
template <class T>
class Observable;

// The question a window asks before it closes: none or true lets it close, false keeps it.
using WindowCloseQuestion = std::function<QCoro::Task<std::optional<bool>>()>;
// Turns a tab's label into the text shown.
using TabLabelGetter = std::function<QString(const QString& label)>;

// The window's operations: the main-window control for a window that counts as the main window
// (isMainWindow), else the sub-window host for this window's id.
namespace window_ops {
QCoro::Task<bool> isMaximized(WindowContext& context, bool isMainWindow);
QCoro::Task<void> maximize(WindowContext& context, bool isMainWindow);
QCoro::Task<void> unmaximize(WindowContext& context, bool isMainWindow);
QCoro::Task<void> minimize(WindowContext& context, bool isMainWindow);
QCoro::Task<void> close(WindowContext& context, bool isMainWindow);
QCoro::Task<void> startDragging(WindowContext& context, bool isMainWindow);
// This window's sub-window id (its boot id, else the state's).
int subWindowId(WindowContext& context);
}  // namespace window_ops

// Maximizes or restores the window; the state it asked for.
TiedTask<bool> toggleMaximize(Tied<WindowContext> context, bool isMainWindow);
// Starts moving the window with the pointer (not awaited).
void startDragging(WindowContext& context, bool isMainWindow);

// "Disconnect all devices?" with the box "Confirm before closing multiple tabs"; OK stores the
// box under "enable-confirm-closing-tabs" and answers true; Cancel and Escape answer false.
TiedTask<bool> closeConfirmDialog(Tied<WindowContext> context);
// The question of the tabbed sub-windows: with two or more tabs and the option on, the
// confirmation; when the close may go on, every tab is removed.
TiedTask<std::optional<bool>> confirmCloseTabs(Tied<WindowContext> context,
                                               QPointer<DesktopTabController> controller);

// Saves the window's frame: the main window's for a strip of kind main, a sub-window's when the
// window was started as one; nothing otherwise. Failures are printed, never raised.
TiedTask<void> saveWindowFrame(Tied<WindowContext> context, bool mainKindStrip, bool atOnce);

// The close event: the frame is saved at once; a window that counts as the main window leaves
// the active set and hides; a sub-window with tabs left shows itself and asks question (false
// stops here), clears its tabs, hides and tells the main window "hide" with its id.
TiedTask<void> windowCloseSequence(Tied<WindowContext> context,
                                   QPointer<DesktopTabController> controller, bool isMainWindow,
                                   bool mainKindStrip, WindowCloseQuestion question);

class WindowActionPanel : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool isMainWindow = false;
    QPointer<DesktopTabController> controller;
    // The strip's keys of hidden tabs.
    Observable<QStringList>* invisibleTabKeys = nullptr;
    QWidget* tail = nullptr;
    bool showMaximize = true;
    WindowCloseQuestion onWindowCloseButton;
    TabLabelGetter labelGetter;
    // Whether the kind offers the drop-down at all.
    bool showTabDropDown = false;
  };

  WindowActionPanel(WindowContext& context, Options options, QWidget* parent = nullptr);

  // Rebuilds the buttons from the window's state.
  void rebuild();
  // The maximize / restore button shown now, or null.
  ActionIcon* maximizeButton() const { return maximize_; }
  // Whether the drop-down of hidden tabs is offered now.
  bool dropDownShown() const;
  // The hidden tabs' menu entries as shown: "<position>. <label>".
  QStringList dropDownEntries() const;

 private:
  void openDropDown(QPoint globalPosition);
  bool isInertMaximize() const;

  QPointer<WindowContext> context_;
  Options options_;
  ActionIcon* dropDown_ = nullptr;
  ActionIcon* minimize_ = nullptr;
  ActionIcon* maximize_ = nullptr;
  ActionIcon* close_ = nullptr;
  bool maximizedShown_ = false;
  bool inertShown_ = false;
  QPoint dropDownPress_;
};

}  // namespace orvanta
