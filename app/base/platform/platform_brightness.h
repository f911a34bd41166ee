// Whether the platform is in a dark or light appearance, and when that changes. Read from the
// application's palette, which the platform theme sets.
#pragma once

#include <QObject>
#include <optional>

#include "base/application_events.h"

namespace orvanta {

class PlatformBrightness : public QObject {
  Q_OBJECT
 public:
  explicit PlatformBrightness(QObject* parent = nullptr);
  ~PlatformBrightness() override;

  bool isDark() const;
  // Fixes the answer (a platform that reports it another way, or a test); changed() follows.
  void setDark(bool dark);

 signals:
  void changed();

 private:
  static bool paletteIsDark();
  void paletteChanged();

  std::optional<bool> fixed_;
  bool lastDark_ = false;
  ApplicationEventWatch paletteWatch_;
};

}  // namespace orvanta
