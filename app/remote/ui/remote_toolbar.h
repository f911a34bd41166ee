// The floating toolbar of a remote-desktop or camera tab: a row of menu buttons docked to an edge
// of the page at a fraction along it, and beside it the strip (drag handle, display switch while
// collapsed, full screen, minimize, collapse). It shows nothing until the tab's ToolbarState has
// read its flags and the docking options are loaded. While expanded and unpinned it collapses by
// itself 5 s after the pointer went onto the image (and stayed there). Dragging the handle moves
// it to another place (any edge when "allow-multi-edge-toolbar-dock" is on) with a preview of
// where it lands; the place is kept per peer.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/tied_task.h"
#include "remote/ui/toolbar_docking.h"
#include "session/ffi.h"
#include "shell/menu/menu_entries.h"

namespace orvanta {

class FFI;
class ToolbarState;
class WindowContext;

// The rows of the toolbar's menus that later work fills: each gives the entries of its submenu.
// A menu without entries shows no button.
struct ToolbarMenuProviders {
  std::function<MenuEntries(FFI&)> control;
  std::function<MenuEntries(FFI&)> display;
  std::function<MenuEntries(FFI&)> keyboard;
};

class RemoteToolbar : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    // The page calls the hook with true when the pointer enters the image, false when it leaves.
    std::function<void(const void* key, std::function<void(bool)> hook)> registerImageHoverHook;
    std::function<void(const void* key)> clearImageHoverHook;
    std::function<void()> rebuildHostPage;
    // The entries of the control, display and keyboard menus; an empty one is the standard
    // menu's.
    ToolbarMenuProviders menus;
  };

  // Placed in parent (the page), whose whole area it docks along. store: the docking options
  // (the session's on the core when null).
  RemoteToolbar(WindowContext& context, QString id, FFI& ffi, ToolbarState& state, Hooks hooks,
                QWidget* parent, std::shared_ptr<DockingStore> store = nullptr);
  ~RemoteToolbar() override;

  ToolbarDocking& docking() { return *docking_; }
  ToolbarState& state();
  FFI& ffi() { return *ffi_; }
  bool pin() const;
  bool isCursorOverImage() const { return cursorOverImage_; }
  // The toolbar and the strip (or the strip alone while collapsed); null while nothing shows.
  QWidget* root() { return isHidden() ? nullptr : this; }
  QWidget* strip() const { return strip_; }
  QWidget* preview() const { return preview_; }

  // Restarts the 5 s auto-collapse wait; the new value of the counter.
  int triggerAutoHide();
  // The wait ran out: collapses unless pinned, collapsed, off the image or dragging.
  void debouncerHideProc();

  // Drag of the handle, in global positions.
  void pressHandle(QPointF global);
  void startDrag();
  void updateDrag(QPointF global);
  void endDrag();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  void place();
  void measure();
  QWidget* buildRow(ToolbarEdge edge, bool horizontal);
  QWidget* buildStrip(ToolbarEdge edge, bool horizontal);
  QString rowSignature() const;
  void setFullscreen(bool value);
  TiedTask<void> minimize();
  TiedTask<void> startUp(bool force);
  QSizeF viewSize() const;

  QPointer<WindowContext> context_;
  QString id_;
  QPointer<FFI> ffi_;
  QPointer<ToolbarState> state_;
  Hooks hooks_;
  ToolbarDocking* docking_ = nullptr;

  int debouncerValue_ = 0;
  ClockTimer debouncerTimer_;
  bool cursorOverImage_ = false;

  QPointer<QWidget> strip_;
  QPointer<QWidget> preview_;
  QPointer<QWidget> dragImage_;
  QPointF dragImageGrab_;
  bool rebuildPending_ = false;
  QString shownSignature_;

  // The drag's tracking.
  std::optional<QPointF> pointerDownPosition_;
  std::optional<QPointF> dragGrabOffset_;
  std::optional<double> dragGrabAlong_;
  std::optional<QSizeF> dragToolbarSize_;
  double dragLeft_ = 0.0;
  double dragRight_ = 1.0;
};

}  // namespace orvanta
