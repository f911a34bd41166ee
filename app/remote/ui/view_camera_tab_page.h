// The tab page of a camera window: the remote-desktop window's answers, with "new_view_camera"
// for a new session.
#pragma once

#include "remote/ui/remote_tab_page.h"

namespace orvanta {

class ViewCameraTabPage : public ConnectionTabPage {
  Q_OBJECT
 public:
  ViewCameraTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);
};

// A new, unstarted camera tab page for the window's start parameters.
SubWindowTabPage* makeViewCameraTabPage(WindowContext& context, QVariantMap params);

}  // namespace orvanta
