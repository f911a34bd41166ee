/*
 * Builds toolbar icon buttons, the submenus they open and the entry rows inside those submenus.
 * openSubmenu asks its getter for entries, has buildMenuItems turn them into widgets and passes
 * these to openMenu with an anchor next to the button. The button, checkbox and radio entries copy
 * what a tap needs into a callback, and PopupMenuItem closes the menu after running it. Trackers
 * on the menu widgets keep the input model's lastMousePos in the coordinates of the page under the
 * menu.
 */
#include "shell/menu/toolbar_buttons.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRadioButton>
#include <QSvgRenderer>
#include <utility>

#include "base/assets.h"
#include "remote/model/input_model.h"
#include "session/ffi.h"
#include "shell/menu/popup_menu.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

constexpr int kEntryMinWidth = 64;
constexpr int kEntryMinHeight = 32;

// Stores the pointer's place over a menu widget as a position on the page below. The tracker is a
// child of its target and is deleted with it; mouse tracking makes moves arrive without a pressed
// button.
class PointerTracker : public QObject {
 public:
  PointerTracker(QWidget* target, FFI* ffi) : QObject(target), ffi_(ffi) {
    target->setMouseTracking(true);
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseMove && ffi_) {
      auto* widget = static_cast<QWidget*>(watched);
      const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
      // The menu lies over the window: the page under it gives the peer's coordinates.
      QWidget* window = widget->window();
      QWidget* page = nullptr;
      if (window) {
        const QList<QWidget*> pages = window->findChildren<QWidget*>();
        for (QWidget* w : pages) {
          if ((w->objectName() == QLatin1String("RemotePage") ||
               w->objectName() == QLatin1String("ViewCameraPage")) &&
              w->isVisible()) {
            page = w;
            break;
          }
        }
      }
      // Global coordinates link the two widgets: a pointer at global (340, 210) over a page whose
      // corner is at (100, 50) is stored as (240, 160). With no visible page, the last position
      // stays.
      if (page) ffi_->model<InputModel>().lastMousePos = page->mapFromGlobal(global);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<FFI> ffi_;
};

QLabel* entryLabel(const QString& text, bool enabled, QWidget* context) {
  auto* label = plainLabel(text);
  label->setObjectName(QStringLiteral("menu-entry-label"));
  const MenuTextStyle style =
      enabled ? MenuEntryBase::enabledStyle(context) : MenuEntryBase::disabledStyle();
  style.applyTo(label);
  return label;
}

// A toolbar entry's row: at least 64 x 32, the label, then an optional tail.
QWidget* entryRow(QWidget* lead, QWidget* label, QWidget* tail) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("toolbar-menu-entry"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(8);
  if (lead) layout->addWidget(lead);
  // Stretch 1 gives the label the row's spare width, which pushes the tail to the row's right end.
  layout->addWidget(label, 1);
  if (tail) layout->addWidget(tail);
  row->setMinimumSize(kEntryMinWidth, kEntryMinHeight);
  return row;
}

// Raises the minimum height from the item's own 20 px to 32. Qt sends no mouse events to a
// disabled widget, so an entry without a callback cannot be tapped.
QWidget* finishItem(PopupMenuItem* item, bool enabled, FFI* ffi) {
  item->setMinimumHeight(kEntryMinHeight);
  item->setEnabled(enabled);
  trackPointer(item, ffi);
  return item;
}

}  // namespace

