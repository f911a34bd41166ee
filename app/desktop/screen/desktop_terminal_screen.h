// The root view of a terminal sub-window: its tab page inside the sub-window's resize edges.
#pragma once

#include <QVariantMap>
#include <QWidget>

namespace orvanta {

class WindowContext;

class DesktopTerminalScreen : public QWidget {
  Q_OBJECT
 public:
  DesktopTerminalScreen(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);
};

}  // namespace orvanta
