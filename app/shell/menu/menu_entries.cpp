/*
 * Turns menu entries into the widgets of a popup menu and carries clicks back to the entries'
 * callbacks. showEntriesMenu builds the items first, opens the menu with them and then ties the
 * entries' lifetime to it. Buttons and switches watch observables, so an open menu follows changes
 * of the enabled state or the option. Their handlers hold the entry through a QPointer, because
 * widgets and entries are owned separately. A click that dismisses closes the menu before the
 * action starts.
 */
#include "shell/menu/menu_entries.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "base/spawn.h"
#include "shell/menu/popup_menu.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

constexpr int kRowHeight = 20;

// The flat row of an entry: its content in a 20 px box with the entry's padding, clicks kept to
// itself (a click on a disabled row does nothing, it does not reach the item around it).
class EntryRow : public QPushButton {
 public:
  EntryRow(QWidget* content, std::optional<QMargins> padding, std::optional<double> boxWidth)
      : QPushButton(nullptr) {
    setObjectName(QStringLiteral("menu-entry-row"));
    setFlat(true);
    setAttribute(Qt::WA_NoMousePropagation);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;}"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding.value_or(QMargins()));
    layout->setSpacing(0);
    layout->addWidget(content, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // The row grows only by its vertical padding: none gives 20 px, 4 above and 4 below give 28.
    setFixedHeight(kRowHeight + layout->contentsMargins().top() +
                   layout->contentsMargins().bottom());
    if (boxWidth) setFixedWidth(int(*boxWidth));
  }
  // QPushButton computes its hint from its own text and icon, both empty here, and takes no
  // account of the layout. The width therefore comes from the layout and the height from the fixed
  // height set above.
  QSize sizeHint() const override {
    const QSize inner = layout()->sizeHint();
    return {inner.width(), height()};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

void MenuTextStyle::applyTo(QWidget* label) const {
  QFont font = label->font();
  // Fractions are cut off, so a size of 13.5 becomes 13 pixels.
  font.setPixelSize(int(size));
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  QPalette pal = label->palette();
  if (color) {
    pal.setColor(QPalette::WindowText, *color);
    pal.setColor(QPalette::Text, *color);
  } else {
    // Without a colour of its own the label takes its parent's text colour, or the default
    // palette's when it has no parent yet.
    pal.setColor(QPalette::WindowText,
                 label->parentWidget()
                     ? label->parentWidget()->palette().color(QPalette::WindowText)
                     : QPalette().color(QPalette::WindowText));
  }
  label->setPalette(pal);
}

MenuTextStyle MenuEntryBase::enabledStyle(const QWidget* context) {
  MenuTextStyle style;
  // Without a context the colour stays unset, and applyTo then picks the inherited one.
  if (context) style.color = context->palette().color(QPalette::WindowText);
  return style;
}

MenuTextStyle MenuEntryBase::disabledStyle() {
  MenuTextStyle style;
  style.color = QColor(0xFF9E9E9E);
  return style;
}

QList<QWidget*> buildMenuItems(const MenuEntries& entries, QWidget* context,
                               const MenuConfig& config) {
  // An entry may yield several items, which are joined in entry order; null entries are skipped.
  QList<QWidget*> items;
  for (const auto& entry : entries) {
    if (entry) items << entry->build(context, config);
  }
  return items;
}

PopupMenuRoute* showEntriesMenu(QWidget* context, const QRectF& anchor, MenuEntries entries,
                                const MenuConfig& config) {
  const QList<QWidget*> items = buildMenuItems(entries, context, config);
  PopupMenuRoute* route = openMenu(context, items, anchor);
  if (!route) {
    // No menu took the items, so they are deleted here; the entries go when this function returns.
    qDeleteAll(items);
    return nullptr;
  }
  // The entries live as long as the menu shows them.
  auto keep = std::make_shared<MenuEntries>(std::move(entries));
  // The closed handler does nothing when called; its capture is what holds the entries, whose
  // callbacks the items still need.
  route->setOnClosed([keep] {});
  return route;
}

// --- Button --------------------------------------------------------------------------------

MenuEntryButton::MenuEntryButton(ChildBuilder childBuilder, std::function<void()> proc,
                                 std::optional<QMargins> padding, bool dismissOnClicked,
                                 std::function<void()> dismissCallback,
                                 std::shared_ptr<Observable<bool>> enabled)
    : childBuilder(std::move(childBuilder)), proc(std::move(proc)), padding(padding) {
  this->dismissOnClicked = dismissOnClicked;
  this->dismissCallback = std::move(dismissCallback);
  this->enabled = std::move(enabled);
}

std::shared_ptr<MenuEntryButton> MenuEntryButton::text(const QString& text,
                                                       std::function<void()> proc,
                                                       bool dismissOnClicked) {
  return std::make_shared<MenuEntryButton>(
      [text](const MenuTextStyle& style) {
        auto* label = plainLabel(text);
        label->setObjectName(QStringLiteral("menu-entry-label"));
        style.applyTo(label);
        return label;
      },
      std::move(proc), QMargins(16, 0, 16, 0), dismissOnClicked);
}

QList<QWidget*> MenuEntryButton::build(QWidget* context, const MenuConfig& config) {
  // Gives makeRow a value to read and a signal to connect to, even for an entry that was made
  // without one.
  if (!enabled) enabled = std::make_shared<Observable<bool>>(true);
  // The row is made again whenever enabled changes.
  auto* holder = new QWidget;
  auto* holderLayout = new QHBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  QPointer<QWidget> contextPtr(context);
  const std::optional<double> boxWidth = config.boxWidth;
  QPointer<MenuEntryButton> self(this);
  // The holder stays in the menu while the row inside it is replaced, so a change of enabled needs
  // no new menu item. Once the entry is gone this does nothing and leaves the last row standing.
  auto makeRow = [self, holder, holderLayout, contextPtr, boxWidth] {
    if (!self) return;
    while (QLayoutItem* old = holderLayout->takeAt(0)) {
      // takeAt only hands back the layout item; the row it wraps must be deleted separately or it
      // would stay visible in the holder.
      delete old->widget();
      delete old;
    }
    const bool on = self->enabled->value();
    const MenuTextStyle style = on ? enabledStyle(contextPtr) : disabledStyle();
    QWidget* child = self->childBuilder ? self->childBuilder(style) : new QWidget;
    auto* row = new EntryRow(child, self->padding, boxWidth);
    row->setEnabled(on);
    // A disabled row gets no click handler at all. When enabled turns true, makeRow builds a new
    // row that has one.
    if (on) {
      QObject::connect(row, &QPushButton::clicked, holder, [self, holder] {
        if (!self) return;
        // Kept before the menu goes: the entry lives on the menu.
        const auto proc = self->proc;
        // The order is: close the menu, run dismissCallback, then run proc. The callback is
        // skipped when the row is not inside a menu, but proc still runs.
        if (self->dismissOnClicked) {
          if (PopupMenuRoute* route = PopupMenuRoute::of(holder)) {
            route->pop();
            if (self->dismissCallback) self->dismissCallback();
          }
        }
        if (proc) proc();
      });
    }
    holderLayout->addWidget(row);
  };
  makeRow();
  // With holder as the context, the connection ends when the menu's widgets are destroyed, so
  // makeRow never touches a deleted holder.
  QObject::connect(enabled.get(), &ObservableBase::changed, holder, makeRow);
  return {new PopupMenuItem(holder, {}, QMargins())};
}

// --- Switch --------------------------------------------------------------------------------

MenuEntrySwitchBase::MenuEntrySwitchBase(QString text, std::optional<QMargins> padding,
                                         bool dismissOnClicked,
                                         std::shared_ptr<Observable<bool>> enabled)
    : text(std::move(text)), padding(padding) {
  this->dismissOnClicked = dismissOnClicked;
  this->enabled = std::move(enabled);
}

bool MenuEntrySwitchBase::isEnabled() const {
  // No observable counts as enabled.
  return !enabled || enabled->value();
}

void MenuEntrySwitchBase::tryPop(QWidget* context) {
  if (!dismissOnClicked) return;
  PopupMenuRoute* route = context ? PopupMenuRoute::of(context) : nullptr;
  // The callback reports an actual dismissal: it runs only after a route was found and popped.
  if (!route) return;
  route->pop();
  if (dismissCallback) dismissCallback();
}

QList<QWidget*> MenuEntrySwitchBase::build(QWidget* context, const MenuConfig& config) {
  // Made once and kept by the entry, so a later build reuses this style and does not read the new
  // context's palette.
  if (!textStyle) textStyle = std::make_shared<Observable<MenuTextStyle>>(enabledStyle(context));
  auto* content = new QWidget;
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* label = plainLabel(text, content);
  label->setObjectName(QStringLiteral("menu-entry-label"));
  layout->addWidget(label);
  layout->addStretch(1);
  auto* box = new QCheckBox(content);
  box->setObjectName(QStringLiteral("menu-entry-checkbox"));
  // Keeps a click on the box from reaching the row, whose own handler would ask for a second
  // change.
  box->setAttribute(Qt::WA_NoMousePropagation);
  layout->addWidget(box, 0, Qt::AlignRight | Qt::AlignVCenter);

  QPointer<MenuEntrySwitchBase> self(this);
  auto applyStyle = [self, label] {
    if (self) self->textStyle->value().applyTo(label);
  };
  applyStyle();
  QObject::connect(textStyle.get(), &ObservableBase::changed, label, applyStyle);
  auto showValue = [self, box] {
    if (!self) return;
    // setChecked would emit toggled, and the handler below would take a value coming from the
    // option for a user's click and write it back.
    const QSignalBlocker block(box);
    box->setChecked(self->curOption().value());
    box->setEnabled(self->isEnabled());
  };
  showValue();
  QObject::connect(&curOption(), &ObservableBase::changed, box, showValue);
  if (enabled) QObject::connect(enabled.get(), &ObservableBase::changed, box, showValue);
  auto* row = new EntryRow(content, padding, config.boxWidth);
  // The row takes its enabled state now; the checkbox follows changes at once.
  row->setEnabled(isEnabled());
  QObject::connect(box, &QCheckBox::toggled, row, [self, row](bool value) {
    if (!self || !self->isEnabled()) return;
    // The box shows the option's value, not the click, until the option answers.
    const QPointer<MenuEntrySwitchBase> entry = self;
    self->tryPop(row);
    spawn(entry->setOption(value), QStringLiteral("menu switch"));
  });
  QObject::connect(row, &QPushButton::clicked, row, [self, row] {
    // Asked again at the click, because the row keeps the enabled state it had when it was built.
    if (!self || !self->isEnabled()) return;
    // The row has no checked state, so it asks for the opposite of the option's current value:
    // true leads to setOption(false).
    const bool next = !self->curOption().value();
    self->tryPop(row);
    spawn(self->setOption(next), QStringLiteral("menu switch"));
  });
  return {new PopupMenuItem(row, {}, QMargins())};
}

MenuEntrySwitch::MenuEntrySwitch(Getter getter, Setter setter, QString text, bool dismissOnClicked,
                                 std::shared_ptr<Observable<bool>> enabled,
                                 std::optional<QMargins> padding)
    : MenuEntrySwitchBase(std::move(text), padding, dismissOnClicked, std::move(enabled)),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {
  switchType = SwitchType::scheckbox;
  // The read may finish after the menu has been built. Until then curOption_ holds its initial
  // value; the changed signal then brings the answer to the box.
  spawn(readOption(), QStringLiteral("menu switch"));
}

TiedTask<void> MenuEntrySwitch::readOption() {
  if (!getter_) co_return;
  const bool value = co_await getter_();
  curOption_.setValue(value);
}

// Writes first and then reads back, so curOption_ takes what the getter reports and not what was
// asked for. With curOption_ false and true requested, the setter gets true, the getter answers
// true, and the change is signalled to the box.
TiedTask<void> MenuEntrySwitch::writeOption(bool value) {
  if (setter_) co_await setter_(value);
  if (!getter_) co_return;
  const bool now = co_await getter_();
  if (now != curOption_.value()) curOption_.setValue(now);
}

QCoro::Task<void> MenuEntrySwitch::setOption(std::optional<bool> value) {
  // No value means nothing to write: a finished task is returned, and neither setter nor getter
  // runs. The lambda captures nothing, so the coroutine does not depend on the temporary closure.
  if (!value) return []() -> QCoro::Task<void> { co_return; }();
  return writeOption(*value);
}

// --- Divider -------------------------------------------------------------------------------

QList<QWidget*> MenuEntryDivider::build(QWidget*, const MenuConfig& config) {
  return {new PopupMenuDivider(config.dividerHeight)};
}

}  // namespace orvanta