QPixmap svgIcon(const QString& asset, QSize size, const QColor& color, qreal devicePixelRatio) {
  // Buttons paint their icon with every repaint (a toolbar over the remote image repaints with
  // the frames below it): an icon is read and drawn once per size, colour and pixel ratio.
  const QString key = QStringLiteral("orvanta-svg-icon:%1:%2x%3:%4:%5")
                          .arg(asset)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                          .arg(devicePixelRatio);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;
  QSvgRenderer renderer(assetPath(asset));
  // An icon that cannot be loaded gives a null pixmap and is not cached, so the next call tries
  // again.
  if (!renderer.isValid()) return {};
  // Drawn in device pixels: 32 x 32 at ratio 2 makes a 64 x 64 image. The ratio set on the pixmap
  // below makes it paint as 32 x 32 again.
  QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is converted to a pixmap.
    QPainter p(&image);
    renderer.render(&p);
    // Every painted pixel takes the colour, keeping its coverage.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

void menuDismissCallback(FFI* ffi) {
  if (ffi) ffi->model<InputModel>().refreshMousePos();
}

// The widget owns the tracker. A second call for the same widget, as when openSubmenu tracks an
// item that finishItem has already tracked, adds another tracker that merely stores the same
// position again.
void trackPointer(QWidget* widget, FFI* ffi) {
  if (widget && ffi) new PointerTracker(widget, ffi);
}

// --- Icon buttons --------------------------------------------------------------------------

IconMenuButton::IconMenuButton(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("toolbar-icon-button"));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  if (!options_.tooltip.isEmpty()) setPlainToolTip(this, options_.tooltip);
  if (options_.icon) {
    iconWidget_ = options_.icon();
    iconWidget_->setParent(this);
    // Clicks pass through the icon widget to the button, which handles them.
    iconWidget_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  setFixedSize(sizeHint());
}

// The margins count on both sides and fractions are cut off: width 24.5 with hMargin 2 gives 28.5,
// so 28.
QSize IconMenuButton::sizeHint() const {
  return {int(options_.width + 2 * options_.hMargin), int(options_.height + 2 * options_.vMargin)};
}

QRect IconMenuButton::face() const {
  return QRect(int(options_.hMargin), int(options_.vMargin), int(options_.width),
               int(options_.height));
}

void IconMenuButton::setFaceSize(double width, double height) {
  options_.width = width;
  options_.height = height;
  setFixedSize(sizeHint());
  // Placed here as well as in resizeEvent, because Qt holds that event back while the button is
  // hidden.
  if (iconWidget_) iconWidget_->setGeometry(face());
}

void IconMenuButton::resizeEvent(QResizeEvent* event) {
  if (iconWidget_) iconWidget_->setGeometry(face());
  QWidget::resizeEvent(event);
}

void IconMenuButton::press() {
  // onPressed may delete this button, so options_ is read again only when the guard still holds.
  QPointer<IconMenuButton> self(this);
  if (options_.onPressed) options_.onPressed();
  // A button inside a menu closes it, as any entry does.
  if (self && !options_.topLevel) {
    if (PopupMenuRoute* route = PopupMenuRoute::of(this)) route->pop();
  }
}

void IconMenuButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void IconMenuButton::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void IconMenuButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Marks that the press began on this button; a release without the mark does nothing.
    pressed_ = true;
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void IconMenuButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A release whose press went elsewhere (to a button that went away under the pointer, such
    // as the strip's expand button) is no press of this one.
    const bool pressed = std::exchange(pressed_, false);
    // pressed_ is already cleared here, and only the event is used afterwards, because the
    // callback may have deleted the button.
    if (pressed && rect().contains(event->position().toPoint())) press();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void IconMenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(face()), 8, 8);
  p.fillPath(path, currentColor());
  // An icon widget, when there is one, takes the place of the asset.
  if (!iconWidget_ && !options_.assetName.isEmpty()) {
    const QPixmap icon = svgIcon(options_.assetName, QSize(32, 32), Qt::white, devicePixelRatioF());
    const QRect f = face();
    // Centres the 32 px icon on the face: a face at x 2 and 40 px wide puts it at 2 + (40 - 32) /
    // 2 = 6.
    p.drawPixmap(QPoint(f.x() + (f.width() - 32) / 2, f.y() + (f.height() - 32) / 2), icon);
  }
}

IconSubmenuButton::IconSubmenuButton(FFI* ffi, ChildrenGetter menuChildrenGetter, QString tooltip,
                                     QString svg, std::function<QWidget*()> icon, double width,
                                     QMargins menuPadding, QWidget* parent)
    : IconMenuButton(Options{.assetName = std::move(svg),
                             .icon = std::move(icon),
                             .tooltip = std::move(tooltip),
                             .color = toolbar_theme::kBlue,
                             .hoverColor = toolbar_theme::kHoverBlue,
                             .onPressed = {},
                             .width = width},
                     parent),
      ffi_(ffi),
      menuChildrenGetter_(std::move(menuChildrenGetter)),
      menuPadding_(menuPadding) {
  setObjectName(QStringLiteral("toolbar-submenu-button"));
}

