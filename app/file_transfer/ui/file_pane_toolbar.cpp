/*
 * Builds and drives the strip above a file list: a title with the peer's platform picture, a
 * navigation row with the location bar, and a row of file actions. User input goes to the view
 * (location status, search text, selection) or to the pane controller (opening, refreshing,
 * creating, deleting, sending). Their signals come back to buildBread, updateLocation and
 * updateActions, which redraw from the current state, so the widgets hold little state of their
 * own. The location bar is a two-page stack, breadcrumbs or a text field, and the view's
 * LocationStatus decides the page and the field's role. Slow work runs as spawned coroutines, with
 * weak pointers where a widget or the session may be gone by the time they resume.
 */
#include "file_transfer/ui/file_pane_toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "file_transfer/model/file_controller.h"
#include "file_transfer/model/file_fetcher.h"
#include "file_transfer/model/file_model.h"
#include "file_transfer/model/path_util.h"
#include "file_transfer/ui/file_manager_view.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/svg_color.h"
#include "shell/widgets/translated_text.h"

namespace orvanta {

namespace {

// Ground of the Send or Receive button while something is selected, and the colour of the folder
// icon in the new-folder dialog.
constexpr QRgb kToolbarBlue = 0xFF0071FF;
// The Send or Receive button without a selection: readable text on a quiet ground.
constexpr QRgb kIdleGroundLight = 0xFFEFEFF2;
constexpr QRgb kIdleTextLight = 0xFF5A5A5A;
constexpr QRgb kIdleGroundDark = 0xFF2D2E35;
constexpr QRgb kIdleTextDark = 0xFFA8A8A8;
// Keys of the dynamic properties in which a button keeps its asset and rotation, so that the theme
// callback in the constructor can redraw it without knowing which button it is.
constexpr char kIconAsset[] = "orvantaIconAsset";
constexpr char kIconTurns[] = "orvantaIconTurns";

// The untranslated tooltip doubles as the object name, so a button is found under the same name in
// each language. No icon is set here: the button stays blank until the theme callback reads its
// two properties. quarterTurns counts steps of 90 degrees, which lets one arrow asset serve as
// Back (2), Parent directory (3) and the drop-down (1). The button has no parent until a layout
// takes it in.
QToolButton* iconButton(FileManagerView& view, const QString& tooltip, const QString& asset,
                        int quarterTurns, std::function<void()> onPressed) {
  auto* button = new QToolButton;
  button->setObjectName(tooltip);
  if (!tooltip.isEmpty()) setPlainToolTip(button, translate(view.context(), tooltip));
  // Drawn in the theme's colour by the toolbar, now and after each switch of the theme.
  button->setProperty(kIconAsset, asset);
  button->setProperty(kIconTurns, quarterTurns);
  button->setAutoRaise(true);
  button->setFixedSize(28, 28);
  // An empty function leaves clicked unconnected, for a caller that wires the button itself, as
  // More does.
  if (onPressed) QObject::connect(button, &QToolButton::clicked, button, std::move(onPressed));
  return button;
}

}  // namespace

// Turns a path into crumbs whose paths grow from left to right: parts a, b, c give a, then join(a,
// b), then that joined with c, so a click on a crumb opens the folder up to that point. On Windows
// the path "/" stands for the list of drives and becomes a single crumb. A path that splits into
// no parts gives no crumbs.
QList<BreadCrumb> FilePaneToolbar::breadCrumbItems(const QString& path, bool isWindows) {
  if (isWindows && path == QLatin1String("/"))
    return {BreadCrumb{QStringLiteral("This PC"), QStringLiteral("/"), true}};
  QList<BreadCrumb> crumbs;
  const QStringList parts = PathUtil::split(path, isWindows);
  QString joined;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    // The first part is taken as it is, since there is nothing yet to join it to.
    joined = i == 0 ? parts[0] : PathUtil::join(joined, parts[i], isWindows);
    crumbs << BreadCrumb{parts[i], joined, false};
  }
  return crumbs;
}

