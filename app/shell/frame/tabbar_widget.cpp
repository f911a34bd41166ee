/*
 * Shows the tabs of a window as a bar with a scrolling strip above a stack of pages, and answers
 * the window's own events. The tab controller holds the list and the selection: its change signal
 * leads to a rebuild that matches strip items by key and pages by pointer, and its move signal
 * picks the page and scrolls to the tab. Clicks go back to the controller instead of changing the
 * strip directly. Item widths set the strip's limit, and a pass on the next turn works out which
 * tabs are scrolled out of view. Window events update the shared window state and save the frame.
 */
#include "shell/frame/tabbar_widget.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <exception>

#include "base/assets.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/main_window_control.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_roles.h"
#include "shell/frame/tabbar_glyphs.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

constexpr int kBarHeight = 28;
// One less than the other bars; the divider of 1 px that is shown only under the home strip makes
// up the difference.
constexpr int kMainRowHeight = 27;
// Between a tab's label and the widget that follows it.
constexpr int kTrailingGap = 4;
// The whole rest time, including the platform's own tooltip delay.
constexpr int kKeyTooltipDelayMs = 1000;
// The share of a tab's width that must be in view: of a tab of 200 px, 150 px are enough and 149
// are not.
constexpr double kVisibleEnough = 0.75;
constexpr double kDefaultMaxLabelWidth = 200;
constexpr int kIconSize = 18;
constexpr int kCloseBox = 18;
constexpr std::chrono::milliseconds kScrollDebounce{50};
constexpr std::chrono::milliseconds kStartCheck{500};

// The strip's list: as wide as its tabs, no wider than its room.
class StripArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // Asks for the width of the tabs, and for no width while no content is set. The base class would
  // give a hint of its own that does not follow the tabs so closely.
  QSize sizeHint() const override {
    QWidget* content = widget();
    return content ? QSize(content->sizeHint().width(), kBarHeight) : QSize(0, kBarHeight);
  }
  // Lets the strip shrink to nothing, so that many tabs scroll instead of forcing the window to
  // grow.
  QSize minimumSizeHint() const override { return {0, 0}; }
};

// The page view; drawn on black for the remote screen, under whatever its pages leave open.
class PageView : public QStackedWidget {
 public:
  explicit PageView(bool black) : black_(black) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The temporary painter ends with this statement, before the base class paints; two painters
    // may not be active on one widget at a time.
    if (black_) QPainter(this).fillRect(rect(), Qt::black);
    QStackedWidget::paintEvent(event);
  }

 private:
  bool black_;
};

// The icon and the label of a tab as views of their own, for a tab builder to place; the tab
// item keeps their glyph, text and colours.
class TabIconView : public QWidget {
 public:
  explicit TabIconView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tab-icon"));
    setFixedSize(kIconSize, kIconSize);
  }
  void set(TabbarGlyph glyph, QColor colour) {
    glyph_ = glyph;
    colour_ = colour;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintTabbarGlyph(p, glyph_, QRectF(0, 0, kIconSize, kIconSize), colour_);
  }

 private:
  TabbarGlyph glyph_ = TabbarGlyph::desktop;
  QColor colour_;
};

