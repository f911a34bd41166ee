// The tab page of a file-transfer window: one tab per peer, each with its file manager page,
// the window's answers to the calls of other windows ("new_file_transfer", "onDestroy",
// "rebuild"), the window title that follows the selected tab, and the window's close when its
// last tab goes.
#pragma once

#include "base/tied_task.h"
#include "shell/frame/sub_window_tab_page.h"

namespace orvanta {

class FileManagerTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  FileManagerTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

 protected:
  QWidget* makeSessionPage(const QString& peerId, const QVariantMap& params) override;

 private:
  // Brings the window to the front, then adds the session's tab.
  TiedTask<void> newSession(QVariantMap params);
  // A removal that leaves no tab closes the window.
  void onRemoveId();
};

// A new, unstarted file-transfer tab page for the window's start parameters.
SubWindowTabPage* makeFileManagerTabPage(WindowContext& context, QVariantMap params);

}  // namespace orvanta