// Works as a toggle: null comes back both when an open menu was closed and when none could be
// opened. The getter runs at each opening, so the entries reflect that moment.
PopupMenuRoute* IconSubmenuButton::openSubmenu() {
  // A menu that has closed but is not deleted yet counts as closed.
  if (submenu_ && !submenu_->popped()) {
    submenu_->pop();
    return nullptr;
  }
  QWidget* window = this->window();
  if (!window || !menuChildrenGetter_) return nullptr;
  MenuEntries entries = menuChildrenGetter_(*this);
  MenuConfig config;
  config.dividerHeight = toolbar_theme::kDividerSpaceToAction * 2;
  QList<QWidget*> items = buildMenuItems(entries, this, config);
  for (QWidget* item : items) trackPointer(item, ffi_);
  // Below the button, or beside it when the toolbar stands upright.
  const QRect inWindow(mapTo(window, QPoint(0, 0)), size());
  // The parent's shape tells how the toolbar stands: higher than wide means upright.
  const bool upright = parentWidget() && parentWidget()->height() > parentWidget()->width();
  // QRect's right() and bottom() name the last pixel inside, hence the + 1: a button at y 0 and 36
  // px high has bottom() 35, and the menu starts at 36.
  QRectF anchor = upright ? QRectF(inWindow.right() + 1, inWindow.top(), 1, inWindow.height())
                          : QRectF(inWindow.left(), inWindow.bottom() + 1, inWindow.width(), 1);
  if (upright && inWindow.center().x() > window->width() / 2)
    anchor = QRectF(inWindow.left() - 1, inWindow.top(), 1, inWindow.height());
  submenu_ = openMenu(this, items, anchor);
  if (!submenu_) return nullptr;
  // The route has already been laid out and shown by now. These margins count in the card's size
  // hint, so relayout has to follow them to measure and place the card again.
  submenu_->menu()->setContentsMargins(menuPadding_);
  submenu_->menu()->setStyleSheet(
      QStringLiteral("#popup-menu{border:1px solid rgba(0,0,0,66);border-radius:%1px;}")
          .arg(toolbar_theme::kMenuBorderRadius));
  submenu_->relayout();
  // The callback is empty and exists for its capture: the route holds it, so the entries live
  // until the route is deleted. Setting another callback on this route would release them early.
  auto keep = std::make_shared<MenuEntries>(std::move(entries));
  submenu_->setOnClosed([keep] {});
  return submenu_;
}

// Replaces an open menu by one built from what the getter returns now; without a menu it does
// nothing. With submenu_ cleared, openSubmenu opens a menu instead of toggling one closed.
void IconSubmenuButton::rebuildSubmenu() {
  if (!submenu_) return;
  submenu_->pop();
  submenu_ = nullptr;
  openSubmenu();
}

// --- Entries -------------------------------------------------------------------------------