class TabLabelView : public QWidget {
 public:
  explicit TabLabelView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tab-label"));
  }
  // The tab item works out the width. Fixing it keeps a builder's layout from stretching or
  // squeezing the label, and a longer text is cut with an ellipsis when painted.
  void set(const QString& text, int width, QColor colour) {
    text_ = text;
    colour_ = colour;
    setFixedSize(width, kBarHeight);
    update();
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(colour_);
    p.drawText(rect(), Qt::AlignCenter,
               QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QColor colour_;
};

// An SVG asset drawn at side x side (in the application's pixel ratio). Drawn here rather than
// through an icon, which would load the icon engine plugin for this one picture while the first
// window is being built.
QPixmap svgPixmap(const QString& asset, int side) {
  // The image is made in device pixels and labelled with the ratio at the end: a side of 16 at a
  // ratio of 1.5 gives 24 x 24 pixels that still take up 16 in a layout.
  const qreal ratio = qApp->devicePixelRatio();
  QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
  // A new image holds undefined pixels. Clearing it also means that an asset that cannot be read
  // gives an empty picture of the right size.
  image.fill(Qt::transparent);
  QSvgRenderer renderer(assetPath(asset));
  if (renderer.isValid()) {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

// Names a tab by the alias, or by the ID when there is none, and adds the host name from the
// peer's record. ID "123" with host "PC1" gives "123@PC1", while alias "my-pc1" stays as it is,
// because it contains the host when case is ignored. A record that is no JSON object is logged and
// costs only the host part.
QString desktopTabLabel(const QString& peerId, const QString& alias, const QString& peerRecord) {
  const QString label = alias.isEmpty() ? peerId : alias;
  QJsonParseError error{};
  const QJsonDocument record = QJsonDocument::fromJson(peerRecord.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !record.isObject()) {
    debugPrint(QStringLiteral("Failed to get hostname:") + (error.error != QJsonParseError::NoError
                                                                ? error.errorString()
                                                                : QStringLiteral("not an object")));
    return label;
  }
  // A missing "info" reads as an empty object and a missing "hostname" as an undefined value, so
  // the string test below covers both.
  const QJsonValue hostName =
      record.object().value(QStringLiteral("info")).toObject().value(QStringLiteral("hostname"));
  if (!hostName.isString()) return label;
  const QString host = hostName.toString();
  if (host.isEmpty() || label.toLower().contains(host.toLower())) return label;
  return label + QLatin1Char('@') + host;
}

// Reads the peer's record and leaves the rest to desktopTabLabel. A failed read is logged and
// gives the alias or ID alone, so a caller gets a label in that case too.
QString getDesktopTabLabel(WindowContext& context, const QString& peerId, const QString& alias) {
  QString record;
  try {
    record = core(context).mainGetPeerSync(peerId);
  } catch (...) {
    debugPrint(QStringLiteral("Failed to get hostname:") + exceptionText(std::current_exception()));
    return alias.isEmpty() ? peerId : alias;
  }
  return desktopTabLabel(peerId, alias, record);
}

// A QMenu is shown as it is; any other widget is put into a new menu, whose layout makes the menu
// its parent. The menu opened before is closed first, so that two are not open together.
void DesktopTab::showRightMenu(QWidget* menuContent, QPoint globalPosition) {
  if (menuContent == nullptr) return;
  if (rightMenu_) rightMenu_->close();
  auto* menu = qobject_cast<QMenu*>(menuContent);
  if (menu == nullptr) {
    menu = new QMenu;
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(menuContent);
  }
  // Closing deletes the menu together with the content it holds, so the content must not be used
  // after that.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  rightMenu_ = menu;
  // Towards the right and upwards from the pointer.
  const QSize size = menu->sizeHint();
  // With the pointer at (100, 500) and a menu 200 high, the menu opens at (100, 300) and its lower
  // edge meets the pointer. The call returns at once.
  menu->popup(globalPosition - QPoint(0, size.height()));
  QPointer<QMenu> guard(menu);
  // Closes a menu left open for five minutes. The menu is the timer's context, so the timer ends
  // with it.
  QTimer::singleShot(std::chrono::seconds(300), menu, [guard] {
    if (guard) guard->close();
  });
}

// One tab of the strip. Its hover flag lives as long as the item, which is kept across
// rebuilds while its key stays.
class DesktopTab::TabItem : public QWidget {
 public:
  // The text is worked out once here, translated or through the label getter depending on the
  // window's role, and later updates reuse it. The trailing widget and the built content are made
  // here too and become children of the item.
  TabItem(DesktopTab& owner, const TabInfo& info, QWidget* parent)
      : QWidget(parent), owner_(owner), key_(info.key) {
    setObjectName(QStringLiteral("DesktopTabItem"));
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
    const WindowRole& role = roleOf(owner.controller_->tabType());
    WindowContext* ctx = owner.context_.data();
    if (role.translatesTabLabels) {
      text_ = ctx ? translate(*ctx, info.label) : info.label;
    } else {
      text_ = owner.options_.labelGetter ? owner.options_.labelGetter(info.label) : info.label;
      if (!owner.options_.keyTooltip) setPlainToolTip(this, text_);
    }
    // Both glyphs are needed, because painting reads one or the other depending on the selection.
    hasIcon_ = info.selectedIcon && info.unselectedIcon;
    keyTip_.setSingleShot(true);
    connect(&keyTip_, &QTimer::timeout, this, [this] {
      if (hover_) QToolTip::showText(QCursor::pos(), plainToolTip(key_), this);
    });
    if (owner.options_.tabTitleTrailing) {
      trailing_ = owner.options_.tabTitleTrailing(info.key);
      if (trailing_ != nullptr) {
        trailing_->setParent(this);
        // Presses on the trailing widget fall through to the tab, so it can be clicked there as
        // well.
        trailing_->setAttribute(Qt::WA_TransparentForMouseEvents);
        trailing_->installEventFilter(this);
      }
    }
    if (owner.options_.tabBuilder) {
      iconView_ = new TabIconView(this);
      labelView_ = new TabLabelView(this);
      iconView_->setVisible(hasIcon_);
      // The builder places the two views in a widget of its own. Null means that the item draws
      // icon and label itself.
      content_ = owner.options_.tabBuilder(key_, iconView_, labelView_, TabThemeConf{});
      if (content_ != nullptr) {
        content_->setParent(this);
        content_->installEventFilter(this);
        content_->show();
      } else {
        // The views are already children of the item and would stay on top of what it paints.
        // Clearing both pointers keeps the rule that the views exist only along with the content.
        delete iconView_;
        delete labelView_;
        iconView_ = nullptr;
        labelView_ = nullptr;
      }
    }
    update(info, false, false);
  }

  const QString& key() const { return key_; }
  const QString& text() const { return text_; }
  bool hovered() const { return hover_; }
  bool closeShown() const { return hover_ && closable_; }

  // Takes over the tab's present state and sizes the item for it; this hides the update of
  // QWidget, which is therefore called by its full name for a repaint. A text 79.2 wide gives a
  // label of 81, so a tab with an icon and no trailing widget is 10 + 23 + 81 + 10 + 18 + 5 = 147
  // wide.
  void update(const TabInfo& info, bool selected, bool dividerShown) {
    info_ = info;
    closable_ = info.closable;
    selected_ = selected;
    divider_ = dividerShown;
    const QFontMetricsF metrics(font());
    const double maxWidth = owner_.options_.maxLabelWidth.value_or(kDefaultMaxLabelWidth);
    // Whole pixels above the text's width, so that a label that fits is never cut.
    labelWidth_ = int(std::min(std::ceil(metrics.horizontalAdvance(text_)) + 1, maxWidth));
    const int height =
        roleOf(owner_.controller_->tabType()).homeStrip ? kMainRowHeight : kBarHeight;
    if (content_ != nullptr) {
      const TabbarTheme& theme = MyTheme::tabbar(this);
      if (hasIcon_)
        static_cast<TabIconView*>(iconView_.data())
            ->set(selected ? *info.selectedIcon : *info.unselectedIcon,
                  selected ? theme.selectedTabIconColor : theme.unSelectedTabIconColor);
      static_cast<TabLabelView*>(labelView_.data())
          ->set(text_, labelWidth_, selected ? theme.selectedTextColor : theme.unSelectedTextColor);
      placeContent(height);
      return;
    }
    const int labelEnd = 10 + (hasIcon_ ? kIconSize + 5 : 0) + labelWidth_;
    // isHidden asks about the widget itself. isVisible would be false as long as the window is not
    // on the screen, and the tab would be sized too narrow.
    const bool trailingShown = trailing_ != nullptr && !trailing_->isHidden();
    const int trailingWidth = trailingShown ? kTrailingGap + trailing_->width() : 0;
    // Room for the close box is kept even while it is not shown, so hovering does not change the
    // width of the tab.
    const int width = labelEnd + trailingWidth + 10 + kCloseBox + 5;
    setFixedSize(width, height);
    if (trailingShown) trailing_->move(labelEnd + kTrailingGap, (height - trailing_->height()) / 2);
    QWidget::update();
  }
  QWidget* trailing() const { return trailing_; }
  void setIndex(int index) { index_ = index; }

 protected:
  // A built content takes the width it asks for, between the left space and the close box.
  void placeContent(int height) {
    // Brings the layout up to date first, or the size hint could still be that of the old content.
    if (QLayout* layout = content_->layout()) layout->activate();
    const QSize hint = content_->sizeHint();
    content_->setGeometry(10, 0, hint.width(), height);
    setFixedSize(10 + hint.width() + 10 + kCloseBox + 5, height);
    QWidget::update();
  }

  // Serves both painting and hit testing, so the two cannot drift apart. Its distances must match
  // the right-hand part of the width set in update: 5 px of space and a box of 18.
  QRect closeRect() const {
    return {width() - 5 - kCloseBox, (height() - kCloseBox) / 2, kCloseBox, kCloseBox};
  }

  // Paints from back to front: the selected tab's background and border line, the icon and label
  // unless a built content shows them, the close button while hovered, and the divider.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TabbarTheme& theme = MyTheme::tabbar(this);
    if (selected_) {
      p.fillRect(rect(), theme.selectedTabBackgroundColor);
      if (owner_.options_.selectedBorderColor)
        p.fillRect(QRect(0, height() - 2, width(), 2), *owner_.options_.selectedBorderColor);
    }
    int x = 10;
    if (content_ != nullptr) {
      // The built content draws icon and label itself.
    } else if (hasIcon_) {
      const TabbarGlyph glyph = selected_ ? *info_.selectedIcon : *info_.unselectedIcon;
      paintTabbarGlyph(p, glyph, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                       selected_ ? theme.selectedTabIconColor : theme.unSelectedTabIconColor);
      x += kIconSize + 5;
    }
    if (content_ == nullptr) {
      p.setPen(selected_ ? theme.selectedTextColor : theme.unSelectedTextColor);
      const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, labelWidth_);
      p.drawText(QRect(x, 0, labelWidth_, height()), Qt::AlignCenter, shown);
    }
    if (closeShown()) {
      const QRect box = closeRect();
      // The pointer's position is read at paint time, which is why a move over the tab repaints
      // the close box.
      if (box.contains(mapFromGlobal(QCursor::pos()))) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.closeHoverColor);
        p.drawEllipse(box);
      }
      // The inset of 4 on each side leaves a cross of 10 px inside the box of 18.
      paintTabbarGlyph(p, TabbarGlyph::close, QRectF(box).adjusted(4, 4, -4, -4),
                       selected_ ? theme.selectedIconColor : theme.unSelectedIconColor);
    }
    if (divider_) p.fillRect(QRect(width() - 1, 10, 1, height() - 20), theme.dividerColor);
  }
  void changeEvent(QEvent* event) override {
    // The window's font arrives after the tab was made: its width follows.
    if (event->type() == QEvent::FontChange) update(info_, selected_, divider_);
    QWidget::changeEvent(event);
  }
  // Does nothing unless the state changes. The property makes the state of the close button
  // readable from outside the item.
  void setHover(bool on) {
    if (hover_ == on) return;
    hover_ = on;
    setProperty("closeShown", closeShown());
    QWidget::update();
  }
  void enterEvent(QEnterEvent*) override { setHover(true); }
  void leaveEvent(QEvent*) override {
    setHover(false);
    keyTip_.stop();
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip && owner_.options_.keyTooltip) {
      // The key shows once the pointer has rested a second on the tab: the platform's own
      // wake-up delay has passed already, the rest is waited here.
      const int wakeUp = style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this);
      keyTip_.start(std::max(0, kKeyTooltipDelayMs - wakeUp));
      return true;
    }
    return QWidget::event(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The content grew or shrank (a connection icon came): the tab and the strip follow.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
      // The strip's limit is worked out anew only when the width really changed.
      const int before = width();
      placeContent(height());
      if (width() != before) owner_.updateStripWidth();
    }
    // The trailing widget coming or going changes the tab's width.
    if (watched == trailing_ &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
         event->type() == QEvent::Resize))
      QMetaObject::invokeMethod(
          this, [this] { relayoutTrailing(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
  }
  // Runs on a later turn than the event that asked for it, so the trailing widget has settled when
  // it is measured. The kept state is passed in again, as only the width is in question.
  void relayoutTrailing() {
    const int before = width();
    update(info_, selected_, divider_);
    if (width() != before) owner_.updateStripWidth();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    event->accept();
    // A pointer that moves over the tab hovers it, whether or not its entry was reported.
    setHover(true);
    if (closable_) QWidget::update(closeRect());
  }
  // A right press opens the menu at once where there is a builder for it. Only a left press arms
  // the click that the release completes.
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    setHover(true);
    if (event->button() == Qt::RightButton && owner_.options_.tabMenuBuilder) {
      owner_.showRightMenu(owner_.options_.tabMenuBuilder(key_), event->globalPosition().toPoint());
      return;
    }
    pressed_ = event->button() == Qt::LeftButton;
  }
  // A click counts when both press and release fall on the item; the flag is cleared even if the
  // release lands outside. The close box is tested before the selection, so closing a tab does not
  // select it first.
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() != Qt::LeftButton || !std::exchange(pressed_, false)) return;
    const QPoint at = event->position().toPoint();
    if (!rect().contains(at)) return;
    QPointer<DesktopTabController> controller = owner_.controller_;
    if (!controller) return;
    // Copies are used because the calls below can rebuild the strip, which assigns info_ and
    // index_ again while a handler taken from them may still be running.
    const TabInfo info = info_;
    const int index = index_;
    if (closeShown() && closeRect().contains(at)) {
      // A tab with its own handler decides there whether and when it closes; otherwise it is
      // removed directly.
      if (info.onClose) {
        info.onClose();
      } else {
        controller->remove(index);
      }
      return;
    }
    controller->jumpTo(index, true);
    if (info.onTap) info.onTap();
  }

 private:
  DesktopTab& owner_;
  QString key_;
  QString text_;
  TabInfo info_;
  // Position in the controller's list, set again by each rebuild of the strip because tabs before
  // this one may come and go.
  int index_ = 0;
  int labelWidth_ = 0;
  bool hasIcon_ = false;
  bool closable_ = false;
  bool selected_ = false;
  bool divider_ = false;
  bool hover_ = false;
  bool pressed_ = false;
  QPointer<QWidget> trailing_;
  QTimer keyTip_;
  QPointer<QWidget> content_;
  QPointer<QWidget> iconView_;
  QPointer<QWidget> labelView_;
};

