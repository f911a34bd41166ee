// The place of the settings page in the main window (its Settings tab and the home screen's
// settings entry) until the settings page itself is built: a page that says so, opened on the
// tab it was asked for.
#pragma once

#include <QWidget>

namespace orvanta {

// The tabs of the settings page.
enum class SettingsTabKey { general, safety, network, display, plugin, account, printer, about };

class SettingsPlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPlaceholderPage(SettingsTabKey initialPage = SettingsTabKey::general,
                                   QWidget* parent = nullptr);
  SettingsTabKey initialPage() const { return initialPage_; }

 private:
  SettingsTabKey initialPage_;
};

}  // namespace orvanta
