// The root view of a port-forward sub-window: its tab page inside the sub-window's resize edges.
#pragma once

#include <QVariantMap>
#include <QWidget>

namespace orvanta {

class WindowContext;

class DesktopPortForwardScreen : public QWidget {
  Q_OBJECT
 public:
  DesktopPortForwardScreen(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);
};

}  // namespace orvanta