// Creates all widgets first and connects the signals after them. followTheme has to stay behind
// both, because its callback touches the platform label, the bar, the search button and the action
// buttons, and ends in a full rebuild.
FilePaneToolbar::FilePaneToolbar(FileManagerView& view, QWidget* parent)
    : QWidget(parent), view_(view) {
  FileController& controller = view.controller();
  const bool local = view.isLocal();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 6);
  column->setSpacing(0);

  // Title row.
  auto* title = new QHBoxLayout;
  title->setContentsMargins(0, 0, 0, 15);
  platform_ = plainLabel();
  platform_->setObjectName(QStringLiteral("PlatformPicture"));
  platform_->setFixedSize(50, 50);
  platform_->setAlignment(Qt::AlignCenter);
  platform_->setAutoFillBackground(true);
  // Placeholder until loadPlatform has an answer; it stays when there is no session, the call
  // fails or the answer is empty.
  platform_->setText(QStringLiteral("…"));
  title->addWidget(platform_);
  title->addSpacing(8);
  auto* titleText = translatedLabel(
      view.context(), local ? QStringLiteral("Local Computer") : QStringLiteral("Remote Computer"));
  QFont big = titleText->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  titleText->setFont(big);
  title->addWidget(titleText, 1);
  column->addLayout(title);

  // Navigation row.
  auto* nav = new QHBoxLayout;
  nav->setSpacing(3);
  nav->addWidget(iconButton(view, QStringLiteral("Back"),
                            QStringLiteral("assets/arrow_forward.svg"), 2, [&view] {
                              view.selectedItems().clear();
                              view.controller().goBack();
                            }));
  nav->addWidget(iconButton(view, QStringLiteral("Parent directory"),
                            QStringLiteral("assets/arrow_forward.svg"), 3, [&view] {
                              view.selectedItems().clear();
                              view.controller().goToParentDirectory();
                            }));
  bar_ = new QFrame;
  bar_->setObjectName(QStringLiteral("LocationBar"));
  bar_->setAutoFillBackground(true);
  bar_->setStyleSheet(QStringLiteral("#LocationBar { border-radius: 8px; }"));
  // Presses on the bar's own margin arrive here; those on the empty part of the breadcrumbs come
  // through the viewport's filter below.
  bar_->installEventFilter(this);
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(3, 2, 3, 2);
  barStack_ = new QStackedWidget;
  barLayout->addWidget(barStack_);
  // The breadcrumb page.
  auto* breadPage = new QWidget;
  auto* breadPageLayout = new QHBoxLayout(breadPage);
  breadPageLayout->setContentsMargins(0, 0, 0, 0);
  breadScroll_ = new QScrollArea;
  breadScroll_->setFrameShape(QFrame::NoFrame);
  breadScroll_->setWidgetResizable(true);
  breadScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  breadScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  breadScroll_->setFixedHeight(28);
  // A scroll area gets its wheel and mouse events on the viewport, so the filter goes there and
  // not on the scroll area.
  breadScroll_->viewport()->installEventFilter(this);
  breadRow_ = new QWidget;
  breadLayout_ = new QHBoxLayout(breadRow_);
  breadLayout_->setContentsMargins(0, 0, 0, 0);
  breadLayout_->setSpacing(0);
  breadScroll_->setWidget(breadRow_);
  breadPageLayout->addWidget(breadScroll_, 1);
  QPointer<FilePaneToolbar> self(this);
  auto* dropDown =
      iconButton(view, QString(), QStringLiteral("assets/arrow_forward.svg"), 1, [self] {
        if (self) spawn(self->showBreadDropDown(), QStringLiteral("bread drop-down"));
      });
  // The helper got an empty tooltip and so set an empty object name; the name and the smaller size
  // are put in place afterwards.
  dropDown->setObjectName(QStringLiteral("BreadDropDown"));
  dropDown->setFixedSize(27, 27);
  breadPageLayout->addWidget(dropDown);
  // The order of the two addWidget calls on the stack matters: updateLocation picks the
  // breadcrumbs as page 0 and the field as page 1.
  barStack_->addWidget(breadPage);
  // The location field page.
  auto* fieldPage = new QWidget;
  auto* fieldLayout = new QHBoxLayout(fieldPage);
  fieldLayout->setContentsMargins(4, 0, 0, 0);
  locationIcon_ = plainLabel();
  fieldLayout->addWidget(locationIcon_);
  location_ = new QLineEdit;
  location_->setObjectName(QStringLiteral("LocationField"));
  location_->setFrame(false);
  location_->installEventFilter(this);
  fieldLayout->addWidget(location_, 1);
  barStack_->addWidget(fieldPage);
  // textEdited fires for the user's typing only. With textChanged, the setText in updateLocation
  // would come back here as a new search.
  connect(location_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (view_.locationStatus() == LocationStatus::fileSearchBar) view_.onSearchText(text);
  });
  connect(location_, &QLineEdit::returnPressed, this, [this] {
    spawn(view_.controller().openDirectory(location_->text()), QStringLiteral("openDirectory"));
  });
  nav->addWidget(bar_, 1);
  search_ =
      iconButton(view, QStringLiteral("Search"), QStringLiteral("assets/search.svg"), 0, [self] {
        if (self) self->tapSearchButton();
      });
  nav->addWidget(search_);
  nav->addSpacing(3);
  nav->addWidget(
      iconButton(view, QStringLiteral("Refresh File"), QStringLiteral("assets/refresh.svg"), 0,
                 [&view] { spawn(view.controller().refresh(), QStringLiteral("refresh")); }));
  column->addLayout(nav);

  // Action row.
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 8, 0, 0);
  actions->setSpacing(3);
  QList<QWidget*> tools;
  tools << iconButton(view, QStringLiteral("Home"), QStringLiteral("assets/home.svg"), 0,
                      [&view] { view.controller().goToHomeDirectory(); });
  tools << iconButton(view, QStringLiteral("Create Folder"),
                      QStringLiteral("assets/folder_new.svg"), 0, [self] {
                        if (self) spawn(self->showNewFolderDialog(), QStringLiteral("new folder"));
                      });
  delete_ =
      iconButton(view, QStringLiteral("Delete"), QStringLiteral("assets/trash.svg"), 0, [self] {
        if (self) self->deleteSelection();
      });
  tools << delete_;
  QToolButton* more =
      iconButton(view, QStringLiteral("More"), QStringLiteral("assets/dots.svg"), 0, nullptr);
  // Opens on the press rather than on the release, at the cursor's position.
  connect(more, &QToolButton::pressed, this, [this] { showMoreMenu(QCursor::pos()); });
  tools << more;
  send_ = new QPushButton;
  setTranslatedText(view.context(), send_,
                    local ? QStringLiteral("Send") : QStringLiteral("Receive"));
  send_->setObjectName(QStringLiteral("SendButton"));
  // Puts the icon to the right of the text for Send and to the left for Receive. Together with the
  // half turn in updateActions, the arrow sits at the outer end of the label and points away from
  // it.
  send_->setLayoutDirection(local ? Qt::RightToLeft : Qt::LeftToRight);
  send_->setFlat(true);
  send_->setAutoFillBackground(true);
  connect(send_, &QPushButton::clicked, this, [this] { sendSelection(); });
  // The two panes mirror each other: tools left and Send right in the local one, Receive left and
  // tools right in the remote one.
  if (local) {
    for (QWidget* w : tools) actions->addWidget(w);
    actions->addStretch(1);
    actions->addWidget(send_);
  } else {
    actions->addWidget(send_);
    actions->addStretch(1);
    for (QWidget* w : tools) actions->addWidget(w);
  }
  column->addLayout(actions);

  // The scroll comes last because it aims at the end of the row that buildBread has just filled.
  connect(&controller, &FileController::directoryChanged, this, [this] {
    buildBread();
    updateLocation();
    breadCrumbScrollToEnd();
  });
  // The options carry isWindows, which decides how the path is split, so the same path may need
  // other crumbs.
  connect(&controller, &FileController::optionsChanged, this, [this] { buildBread(); });
  connect(&controller.selectedItems(), &SelectedItems::changed, this,
          &FilePaneToolbar::updateActions);
  connect(&view, &FileManagerView::locationStatusChanged, this, &FilePaneToolbar::updateLocation);
  // Every colour of the toolbar is the theme's, again after each switch of it.
  followTheme(view.context().theme(), this, [this] {
    const ThemeData& theme = view_.context().theme().current();
    QPalette p = platform_->palette();
    p.setColor(QPalette::Window, theme.colorScheme.primary);
    p.setColor(QPalette::WindowText, Qt::white);
    platform_->setPalette(p);
    // Reaches each QToolButton below the toolbar; the Send button is a QPushButton and gets its
    // icon in updateActions. The search button's property still names the search icon, so this
    // loop resets it even while Clear is shown. The rebuild after the loop puts the right one back
    // through updateLocation.
    for (QToolButton* button : findChildren<QToolButton*>()) {
      const QString asset = button->property(kIconAsset).toString();
      if (!asset.isEmpty())
        button->setIcon(
            svgIcon(asset, 18, theme.tabLabelColor, button->property(kIconTurns).toInt()));
    }
    rebuild();
  });
  loadPlatform();
}

