/*
 * Keeps a scrolling column of plugin cards in step with the window's plugin manager. The
 * constructor draws what the manager already holds and then asks the core for a reload; each
 * change the manager reports makes rebuildList() drop the cards and create new ones.
 */
#include "settings/ui/settings_plugin_tab.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "settings/model/plugin_manager.h"
#include "settings/ui/desktop_settings_card.h"

namespace orvanta {

PluginTab::PluginTab(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("PluginTab"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("PluginList"));
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(0, 0, 0, 15);
  list_->setSpacing(0);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  connect(&context.pluginManager(), &PluginManager::changed, this, &PluginTab::rebuildList);
  rebuildList();
  // The answer comes later as a "plugin_manager" event.
  if (context.platformFFI().hasFfiBind())
    spawn(core(context).pluginListReload(), QStringLiteral("plugin_list_reload"));
}

void PluginTab::rebuildList() {
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden right away, since deleteLater() leaves the card alive until the event loop runs
      // again. Deleting the layout item does not delete its widget.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (!context_) return;
  for (const PluginInfoRef& plugin : context_->pluginManager().plugins()) {
    auto* card = new DesktopSettingsCard(*context_, plugin);
    // With the card as receiver, the connection ends when the card is deleted, even if the plugin
    // lives on.
    connect(plugin.get(), &PluginInfo::changed, card, &DesktopSettingsCard::rebuild);
    list_->addWidget(card);
  }
  list_->addStretch(1);
}

}  // namespace orvanta
