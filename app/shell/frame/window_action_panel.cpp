/*
 * Runs the right-hand end of a tabbed window's title bar: the drop-down of hidden tabs and the
 * minimize, maximize and close buttons, together with the window operations and close dialogs
 * behind them. Each operation takes a flag that sends it either to the main window or to the sub
 * window this context belongs to. The panel redraws itself from signals: changes of the maximized
 * state, of the hidden tab keys or of the controller all lead to rebuild(), which shows or hides
 * the drop-down and replaces the maximize button. Closing asks its question first, and a plain no
 * stops it; a window that then runs the close sequence is saved and hidden.
 */
#include "shell/frame/window_action_panel.h"

#include <qcoro/qcorotimer.h>
#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <exception>
#include <memory>

#include "base/debug_print.h"
#include "base/observable.h"
#include "context/desktop_tab_controller.h"
#include "context/main_window_control.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "context/window_frame.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/tabbar_glyphs.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// Looks the id up on each call, so no controller has to be kept in step with the window.
WindowController subWindow(WindowContext& context) {
  return WindowController::fromWindowId(context, window_ops::subWindowId(context));
}

}  // namespace

namespace window_ops {

// The id the window was started with wins; the id held in the global state is used when there is
// none.
int subWindowId(WindowContext& context) {
  return context.bootWindowId().value_or(context.stateGlobal().windowId());
}

// This and the functions below only choose the target and hand back its task, so the caller has to
// await or spawn the result. isMainWindow must match the context's real window, since nothing here
// checks it.
QCoro::Task<bool> isMaximized(WindowContext& context, bool isMainWindow) {
  if (isMainWindow) return MainWindowControl::isMaximized(context);
  return subWindow(context).isMaximized();
}
QCoro::Task<void> maximize(WindowContext& context, bool isMainWindow) {
  if (isMainWindow) return MainWindowControl::maximize(context);
  return subWindow(context).maximize();
}
QCoro::Task<void> unmaximize(WindowContext& context, bool isMainWindow) {
  if (isMainWindow) return MainWindowControl::unmaximize(context);
  return subWindow(context).unmaximize();
}
QCoro::Task<void> minimize(WindowContext& context, bool isMainWindow) {
  if (isMainWindow) return MainWindowControl::minimize(context);
  return subWindow(context).minimize();
}
QCoro::Task<void> close(WindowContext& context, bool isMainWindow) {
  if (isMainWindow) return MainWindowControl::close(context);
  return subWindow(context).close();
}
QCoro::Task<void> startDragging(WindowContext& context, bool isMainWindow) {
  if (isMainWindow) return MainWindowControl::startDragging(context);
  return subWindow(context).startDragging();
}

}  // namespace window_ops

// Returns the state after the toggle, not the one before: a maximized window gives false, a normal
// one true. The window itself is asked instead of the stored flag, and the stored flag is left for
// the caller to update.
TiedTask<bool> toggleMaximize(Tied<WindowContext> context, bool isMainWindow) {
  const bool maximized = co_await window_ops::isMaximized(*context, isMainWindow);
  if (maximized) {
    co_await window_ops::unmaximize(*context, isMainWindow);
    co_return false;
  }
  co_await window_ops::maximize(*context, isMainWindow);
  co_return true;
}

// Starts the drag without waiting for it, so it can be called from a plain mouse handler.
void startDragging(WindowContext& context, bool isMainWindow) {
  spawn(window_ops::startDragging(context, isMainWindow), QStringLiteral("startDragging"));
}