// Redraws what depends on path, location status, selection and theme. The platform picture is not
// part of it, as it is loaded once by the constructor.
void FilePaneToolbar::rebuild() {
  buildBread();
  updateLocation();
  updateActions();
}

// Asks the session for the platform name of this pane's side and swaps the placeholder for its
// picture when the answer comes.
void FilePaneToolbar::loadPlatform() {
  FFI* ffi = view_.ffi();
  if (ffi == nullptr) return;
  QPointer<QLabel> label = platform_;
  // Holds the task outside the try block, so that only making the call is guarded there and the
  // waiting is left to the spawned coroutine.
  std::optional<QCoro::Task<QString>> answer;
  // A bridge that refuses the call leaves the spinner; the pane works without the picture.
  try {
    answer.emplace(core(view_.context()).sessionGetPlatform(ffi->sessionId(), !view_.isLocal()));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("session_get_platform: ") + QString::fromUtf8(e.what()));
    return;
  }
  // The coroutine takes the label and the task as parameters, not as captures. Parameters are
  // moved into the coroutine frame, while captures would live in the temporary lambda, which is
  // gone at the end of this statement, before the answer arrives.
  spawn(
      [](Tied<QLabel> picture, QCoro::Task<QString> platformAnswer) -> TiedTask<void> {
        const QString platform = co_await std::move(platformAnswer);
        if (platform.isEmpty()) co_return;
        picture->setText(QString());
        setPlainToolTip(picture.get(), platform);
        picture->setPixmap(svgPicture(platformImageAsset(platform), QSize(34, 34)));
      }(label, std::move(*answer)),
      QStringLiteral("session_get_platform"));
}

