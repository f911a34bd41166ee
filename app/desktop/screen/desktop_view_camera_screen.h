// The root view of a camera sub-window: its tab page inside the sub-window's resize edges.
#pragma once

#include <QVariantMap>
#include <QWidget>

namespace orvanta {

class WindowContext;

class DesktopViewCameraScreen : public QWidget {
  Q_OBJECT
 public:
  DesktopViewCameraScreen(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);
};

}  // namespace orvanta
