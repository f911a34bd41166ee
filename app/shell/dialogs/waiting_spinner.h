// The circular progress indicator of waiting dialogs: an arc that turns, on its window's clock,
// while it is shown.
#pragma once

#include <QWidget>

#include "base/clock.h"

namespace orvanta {

class WaitingSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit WaitingSpinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ClockTimer tick_;
  int angle_ = 0;
};

}  // namespace orvanta