// Throws the whole row away and builds it anew from the controller's directory and options;
// nothing is reused between two paths.
void FilePaneToolbar::buildBread() {
  for (QPushButton* b : crumbs_) b->deleteLater();
  crumbs_.clear();
  // takeAt hands over ownership of the item but does not touch its widget, so both are deleted.
  // This also removes the separators, which crumbs_ does not list, and the closing stretch, whose
  // widget is null.
  while (QLayoutItem* item = breadLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const FileController& controller = view_.controller();
  const QList<BreadCrumb> items =
      breadCrumbItems(controller.directory().path, controller.options().isWindows);
  const ThemeData& theme = view_.context().theme().current();
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) {
      auto* separator = plainLabel();
      separator->setPixmap(svgPicture(QStringLiteral("assets/arrow_forward.svg"), QSize(12, 12),
                                      theme.tabLabelColor));
      breadLayout_->addWidget(separator);
    }
    const BreadCrumb crumb = items[i];
    // Only "This PC" is a text of the program; a folder's name is shown as it is.
    auto* button =
        new QPushButton(crumb.thisPC ? translate(view_.context(), crumb.label) : crumb.label);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("padding: 0 4px;"));
    if (crumb.thisPC) {
      QColor color = theme.colorScheme.onSurface;
      color.setAlphaF(0.7);
      button->setIcon(svgIcon(QStringLiteral("assets/computer.svg"), 20, color));
    }
    // The path is captured by value because the list of crumbs is local and ends with this method.
    connect(button, &QPushButton::clicked, this, [this, path = crumb.path] {
      spawn(view_.controller().openDirectory(path), QStringLiteral("openDirectory"));
    });
    crumbs_ << button;
    breadLayout_->addWidget(button);
  }
  // Takes up the spare width, so that a short path stays at the left edge instead of spreading
  // over the bar.
  breadLayout_->addStretch(1);
}