// The bar's own surface: presses outside the tabs drag the window, taps maximize on a double
// tap.
class DesktopTab::TitleBar : public QWidget {
 public:
  TitleBar(DesktopTab& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("DesktopTabBar"));
    setAttribute(Qt::WA_StyledBackground, false);
  }

 protected:
  // A bar on a dark surface draws its own dark background; otherwise the window's shows.
  void paintEvent(QPaintEvent*) override {
    if (!property(kDarkSurfaceProperty).toBool()) return;
    QPainter(this).fillRect(rect(), MyTheme::darkTheme().scaffoldBackground);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    pressAt_ = event->globalPosition().toPoint();
    pressed_ = true;
    // Both flags start afresh at each press, so a drag whose release never reached the bar does
    // not spoil the next tap.
    dragging_ = false;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    event->accept();
    if (!pressed_ || dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    // Smaller movements still count as a tap, so an unsteady hand does not start a drag.
    if ((event->globalPosition().toPoint() - pressAt_).manhattanLength() <
        QApplication::startDragDistance())
      return;
    dragging_ = true;
    if (owner_.context_) startDragging(*owner_.context_, owner_.isMainWindow());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() != Qt::LeftButton || !std::exchange(pressed_, false)) return;
    // A release that ends a drag is not a tap and must not count towards a double tap.
    if (!std::exchange(dragging_, false)) owner_.onBarTap();
  }

 private:
  DesktopTab& owner_;
  QPoint pressAt_;
  bool pressed_ = false;
  bool dragging_ = false;
};

