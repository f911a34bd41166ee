#include "base/platform/platform_brightness.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvanta {

PlatformBrightness::PlatformBrightness(QObject* parent) : QObject(parent) {
  lastDark_ = paletteIsDark();
  if (qApp != nullptr) qApp->installEventFilter(this);
}

PlatformBrightness::~PlatformBrightness() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool PlatformBrightness::paletteIsDark() {
  if (qGuiApp == nullptr) return false;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool PlatformBrightness::isDark() const {
  return fixed_.value_or(lastDark_);
}

void PlatformBrightness::setDark(bool dark) {
  const bool before = isDark();
  fixed_ = dark;
  if (before != dark) emit changed();
}

bool PlatformBrightness::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
    const bool before = isDark();
    lastDark_ = paletteIsDark();
    if (!fixed_ && before != lastDark_) emit changed();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace orvanta