// Brings the deepest folder into view. Right after buildBread the scroll bar still has the range
// of the old row, as the layout is worked out later; the 200 ms wait lets maximum() catch up.
void FilePaneToolbar::breadCrumbScrollToEnd() {
  QPointer<QScrollArea> scroll = breadScroll_;
  QTimer::singleShot(200, this, [scroll] {
    if (scroll) scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
  });
}

// Brings the bar in line with the view's location status: which page is shown, what the field
// holds, and whether the button beside it reads as Search or Clear.
void FilePaneToolbar::updateLocation() {
  const LocationStatus status = view_.locationStatus();
  const ThemeData& theme = view_.context().theme().current();
  QPalette p = bar_->palette();
  p.setColor(QPalette::Window, theme.cardColor);
  bar_->setPalette(p);
  // The breadcrumb case returns early and leaves the field's text alone; it is filled again when
  // the bar next leaves this state.
  if (status == LocationStatus::bread) {
    barStack_->setCurrentIndex(0);
    search_->setEnabled(true);
    setPlainToolTip(search_, translate(view_.context(), QStringLiteral("Search")));
    search_->setIcon(svgIcon(QStringLiteral("assets/search.svg"), 18, theme.tabLabelColor));
    return;
  }
  barStack_->setCurrentIndex(1);
  const bool searching = status == LocationStatus::fileSearchBar;
  locationIcon_->setPixmap(svgPicture(
      searching ? QStringLiteral("assets/search.svg") : QStringLiteral("assets/folder.svg"),
      QSize(16, 16), theme.tabLabelColor));
  // Overwrites whatever the field holds. A directory change while a path is being typed therefore
  // replaces the typed text with the new path.
  location_->setText(searching ? view_.searchText() : view_.controller().directory().path);
  location_->setCursorPosition(int(location_->text().size()));
  if (searching) {
    setPlainToolTip(search_, translate(view_.context(), QStringLiteral("Clear")));
    search_->setIcon(svgIcon(QStringLiteral("assets/clear.svg"), 18, theme.tabLabelColor));
  } else {
    setPlainToolTip(search_, QString());
    search_->setIcon(
        svgIcon(QStringLiteral("assets/clear.svg"), 18, theme.colorScheme.onSurface.darker(170)));
  }
}

// Two questions are kept apart: valid decides whether Delete is enabled, and emptiness decides the
// colours of the Send button. A selection that is not empty and not valid thus shows a blue Send
// button beside a disabled Delete.
void FilePaneToolbar::updateActions() {
  const SelectedItems& selected = view_.selectedItems();
  const bool valid = selected.valid();
  const bool empty = selected.items().isEmpty();
  delete_->setEnabled(valid);
  const bool dark = view_.context().theme().isDark();
  const QColor text =
      !empty ? QColor(Qt::white) : QColor::fromRgba(dark ? kIdleTextDark : kIdleTextLight);
  const QColor ground = !empty ? QColor::fromRgba(kToolbarBlue)
                               : QColor::fromRgba(dark ? kIdleGroundDark : kIdleGroundLight);
  // HexArgb writes the alpha first, the form style sheets read as #AARRGGBB: the blue 0xFF0071FF
  // becomes "#ff0071ff", fully opaque.
  send_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 4px;"
                                      " padding: 4px 10px; }")
                           .arg(ground.name(QColor::HexArgb), text.name(QColor::HexArgb)));
  send_->setIcon(
      svgIcon(QStringLiteral("assets/arrow_forward.svg"), 16, text, view_.isLocal() ? 0 : 2));
  // Only a valid selection acts; a drives-only selection keeps the colours but does nothing.
  send_->setProperty("active", valid);
}

// Toggles between breadcrumbs and path field. Path entry and search both lead back to the
// breadcrumbs.
void FilePaneToolbar::tapLocationBar() {
  view_.setLocationStatus(view_.locationStatus() == LocationStatus::bread
                              ? LocationStatus::pathLocation
                              : LocationStatus::bread);
  // The focus is asked for on the next turn of the event loop, once the mouse press that led here
  // has been dealt with. The status is checked again, because it may have changed by then and the
  // field may be hidden.
  QPointer<FilePaneToolbar> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->view_.locationStatus() == LocationStatus::pathLocation)
      self->location_->setFocus();
  });
}