// Builds the bar from left to right (icon, strip, free space, button panel) with the pages under
// it, then connects the signals and fills everything once. The controller must have its type by
// now, since the window's role is read from it.
DesktopTab::DesktopTab(WindowContext& context, DesktopTabController& controller, Options options,
                       QWidget* parent)
    : QWidget(parent), context_(&context), controller_(&controller), options_(std::move(options)) {
  setObjectName(QStringLiteral("DesktopTab"));
  const WindowRole& role = roleOf(controller.tabType());
  controller.setSingleDirectionBuild(core(context).isIncomingOnly() ||
                                     core(context).isOutgoingOnly());
  registerTabController(context, &controller);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  bar_ = new TitleBar(*this, this);
  bar_->setFixedHeight(role.homeStrip ? kMainRowHeight : kBarHeight);
  // The main window shows the edition's home, which is dark in every theme: its title bar is
  // dark too rather than a light strip over it.
  if (role.darkTitleBar) bar_->setProperty(kDarkSurfaceProperty, true);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (!context.kUseCompatibleUiMode()) {
    auto* icon = plainLabel(bar_);
    icon->setObjectName(QStringLiteral("app-icon"));
    icon->setPixmap(svgPixmap(QStringLiteral("assets/icon.svg"), 16));
    // A press on the icon reaches the bar, so the window can be dragged there too.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setContentsMargins(5, 0, 10, 0);
    appIcon_ = icon;
    row->addWidget(icon);
  }
  strip_ = new StripArea(bar_);
  strip_->setObjectName(QStringLiteral("DesktopTabStrip"));
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  strip_->setFixedHeight(bar_->height());
  strip_->viewport()->setAutoFillBackground(false);
  stripContent_ = new QWidget;
  stripContent_->setAutoFillBackground(false);
  auto* items = new QHBoxLayout(stripContent_);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(0);
  // The content takes exactly the size of its items, so the scroll range follows when a tab is
  // added or changes its width.
  items->setSizeConstraint(QLayout::SetFixedSize);
  strip_->setWidget(stripContent_);
  // Wheel and resize events arrive at the viewport and not at the scroll area, so the filter sits
  // there.
  strip_->viewport()->installEventFilter(this);
  // The strip takes the width of its tabs, up to all the room there is; the rest of the bar is
  // free for dragging.
  row->addWidget(strip_, 1000);
  row->addStretch(1);
  row->addSpacing(10);

  // The panel is given a pointer to the list of hidden tabs, which updateVisibility fills, and
  // shares the controller and the close handler with this view.
  panel_ = new WindowActionPanel(context,
                                 WindowActionPanel::Options{
                                     .isMainWindow = isMainWindow(),
                                     .controller = controller_,
                                     .invisibleTabKeys = &invisibleTabKeys_,
                                     .tail = options_.tail,
                                     .showMaximize = options_.showMaximize,
                                     .onWindowCloseButton = options_.onWindowCloseButton,
                                     .labelGetter = options_.labelGetter,
                                     .showTabDropDown = role.offersDropDown,
                                 },
                                 bar_);
  row->addWidget(panel_);
  column->addWidget(bar_);
  divider_ = new QWidget(this);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  column->addWidget(divider_);

  pages_ = new PageView(role.kind != nullptr && role.kind->darkPages);
  pages_->setObjectName(QStringLiteral("DesktopTabPages"));
  // A builder may wrap the page stack in a widget of its own; what it returns takes the height
  // left under the bar.
  column->addWidget(options_.pageViewBuilder ? options_.pageViewBuilder(pages_) : pages_, 1);

  connect(&controller, &DesktopTabController::changed, this, &DesktopTab::rebuild);
  connect(&controller, &DesktopTabController::pageMove, this, &DesktopTab::movePage);
  connect(&context.stateGlobal().showTabBar(), &ObservableBase::changed, this,
          &DesktopTab::rebuild);
  // Scrolling and a change of the range both alter which tabs are in view. The two signals often
  // come together and are merged into one pass.
  connect(strip_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &DesktopTab::scheduleVisibility);
  connect(strip_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          &DesktopTab::scheduleVisibility);

  if (isMainWindow()) {
    MainWindowControl::addListener(context, this);
  } else {
    DesktopMultiWindow::addListener(context, this);
  }
  startCheck_ = context.clock().singleShot(kStartCheck, [this] { checkMaximizedAfterStart(); });
  // Tabs that were in the controller before the connections were made have sent no signal that
  // this view could hear, so the first fill is done by hand.
  rebuild();
}

