// The tab page of a port-forward (or remote-desktop-protocol tunnel) window: one tab per peer,
// and the window's answers to the calls of other windows ("new_port_forward", "rebuild").
#pragma once

#include "desktop/pages/sub_window_tab_page.h"

namespace orvanta {

class PortForwardTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  PortForwardTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

  QCoro::Task<QVariant> remoteMethodHandler(MethodCall call, int fromWindowId) override;

 protected:
};

}  // namespace orvanta