namespace toolbar {

MenuButton::MenuButton(QString child, std::function<void()> onPressed, FFI* ffi,
                       std::function<QWidget*()> trailingIcon)
    : child(std::move(child)),
      onPressed(std::move(onPressed)),
      trailingIcon(std::move(trailingIcon)),
      ffi_(ffi) {}

// An empty onPressed makes the entry grey and disabled. The tap callback holds its own copy of the
// action and a QPointer to the FFI, so it depends neither on this entry nor on the FFI staying
// alive.
QList<QWidget*> MenuButton::build(QWidget* context, const MenuConfig&) {
  const bool on = bool(onPressed);
  QWidget* tail = trailingIcon ? trailingIcon() : nullptr;
  QPointer<FFI> ffi(ffi_);
  auto action = onPressed;
  // The row brings its own 8 px side margins, so the item gets empty ones instead of its default
  // 16.
  auto* item = new PopupMenuItem(entryRow(nullptr, entryLabel(child, on, context), tail),
                                 on ? std::function<void()>([ffi, action] {
                                   // Runs before the action, which may change or tear down what is
                                   // on screen; handleTap closes the menu after both.
                                   menuDismissCallback(ffi);
                                   action();
                                 })
                                    : std::function<void()>(),
                                 QMargins());
  return {finishItem(item, on, ffi_)};
}

CkbMenuButton::CkbMenuButton(QString child, bool value, std::function<void(bool)> onChanged,
                             FFI* ffi)
    : child(std::move(child)), value(value), onChanged(std::move(onChanged)), ffi_(ffi) {}

QList<QWidget*> CkbMenuButton::build(QWidget* context, const MenuConfig&) {
  const bool on = bool(onChanged);
  auto* box = new QCheckBox;
  box->setObjectName(QStringLiteral("menu-entry-checkbox"));
  box->setChecked(value);
  // The row takes the click, not the box, so a click does not flip the box by itself.
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPointer<FFI> ffi(ffi_);
  auto action = onChanged;
  // Fixed when the row is built: an entry built with value true calls the action with false.
  const bool next = !value;
  auto* item = new PopupMenuItem(entryRow(box, entryLabel(child, on, context), nullptr),
                                 on ? std::function<void()>([ffi, action, next] {
                                   menuDismissCallback(ffi);
                                   action(next);
                                 })
                                    : std::function<void()>(),
                                 QMargins());
  return {finishItem(item, on, ffi_)};
}

RdoMenuButton::RdoMenuButton(QString child, QString value, QString groupValue,
                             std::function<void(QString)> onChanged, FFI* ffi, bool closeOnActivate)
    : child(std::move(child)),
      value(std::move(value)),
      groupValue(std::move(groupValue)),
      onChanged(std::move(onChanged)),
      closeOnActivate(closeOnActivate),
      ffi_(ffi) {}

QList<QWidget*> RdoMenuButton::build(QWidget* context, const MenuConfig&) {
  const bool on = bool(onChanged);
  auto* radio = new QRadioButton;
  radio->setObjectName(QStringLiteral("menu-entry-radio"));
  // Each radio button sits in a row of its own, and Qt's automatic exclusion works among siblings
  // only. The comparison with groupValue is therefore what marks the chosen entry.
  radio->setChecked(value == groupValue);
  radio->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPointer<FFI> ffi(ffi_);
  auto action = onChanged;
  const QString chosen = value;
  const bool close = closeOnActivate;
  QLabel* label = entryLabel(child, on, context);
  label->setMaximumWidth(250);
  // Measured after entryLabel has styled the label, because the text's width depends on its font.
  // Text wider than 250 px is cut and ends in an ellipsis.
  label->setText(label->fontMetrics().elidedText(child, Qt::ElideRight, 250));
  auto* item = new PopupMenuItem(entryRow(radio, label, nullptr),
                                 on ? std::function<void()>([ffi, action, chosen, close] {
                                   if (close) menuDismissCallback(ffi);
                                   action(chosen);
                                 })
                                    : std::function<void()>(),
                                 QMargins());
  return {finishItem(item, on, ffi_)};
}

SubmenuButton::SubmenuButton(QString child, MenuEntries menuChildren, FFI* ffi)
    : child(std::move(child)), menuChildren(std::move(menuChildren)), ffi_(ffi) {}

namespace {

// A row that opens its entries beside itself when clicked or hovered for a moment.
class SubmenuRow : public QWidget {
 public:
  // The row is a plain widget and not a PopupMenuItem, so a click opens the nested menu without
  // closing the one around it. The row keeps entries_ and builds new items from them at each
  // opening.
  SubmenuRow(QWidget* content, MenuEntries entries, FFI* ffi)
      : entries_(std::move(entries)), ffi_(ffi) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setMinimumHeight(kEntryMinHeight);
    setCursor(Qt::PointingHandCursor);
    trackPointer(this, ffi);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // A click while the nested menu exists closes it; open_ becomes null once that route is
    // deleted.
    if (open_) {
      open_->pop();
      return;
    }
    QWidget* window = this->window();
    const QRect r(mapTo(window, QPoint(0, 0)), size());
    MenuConfig config;
    config.dividerHeight = toolbar_theme::kDividerSpaceToAction * 2;
    QList<QWidget*> items = buildMenuItems(entries_, this, config);
    for (QWidget* item : items) trackPointer(item, ffi_);
    // The 8 px make up for the card's top padding, so the first nested item lines up with this
    // row: a row at y 100 puts the card at 92 and its first item at 100, if there is room. Passing
    // this as context registers the nested menu with the route around the row, which closes both
    // together.
    open_ = openMenu(this, items, QRectF(r.right() + 1, r.top() - 8, 1, r.height()));
  }

 private:
  MenuEntries entries_;
  QPointer<FFI> ffi_;
  QPointer<PopupMenuRoute> open_;
};

}  // namespace

// The row sets its height and tracker in its constructor, so finishItem is not needed. There is no
// callback to test here, so the label takes the enabled style.
QList<QWidget*> SubmenuButton::build(QWidget* context, const MenuConfig&) {
  auto* arrow = plainLabel(QStringLiteral("\u25B8"));
  auto* row = new SubmenuRow(entryRow(nullptr, entryLabel(child, true, context), arrow),
                             menuChildren, ffi_);
  return {row};
}

// make_ has to return a new widget for each build, because the card takes it over and deletes it
// with the menu. Without make_, an empty widget keeps the result at one item.
QList<QWidget*> WidgetEntry::build(QWidget*, const MenuConfig&) {
  return {make_ ? make_() : new QWidget};
}

}  // namespace toolbar

}  // namespace orvanta