// Withdraws the registration only when it is this view's controller or already empty. A controller
// registered since by another view stays in place.
DesktopTab::~DesktopTab() {
  if (context_) {
    const DesktopTabController* tabs = context_->mainTabs();
    if (tabs == nullptr || tabs == controller_.data()) registerTabController(*context_, nullptr);
  }
}

// The getter may be kept longer than the window's context; once that is gone it answers with the
// bare ID.
TabLabelGetter DesktopTab::tablabelGetter(WindowContext& context) {
  QPointer<WindowContext> ctx(&context);
  return [ctx](const QString& peerId) { return ctx ? tablabelGetter(*ctx, peerId) : peerId; };
}

QString DesktopTab::tablabelGetter(WindowContext& context, const QString& peerId) {
  const QString alias = readPeerOption(context, peerId, kPeerAlias);
  return getDesktopTabLabel(context, peerId, alias);
}

bool DesktopTab::isMainWindow() const {
  return controller_ && roleOf(controller_->tabType()).processWindow;
}

// Decides whether the strip stays empty, either because the role never shows tabs or because it
// hides a lone one. The pages are not affected. The controller must exist, which rebuild checks
// first.
bool DesktopTab::hidesSingleItem() const {
  const WindowRole& role = roleOf(controller_->tabType());
  return role.hidesItsTabs || (role.hidesLoneTab && controller_->length() == 1);
}

