// The root view of a remote-desktop sub-window: its tab page inside the sub-window's resize edges.
#pragma once

#include <QVariantMap>
#include <QWidget>

namespace orvanta {

class WindowContext;

class DesktopRemoteScreen : public QWidget {
  Q_OBJECT
 public:
  DesktopRemoteScreen(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);
};

}  // namespace orvanta
