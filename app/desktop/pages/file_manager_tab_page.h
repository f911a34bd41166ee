// The tab page of a file-transfer window: one tab per peer, and the window's answers to the
// calls of other windows (its new-session call, "active_session", "rebuild").
#pragma once

#include "desktop/pages/sub_window_tab_page.h"
#include "utils/tied_task.h"

namespace orvanta {

class FileManagerTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  FileManagerTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

 private:
  // Brings the window to the front, then adds the session's tab.
  TiedTask<void> newSession(QVariantMap params);
};

}  // namespace orvanta
