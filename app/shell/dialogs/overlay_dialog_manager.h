// Dialogs as layers inside the window that asks for them, never windows of their own: the
// manager puts a dialog on an overlay (a tab's own, or the window's root through its navigator
// key) over a dimming mask, keeps it under a tag, hands it a way to close itself with a result,
// and closes one dialog by tag or all at once. Each dialog answers a task with the value passed
// to close, or with null when it is dismissed.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/observable.h"
#include "session/session_dialogs_api.h"

namespace orvanta {

class BackButtonInterceptor;
class WindowContext;
class OverlayDialogManager;
class DialogOverlayEntry;

// What a dialog's builder gets: the dialog's own setState and close, and its overlay.
class DialogHandle {
 public:
  // Runs action, then builds this dialog again (the builder is called anew).
  void setState(const std::function<void()>& action = {});
  // Completes this dialog with result (null: no result) and takes it off the screen.
  void close(const QVariant& result = {});
  // The overlay the dialog lies on (for theme lookups), null once it is gone.
  QWidget* overlay() const;
  const QString& tag() const;
  WindowContext& context() const;

 private:
  friend class OverlayDialogManager;
  struct Dialog;
  DialogHandle(OverlayDialogManager* manager, std::shared_ptr<Dialog> dialog);
  QPointer<OverlayDialogManager> manager_;
  std::weak_ptr<Dialog> dialog_;
};

// Builds the dialog's view (normally a CustomAlertDialog); the overlay takes it.
using DialogBuilder = std::function<QWidget*(DialogHandle& dialog)>;

class OverlayDialogManager : public QObject, public SessionDialogs {
  Q_OBJECT
 public:
  explicit OverlayDialogManager(WindowContext& context, QObject* parent = nullptr);
  ~OverlayDialogManager() override;

  struct ShowOptions {
    std::optional<QString> tag;
    bool clickMaskDismiss = false;
    // The platform's back action closes the dialog (with no result).
    bool backDismiss = false;
  };

  // Shows the dialog at once under the given tag or the next number of the running count
  // ("0", "1", ...), above the dialogs already shown; answers when it is completed. A dialog still
  // open under the same tag is dismissed first, so that one tag never stands for two dialogs.
  // Fails with kNoOverlayError when the window has no overlay (nothing is shown, no number is
  // used).
  QCoro::Task<QVariant> show(DialogBuilder builder, ShowOptions options);
  QCoro::Task<QVariant> show(DialogBuilder builder) { return show(std::move(builder), {}); }

  // Completes every open dialog with null.
  void dismissAll() override;
  // Completes the dialog under tag (if any) with null.
  void dismissByTag(const QString& tag) override;
  bool existing(const QString& tag) const;
  // Shows the waiting dialog (a spinner, the translated text and Cancel) under the next number
  // and returns its tag. Cancel, or Escape, dismisses every dialog of this manager, then runs
  // onCancel.
  QString showLoading(const QString& text, std::function<void()> onCancel = {}) override;
  // The tags of the open dialogs, oldest first.
  QStringList tags() const;

  // Points new dialogs at an overlay of their own (a tab's); null goes back to the window's.
  void setOverlayState(QWidget* overlay);
  // The overlay new dialogs go to: the manager's own, else the window's root, else null.
  QWidget* overlay() const;

  WindowContext& context() const { return context_; }

  // Whether the remote page shows its floating mobile-actions bar (stored, when store is set, as
  // the local UI option "showMobileActions", "Y" or "N").
  Observable<bool>& mobileActionsVisible() { return mobileActionsVisible_; }
  void setMobileActionsOverlayVisible(bool visible, bool store = true);
  // Visible unless the stored option reads "N".
  void loadMobileActionsOverlayVisible();
  // Takes the bar's overlay entry away, when the manager holds one, and hides the bar.
  void hideMobileActionsOverlay(bool store = true);

 private:
  friend class DialogHandle;
  using Dialog = DialogHandle::Dialog;

  void build(const std::shared_ptr<Dialog>& dialog);
  void complete(const std::shared_ptr<Dialog>& dialog, const QVariant& result);
  void closeDialog(const std::shared_ptr<Dialog>& dialog, const QVariant& result);
  qsizetype indexOf(const QString& tag) const;
  BackButtonInterceptor* interceptor() const;

  WindowContext& context_;
  QPointer<WindowContext> contextGuard_;
  QPointer<QWidget> overlay_;
  int tagCounter_ = 0;
  Observable<bool> mobileActionsVisible_{true};
  QPointer<QWidget> mobileActionsEntry_;
  // Tag -> the most recent open dialog under it, in insertion order.
  std::vector<std::pair<QString, std::shared_ptr<Dialog>>> dialogs_;
};

inline constexpr char kNoOverlayError[] =
    "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call [setOverlayState] "
    "first";

// The error a show fails with when the window has no overlay.
class OverlayDialogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvanta
