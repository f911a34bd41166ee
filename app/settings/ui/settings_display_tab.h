// The Display tab of the settings page: the defaults that every new outgoing session starts
// with (view style, scroll style with the edge thickness, image quality with the custom sliders,
// codec, trackpad speed and the default switches), kept in the core's user-default store, and
// this machine's privacy-mode implementation. Nothing is cached: every rebuild reads again.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "context/option_keys.h"
#include "settings/ui/settings_tab_base.h"

namespace orvanta {

// The codec radios that main_supported_hwdecodings offers besides the software ones; a text
// that is not a JSON map of bools is reported (error) and keeps what was decided before.
struct HwDecodings {
  bool h264 = false;
  bool h265 = false;
  QString error;
  static HwDecodings parse(const QString& text);
};

class DisplayTab : public SettingsTabBase {
  Q_OBJECT
 public:
  explicit DisplayTab(WindowContext& context, QWidget* parent = nullptr);

 protected:
  void buildCards(WindowContext& context, QVBoxLayout* column) override;

 private:
  QWidget* radioCard(WindowContext& context, const QString& title, TextOption option,
                     const QList<QPair<QString, QString>>& choices, QWidget* below = nullptr);
  QWidget* edgeThickness(WindowContext& context);
  QWidget* privacyModeCard(WindowContext& context);
  QWidget* otherCard(WindowContext& context);
  void setUserDefault(TextOption option, const QString& value);
};

}  // namespace orvanta
