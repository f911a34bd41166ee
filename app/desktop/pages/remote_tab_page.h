// The tab page of a remote-desktop window: one tab per peer, and the window's answers to the
// calls of other windows (new sessions, the active session of a peer or display, its peers, its
// coordinates, full screen, rebuild).
#pragma once

#include <QString>

#include "common/window_kinds.h"
#include "desktop/pages/sub_window_tab_page.h"
#include "utils/tied_task.h"

namespace orvanta {

class ConnectionTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  ConnectionTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

 protected:
  // The camera window answers the same calls with its own new-session method.
  ConnectionTabPage(WindowContext& context, QVariantMap params, WindowType kind,
                    QString newSessionMethod, QString logPrefix, QWidget* parent);

  // The tab's page runs the tab's session object.
  QWidget* makeSessionPage(const QString& peerId, const QVariantMap& params) override;

 private:
  // Selects the tab of the peer (and display, when given); brings the window to the front.
  TiedTask<bool> activate(QString peerId, std::optional<int> display);
  TiedTask<void> newSession(QVariantMap params);

  WindowType kind_;
  QString newSessionMethod_;
  QString logPrefix_;
};

}  // namespace orvanta