// The bar is hidden when the window's state says so, and in compatible UI mode also for a home
// strip with a single tab.
bool DesktopTab::barShown() const {
  if (!context_ || !controller_) return false;
  if (!context_->stateGlobal().showTabBar().value()) return false;
  return !(context_->kUseCompatibleUiMode() && controller_->length() == 1 &&
           roleOf(controller_->tabType()).homeStrip);
}

QList<QWidget*> DesktopTab::tabItems() const {
  QList<QWidget*> out;
  for (TabItem* item : items_) out << item;
  return out;
}

// Safe to repeat at each change, since strip and pages are each compared with the controller
// first. The divider's colour is read again here because the theme may have changed.
void DesktopTab::rebuild() {
  if (!context_ || !controller_) return;
  const bool shown = barShown();
  bar_->setVisible(shown);
  divider_->setVisible(shown && roleOf(controller_->tabType()).homeStrip);
  QPalette palette = divider_->palette();
  palette.setColor(QPalette::Window, MyTheme::tabbar(this).dividerColor);
  divider_->setPalette(palette);
  rebuildStrip();
  syncPages();
}

// Items are made, dropped and reordered only when the list of keys differs, while index, selection
// and dividers are refreshed each time. If the tabs are to be hidden, the list is empty and the
// items go.
void DesktopTab::rebuildStrip() {
  const QList<TabInfo>& tabs = controller_->tabs();
  const bool none = hidesSingleItem();
  QStringList keys;
  if (!none)
    for (const TabInfo& t : tabs) keys << t.key;
  QStringList current;
  for (TabItem* item : items_) current << item->key();
  auto* row = static_cast<QHBoxLayout*>(stripContent_->layout());
  if (keys != current) {
    // Items are kept by key, so a tab keeps its hover state across rebuilds.
    QList<TabItem*> kept;
    for (const QString& key : keys) {
      TabItem* found = nullptr;
      for (TabItem* item : items_)
        if (item->key() == key) found = item;
      if (found == nullptr) {
        for (const TabInfo& t : tabs)
          if (t.key == key) found = new TabItem(*this, t, stripContent_);
      }
      kept << found;
    }
    // Deleted later and not at once, because this can run inside the mouse handler of the very
    // item that is being closed.
    for (TabItem* item : items_)
      if (!kept.contains(item)) item->deleteLater();
    // This walks the old list, so dropped items leave the layout as well; it has to come before
    // items_ is replaced. Adding the kept items again gives them the controller's order.
    for (TabItem* item : items_) row->removeWidget(item);
    items_ = kept;
    for (TabItem* item : items_) {
      row->addWidget(item);
      item->show();
    }
  }
  const int selected = controller_->selected();
  for (int i = 0; i < items_.size(); ++i) {
    items_[i]->setIndex(i);
    // A divider stands at a tab's right edge, and neither side of the selected tab has one: with
    // tab 2 of 0 to 3 selected, only tabs 0 and 3 draw it.
    const bool dividerShown = i != selected && i + 1 != selected;
    items_[i]->update(tabs[i], i == selected, dividerShown);
  }
  updateStripWidth();
}

// The items have fixed widths, so the sum is right even before the layout has run. The limit keeps
// the strip from taking bar space that is needed for dragging.
void DesktopTab::updateStripWidth() {
  int width = 0;
  for (TabItem* item : items_) width += item->width();
  strip_->setMaximumWidth(width);
  scheduleVisibility();
}

// Brings the page stack in line with the controller's order. A tab whose page is gone, or is no
// widget, adds nothing to the stack.
void DesktopTab::syncPages() {
  QList<QWidget*> wanted;
  for (const TabInfo& t : controller_->tabs())
    if (auto* page = qobject_cast<QWidget*>(t.page.data())) wanted << page;
  QList<QWidget*> held;
  for (int i = 0; i < pages_->count(); ++i) held << pages_->widget(i);
  if (held == wanted) return;
  // Pages [A, B] that become [A, B, C] take this short way, which leaves the page on show
  // untouched.
  if (!held.isEmpty() && wanted.size() == held.size() + 1 && wanted.mid(0, held.size()) == held) {
    // One tab appended: the kept pages stay as they are.
    pages_->addWidget(wanted.last());
    return;
  }
  QWidget* current = pages_->currentWidget();
  // Removing a page from the stack does not delete it, so all can be taken out and put back in the
  // new order.
  for (QWidget* w : held) pages_->removeWidget(w);
  for (QWidget* w : wanted) pages_->addWidget(w);
  // Emptying the stack loses the current page, so it is chosen again if its tab is still there.
  if (current && wanted.contains(current)) pages_->setCurrentWidget(current);
  // The page of a closed tab goes with it (a remote page closes its session then). It goes on
  // the next turn, unless a tab took it up again meanwhile.
  for (QWidget* w : held) {
    if (wanted.contains(w)) continue;
    // The page is the timer's context, so nothing runs if it was deleted in the meantime.
    QTimer::singleShot(0, w, [w, pages = QPointer<QStackedWidget>(pages_)] {
      if (pages && pages->indexOf(w) >= 0) return;
      delete w;
    });
  }
}

