#include "shell/theme/app_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyledItemDelegate>

#include "base/application_events.h"
#include "shell/theme/focus_ring.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

namespace {

// The accent a ticked box or a chosen radio is filled with: white on it reads at 4.7:1, and it
// stands at 3:1 or more against the white and the dark grounds of both themes.
const QColor kAccent = QColor::fromRgba(0xFF0071FF);

// A widget under a style sheet takes no palette from its parent: the toolkit starts it from the
// application's palette and does not pass a window's palette on to it, so on a dark window it
// draws black text. Here such a widget takes from its parent every colour it still holds from
// the application (or from what it was last given here), whenever it joins a parent, is styled,
// or its parent's palette changes (a theme switch); the colours its style sheet sets stay its own.
class PaletteFollower : public QObject {
 public:
  // One per process, found by its name.
  static constexpr char kName[] = "orvanta-palette-follower";
  explicit PaletteFollower(QObject* parent) : QObject(parent) {
    setObjectName(QLatin1String(kName));
    watch_ = watchApplicationEvents(
        {QEvent::ParentChange, QEvent::Polish, QEvent::StyleChange, QEvent::PaletteChange},
        &PaletteFollower::filter);
  }

 private:
  static bool filter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::ParentChange:
      case QEvent::Polish:
      case QEvent::StyleChange:
        follow(widget);
        break;
      case QEvent::PaletteChange:
        // The style sheet's polish gives the widget back the application's palette.
        follow(widget);
        for (QObject* child : widget->children())
          if (child->isWidgetType()) follow(static_cast<QWidget*>(child));
        break;
      default:
        break;
    }
    return false;
  }

  static constexpr char kGiven[] = "orvantaGivenPalette";

  static void follow(QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    if (parent == nullptr || widget->isWindow() ||
        !(widget->testAttribute(Qt::WA_StyleSheet) || parent->testAttribute(Qt::WA_StyleSheet)))
      return;
    const QPalette from = parent->palette();
    const QPalette application = QApplication::palette(widget);
    const QVariant given = widget->property(kGiven);
    const QPalette last = given.isValid() ? given.value<QPalette>() : application;
    QPalette mine = widget->palette();
    bool changed = false;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
      const auto group = QPalette::ColorGroup(g);
      for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = QPalette::ColorRole(r);
        const QBrush& now = mine.brush(group, role);
        if (now == from.brush(group, role)) continue;
        if (now == application.brush(group, role) || now == last.brush(group, role)) {
          mine.setBrush(group, role, from.brush(group, role));
          changed = true;
        }
      }
    }
    widget->setProperty(kGiven, QVariant::fromValue(from));
    if (changed) widget->setPalette(mine);
  }

  ApplicationEventWatch watch_;
};

// The text colour of the ground the box sits on. Under a style sheet the widget's palette is the
// application's, whatever the ground: the theme of its place (a dark screen's included) tells.
QColor outlineOf(const QStyleOption& option, const QWidget* widget) {
  const bool enabled = option.state & QStyle::State_Enabled;
  const QPalette palette = widget != nullptr && widget->testAttribute(Qt::WA_StyleSheet)
                               ? MyTheme::currentTheme(widget).palette()
                               : option.palette;
  return palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
}

QColor fillOf(const QStyleOption& option) {
  QColor fill = kAccent;
  if (!(option.state & QStyle::State_Enabled)) fill.setAlphaF(0.38);
  return fill;
}

// The square the indicator is drawn in, centred in the option's rectangle.
QRectF indicatorSquare(const QRect& rect) {
  const qreal side = qMin(rect.width(), rect.height()) - 1.0;
  QRectF square(0, 0, side, side);
  square.moveCenter(QRectF(rect).center());
  return square;
}

void drawCheckBox(const QStyleOption& option, QPainter& painter, const QWidget* widget) {
  const QRectF box = indicatorSquare(option.rect).adjusted(1, 1, -1, -1);
  const bool on = option.state & QStyle::State_On;
  const bool partly = option.state & QStyle::State_NoChange;
  const qreal radius = qMax<qreal>(2, box.width() / 6);
  if (on || partly) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillOf(option));
    painter.drawRoundedRect(box, radius, radius);
    QPen mark(Qt::white, qMax<qreal>(1.5, box.width() / 7));
    mark.setCapStyle(Qt::RoundCap);
    mark.setJoinStyle(Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    const qreal w = box.width(), h = box.height();
    if (partly && !on) {
      painter.drawLine(QPointF(box.left() + w * 0.25, box.center().y()),
                       QPointF(box.right() - w * 0.25, box.center().y()));
    } else {
      QPainterPath tick;
      tick.moveTo(box.left() + w * 0.22, box.top() + h * 0.52);
      tick.lineTo(box.left() + w * 0.42, box.top() + h * 0.72);
      tick.lineTo(box.left() + w * 0.78, box.top() + h * 0.30);
      painter.drawPath(tick);
    }
    return;
  }
  painter.setPen(QPen(outlineOf(option, widget), qMax<qreal>(1.5, box.width() / 10)));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, radius, radius);
}

