/*
 * Combines two sources: a brightness fixed through setDark, which wins once set, and the last one
 * read from the palette. Both paths compare the answer before and after, so changed() is emitted
 * only when isDark() really flips.
 */
#include "base/platform/platform_brightness.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvanta {

PlatformBrightness::PlatformBrightness(QObject* parent) : QObject(parent) {
  lastDark_ = paletteIsDark();
  paletteWatch_ = watchApplicationEvents({QEvent::ApplicationPaletteChange},
                                         [this](QObject* receiver, QEvent*) {
                                           if (receiver == qApp) paletteChanged();
                                           return false;
                                         });
}

PlatformBrightness::~PlatformBrightness() = default;

bool PlatformBrightness::paletteIsDark() {
  if (qGuiApp == nullptr) return false;
  // Lightness runs from 0 to 255, so 127 is dark and 128 light.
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

void PlatformBrightness::paletteChanged() {
  const bool before = isDark();
  // Updated even while a fixed answer hides it, but then without a signal.
  lastDark_ = paletteIsDark();
  if (!fixed_ && before != lastDark_) emit changed();
}

}  // namespace orvanta
