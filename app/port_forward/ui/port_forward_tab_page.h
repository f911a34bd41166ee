// The tab page of a port-forward (or remote-desktop-protocol tunnel) window: one tab per peer,
// each with its own session and tunnels (PortForwardPage), the window's title from the selected
// tab, the window closing with its last tab, and the window's answers to the calls of other
// windows ("new_port_forward", "onDestroy", "active_session", "rebuild").
#pragma once

#include "base/tied_task.h"
#include "shell/frame/sub_window_tab_page.h"

namespace orvanta {

class PortForwardTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  PortForwardTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

 protected:
  QWidget* makeSessionPage(const QString& peerId, const QVariantMap& params) override;

 private:
  // Brings the window to the front, then adds the session's tab unless the peer has one.
  TiedTask<void> newSession(QVariantMap params);
  void onRemoveId();
};

// A new, unstarted port-forward tab page for the window's start parameters.
SubWindowTabPage* makePortForwardTabPage(WindowContext& context, QVariantMap params);

}  // namespace orvanta
