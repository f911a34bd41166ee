// The root view of a file-transfer sub-window: its tab page inside the sub-window's resize edges.
#pragma once

#include <QVariantMap>
#include <QWidget>

namespace orvanta {

class WindowContext;

class DesktopFileTransferScreen : public QWidget {
  Q_OBJECT
 public:
  DesktopFileTransferScreen(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);
};

}  // namespace orvanta
