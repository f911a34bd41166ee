/*
 * Shows dialogs as masked layers over a window's overlay and lets callers await their results.
 * show registers a dialog under its tag, builds its view, adds a back button handler and then
 * waits on the dialog's slot. Every way of closing ends in complete, which removes the layer,
 * stores the result and settles the slot, so that show resumes. Closing takes the tag out of the
 * list before completing, because the resumed code may open another dialog at once.
 */
#include "shell/dialogs/overlay_dialog_manager.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <QLabel>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/time_limit.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "shell/dialogs/back_button_interceptor.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/waiting_spinner.h"
#include "shell/frame/global_key.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

// Shared between the manager's list and the waiting show coroutine, which hold it strongly;
// handles and the layer's callbacks hold it weakly. completed turns true once, and result is valid
// from then on.
struct DialogHandle::Dialog {
  QString tag;
  DialogBuilder builder;
  bool clickMaskDismiss = false;
  bool backDismiss = false;
  QPointer<DialogOverlayEntry> entry;
  SettleSlot slot;
  bool completed = false;
  QVariant result;
};

// One dialog on its overlay: a mask over the whole overlay that takes every pointer event, and
// the dialog centred on it. When its window rebuilds (a language change), the dialog is built
// anew by its builder, as setState does, so that its texts are in the language chosen now.
class DialogOverlayEntry : public QWidget, public Rebuildable {
 public:
  DialogOverlayEntry(QWidget* overlay, std::function<void()> onMaskClick,
                     std::function<void()> onRebuild)
      : QWidget(overlay), onMaskClick_(std::move(onMaskClick)), onRebuild_(std::move(onRebuild)) {
    setObjectName(QStringLiteral("dialog-overlay-entry"));
    setAttribute(Qt::WA_NoSystemBackground);
    // The overlay's own resize events are seen only through a filter; the geometry set next covers
    // the time until the first one.
    overlay->installEventFilter(this);
    setGeometry(overlay->rect());
  }

  QWidget* dialog() const { return dialog_; }

  void rebuild() override {
    if (onRebuild_) onRebuild_();
  }
  bool keepsContent() const override { return false; }

  void setDialog(QWidget* dialog) {
    if (dialog_) {
      dialog_->removeEventFilter(this);
      dialog_->hide();
      // Deleted later, not at once: the call may come from a button of the old dialog, through
      // setState, whose handler is still running.
      dialog_->deleteLater();
    }
    dialog_ = dialog;
    if (dialog == nullptr) return;
    dialog->setParent(this);
    dialog->installEventFilter(this);
    layoutDialog();
    // setParent hides a widget, so it has to be shown again; doing so after the layout avoids
    // showing it at its old place.
    dialog->show();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
    } else if (watched == dialog_ && event->type() == QEvent::LayoutRequest) {
      // The dialog's content asked for a new layout, so its size hint may have changed and it is
      // fitted and centred again.
      layoutDialog();
    }
    return QWidget::eventFilter(watched, event);
  }

  void resizeEvent(QResizeEvent*) override { layoutDialog(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool dark = MyTheme::currentTheme(this).dark;
    // The alpha is 0x73 of 255, about 45 percent, in the dark theme and 0x1F, about 12 percent, in
    // the light one.
    painter.fillRect(rect(), QColor(0, 0, 0, dark ? 0x73 : 0x1F));
  }

  // An accepted event does not travel on to the overlay underneath.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt passes a release that the dialog ignores on to this parent, hence the test of the
    // position.
    event->accept();
    // A release on the dialog itself is an inner one.
    const bool inner = dialog_ && dialog_->geometry().contains(event->position().toPoint());
    if (!inner && onMaskClick_) onMaskClick_();
  }

 private:
  void layoutDialog() {
    if (!dialog_) return;
    // The room a dialog leaves around itself on a small window.
    const int maxWidth = std::max(0, width() - 80);
    const int maxHeight = std::max(0, height() - 48);
    // On a 400 x 300 overlay the limits are 320 x 252. A dialog hinting 500 wide gets 320; if it
    // needs 230 of height at that width, it is placed at (40, 35).
    const QSize hint = dialog_->sizeHint();
    const int w = std::min(hint.width(), maxWidth);
    // Asked for the width already limited, because wrapped text grows taller as it gets narrower.
    int h = dialog_->hasHeightForWidth() ? dialog_->heightForWidth(w) : hint.height();
    h = std::min(h, maxHeight);
    dialog_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }

  std::function<void()> onMaskClick_;
  std::function<void()> onRebuild_;
  QPointer<QWidget> dialog_;
};

