// The state of a whole window: its id, full screen, maximized, minimized and focused flags, the
// tab bar, the resize edges and border, the keyboard input source, the relative-mouse mode per
// peer and the remote toolbar's last resolution choices. One per window context.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "base/observable.h"
#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

// Width of the border that the tab windows draw around their content (none on Windows).
inline constexpr double kWindowBorderWidth = 0.0;
// Width of a window's resize edges while it is neither full screen nor maximized.
inline constexpr double kWindowResizeEdgeSize = 5.0;
// The input source that takes its key events from the UI.
inline constexpr char kInputSourceUi[] = "Input source 2";

enum class SvcStatus { notReady, connecting, ready };

class StateGlobal : public QObject {
  Q_OBJECT
 public:
  explicit StateGlobal(WindowContext& context);

  // The sub-window id (-1 in the main, connection-manager and install windows).
  int windowId() const { return windowId_; }
  void setWindowId(int id) { windowId_ = id; }

  Observable<bool>& fullscreen() { return fullscreen_; }
  bool isMinimized() const { return isMinimized_; }
  void setMinimized(bool value) { isMinimized_ = value; }
  Observable<bool>& isMaximized() { return isMaximized_; }
  Observable<bool>& showTabBar() { return showTabBar_; }
  Observable<double>& resizeEdgeSize() { return resizeEdgeSize_; }
  Observable<double>& windowBorderWidth() { return windowBorderWidth_; }
  Observable<bool>& isFocused() { return isFocused_; }
  // Relative-mouse mode per peer id.
  Observable<QMap<QString, bool>>& relativeMouseModeState() { return relativeMouseModeState_; }
  // Kept at notReady: nothing changes it.
  Observable<SvcStatus>& svcStatus() { return svcStatus_; }
  // The settings page covers its content while this is above 0 and blocking is allowed.
  Observable<int>& videoConnCount() { return videoConnCount_; }
  // While false, the elevation dialog indents its account fields.
  Observable<bool>& isPortrait() { return isPortrait_; }

  // Space above the remote image: none while full screen.
  double tabBarHeight() const { return fullscreen_.value() ? 0.0 : 28.0; }

  // Switches full screen; with procWnd, also asks the host to switch the native window (not
  // awaited). Nothing happens when value is the current state.
  void setFullscreen(bool value, bool procWnd = true);
  // Ignored while full screen.
  void setMaximized(bool value);

  // The core's keyboard input source, cached; force reads it again.
  QString getInputSource(bool force = false);
  // Sets the input source for a session, then caches what the core reads back.
  TiedTask<void> setInputSource(QUuid sessionId, QString value);

  void setLastResolutionGroupValue(const QString& peerId, int display,
                                   std::optional<QString> value);
  std::optional<QString> getLastResolutionGroupValue(const QString& peerId, int display) const;
  void resetLastResolutionGroupValues(const QString& peerId);

  // How a full-screen switch reaches the native window: (window id, full screen). The
  // sub-window host installs it.
  using FullscreenRequest = std::function<void(int windowId, bool fullscreen)>;
  void setFullscreenRequest(FullscreenRequest request) { fullscreenRequest_ = std::move(request); }

 private:
  void refreshResizeEdgeSize();

  WindowContext& context_;
  int windowId_ = -1;
  Observable<bool> fullscreen_{false};
  bool isMinimized_ = false;
  Observable<bool> isMaximized_{false};
  Observable<bool> showTabBar_{true};
  Observable<double> resizeEdgeSize_{kWindowResizeEdgeSize};
  Observable<double> windowBorderWidth_{kWindowBorderWidth};
  Observable<bool> isFocused_{false};
  Observable<QMap<QString, bool>> relativeMouseModeState_;
  Observable<SvcStatus> svcStatus_{SvcStatus::notReady};
  Observable<int> videoConnCount_{0};
  Observable<bool> isPortrait_{false};
  QString inputSource_;
  QHash<QString, QHash<int, std::optional<QString>>> lastResolutionGroupValues_;
  FullscreenRequest fullscreenRequest_;
};

// Whether the input source is the one that takes its key events from the UI.
bool isInputSourceUi(WindowContext& context);

}  // namespace orvanta
