/*
 * Turns a plugin's list of UI entries into widgets, either ordinary controls or toolbar menu rows,
 * and sends clicks back to the plugin through sendMessage. A change of the PluginModel rebuilds a
 * whole PluginItem, while a change of one OptionModel redraws just the checkbox inside its holder.
 * Checkbox state is read through optionValue at each redraw, so a click shows its effect only once
 * the model reports it. LocationItem creates one menu-style PluginItem per plugin and recreates
 * them all when the location's model changes.
 */
#include "shell/widgets/plugin_item.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "settings/model/plugin_manager.h"
#include "settings/model/plugin_ui_models.h"
#include "shell/menu/menu_entries.h"
#include "shell/menu/toolbar_buttons.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// A row that reports a click anywhere on it; its checkbox only shows the state.
class CheckboxRow : public QWidget {
 public:
  explicit CheckboxRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // A release outside the row, after dragging off it, does nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      onClick_();
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

PluginItem::PluginItem(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(&context), options_(std::move(options)) {
  setObjectName(QStringLiteral("PluginItem"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(4);
  if (options_.pluginModel)
    connect(options_.pluginModel.get(), &PluginModel::changed, this, &PluginItem::rebuild);
  rebuild();
}

void PluginItem::rebuild() {
  // takeAt hands over the layout item but not its widget, so both are disposed of. The widget is
  // deleted later because a rebuild may be reached from one of its own signals; hiding it takes it
  // off the screen until then.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  entries_.clear();
  // The old controls are already gone at this point, so a lost context or a missing model leaves
  // the item empty.
  if (!context_ || !options_.pluginModel) return;
  // The toolbar's entries need the session they act on.
  if (options_.isMenu && !options_.ffi) return;
  for (const UiType& ui : options_.pluginModel->uiList()) {
    QWidget* control = options_.isMenu ? buildMenuControl(ui) : buildControl(ui);
    if (control != nullptr) layout_->addWidget(control);
  }
}

// Returns a holder without a parent; the layout in rebuild adopts it. A button's entry is kept in
// entries_, a checkbox's entry in the redraw closure, because its rows are replaced without a full
// rebuild.
QWidget* PluginItem::buildMenuControl(const UiType& ui) {
  FFI* ffi = options_.ffi.data();
  auto* holder = new QWidget;
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  holderLayout->setSpacing(0);
  if (ui.kind == UiType::Kind::button) {
    holder->setObjectName(QStringLiteral("PluginMenuButton:") + ui.key);
    // The entry is shared and may outlive this item, so its callback checks a guarded pointer
    // instead of capturing this.
    QPointer<PluginItem> self(this);
    auto entry = std::make_shared<toolbar::MenuButton>(
        ui.text,
        [self, key = ui.key] {
          if (self) self->sendMessage(key, std::nullopt);
        },
        ffi);
    for (QWidget* row : entry->build(holder, MenuConfig{})) holderLayout->addWidget(row);
    entries_.push_back(std::move(entry));
    return holder;
  }
  // A checkbox follows its option model; without an option it is not drawn.
  holder->setObjectName(QStringLiteral("PluginMenuCheckbox:") + ui.key);
  std::shared_ptr<OptionModel> model = context_->pluginUiModels().getOptionModel(
      options_.location, options_.pluginId, options_.peerId, ui.key);
  // The entry of the rows shown now, replaced at each redraw.
  auto shown = std::make_shared<std::shared_ptr<MenuEntryBase>>();
  // The closure is copied into the connection and also called once directly. Both copies share the
  // outer pointer, so a redraw from either replaces the same entry, and the entry lives as long as
  // one of the copies does.
  auto draw = [this, holderLayout, key = ui.key, text = ui.text, ffi, shown] {
    while (QLayoutItem* item = holderLayout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    const std::optional<QString> value = optionValue(key);
    // The holder stays in place, empty but still connected, so a later change that brings a value
    // draws the row.
    if (!value) return;
    QPointer<PluginItem> self(this);
    auto entry = std::make_shared<toolbar::CkbMenuButton>(
        text, ConfigItem::isTrue(value),
        [self, key](bool checked) {
          // The flag passed to the callback is sent as it is, unlike in buildControl, where the
          // row inverts the state it was drawn with.
          if (self) self->sendMessage(key, checked ? QStringLiteral("1") : QStringLiteral("0"));
        },
        ffi);
    for (QWidget* row : entry->build(holderLayout->parentWidget(), MenuConfig{})) {
      holderLayout->addWidget(row);
      // A redraw can add rows to a holder that is already visible, and Qt does not show such new
      // children by itself.
      row->show();
    }
    *shown = std::move(entry);
  };
  // With holder as the context object, the connection ends when the holder is destroyed, so draw
  // cannot run on a deleted layout.
  connect(model.get(), &OptionModel::changed, holder, draw);
  draw();
  return holder;
}

QWidget* PluginItem::buildControl(const UiType& ui) {
  if (ui.kind == UiType::Kind::button) {
    auto* button = new QPushButton(ui.text);
    button->setObjectName(QStringLiteral("PluginButton:") + ui.key);
    // The key is copied because ui is only a reference into the list being walked in rebuild.
    connect(button, &QPushButton::clicked, this,
            [this, key = ui.key] { sendMessage(key, std::nullopt); });
    return button;
  }
  // A checkbox follows its option model.
  std::shared_ptr<OptionModel> model = context_->pluginUiModels().getOptionModel(
      options_.location, options_.pluginId, options_.peerId, ui.key);
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("PluginCheckbox:") + ui.key);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  // Translated once per build; redraws reuse this string.
  const QString label = translate(*context_, ui.text);
  auto draw = [this, holderLayout, key = ui.key, label] {
    while (QLayoutItem* item = holderLayout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    const std::optional<QString> value = optionValue(key);
    if (!value) return;
    const bool checked = ConfigItem::isTrue(value);
    // The state is captured at drawing time: a row drawn from "1" sends "0", and a second click
    // before the next redraw sends "0" again instead of toggling back.
    auto* row = new CheckboxRow([this, key, checked] {
      sendMessage(key, checked ? QStringLiteral("0") : QStringLiteral("1"));
    });
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 0, 0, 0);
    rowLayout->setSpacing(5);
    auto* box = new QCheckBox;
    box->setChecked(checked);
    // Clicks pass through the box to the row, and without focus the keyboard cannot toggle it
    // either, so the box cannot drift from the option's value.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    rowLayout->addWidget(box);
    rowLayout->addWidget(plainLabel(label), 1);
    holderLayout->addWidget(row);
  };
  connect(model.get(), &OptionModel::changed, holder, draw);
  draw();
  return holder;
}

// The core is asked only while the model has no value, and its answer is not stored in the model.
// An empty peerId selects the shared option. A failed read is logged and returned as none, which
// leaves the checkbox undrawn.
std::optional<QString> PluginItem::optionValue(const QString& key) {
  if (!context_) return std::nullopt;
  std::shared_ptr<OptionModel> model = context_->pluginUiModels().getOptionModel(
      options_.location, options_.pluginId, options_.peerId, key);
  if (model->value()) return model->value();
  try {
    Pendrell& core = orvanta::core(*context_);
    return options_.peerId.isEmpty()
               ? core.pluginGetSharedOption(options_.pluginId, key)
               : core.pluginGetSessionOption(options_.pluginId, options_.peerId, key);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to get option \"") + key + QStringLiteral("\", ") +
               QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

void PluginItem::sendMessage(const QString& key, const std::optional<QString>& value) {
  if (!context_) return;
  // A plugin the manager does not know still gets its message, with an empty name.
  const PluginInfoRef plugin = context_->pluginManager().getPlugin(options_.pluginId);
  const MsgFromUi msg{
      .id = options_.pluginId,
      .name = plugin ? plugin->meta.name : QString(),
      .location = options_.location,
      .key = key,
      .value = value.value_or(QString()),
      .action = QString(),
  };
  spawn(core(*context_).pluginEvent(options_.pluginId, options_.peerId, msg.toUtf8()),
        QStringLiteral("plugin_event"));
}

LocationItem::LocationItem(WindowContext& context, QString peerId, FFI* ffi,
                           std::shared_ptr<LocationModel> model, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      peerId_(std::move(peerId)),
      ffi_(ffi),
      model_(std::move(model)) {
  setObjectName(QStringLiteral("LocationItem"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  if (model_) connect(model_.get(), &LocationModel::changed, this, &LocationItem::rebuild);
  rebuild();
}

// The caller takes ownership, as neither widget has a parent. The empty view is not connected to
// the model, so controls placed later appear only after another call.
QWidget* LocationItem::createLocationItem(WindowContext& context, const QString& peerId, FFI* ffi) {
  std::shared_ptr<LocationModel> model = context.pluginUiModels().getLocationModel();
  if (!model || model->isEmpty()) {
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("LocationItem:empty"));
    empty->setFixedSize(0, 0);
    return empty;
  }
  return new LocationItem(context, peerId, ffi, std::move(model));
}

void LocationItem::rebuild() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (!context_ || !model_) return;
  for (const LocationModel::Entry& entry : model_->plugins()) {
    // Each item gets its own PluginModel and follows it alone, so a change in one plugin's
    // controls leaves the other items untouched.
    layout_->addWidget(new PluginItem(
        *context_, PluginItem::Options{
                       .pluginId = entry.first,
                       .peerId = peerId_,
                       .ffi = ffi_,
                       .location = QString::fromLatin1(kLocationClientRemoteToolbarDisplay),
                       .pluginModel = entry.second,
                       .isMenu = true,
                   }));
  }
}

}  // namespace orvanta