// The button's meaning follows the status: it opens the search from the breadcrumbs, clears and
// closes it while searching, and does nothing while a path is being edited.
void FilePaneToolbar::tapSearchButton() {
  switch (view_.locationStatus()) {
    case LocationStatus::bread: {
      view_.setLocationStatus(LocationStatus::fileSearchBar);
      QPointer<QLineEdit> field = location_;
      QTimer::singleShot(0, this, [field] {
        if (field) field->setFocus();
      });
      break;
    }
    case LocationStatus::pathLocation:
      break;
    case LocationStatus::fileSearchBar:
      // The text is emptied before the bar switches back, so the list is unfiltered again by the
      // time the search field disappears.
      view_.onSearchText(QString());
      view_.setLocationStatus(LocationStatus::bread);
      break;
  }
}

// Leaving the field ends path editing. A search stays open without focus, so that the user can
// click rows while the filter text remains visible.
void FilePaneToolbar::onLocationFocusChanged(bool hasFocus) {
  debugPrint(QStringLiteral("focus changed on local"));
  if (!hasFocus && view_.locationStatus() != LocationStatus::fileSearchBar)
    view_.setLocationStatus(LocationStatus::bread);
}

// Serves three watched objects. Focus changes of the field and presses on the bar are only
// observed and then passed on; wheel turns and presses on the breadcrumb viewport are consumed.
bool FilePaneToolbar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == location_ &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    onLocationFocusChanged(event->type() == QEvent::FocusIn);
  if (watched == bar_ && event->type() == QEvent::MouseButtonPress) tapLocationBar();
  // The bar gets this filter before the scroll area is created, so events can arrive here while
  // there is no viewport to compare with.
  if (breadScroll_ == nullptr) return QWidget::eventFilter(watched, event);
  if (watched == breadScroll_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = breadScroll_->horizontalScrollBar();
    // Turns the vertical wheel into sideways scrolling. A usual wheel notch is 120 units, so
    // turning up by one notch moves the row 60 pixels towards its start. The scroll bar itself
    // keeps the value within its range.
    bar->setValue(bar->value() - wheel->angleDelta().y() / 2);
    return true;
  }
  if (watched == breadScroll_->viewport() && event->type() == QEvent::MouseButtonPress) {
    // Consumed after the toggle: a press that travelled on to the bar would reach the branch above
    // and toggle straight back. Presses on a crumb are taken by its button and do not come here.
    tapLocationBar();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Opens the menu of roots below the location bar. On Windows it first waits for the drive list,
// which is the listing of "/"; elsewhere it opens at once with "/" alone. The task yields the
// menu, or null when the session is gone. The menu deletes itself on closing, so the pointer is
// good only until then.
TiedTask<QMenu*> FilePaneToolbar::showBreadDropDown() {
  FileController& controller = view_.controller();
  const bool isWindows = controller.options().isWindows;
  QList<Entry> drives;
  bool read = false;
  if (isWindows) {
    QPointer<FFI> ffi = view_.ffi();
    if (!ffi) co_return nullptr;
    QString tag;
    // Only the remote pane shows a loading note; for the local one the tag stays empty and the
    // guard below has nothing to dismiss.
    if (!view_.isLocal()) tag = ffi->dialogManager().showLoading(QStringLiteral("Waiting"));
    // The loading note goes however the wait ends, this toolbar's end included.
    const auto dismiss = qScopeGuard([ffi, tag] {
      if (ffi && !tag.isEmpty()) ffi->dialogManager().dismissByTag(tag);
    });
    try {
      FileDirectory listing = co_await ffi->model<FileModel>().fileFetcher().fetchDirectory(
          QStringLiteral("/"), view_.isLocal(), controller.options().showHidden);
      // Copies the entries, because the listing ends with the try block while the menu is built
      // after it.
      for (const EntryRef& e : listing.entries) drives << *e;
      read = true;
    } catch (const std::exception& e) {
      // A failed listing is logged and the menu still opens, with the root entry and no drives,
      // since read stays false.
      debugPrint(QStringLiteral("buildBread fetchDirectory err=") + QString::fromUtf8(e.what()));
    }
  }
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("BreadDropDownMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QString root =
      isWindows ? translate(view_.context(), QStringLiteral("This PC")) : QStringLiteral("/");
  // "/" is the same path that breadCrumbItems shows as the "This PC" crumb, so on Windows this
  // leads to the drive list.
  QAction* rootAction = menu->addAction(root, this, [this] {
    spawn(view_.controller().openDirectory(QStringLiteral("/")), QStringLiteral("openDirectory"));
  });
  if (isWindows) rootAction->setIcon(svgIcon(QStringLiteral("assets/computer.svg"), 20));
  menu->addSeparator();
  if (read) {
    QColor color = MyTheme::currentTheme(this).colorScheme.onSurface;
    color.setAlphaF(0.7);
    for (const Entry& drive : drives) {
      // The name is captured by value, as the drives are gone when the menu is used. The backslash
      // makes it a root path: a drive named C: is opened as C:\.
      QAction* a = menu->addAction(drive.name, this, [this, name = drive.name] {
        spawn(view_.controller().openDirectory(name + QStringLiteral("\\")),
              QStringLiteral("openDirectory"));
      });
      a->setIcon(svgIcon(QStringLiteral("assets/hard_drive.svg"), 20, color));
    }
    menu->addSeparator();
  }
  menu->setMinimumWidth(bar_->width());
  // popup returns at once, so the task ends while the menu is still open. It appears one pixel
  // below the bar and at least as wide.
  menu->popup(bar_->mapToGlobal(QPoint(0, bar_->height() + 1)));
  co_return menu;
}

// Built afresh at each opening, so the check mark shows the controller's present option and needs
// no updating in between. Like the drop-down, the menu deletes itself when closed, and the
// returned pointer lasts no longer.
QMenu* FilePaneToolbar::showMoreMenu(const QPoint& globalPos) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("PaneMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  WindowContext& context = view_.context();
  QAction* hidden = menu->addAction(translate(context, QStringLiteral("Show Hidden Files")), this,
                                    [this] { view_.controller().toggleShowHidden(); });
  hidden->setCheckable(true);
  hidden->setChecked(view_.controller().options().showHidden);
  menu->addAction(translate(context, QStringLiteral("Select All")), this, [this] {
    // Takes the entries of the whole folder, whether or not a search text narrows the rows shown.
    view_.selectedItems().selectAll(view_.controller().directory().entries);
  });
  menu->addAction(translate(context, QStringLiteral("Unselect All")), this,
                  [this] { view_.selectedItems().clear(); });
  menu->popup(globalPos);
  return menu;
}

// Sends the selection from this pane to the folder that the opposite pane has open.
void FilePaneToolbar::sendSelection() {
  SelectedItems& selected = view_.selectedItems();
  // The check is needed because the Send button is never disabled: updateActions changes only its
  // look and its "active" property.
  if (!selected.valid()) return;
  FFI* ffi = view_.ffi();
  if (ffi == nullptr) return;
  FileModel& model = ffi->model<FileModel>();
  FileController& other = view_.isLocal() ? model.remoteController() : model.localController();
  spawn(view_.controller().sendFiles(selected.items(), view_.isLocal(), other.directoryData()),
        QStringLiteral("sendFiles"));
  // Cleared as soon as the transfer is handed over, not when it ends; deleteSelection, in
  // contrast, waits.
  selected.clear();
}

// Removes the selected entries and clears the selection only after removeAction has finished. If
// that ends in an exception, the selection stays.
void FilePaneToolbar::deleteSelection() {
  SelectedItems& selected = view_.selectedItems();
  if (!selected.valid()) return;
  QPointer<SelectedItems> guard(&selected);
  // Here too everything goes in as parameters, which the coroutine frame keeps across the wait.
  // The items are a list of their own, so a selection changed in the meantime does not alter what
  // is removed. The selection may be gone by the end, hence the weak pointer.
  spawn(
      [](Tied<FileController> controller, QList<EntryRef> items, bool local,
         QPointer<SelectedItems> selection) -> TiedTask<void> {
        co_await controller->removeAction(items, local);
        if (selection) selection->clear();
      }(&view_.controller(), selected.items(), view_.isLocal(), guard),
      QStringLiteral("removeAction"));
}

// Returns the text to show under the field, or an empty string when there is nothing to complain
// about. An empty name also gives an empty string although nothing is created, so a caller has to
// tell that case apart itself. The folder is created in the directory open at the time of
// submitting.
QString FilePaneToolbar::submitNewFolder(const QString& name) {
  if (name.isEmpty()) return {};
  FileController& controller = view_.controller();
  const bool isWindows = controller.options().isWindows;
  if (!PathUtil::validName(name, isWindows))
    return translate(view_.context(), QStringLiteral("Invalid folder name"));
  controller.createDir(PathUtil::join(controller.directory().path, name, isWindows));
  return {};
}

// Shows the dialog and waits for its end. The creation itself happens in submitNewFolder, called
// from the submit closure while the dialog is open.
QCoro::Task<void> FilePaneToolbar::showNewFolderDialog() {
  QPointer<FFI> ffi = view_.ffi();
  if (!ffi) co_return;
  WindowContext& context = view_.context();
  QPointer<FilePaneToolbar> self(this);
  // Error and typed text live outside the builder and are shared with its closures. Each run of
  // the builder starts from them, so building the content again would lose neither.
  auto error = std::make_shared<QString>();
  auto text = std::make_shared<QString>();
  DialogBuilder builder = [self, error, text, &context](DialogHandle& dialog) -> QWidget* {
    // A copy for the closures below, which outlive the reference passed to the builder.
    DialogHandle handle = dialog;
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->addStretch(1);
    auto* icon = plainLabel();
    icon->setPixmap(svgPicture(QStringLiteral("assets/folder_new.svg"), QSize(22, 22),
                               QColor::fromRgba(kToolbarBlue)));
    titleRow->addWidget(icon);
    titleRow->addSpacing(10);
    titleRow->addWidget(plainLabel(translate(context, QStringLiteral("Create Folder"))));
    titleRow->addStretch(1);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(
        plainLabel(translate(context, QStringLiteral("Please enter the folder name"))));
    auto* field = new QLineEdit(*text);
    field->setObjectName(QStringLiteral("NewFolderName"));
    column->addWidget(field);
    auto* errorLabel = plainLabel(*error);
    errorLabel->setObjectName(QStringLiteral("NewFolderError"));
    errorLabel->setStyleSheet(QStringLiteral("color: red;"));
    errorLabel->setVisible(!error->isEmpty());
    column->addWidget(errorLabel);
    // Waits for the next turn of the event loop, when the field has been placed in the dialog.
    // With the field as context, the call is dropped if it has been deleted by then.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    // The first change after a refusal takes the message away, so an error does not stand beside a
    // name it was not about.
    QObject::connect(field, &QLineEdit::textChanged, field,
                     [error, text, errorLabel](const QString& t) {
                       *text = t;
                       if (!error->isEmpty()) {
                         error->clear();
                         errorLabel->hide();
                       }
                     });
    auto submit = [self, error, text, errorLabel, handle]() mutable {
      // An empty name has to stop here: submitNewFolder would answer it with an empty string,
      // which reads as success below and would close the dialog with no folder made.
      if (!self || text->isEmpty()) return;
      *error = self->submitNewFolder(*text);
      if (error->isEmpty()) {
        handle.close();
      } else {
        errorLabel->setText(*error);
        errorLabel->show();
      }
    };
    QList<QWidget*> actions;
    actions << dialogButton(context, QStringLiteral("Cancel"),
                            [handle]() mutable { handle.close(); }, {.isOutline = true});
    // The button and the dialog's onSubmit share one closure, so both ways of confirming follow
    // the same checks.
    actions << dialogButton(context, QStringLiteral("Ok"), submit);
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = title,
        .content = content,
        .actions = actions,
        .maxContentWidth = 500,
        .onSubmit = submit,
        .onCancel = [handle]() mutable { handle.close(); },
    });
  };
  try {
    co_await ffi->dialogManager().show(std::move(builder),
                                       OverlayDialogManager::ShowOptions{
                                           .tag = QStringLiteral("create-folder"),
                                       });
  } catch (const std::exception& e) {
    debugPrint(QString::fromUtf8(e.what()));
  }
}

}  // namespace orvanta
