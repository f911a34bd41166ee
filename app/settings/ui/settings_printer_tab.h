// The Printer tab (the program's own virtual printer for outgoing print jobs, and what happens to
// print jobs that arrive from a peer) and the About tab (the edition's name, the program's
// version, build date and key fingerprint, the legal pages and the company's site).
#pragma once

#include <QString>

#include "base/observable.h"
#include "context/option_keys.h"
#include "settings/ui/settings_tab_base.h"

namespace orvanta {

class PrinterTab : public SettingsTabBase {
  Q_OBJECT
 public:
  explicit PrinterTab(WindowContext& context, QWidget* parent = nullptr);

 protected:
  void buildCards(WindowContext& context, QVBoxLayout* column) override;

 private:
  QWidget* outgoingCard(WindowContext& context);
  QWidget* installBlock(WindowContext& context);
  QWidget* incomingCard(WindowContext& context);
  void setLocal(TextOption option, const QString& value);
};

// The texts of the About card, once the core has answered.
struct AboutInfo {
  QString version;
  QString buildDate;
  QString fingerprint;
};

class AboutTab : public SettingsTabBase {
  Q_OBJECT
 public:
  explicit AboutTab(WindowContext& context, QWidget* parent = nullptr);

 protected:
  void buildCards(WindowContext& context, QVBoxLayout* column) override;

 private:
  TiedTask<void> gather();

  std::optional<AboutInfo> info_;
  bool gathering_ = false;
};

}  // namespace orvanta