// The dialog is held weakly because its own builder or callbacks may keep a copy of the handle,
// which would otherwise keep the dialog alive.
DialogHandle::DialogHandle(OverlayDialogManager* manager, std::shared_ptr<Dialog> dialog)
    : manager_(manager), dialog_(dialog) {}

// The action runs even when the dialog is already closed; only the rebuild is skipped.
void DialogHandle::setState(const std::function<void()>& action) {
  if (action) action();
  std::shared_ptr<Dialog> dialog = dialog_.lock();
  if (!manager_ || !dialog || dialog->completed) return;
  manager_->build(dialog);
}

void DialogHandle::close(const QVariant& result) {
  std::shared_ptr<Dialog> dialog = dialog_.lock();
  if (!manager_ || !dialog) return;
  manager_->closeDialog(dialog, result);
}

QWidget* DialogHandle::overlay() const {
  std::shared_ptr<Dialog> dialog = dialog_.lock();
  return dialog && dialog->entry ? dialog->entry->parentWidget() : nullptr;
}

const QString& DialogHandle::tag() const {
  // The method returns a reference, so the empty tag must outlive the call.
  static const QString none;
  std::shared_ptr<Dialog> dialog = dialog_.lock();
  return dialog ? dialog->tag : none;
}

WindowContext& DialogHandle::context() const {
  if (!manager_) throw std::logic_error("the dialog's manager is gone");
  return manager_->context();
}

OverlayDialogManager::OverlayDialogManager(WindowContext& context, QObject* parent)
    : QObject(parent), context_(context), contextGuard_(&context) {}

BackButtonInterceptor* OverlayDialogManager::interceptor() const {
  // A manager that outlives its window (a page torn down after it) has nothing to unregister.
  return contextGuard_ ? &contextGuard_->backButtonInterceptor() : nullptr;
}

OverlayDialogManager::~OverlayDialogManager() {
  // Settles the dialogs still open, so their awaiting callers resume with an empty result. What is
  // left of show then reads only its own dialog, not the manager.
  dismissAll();
}

QWidget* OverlayDialogManager::overlay() const {
  // An overlay set through setOverlayState takes precedence over the window's current widget.
  if (overlay_) return overlay_;
  return context_.globalKey().currentWidget();
}

void OverlayDialogManager::setOverlayState(QWidget* overlay) {
  overlay_ = overlay;
}

qsizetype OverlayDialogManager::indexOf(const QString& tag) const {
  for (size_t i = 0; i < dialogs_.size(); ++i)
    if (dialogs_[i].first == tag) return qsizetype(i);
  return -1;
}

bool OverlayDialogManager::existing(const QString& tag) const {
  return indexOf(tag) >= 0;
}

QStringList OverlayDialogManager::tags() const {
  QStringList out;
  for (const auto& entry : dialogs_) out << entry.first;
  return out;
}

// Runs without suspending up to the co_await, so the dialog is on screen when the call returns its
// task. A missing overlay is reported through that task.
QCoro::Task<QVariant> OverlayDialogManager::show(DialogBuilder builder, ShowOptions options) {
  QWidget* target = overlay();
  if (target == nullptr) throw OverlayDialogError(kNoOverlayError);
  auto dialog = std::make_shared<Dialog>();
  dialog->tag = options.tag ? *options.tag : QString::number(tagCounter_++);
  dialog->builder = std::move(builder);
  dialog->clickMaskDismiss = options.clickMaskDismiss;
  dialog->backDismiss = options.backDismiss;
  // An older dialog under the tag would stay on screen out of reach of dismissByTag and
  // dismissAll, and its own close would take the tag from the new one: it goes first.
  dismissByTag(dialog->tag);
  dialogs_.emplace_back(dialog->tag, dialog);

  QPointer<OverlayDialogManager> self(this);
  std::weak_ptr<Dialog> weak = dialog;
  dialog->entry = new DialogOverlayEntry(
      target,
      [self, weak] {
        std::shared_ptr<Dialog> d = weak.lock();
        if (self && d && d->clickMaskDismiss) self->closeDialog(d, QVariant());
      },
      [self, weak] {
        std::shared_ptr<Dialog> d = weak.lock();
        if (self && d && !d->completed) self->build(d);
      });
  dialog->entry->show();
  // Puts the newest dialog above those already open.
  dialog->entry->raise();
  build(dialog);
  if (auto* back = interceptor())
    back->add(dialog->tag, [self, weak] {
      std::shared_ptr<Dialog> d = weak.lock();
      // backDismiss is tested at the press: a dialog without it still has a handler, which then
      // does nothing.
      if (self && d && d->backDismiss) self->closeDialog(d, QVariant());
    });

  // The coroutine's own pointer keeps the dialog and its slot alive here, even after the manager's
  // list has let go of them.
  co_await SettleAwaiter{&dialog->slot};
  co_return dialog->result;
}