// Shows the page at index and scrolls its tab into view. The page is switched first, because a
// strip without items ends the function early while the page still has to change.
void DesktopTab::movePage(int index, int itemCount) {
  if (index >= 0 && index < pages_->count()) pages_->setCurrentIndex(index);
  if (index < 0 || index >= itemCount || index >= items_.size()) return;
  // The nearest offset that shows the item whole, animated.
  QScrollBar* bar = strip_->horizontalScrollBar();
  const QRect item = items_[index]->geometry();
  const int view = strip_->viewport()->width();
  int target = bar->value();
  if (item.left() < target) target = item.left();
  // With a view of 300 at offset 0, a tab from 350 to 450 gives a target of 150. For a tab wider
  // than the view this line has the last word, and its right end is shown.
  if (item.right() + 1 > target + view) target = item.right() + 1 - view;
  target = std::clamp(target, bar->minimum(), bar->maximum());
  // A scroll still running towards an earlier selection stops here.
  if (scrollAnimation_ != nullptr) scrollAnimation_->stop();
  if (target == bar->value()) return;
  if (scrollAnimation_ == nullptr) {
    // Made once and used by the wheel as well, so two animations do not pull at the scroll bar at
    // the same time.
    scrollAnimation_ = new QPropertyAnimation(bar, "value", this);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  }
  scrollAnimation_->stop();
  scrollAnimation_->setDuration(300);
  scrollAnimation_->setStartValue(bar->value());
  scrollAnimation_->setEndValue(target);
  scrollAnimation_->start();
}

// Merges the many calls of one turn into one pass on the next, when the layout has had its chance
// to place the items.
void DesktopTab::scheduleVisibility() {
  if (visibilityPending_) return;
  visibilityPending_ = true;
  QTimer::singleShot(0, this, [this] {
    visibilityPending_ = false;
    updateVisibility();
  });
}

// Keeps the keys of the tabs that are mostly scrolled out of view. It starts from the previous
// list, so tabs that stay hidden keep their order in it.
void DesktopTab::updateVisibility() {
  if (!controller_) return;
  QStringList keys = invisibleTabKeys_.value();
  const int offset = strip_->horizontalScrollBar()->value();
  const int view = strip_->viewport()->width();
  bool anyHidden = false;
  for (TabItem* item : items_) {
    const QRect g = item->geometry();
    // A tab from 250 to 350 in a view of 300 at offset 0 shows 50 of its 100 px and counts as
    // hidden; scrolled on by 25 it shows 75 and counts as visible. A tab fully outside would give
    // a negative number, hence the lower limit of 0.
    const int visible =
        std::max(0, std::min(g.right() + 1, offset + view) - std::max(g.left(), offset));
    const double fraction = g.width() > 0 ? double(visible) / g.width() : 0.0;
    // While the strip itself is not on show, none of its tabs is listed as scrolled away.
    if (fraction >= kVisibleEnough || !strip_->isVisible()) {
      keys.removeAll(item->key());
    } else {
      if (!keys.contains(item->key())) keys << item->key();
      anyHidden = true;
    }
  }
  // Tabs closed since the last pass have no item that could take their key out, so they are
  // dropped here by asking the controller.
  if (anyHidden || !keys.isEmpty())
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [this](const QString& k) { return !controller_->tab(k); }),
               keys.end());
  invisibleTabKeys_.setValue(keys);
}

bool DesktopTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == strip_->viewport()) {
    if (event->type() == QEvent::Wheel) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      // Touchpads report pixels, which are used as they are with the sign turned. A wheel reports
      // angles: one notch down is -120 and becomes a delta of 100.
      const QPoint pixels = wheel->pixelDelta();
      // A scroll down moves the strip on (the wheel's angle is the other way round).
      const double delta =
          pixels.isNull() ? -wheel->angleDelta().y() * 100.0 / 120.0 : -double(pixels.y());
      onBarWheel(delta);
      // The event ends here, or the scroll area would scroll as well.
      return true;
    }
    if (event->type() == QEvent::Resize) scheduleVisibility();
  }
  return QWidget::eventFilter(watched, event);
}