// Gives true only when the user accepts with OK. Cancel, a dialog that could not be shown and a
// window without a dialog manager all count as no, so tabs are not closed by default.
TiedTask<bool> closeConfirmDialog(Tied<WindowContext> context) {
  FFI* ffi = context->globalFFI();
  if (ffi == nullptr) {
    debugPrint(QStringLiteral("closeConfirmDialog: the window has no dialog manager"));
    co_return false;
  }
  // Shared by the builder, the check box and the OK handler, and made outside the builder so that
  // each run of it starts from the current choice. It starts checked because confirmCloseTabs()
  // asks only while the option is on.
  auto confirm = std::make_shared<bool>(true);
  QPointer<WindowContext> ctx = context.pointer();
  DialogBuilder builder = [ctx, confirm](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    // A copy, because the handlers below run after the builder has returned and must not keep its
    // reference parameter.
    DialogHandle handle = dialog;
    // Serves both the OK button and the dialog's submit action. The check box choice is stored
    // only here, so cancelling leaves the option as it was. The write is spawned, and the dialog
    // closes without waiting for it.
    const auto submit = [ctx, confirm, handle]() mutable {
      if (ctx) {
        spawn(writeOption(*ctx, kEnableConfirmClosingTabs, *confirm),
              QStringLiteral("closeConfirmDialog"));
      }
      handle.close(true);
    };
    const auto cancel = [handle]() mutable { handle.close(); };

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    auto* sign = plainLabel();
    sign->setObjectName(QStringLiteral("warning-icon"));
    QPixmap glyph(28, 28);
    glyph.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the pixmap is handed to the label; a pixmap should
      // not be copied while it is still being painted on.
      QPainter p(&glyph);
      paintTabbarGlyph(p, TabbarGlyph::warning, QRectF(0, 0, 28, 28), QColor(0xFF, 0x52, 0x52));
    }
    sign->setPixmap(glyph);
    titleRow->addWidget(sign);
    titleRow->addWidget(plainLabel(translate(c, QStringLiteral("Warning"))));
    titleRow->addStretch(1);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plainLabel(translate(c, QStringLiteral("Disconnect all devices?"))));
    auto* box = new QCheckBox(translate(c, QStringLiteral("Confirm before closing multiple tabs")));
    box->setObjectName(QStringLiteral("confirm-closing-tabs"));
    // Set before the signal is connected, so filling in the initial value does not run the
    // handler.
    box->setChecked(*confirm);
    QObject::connect(box, &QCheckBox::toggled, box, [confirm, handle](bool on) mutable {
      handle.setState([confirm, on] { *confirm = on; });
    });
    column->addWidget(box);

    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = title,
        .content = content,
        .actions = {dialogButton(c, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                    dialogButton(c, QStringLiteral("OK"), submit)},
        .maxContentWidth = 500,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  QVariant answer;
  try {
    answer = co_await ffi->dialogManager().show(std::move(builder));
  } catch (const OverlayDialogError& error) {
    // A failure to show the dialog is logged and treated as a refusal.
    debugPrint(QStringLiteral("closeConfirmDialog: ") + QString::fromUtf8(error.what()));
    co_return false;
  }
  // The type is checked first because toBool() would also convert other values, such as a non-zero
  // number. An answer without a value is therefore a no.
  co_return answer.metaType().id() == QMetaType::Bool&& answer.toBool();
}

// Asks only when at least two tabs are open and the option is on: with one tab, or with the option
// off, the tabs are cleared at once. False means keep the window open and leaves the tabs
// untouched; true means they have already been cleared.
TiedTask<std::optional<bool>> confirmCloseTabs(Tied<WindowContext> context,
                                               QPointer<DesktopTabController> controller) {
  if (controller && controller->length() >= 2) {
    if (readOption(*context, kEnableConfirmClosingTabs)) {
      const bool confirmed = co_await closeConfirmDialog(context);
      if (!confirmed) co_return false;
    }
  }
  // Checked again because the controller may have been destroyed while the dialog was open.
  if (controller) controller->clear();
  co_return true;
}