void OverlayDialogManager::build(const std::shared_ptr<Dialog>& dialog) {
  // A closed dialog has no entry, so a late rebuild does not bring it back.
  if (!dialog->entry) return;
  DialogHandle handle(this, dialog);
  QWidget* view = dialog->builder(handle);
  if (dialog->entry) dialog->entry->setDialog(view);
}

void OverlayDialogManager::complete(const std::shared_ptr<Dialog>& dialog, const QVariant& result) {
  // The layer goes before the slot is settled, so it is off the screen when the waiting code
  // resumes. deleteLater is needed because the close often comes from a mouse or button handler
  // inside this layer.
  if (dialog->entry) {
    dialog->entry->hide();
    dialog->entry->deleteLater();
    dialog->entry = nullptr;
  }
  // The first completion wins; a later close does not change the result.
  if (dialog->completed) return;
  dialog->completed = true;
  dialog->result = result;
  try {
    // Flag and result are set before this, since settling may resume show, which reads the result.
    // An exception caught here does not stop dismissAll from reaching the remaining dialogs.
    dialog->slot.settle();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Dialog complete catch error: ") + QString::fromUtf8(e.what()));
  }
}

void OverlayDialogManager::closeDialog(const std::shared_ptr<Dialog>& dialog,
                                       const QVariant& result) {
  // The tag goes only while it still stands for this dialog.
  const qsizetype at = indexOf(dialog->tag);
  const bool registered = at >= 0 && dialogs_[size_t(at)].second == dialog;
  if (registered) dialogs_.erase(dialogs_.begin() + at);
  complete(dialog, result);
  // If the tag has passed to another dialog, the back handler under that name is the other's and
  // must stay.
  if (auto* back = interceptor(); registered && back) back->removeByName(dialog->tag);
}

void OverlayDialogManager::dismissAll() {
  // Completing a dialog may show the next one: only the dialogs open now are dismissed.
  const auto open = std::exchange(dialogs_, {});
  for (const auto& [tag, dialog] : open) {
    complete(dialog, QVariant());
    if (auto* back = interceptor()) back->removeByName(tag);
  }
}

void OverlayDialogManager::dismissByTag(const QString& tag) {
  const qsizetype at = indexOf(tag);
  if (at < 0) return;
  // Copied out first, because erasing drops the list's own reference.
  std::shared_ptr<Dialog> dialog = dialogs_[size_t(at)].second;
  dialogs_.erase(dialogs_.begin() + at);
  complete(dialog, QVariant());
  if (auto* back = interceptor()) back->removeByName(tag);
}

QString OverlayDialogManager::showLoading(const QString& text, std::function<void()> onCancel) {
  // The tag is drawn here rather than in show, so that it can be returned to the caller for a
  // later dismissByTag.
  const QString tag = QString::number(tagCounter_++);
  QPointer<OverlayDialogManager> self(this);
  // Cancel dismisses every open dialog, not only this one. onCancel runs afterwards, so a dialog
  // it opens stays.
  auto cancel = [self, onCancel] {
    if (self) self->dismissAll();
    if (onCancel) onCancel();
  };
  auto builder = [text, cancel](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new QWidget;
    content->setMaximumWidth(240);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(30);
    column->addWidget(new WaitingSpinner(content), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto* label = plainLabel(translate(context, text), content);
    label->setObjectName(QStringLiteral("loading-text"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    column->addWidget(label);
    column->addSpacing(20);
    column->addWidget(dialogButton(context, QStringLiteral("Cancel"), cancel), 0, Qt::AlignHCenter);
    return new CustomAlertDialog(
        CustomAlertDialog::Options{.content = content, .maxContentWidth = 500, .onCancel = cancel});
  };
  spawn(show(std::move(builder), ShowOptions{.tag = tag}), QStringLiteral("showLoading"));
  return tag;
}

void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store) {
  if (store) {
    // The write is spawned and not awaited; the visible value below changes at once either way.
    spawn(writeOption(context_, kShowMobileActions, visible), kShowMobileActions.keyText());
  }
  mobileActionsVisible_.setValue(visible);
}

void OverlayDialogManager::loadMobileActionsOverlayVisible() {
  mobileActionsVisible_.setValue(readOption(context_, kShowMobileActions));
}

void OverlayDialogManager::hideMobileActionsOverlay(bool store) {
  // Without an entry neither the visible value nor the stored option is touched.
  if (!mobileActionsEntry_) return;
  mobileActionsEntry_->hide();
  mobileActionsEntry_->deleteLater();
  mobileActionsEntry_ = nullptr;
  setMobileActionsOverlayVisible(false, store);
}

}  // namespace orvanta
