// The card of one plugin on the settings page's Plugin tab: name and version, the buttons for its
// state (Install; or Update, Uninstall and Enable/Disable), author and description, and, for an
// installed and enabled plugin, an "Options" section with the controls it placed on the settings
// page. Install, update and uninstall change the card only when the core's "plugin_manager"
// messages arrive.
#pragma once

#include <QPointer>
#include <QWidget>

#include "settings/model/plugin_manager.h"

class QVBoxLayout;

namespace orvanta {

class WindowContext;

class DesktopSettingsCard : public QWidget {
  Q_OBJECT
 public:
  DesktopSettingsCard(WindowContext& context, PluginInfoRef plugin, QWidget* parent = nullptr);

  const PluginInfoRef& plugin() const { return plugin_; }
  bool isEnabled() const { return isEnabled_; }
  // Reads the enabled state again and draws the card anew.
  void rebuild();

 private:
  QWidget* buildHeader();
  QWidget* buildOptions();

  QPointer<WindowContext> context_;
  PluginInfoRef plugin_;
  bool isEnabled_ = false;
  bool optionsExpanded_ = false;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace orvanta
