// The navigator key of a window's root: the widget that hosts the window's overlays (toasts,
// dialogs). The root sets it when it is built; overlays read it.
#pragma once

#include <QPointer>
#include <QWidget>

namespace orvanta {

class GlobalKey {
 public:
  QWidget* currentWidget() const { return widget_; }
  void setCurrentWidget(QWidget* widget) { widget_ = widget; }

 private:
  QPointer<QWidget> widget_;
};

}  // namespace orvanta
