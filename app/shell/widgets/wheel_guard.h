// The wheel belongs to the page: a combo box, spin box or slider inside a scrolling page takes
// the wheel only while it has the keyboard focus. Without it, a notch over such a control
// scrolls the page as it would anywhere else, instead of changing (and storing) a setting the
// pointer happened to pass over. One guard per process serves every window.
#pragma once

#include <QObject>

#include "base/application_events.h"

class QWidget;

namespace orvanta {

class WheelGuard : public QObject {
  Q_OBJECT
 public:
  // Installs the guard on the application once; later calls find it in place.
  static void install();
  // Whether a wheel event over widget goes on to the page behind it.
  static bool passesWheelOn(const QWidget* widget);

 private:
  explicit WheelGuard(QObject* parent);
  static bool filter(QObject* watched, QEvent* event);

  ApplicationEventWatch watch_;
};

}  // namespace orvanta
