/*
 * Draws one plugin's controls from its PluginModel and passes the user's clicks on to the core.
 * The constructor calls rebuild(), and so does each change of the model; rebuild() throws the old
 * controls away and asks buildControl() for new ones. A checkbox also redraws itself when its own
 * OptionModel changes, without a full rebuild. Clicks go out through sendMessage(), and the drawn
 * state moves when a model signals, not on the click itself.
 */
#include "plugin_item.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "common/translation.h"
#include "common/widgets/plain_text.h"
#include "common/window_context.h"
#include "models/ffi.h"
#include "models/platform_ffi.h"
#include "pendrell.h"
#include "plugin/plugin_manager.h"
#include "plugin/plugin_ui_models.h"
#include "utils/debug_print.h"
#include "utils/spawn.h"

namespace orvanta {

namespace {

// A row that reports a click anywhere on it; its checkbox only shows the state.
class CheckboxRow : public QWidget {
 public:
  explicit CheckboxRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // A release outside the row does nothing, so a press can still be called off by dragging away.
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
  // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
  // widget is hidden at once because deleteLater() waits for the event loop, and the old control
  // would show beside the new one until then.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (!context_ || !options_.pluginModel) return;
  // The toolbar's entries need the session they act on.
  if (options_.isMenu && !options_.ffi) return;
  for (const UiType& ui : options_.pluginModel->uiList()) {
    if (QWidget* control = buildControl(ui)) layout_->addWidget(control);
  }
}

QWidget* PluginItem::buildControl(const UiType& ui) {
  if (ui.kind == UiType::Kind::button) {
    auto* button = new QPushButton(ui.text);
    button->setObjectName(QStringLiteral("PluginButton:") + ui.key);
    // The key is copied into the lambda, since ui is a reference into the list being walked and
    // the button lives on after that.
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
  const QString label = translate(*context_, ui.text);
  // Runs once below and again on each model change. It empties the holder and fills it anew, so
  // the holder keeps its place among the plugin's other controls.
  auto draw = [this, holderLayout, key = ui.key, label] {
    while (QLayoutItem* item = holderLayout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    const std::optional<QString> value = optionValue(key);
    // Without a value the holder stays empty but connected, so a later change can still draw the
    // row.
    if (!value) return;
    const bool checked = ConfigItem::isTrue(value);
    // The shown state is fixed at drawing time: a checked row sends "0", an unchecked one "1". A
    // second click before the redraw sends the same value again instead of toggling back.
    auto* row = new CheckboxRow([this, key, checked] {
      sendMessage(key, checked ? QStringLiteral("0") : QStringLiteral("1"));
    });
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 0, 0, 0);
    rowLayout->setSpacing(5);
    auto* box = new QCheckBox;
    box->setChecked(checked);
    // Mouse events pass through to the row, and without focus the space key cannot toggle the box.
    // Otherwise it would flip by itself, ahead of the option.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    rowLayout->addWidget(box);
    rowLayout->addWidget(plainLabel(label), 1);
    holderLayout->addWidget(row);
  };
  // With holder as the context object, the connection ends when a rebuild deletes the holder that
  // draw writes into.
  connect(model.get(), &OptionModel::changed, holder, draw);
  draw();
  return holder;
}

std::optional<QString> PluginItem::optionValue(const QString& key) {
  if (!context_) return std::nullopt;
  std::shared_ptr<OptionModel> model = context_->pluginUiModels().getOptionModel(
      options_.location, options_.pluginId, options_.peerId, key);
  // The core is asked only while the model holds no value.
  if (model->value()) return model->value();
  try {
    Pendrell& core = context_->platformFFI().ffiBind();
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
  const PluginInfoRef plugin = context_->pluginManager().getPlugin(options_.pluginId);
  // An unknown plugin gives an empty name and the message still goes out. A button's missing value
  // becomes empty text.
  const MsgFromUi msg{
      .id = options_.pluginId,
      .name = plugin ? plugin->meta.name : QString(),
      .location = options_.location,
      .key = key,
      .value = value.value_or(QString()),
      .action = QString(),
  };
  spawn(context_->platformFFI().ffiBind().pluginEvent(options_.pluginId, options_.peerId,
                                                      msg.toUtf8()),
        QStringLiteral("plugin_event"));
}

}  // namespace orvanta
