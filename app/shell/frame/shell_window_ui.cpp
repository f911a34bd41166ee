/*
 * Connects a window's models to the shell's widgets: calls on the WindowUi interface are passed
 * on, with the window context this object was made for, to the toast, dialog, tab and frame code.
 * A rebuild request travels from the global key's widget up to the RefreshWrapper around it.
 */
#include "shell_window_ui.h"

#include <QApplication>
#include <QWidget>

#include "base/debug_print.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/session_prompts_impl.h"
#include "shell/dialogs/toast.h"
#include "shell/frame/global_key.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/frame/tabbar_widget.h"

namespace orvanta {

namespace {

class ShellWindowUi : public WindowUi {
 public:
  explicit ShellWindowUi(WindowContext& context) : context_(context) {}

  void showToast(const QString& text, QPointF alignment, ToastOptions options) override {
    // The qualified name is needed: unqualified, it would find this member before the free
    // function.
    orvanta::showToast(context_, text, alignment, options);
  }
  void showLoadingOverlay(std::chrono::milliseconds duration) override {
    orvanta::showLoadingOverlay(context_, duration);
  }
  std::unique_ptr<SessionDialogs> makeSessionDialogs(QObject* parent) override {
    return std::make_unique<OverlayDialogManager>(context_, parent);
  }
  SessionPrompts& sessionPrompts() override { return prompts_; }
  void closeConnection(const std::optional<QString>& peerId) override {
    orvanta::closeConnection(context_, peerId);
  }
  void rebuildRoot() override {
    QWidget* root = context_.globalKey().currentWidget();
    if (root == nullptr) {
      debugPrint(
          QStringLiteral("reload current window failed, global BuildContext does not exist"));
      return;
    }
    // The search starts at the parent of root, so root has to lie inside a RefreshWrapper. If it
    // does not, of() logs that and nothing is rebuilt.
    if (RefreshWrapper* wrapper = RefreshWrapper::of(root)) wrapper->rebuild();
  }
  void releaseFocusWithin(QObject* caller) override {
    auto* widget = qobject_cast<QWidget*>(caller);
    if (widget == nullptr) return;
    QWidget* focused = QApplication::focusWidget();
    // Only a descendant in the same window loses the focus; the caller itself keeps it, and so
    // does a widget in another window.
    if (focused != nullptr && focused != widget && widget->isAncestorOf(focused))
      focused->clearFocus();
  }
  QString tabLabel(const QString& peerId) override {
    return DesktopTab::tablabelGetter(context_, peerId);
  }

 private:
  WindowContext& context_;
  ShellSessionPrompts prompts_;
};

}  // namespace

std::unique_ptr<WindowUi> makeShellWindowUi(WindowContext& context) {
  return std::make_unique<ShellWindowUi>(context);
}

// Every session's dialogs are made by the window's user interface above: the shell's pages and
// widgets reach them as the dialog manager they are.
OverlayDialogManager& FFI::dialogManager() {
  // Casting a reference throws std::bad_cast on a mismatch, so this holds only while a session's
  // dialogs come from makeSessionDialogs above.
  return dynamic_cast<OverlayDialogManager&>(dialogs());
}

}  // namespace orvanta