// Does nothing when all tabs fit. Deltas are not added up: the latest one counts when the short
// wait is over.
void DesktopTab::onBarWheel(double deltaY) {
  if (!context_ || strip_->horizontalScrollBar()->maximum() <= 0) return;
  lastWheelDelta_ = deltaY;
  scrollDebounce_ = context_->clock().singleShot(kScrollDebounce, [this] {
    QScrollBar* bar = strip_->horizontalScrollBar();
    // The strip moves by 2.5 times the delta, so one notch of 100 goes 250 px, held within the
    // ends of the range.
    const int target =
        std::clamp(int(bar->value() + 2.5 * lastWheelDelta_), bar->minimum(), bar->maximum());
    if (scrollAnimation_ == nullptr) {
      scrollAnimation_ = new QPropertyAnimation(bar, "value", this);
      scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    }
    scrollAnimation_->stop();
    scrollAnimation_->setDuration(200);
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
  });
}

// Toggles maximize when two taps come close together; a first tap only leaves its time behind. A
// window that may not be maximized returns before the time is recorded, as does the home page of
// an incoming-only build.
void DesktopTab::onBarTap() {
  if (!context_) return;
  if (core(*context_).isIncomingOnly() && isInHomePage(*context_)) return;
  if (!options_.showMaximize) return;
  const qint64 now = context_->nowMs();
  const qint64 previous = std::exchange(lastBarTapTime_, now);
  // With a double-click time of 500 ms, taps at 1000 and 1300 toggle, while taps at 1000 and 1500
  // do not.
  if (now - previous >= core(*context_).getDoubleClickTime()) return;
  spawn(
      [](Tied<WindowContext> ctx, bool main) -> TiedTask<void> {
        // The lambda captures nothing and gets its values as parameters: those are copied into the
        // coroutine and last across the wait, while captures would go with the temporary lambda.
        const bool maximized = co_await toggleMaximize(ctx, main);
        ctx->stateGlobal().setMaximized(maximized);
      }(context_.data(), isMainWindow()),
      QStringLiteral("toggleMaximize"));
}

// Compares the recorded state with what the window itself reports a moment after the start, and
// corrects the record if they differ.
void DesktopTab::checkMaximizedAfterStart() {
  if (!context_) return;
  QPointer<DesktopTab> self(this);
  spawn(
      [](Tied<WindowContext> ctx, QPointer<DesktopTab> tab, bool main) -> TiedTask<void> {
        bool maximized = false;
        try {
          maximized = co_await window_ops::isMaximized(*ctx, main);
        } catch (const OwnerGone&) {
          // Passed on so that the catch-all below does not swallow it; the end of the owner is
          // left to the task's own handling.
          throw;
        } catch (...) {
          // A window without its native side (being torn down) has nothing to check.
          co_return;
        }
        if (!main)
          debugPrint(QStringLiteral("isMaximized ") +
                     (maximized ? QStringLiteral("true") : QStringLiteral("false")));
        if (maximized == ctx->stateGlobal().isMaximized().value()) co_return;
        // Done on the next turn, outside the coroutine. View and context are checked separately,
        // since the state is still worth setting when only the view has gone.
        QTimer::singleShot(0, ctx.get(), [ctx = ctx.pointer(), tab, maximized] {
          if (tab) tab->rebuild();
          if (ctx) ctx->stateGlobal().setMaximized(maximized);
        });
      }(context_.data(), self, isMainWindow()),
      QStringLiteral("isMaximized"));
}

// The state is set first, so the save and the rebuild that follow run with the new value in place.
void DesktopTab::setMaximizedState(bool value) {
  if (!context_) return;
  context_->stateGlobal().setMaximized(value);
  saveFrame(false);
  rebuild();
}

// Starts the save and does not wait for it. The role decides whether the main window's frame is
// the one kept.
void DesktopTab::saveFrame(bool atOnce) {
  if (!context_ || !controller_) return;
  spawn(saveWindowFrame(context_.data(), roleOf(controller_->tabType()).keepsMainFrame, atOnce),
        QStringLiteral("saveFrame"));
}

// Hands the close over to a sequence that runs on its own, along with the window's own close
// handler. When this returns, the close is not yet decided.
void DesktopTab::onWindowClose() {
  if (!context_) return;
  spawn(windowCloseSequence(context_.data(), controller_, isMainWindow(),
                            controller_ && roleOf(controller_->tabType()).keepsMainFrame,
                            options_.onWindowCloseButton),
        QStringLiteral("onWindowClose"));
}

void DesktopTab::onWindowFocus() {
  if (context_) context_->stateGlobal().isFocused() = true;
}

void DesktopTab::onWindowBlur() {
  if (context_) context_->stateGlobal().isFocused() = false;
}

// A maximized window cannot be minimized at the same time, so that flag is cleared before the
// common steps run.
void DesktopTab::onWindowMaximize() {
  if (!context_) return;
  context_->stateGlobal().setMinimized(false);
  setMaximizedState(true);
}

void DesktopTab::onWindowUnmaximize() {
  if (!context_) return;
  context_->stateGlobal().setMinimized(false);
  setMaximizedState(false);
}

// Sets the two flags directly instead of going through setMaximizedState, so minimizing neither
// saves a frame nor rebuilds the bar.
void DesktopTab::onWindowMinimize() {
  if (!context_) return;
  context_->stateGlobal().setMinimized(true);
  context_->stateGlobal().setMaximized(false);
}

void DesktopTab::onWindowResized() {
  saveFrame(false);
}

void DesktopTab::onWindowMoved() {
  saveFrame(false);
}

}  // namespace orvanta