void drawRadio(const QStyleOption& option, QPainter& painter, const QWidget* widget) {
  const QRectF circle = indicatorSquare(option.rect).adjusted(1, 1, -1, -1);
  const bool on = option.state & QStyle::State_On;
  const QColor ring = on ? fillOf(option) : outlineOf(option, widget);
  painter.setPen(QPen(ring, qMax<qreal>(1.5, circle.width() / 10)));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(circle);
  if (on) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring);
    const qreal inset = circle.width() * 0.27;
    painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
  }
}

}  // namespace

AppStyle::AppStyle(QStyle* base) : QProxyStyle(base) {}

void AppStyle::install() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // A palette set on a window (its theme) reaches the widgets under a style sheet too, as it
  // reaches the others; a style sheet's own colours still win where it sets them.
  if (qApp->findChild<QObject*>(QLatin1String(PaletteFollower::kName),
                                Qt::FindDirectChildrenOnly) == nullptr)
    new PaletteFollower(qApp);
  if (qobject_cast<AppStyle*>(QApplication::style()) != nullptr) return;
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  if (base == nullptr) base = QStyleFactory::create(QStringLiteral("Fusion"));
  QApplication::setStyle(new AppStyle(base));
}

void AppStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // The toolkit's menu-like delegate paints the item under the pointer in the colours of the
  // combo box's own style sheet rule; the list's delegate uses the list's highlight.
  // A delegate of the program's own is left alone.
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QAbstractItemDelegate* delegate = combo->itemDelegate();
    if (delegate != nullptr &&
        (delegate->inherits("QComboMenuDelegate") || delegate->inherits("QComboBoxDelegate")))
      combo->setItemDelegate(new QStyledItemDelegate(combo));
    if (QAbstractItemView* view = combo->view()) {
      view->window()->installEventFilter(this);
      // After the toolkit's own filter of the list: this one sees the clicks first.
      view->viewport()->installEventFilter(this);
    }
  }
}

namespace {

// Set on a drop-down list's viewport while a press that began in the list is down.
constexpr char kPressedInList[] = "orvantaPressedInList";

// The combo box whose open list has viewport, or null.
QComboBox* comboOfListViewport(QObject* viewport) {
  auto* view = qobject_cast<QAbstractItemView*>(viewport->parent());
  if (view == nullptr || view->viewport() != viewport) return nullptr;
  return qobject_cast<QComboBox*>(view->window()->parentWidget());
}

}  // namespace

// A click on a row of an open list chooses that row. The toolkit refuses a release on the list
// for a while after the click that opened it, unless the pointer has moved some pixels away from
// that click, so that the opening click's own release chooses nothing; but a whole click on a row
// next to where the list was opened (a short move) was refused with it, and the list stayed open
// on the row under the pointer. A release whose press was in the list is such a click: it is taken
// here; a release without one (the opening click's) is left to the toolkit.
bool AppStyle::takeClickInList(QComboBox& combo, QWidget& viewport, QEvent& event) {
  auto& mouse = static_cast<QMouseEvent&>(event);
  if (mouse.button() != Qt::LeftButton) return false;
  if (event.type() == QEvent::MouseButtonPress) {
    viewport.setProperty(kPressedInList, true);
    return false;
  }
  const bool pressedHere = viewport.property(kPressedInList).toBool();
  viewport.setProperty(kPressedInList, QVariant());
  if (!pressedHere || !combo.view()->isVisible()) return false;
  const QPoint at = mouse.position().toPoint();
  if (!viewport.rect().contains(at)) return false;
  const QModelIndex index = combo.view()->indexAt(at);
  if (!index.isValid() || !(index.flags() & Qt::ItemIsEnabled) ||
      !(index.flags() & Qt::ItemIsSelectable))
    return false;
  const int row = index.row();
  combo.hidePopup();
  combo.setCurrentIndex(row);
  emit combo.activated(row);
  emit combo.textActivated(combo.itemText(row));
  return true;
}

bool AppStyle::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
      watched->isWidgetType()) {
    if (QComboBox* combo = comboOfListViewport(watched))
      return takeClickInList(*combo, *static_cast<QWidget*>(watched), *event);
  }
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* popup = static_cast<QWidget*>(watched);
    if (auto* combo = qobject_cast<QComboBox*>(popup->parentWidget())) {
      // Each part of the list by itself: under a style sheet, a part does not take its parent's.
      // A new opening: no press of an earlier one is down in the list.
      if (QAbstractItemView* view = combo->view())
        view->viewport()->setProperty(kPressedInList, QVariant());
      const QPalette palette = MyTheme::currentTheme(combo).palette();
      popup->setPalette(palette);
      for (QWidget* part : popup->findChildren<QWidget*>()) part->setPalette(palette);
    }
  }
  return QProxyStyle::eventFilter(watched, event);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
  if (option != nullptr && painter != nullptr &&
      (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton)) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (element == PE_IndicatorCheckBox)
      drawCheckBox(*option, *painter, widget);
    else
      drawRadio(*option, *painter, widget);
    painter->restore();
    return;
  }
  if (element == PE_FrameFocusRect && option != nullptr && painter != nullptr &&
      drawFocusRing(*option, *painter, widget))
    return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace orvanta
