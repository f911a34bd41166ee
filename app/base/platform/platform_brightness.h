// Whether the platform is in a dark or light appearance, and when that changes. Read from the
// application's palette, which the platform theme sets.
#pragma once

#include <QObject>
#include <optional>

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static bool paletteIsDark();

  std::optional<bool> fixed_;
  bool lastDark_ = false;
};

}  // namespace orvanta
