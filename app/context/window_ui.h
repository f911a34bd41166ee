// What the window's models ask of its user interface without knowing its widgets: toasts, the
// spinner over the window, a session's dialogs and prompts, a rebuild of the window's root, the
// focus of a text field, a tab's label. The window's shell implements it; every window context
// has one from the moment it is made.
#pragma once

#include <QPointF>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QObject;

namespace orvanta {

class SessionDialogs;
class SessionPrompts;

inline constexpr std::chrono::milliseconds kToastDuration{3000};
// Where a toast sits: x and y from -1 (left, top) to 1 (right, bottom), 0 the centre.
inline constexpr QPointF kToastDefaultAlignment{0, 0.8};

// A toast of a session event: how long it stays, and whether it is an error (red; a click
// closes it; only one at a time on an overlay).
struct ToastOptions {
  std::chrono::milliseconds duration = kToastDuration;
  bool error = false;
};

class WindowUi {
 public:
  virtual ~WindowUi() = default;

  // Shows text (already translated) as a toast; nothing in a window without an overlay.
  virtual void showToast(const QString& text, QPointF alignment, ToastOptions options) = 0;
  void showToast(const QString& text, QPointF alignment = kToastDefaultAlignment) {
    showToast(text, alignment, ToastOptions{});
  }
  // A spinner over the window for duration; it lets the pointer through.
  virtual void showLoadingOverlay(std::chrono::milliseconds duration) = 0;

  // The dialogs of one session, a child of parent.
  virtual std::unique_ptr<SessionDialogs> makeSessionDialogs(QObject* parent) = 0;
  // The message boxes and requests of the window's sessions.
  virtual SessionPrompts& sessionPrompts() = 0;

  // Closes the tab of peerId (the selected tab without one) or the terminal window; nothing in a
  // window without tabs.
  virtual void closeConnection(const std::optional<QString>& peerId) = 0;

  // Builds the window's root again (a reload of the window).
  virtual void rebuildRoot() = 0;
  // The widget that has the focus lets go of it when it lies inside caller (not caller itself).
  virtual void releaseFocusWithin(QObject* caller) = 0;
  // The label of a peer's tab: its alias, else its formatted ID.
  virtual QString tabLabel(const QString& peerId) = 0;
};

}  // namespace orvanta
