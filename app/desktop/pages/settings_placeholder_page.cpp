/*
 * Shows a fixed title and a note in place of the settings, and keeps the requested tab only for
 * initialPage to report.
 */
#include "settings_placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

SettingsPlaceholderPage::SettingsPlaceholderPage(SettingsTabKey initialPage, QWidget* parent)
    : QWidget(parent), initialPage_(initialPage) {
  setObjectName(QStringLiteral("DesktopSettingPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 20, 28, 20);
  auto* title = new QLabel(QStringLiteral("Settings"));
  QFont font = title->font();
  font.setPixelSize(24);
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);
  auto* note = new QLabel(QStringLiteral("The settings page is not available in this build yet."));
  note->setObjectName(QStringLiteral("SettingsPlaceholderNote"));
  layout->addWidget(note);
  // The stretch takes the spare height, which keeps the title and the note together at the top.
  layout->addStretch(1);
}

}  // namespace orvanta
