// The root content of the install window (the "--install" process). The installation options
// and their progress come with the main window's install flow; for now the page is the window's
// empty content.
#pragma once

#include <QWidget>

namespace orvanta {

class WindowContext;

class InstallPage : public QWidget {
  Q_OBJECT
 public:
  explicit InstallPage(WindowContext& context, QWidget* parent = nullptr);
};

}  // namespace orvanta
