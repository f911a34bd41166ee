// The main window's root app: the tab page with the home tab, in the window's theme (the mode
// read at each build), with the kept text scale, the toast overlay, the key listener of the main
// window and the Windows 10 border line. It is built inside the window's rebuildable wrapper.
// The models of the window's global session object (FfiModel, ImageModel, CursorModel,
// CanvasModel, PeerTabModel) are what its views find through the window's context.
#pragma once

#include <QWidget>

namespace orvanta {

class DesktopTabPage;
class WindowContext;

class App : public QWidget {
  Q_OBJECT
 public:
  explicit App(WindowContext& context, QWidget* parent = nullptr);

  DesktopTabPage& home() const { return *home_; }

 private:
  DesktopTabPage* home_;
};

}  // namespace orvanta
