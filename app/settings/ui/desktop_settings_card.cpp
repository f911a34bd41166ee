/*
 * Draws one plugin as a card and carries out what its buttons ask for. rebuild() is the centre: it
 * empties the layout, reads the enabled state from the core, then stacks the header, the author,
 * the description and, where it applies, the options section. The button handlers check that the
 * card and its context still exist before they call the core. Enabling and disabling redraw the
 * card at once, while install, update and uninstall just start a job and leave the redraw to
 * others.
 */
#include "settings/ui/desktop_settings_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "settings/model/plugin_ui_models.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/plugin_item.h"

namespace orvanta {

namespace {

// The size is applied in pixels, so 20 gives a font 20 pixels high.
QLabel* sizedLabel(const QString& text, int pointSize) {
  auto* label = plainLabel(text);
  QFont font = label->font();
  font.setPixelSize(pointSize);
  label->setFont(font);
  return label;
}

}  // namespace

DesktopSettingsCard::DesktopSettingsCard(WindowContext& context, PluginInfoRef plugin,
                                         QWidget* parent)
    : QWidget(parent), context_(&context), plugin_(std::move(plugin)) {
  // The plugin parameter has been moved from by now, so the body has to read plugin_.
  setObjectName(QStringLiteral("PluginCard:") + plugin_->meta.id);
  // The extra 15 matches the left margin below, which leaves 540 for the content.
  setMaximumWidth(540 + 15);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(15, 15, 0, 0);
  layout_->setSpacing(4);
  rebuild();
}

void DesktopSettingsCard::rebuild() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The Enable/Disable handler calls rebuild() from inside its button's own clicked signal, so
      // the old widgets must outlive this call: deleteLater() waits for the event loop, and hide()
      // keeps them from showing until then.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // Without a context the card stays empty; buildHeader() and buildOptions() dereference context_
  // and rely on this check.
  if (!context_) return;
  try {
    // Read before the header is built, because the Enable/Disable button and the options section
    // both depend on it. A failed read counts as disabled.
    isEnabled_ = core(*context_).pluginIsEnabled(plugin_->meta.id);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("plugin_is_enabled failed: ") + QString::fromUtf8(e.what()));
    isEnabled_ = false;
  }
  layout_->addWidget(buildHeader());
  auto* author = plainLabel(plugin_->meta.author);
  author->setObjectName(QStringLiteral("PluginAuthor"));
  layout_->addWidget(author);
  auto* description = plainLabel(plugin_->meta.description);
  description->setObjectName(QStringLiteral("PluginDescription"));
  description->setWordWrap(true);
  layout_->addWidget(description);
  if (plugin_->installed() && isEnabled_) layout_->addWidget(buildOptions());
}

QWidget* DesktopSettingsCard::buildHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* name = sizedLabel(plugin_->meta.name, 20);
  name->setObjectName(QStringLiteral("PluginName"));
  row->addWidget(name);
  row->addSpacing(5);
  auto* version = sizedLabel(plugin_->meta.version, 12);
  version->setObjectName(QStringLiteral("PluginVersion"));
  row->addWidget(version, 0, Qt::AlignBottom);
  row->addStretch(1);

  WindowContext& ctx = *context_;
  const QString id = plugin_->meta.id;
  QPointer<DesktopSettingsCard> self(this);
  // The untranslated key also goes into the object name, so "PluginAction:Install" stays the same
  // in whatever language the button is shown.
  auto button = [&](const QString& key, std::function<void()> press) {
    auto* b = new QPushButton(translate(ctx, key));
    b->setObjectName(QStringLiteral("PluginAction:") + key);
    connect(b, &QPushButton::clicked, this, std::move(press));
    return b;
  };
  auto install = [self, id](bool on) {
    if (!self || !self->context_) return;
    spawn(core(*self->context_).pluginInstall(id, on), QStringLiteral("plugin_install"));
  };
  if (!plugin_->installed()) {
    row->addWidget(button(QStringLiteral("Install"), [install] { install(true); }));
    return header;
  }
  // "Update" installs the listed version over the installed one.
  if (plugin_->needUpdate()) {
    row->addWidget(button(QStringLiteral("Update"), [install] { install(true); }));
    row->addSpacing(10);
  }
  row->addWidget(button(QStringLiteral("Uninstall"), [install] { install(false); }));
  row->addSpacing(10);
  // The handler keeps the state the button was drawn with, so a click asks for the opposite of
  // what its label was based on: drawn enabled, it calls pluginEnable(id, false).
  const bool enabled = isEnabled_;
  row->addWidget(
      button(enabled ? QStringLiteral("Disable") : QStringLiteral("Enable"), [self, id, enabled] {
        if (!self || !self->context_) return;
        WindowContext& c = *self->context_;
        try {
          // When disabling, the plugin's UI models are cleared before the core is told to disable
          // it.
          if (enabled) c.pluginUiModels().clearPlugin(id);
          core(c).pluginEnable(id, !enabled);
        } catch (const std::exception& e) {
          debugPrint(QStringLiteral("plugin_enable failed: ") + QString::fromUtf8(e.what()));
        }
        // Runs after a failure too: the state is read again, so the button follows the core's
        // answer and not the click.
        self->rebuild();
      }));
  return header;
}

QWidget* DesktopSettingsCard::buildOptions() {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("PluginOptions"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  auto* toggle = new QToolButton;
  toggle->setText(QStringLiteral("Options"));
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setAutoRaise(true);
  // optionsExpanded_ belongs to the card and not to the section, so an open section is still open
  // after rebuild() has made a new one.
  toggle->setArrowType(optionsExpanded_ ? Qt::DownArrow : Qt::RightArrow);
  column->addWidget(toggle, 0, Qt::AlignLeft);
  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  // With no model for this plugin the section still appears, with its toggle over an empty content
  // widget.
  if (std::shared_ptr<PluginModel> model =
          context_->pluginUiModels().getPluginModel(plugin_->meta.id)) {
    contentLayout->addWidget(new PluginItem(
        *context_, PluginItem::Options{
                       .pluginId = plugin_->meta.id,
                       .peerId = QString(),
                       .ffi = nullptr,
                       .location = QString::fromLatin1(kLocationHostMainSettingsPlugin),
                       .pluginModel = model,
                       .isMenu = false,
                   }));
  }
  content->setVisible(optionsExpanded_);
  column->addWidget(content);
  // toggle and content sit in the same section and go away with it, so the raw pointers hold for
  // as long as a click can arrive.
  connect(toggle, &QToolButton::clicked, this, [this, toggle, content] {
    optionsExpanded_ = !optionsExpanded_;
    toggle->setArrowType(optionsExpanded_ ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(optionsExpanded_);
  });
  return section;
}

}  // namespace orvanta