// Saves the frame under the main type without an id, or under the type and id the window was
// started with. If either of those is absent, nothing is saved. Errors are logged and swallowed so
// that a failed save cannot stop a close that awaits it.
TiedTask<void> saveWindowFrame(Tied<WindowContext> context, bool mainKindStrip, bool atOnce) {
  try {
    if (mainKindStrip) {
      co_await saveWindowPosition(*context, WindowType::Main, std::nullopt, atOnce);
    } else if (context->bootWindowType() && context->bootWindowId()) {
      co_await saveWindowPosition(*context, *context->bootWindowType(), context->bootWindowId(),
                                  atOnce);
    }
  } catch (const OwnerGone&) {
    // Must stay ahead of the catch-all below, which would otherwise swallow it and let the caller
    // carry on after its owner has gone.
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("Error saving window position: ") +
               exceptionText(std::current_exception()));
  }
}

// The order matters: the frame is saved while the window is still up, then the question is asked,
// and only then is the window hidden. The main window skips the question and its tabs stay in the
// controller.
TiedTask<void> windowCloseSequence(Tied<WindowContext> context,
                                   QPointer<DesktopTabController> controller, bool isMainWindow,
                                   bool mainKindStrip, WindowCloseQuestion question) {
  co_await saveWindowFrame(context, mainKindStrip, /*atOnce=*/true);
  if (isMainWindow) {
    PendrellMultiWindowManager& manager = context->pendrellWinManager();
    if (manager.activeWindowIds().contains(0)) co_await manager.unregisterActiveWindow(0);
    co_await MainWindowControl::hide(*context);
    co_return;
  }
  const WindowController window = subWindow(*context);
  // Tabs still present mean nobody has confirmed yet. After confirmCloseTabs() has returned true
  // the controller is empty, so the user is not asked a second time.
  if (controller && controller->length() > 0) {
    // The close came from outside the panel (the taskbar): the window asks first.
    debugPrint(QStringLiteral("close not empty multiwindow from taskbar"));
    co_await window.show();
    co_await window.focus();
    std::optional<bool> answer;
    if (question) answer = co_await question();
    // Only an explicit false stops the close. No question at all, or a question that gives no
    // answer, lets it go on.
    if (answer && !*answer) co_return;
    if (controller) controller->clear();
  }
  co_await window.hide();
  // Sent after the hide, so the main window learns the id of a window that is already out of
  // sight.
  co_await context->pendrellWinManager().call<calls::Hide>(WindowType::Main, window.windowId());
}

