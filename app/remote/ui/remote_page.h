// The page of one remote-desktop or camera tab. It owns the tab's session: it makes the session
// object under the peer ID, starts it, shows the "Connecting..." box until the first image, and
// closes the session again when the tab goes (or leaves it open when the session moved to another
// window). It shows the session as stacked layers: the image area (keyboard scope, image view,
// remote cursor, quality panel), the bar of Android navigation keys, the toolbar's layer, and the
// overlay that carries the session's dialogs, which moves up as the session advances.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "context/desktop_multi_window.h"
#include "context/desktop_tab_controller.h"
#include "remote/ui/floating_overlays.h"
#include "remote/ui/image_paint.h"
#include "remote/ui/toolbar_state.h"

namespace orvanta {

class BlockableOverlay;
class BlockableOverlayState;
class Draggable;
class FFI;
class ImagePaint;
class QualityMonitor;
class RawKeyFocusScope;
class RemoteToolbar;
class ToolbarState;
class WindowContext;

// What a session page is opened with.
struct SessionPageArgs {
  QString id;
  std::optional<QString> password;
  std::optional<bool> isSharedPassword;
  std::optional<bool> forceRelay;
  std::optional<QUuid> sessionId;
  std::optional<int> tabWindowId;
  std::optional<int> display;
  std::optional<QList<int>> displays;
  // Remote page: the id of a side switch; camera page: the connection token.
  std::optional<QString> switchUuid;
  std::optional<QString> connToken;

  // From a tab's parameters ("id", "password", "isSharedPassword", "forceRelay", "session_id",
  // "tab_window_id", "display", "displays", "switch_uuid", "connToken"); unreadable values are
  // left out.
  static SessionPageArgs fromParams(const QVariantMap& params);
};

class SessionPage : public QWidget, public MultiWindowListener, public TabSessionPage {
  Q_OBJECT
 public:
  ~SessionPage() override;

  FFI& ffi() const { return *ffi_; }
  const QString& id() const { return args_.id; }
  bool isCamera() const { return camera_; }
  FFI* tabSession(bool isCamera) const override;
  bool tabSessionShowsDisplay(int display, bool isCamera) const override;
  ToolbarState* toolbarState() const { return toolbarState_; }

  // The page's parts, for the toolbar and for checks.
  BlockableOverlayState& overlayState() const { return *overlayState_; }
  BlockableOverlay* overlay() const;
  ImagePaint* imagePaint() const { return imagePaint_; }
  QualityMonitor* qualityMonitor() const { return qualityMonitor_; }
  QWidget* cursorLayer() const { return cursorLayer_; }
  Draggable* mobileActions() const { return mobileActions_; }
  RawKeyFocusScope* keyScope() const { return keyScope_; }
  RemoteToolbar* toolbar() const;
  Observable<bool>& pointerOverImage() { return pointerOverImage_; }
  bool windowBlurred() const { return windowBlurred_; }
  const QString& pageKey() const { return pageKey_; }
  bool pointerLockCenterPending() const { return pointerLockCenterTimer_.isActive(); }

  // The toolbar's hook of the pointer entering (true) and leaving (false) the image.
  void registerImageHoverHook(const void* key, std::function<void(bool)> hook);
  void removeImageHoverHook(const void* key);
  // Builds the body again (the toolbar's rebuildHostPage).
  void rebuild();
  // The back action (the Back key): the page never goes by it; the connection's close request
  // starts instead (the connection-end note, or the question whether to close). Always false.
  bool maybePop();

  // The pointer enters or leaves the image area (position in window coordinates).
  void enterView();
  void leaveView(QPointF position);

  // Window events.
  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowMaximize() override;
  void onWindowMinimize() override;
  void onWindowRestore() override;
  void onWindowMove() override;
  void onWindowResize() override;

 signals:
  // Relative mouse mode recomputes the pointer-lock centre: 100 ms after the last of a burst of
  // window moves, resizes, maximizes and restores, while the mode is on.
  void pointerLockCenterUpdateRequested();

 protected:
  // Besides the keyboard menu's "Relative mouse mode", Ctrl+Alt+Shift+R over the image turns
  // relative mouse mode on (Ctrl+Alt turns it off again); the Back key is the back action.
  bool eventFilter(QObject* watched, QEvent* event) override;
  SessionPage(WindowContext& context, SessionPageArgs args, bool camera, ToolbarState* toolbarState,
              QWidget* parent);
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A page that is not shown (a tab in the background, a hidden window) takes no frames.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void initState();
  void buildBody();
  void rebuildBody();
  void rebuildImage();
  void rebuildCursorLayer();
  void rebuildMobileActions();
  void orderLayers();
  void layoutLayers();
  void onPointerDown();
  void onFocusChange(bool focused);
  void scheduleViewStyleUpdate();
  void updatePointerLockCenterIfNeeded();
  void cancelPointerLockCenterDebounceTimer();
  void watchPeerInfo();
  TiedTask<void> normalizeWaylandKeyboardModeIfNeeded();
  QWidget* pointerRegion(QWidget* child, bool withHandlers);

  QPointer<WindowContext> context_;
  SessionPageArgs args_;
  const bool camera_;
  QPointer<ToolbarState> toolbarState_;
  std::shared_ptr<FFI> ffi_;
  const QString pageKey_;

  bool windowBlurred_ = false;
  Observable<bool> pointerOverImage_{false};
  // Remote page: the peer's shared states, found at construction.
  QPointer<Observable<bool>> showRemoteCursor_;
  QPointer<Observable<bool>> zoomCursor_;
  QPointer<Observable<bool>> remoteCursorMoved_;
  QPointer<Observable<bool>> keyboardEnabled_;

  std::unique_ptr<BlockableOverlayState> overlayState_;
  QPointer<BlockableOverlay> overlay_;
  const void* imageHookKey_ = nullptr;
  std::function<void(bool)> imageHook_;

  QWidget* body_ = nullptr;
  RawKeyFocusScope* keyScope_ = nullptr;
  QWidget* imageHolder_ = nullptr;
  QPointer<ImagePaint> imagePaint_;
  QPointer<QWidget> cursorLayer_;
  QWidget* qualityRegion_ = nullptr;
  QualityMonitor* qualityMonitor_ = nullptr;
  QPointer<Draggable> mobileActions_;
  QPointer<RemoteToolbar> toolbar_;

  QSizeF lastLaidOutSize_;
  bool viewStylePending_ = false;
  ClockTimer pointerLockCenterTimer_;
  QMetaObject::Connection peerInfoSetWorker_;
  bool waylandKeyboardModeNormalized_ = false;
  bool normalizingWaylandKeyboardMode_ = false;
};

class RemotePage : public SessionPage {
  Q_OBJECT
 public:
  RemotePage(WindowContext& context, SessionPageArgs args, ToolbarState* toolbarState,
             QWidget* parent = nullptr)
      : SessionPage(context, std::move(args), false, toolbarState, parent) {}
};

class ViewCameraPage : public SessionPage {
  Q_OBJECT
 public:
  ViewCameraPage(WindowContext& context, SessionPageArgs args, ToolbarState* toolbarState,
                 QWidget* parent = nullptr)
      : SessionPage(context, std::move(args), true, toolbarState, parent) {}
};

}  // namespace orvanta