// One entry of the hidden-tab menu: "<n>. <label>", with a close glyph while hovered when the
// tab can be closed from here.
class HiddenTabEntry : public QWidget {
 public:
  // An empty onClose makes no close button, and the hover handlers then do nothing. The label
  // takes the spare width, which keeps the button at the right edge.
  HiddenTabEntry(const QString& text, std::function<void()> onTap, std::function<void()> onClose,
                 QWidget* parent = nullptr)
      : QWidget(parent), onTap_(std::move(onTap)) {
    setFixedHeight(32);
    setMinimumWidth(160);
    setAttribute(Qt::WA_Hover, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    auto* label = plainLabel(text);
    label->setObjectName(QStringLiteral("hidden-tab-label"));
    row->addWidget(label, 1);
    if (onClose) {
      close_ = new ActionIcon(ActionIcon::Options{.icon = TabbarGlyph::close,
                                                  .onTap = onClose,
                                                  .isClose = true,
                                                  .iconSize = 10,
                                                  .boxSize = 20},
                              this);
      close_->setObjectName(QStringLiteral("hidden-tab-close"));
      close_->setVisible(false);
      row->addWidget(close_);
    }
  }

 protected:
  void enterEvent(QEnterEvent*) override {
    if (close_) close_->setVisible(true);
  }
  void leaveEvent(QEvent*) override {
    if (close_) close_->setVisible(false);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  ActionIcon* close_ = nullptr;
};

// The row is filled from left to right: stretch, drop-down, optional tail, minimize, close. In
// compatible mode the last two are not made, so close_ and minimize_ stay null there.
WindowActionPanel::WindowActionPanel(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(&context), options_(std::move(options)) {
  setObjectName(QStringLiteral("WindowActionPanel"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(1);

  dropDown_ = new ActionIcon(ActionIcon::Options{
      .icon = TabbarGlyph::dropDown,
      .onTap = [this] { openDropDown(dropDownPress_); },
      .onTapDown = [this](QPoint at) { dropDownPress_ = at; },
  });
  dropDown_->setObjectName(QStringLiteral("hidden-tabs"));
  row->addWidget(dropDown_);
  if (options_.tail) row->addWidget(options_.tail);

  const bool compatible = context.kUseCompatibleUiMode();
  if (!compatible) {
    const bool main = options_.isMainWindow;
    minimize_ = new ActionIcon(ActionIcon::Options{
        .message = QStringLiteral("Minimize"),
        .icon = TabbarGlyph::minimize,
        .onTap =
            [this, main] {
              if (context_)
                spawn(window_ops::minimize(*context_, main), QStringLiteral("minimize"));
            },
    });
    minimize_->setObjectName(QStringLiteral("minimize"));
    row->addWidget(minimize_);
    close_ = new ActionIcon(ActionIcon::Options{
        .message = QStringLiteral("Close"),
        .icon = TabbarGlyph::close,
        .onTap =
            [this] {
              if (!context_) return;
              // Context, question and flag are passed as arguments, not captured. The lambda is a
              // temporary that is gone once the coroutine first suspends, while its parameters
              // live on in the coroutine's frame.
              spawn(
                  [](Tied<WindowContext> ctx, WindowCloseQuestion question,
                     bool main) -> TiedTask<void> {
                    std::optional<bool> answer;
                    if (question) answer = co_await question();
                    if (answer && !*answer) co_return;
                    // The close runs at the next turn of the loop, once the question's dialog
                    // has gone.
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    co_await window_ops::close(*ctx, main);
                  }(context_.data(), options_.onWindowCloseButton, options_.isMainWindow),
                  QStringLiteral("close"));
            },
        .isClose = true,
    });
    close_->setObjectName(QStringLiteral("close"));
    // The maximize button goes between: built in rebuild().
    row->addWidget(close_);
  }
  StateGlobal& state = context.stateGlobal();
  // Passing this as the receiver drops the connections when the panel is destroyed.
  connect(&state.isMaximized(), &ObservableBase::changed, this, &WindowActionPanel::rebuild);
  if (options_.invisibleTabKeys)
    connect(options_.invisibleTabKeys, &ObservableBase::changed, this, &WindowActionPanel::rebuild);
  if (options_.controller)
    connect(options_.controller, &DesktopTabController::changed, this, &WindowActionPanel::rebuild);
  rebuild();
}

// True on the home page of an incoming-only build: the maximize button is still shown there but
// gets no tap handler.
bool WindowActionPanel::isInertMaximize() const {
  return context_ && core(*context_).isIncomingOnly() && isInHomePage(*context_);
}

// Needs more than one tab and at least one hidden key that the controller still knows; keys left
// over from closed tabs do not keep the drop-down visible.
bool WindowActionPanel::dropDownShown() const {
  if (!options_.showTabDropDown || !options_.controller || !options_.invisibleTabKeys) return false;
  if (options_.controller->length() <= 1) return false;
  for (const QString& key : options_.invisibleTabKeys->value())
    if (options_.controller->tab(key)) return true;
  return false;
}

// The number is the tab's place in the whole strip, not in the menu: with five tabs of which the
// third and fifth are hidden, the entries begin "3. " and "5. ". A label getter takes precedence
// over the tab's own label.
QStringList WindowActionPanel::dropDownEntries() const {
  QStringList out;
  if (!options_.controller || !options_.invisibleTabKeys) return out;
  const QStringList& hidden = options_.invisibleTabKeys->value();
  const QList<TabInfo>& tabs = options_.controller->tabs();
  for (int i = 0; i < tabs.size(); ++i) {
    if (!hidden.contains(tabs[i].key)) continue;
    const QString label = options_.labelGetter ? options_.labelGetter(tabs[i].key) : tabs[i].label;
    out << QString::number(i + 1) + QStringLiteral(". ") + label;
  }
  return out;
}

// Builds a new menu for each opening, which deletes itself when closed. The entries hold guarded
// pointers, since the menu or the controller may be gone by the time one is clicked.
void WindowActionPanel::openDropDown(QPoint globalPosition) {
  if (!options_.controller) return;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("hidden-tabs-menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QStringList entries = dropDownEntries();
  int n = 0;
  QPointer<DesktopTabController> controller = options_.controller;
  QPointer<QMenu> guard(menu);
  for (const TabInfo& tab : options_.controller->tabs()) {
    // Must be the same filter and order as in dropDownEntries(): the texts are taken by running
    // index, so any difference would put a label on the wrong tab.
    if (!options_.invisibleTabKeys->value().contains(tab.key)) continue;
    const QString key = tab.key;
    std::function<void()> onClose;
    if (tab.onClose) {
      onClose = [guard, closeTab = tab.onClose] {
        // The copied callback runs first and may change the tabs, so the menu is checked again
        // before it is closed.
        closeTab();
        if (guard) guard->close();
      };
    }
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(new HiddenTabEntry(
        entries.value(n++),
        [guard, controller, key] {
          if (controller) controller->jumpToByKey(key);
          if (guard) guard->close();
        },
        onClose));
    menu->addAction(action);
  }
  menu->popup(globalPosition);
}

// Safe to call repeatedly: the maximize button is replaced only when its look or its tap would
// change, so an ordinary tab change leaves it alone.
void WindowActionPanel::rebuild() {
  if (!context_) return;
  dropDown_->setVisible(dropDownShown());
  if (context_->kUseCompatibleUiMode()) return;
  const bool maximized = context_->stateGlobal().isMaximized().value();
  const bool inert = isInertMaximize();
  const bool wanted = options_.showMaximize;
  // For example, when the window becomes maximized, maximized is true while maximizedShown_ is
  // false: the old button is dropped here and one with the restore glyph is made below.
  if (maximize_ && (!wanted || maximized != maximizedShown_ || inert != inertShown_)) {
    // The button may be the one whose tap is running: it goes once that has returned.
    layout()->removeWidget(maximize_);
    maximize_->hide();
    maximize_->deleteLater();
    maximize_ = nullptr;
  }
  if (!wanted || maximize_) return;
  maximizedShown_ = maximized;
  inertShown_ = inert;
  std::function<void()> tap;
  if (!inert) {
    const bool main = options_.isMainWindow;
    tap = [this, main] {
      if (!context_) return;
      spawn(
          [](Tied<WindowContext> ctx, bool isMain) -> TiedTask<void> {
            const bool now = co_await toggleMaximize(ctx, isMain);
            // Storing the new state is what changes the button's glyph, through the signal
            // connected to rebuild().
            ctx->stateGlobal().setMaximized(now);
          }(context_.data(), main),
          QStringLiteral("toggleMaximize"));
    };
  }
  maximize_ = new ActionIcon(ActionIcon::Options{
      .message = maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"),
      .icon = maximized ? TabbarGlyph::restore : TabbarGlyph::maximize,
      .onTap = std::move(tap),
  });
  maximize_->setObjectName(QStringLiteral("maximize"));
  auto* row = static_cast<QHBoxLayout*>(layout());
  // Inserting at the index of the close button pushes that button one place right. Without a tail
  // the row holds stretch 0, drop-down 1, minimize 2, close 3, so maximize becomes 3 and close 4.
  // This relies on close_ existing, which the early return for compatible mode ensures.
  row->insertWidget(row->indexOf(close_), maximize_);
}

}  // namespace orvanta
