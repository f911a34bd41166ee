// The tab page of a file-transfer window: one tab per peer, and the window's answers to the
// calls of other windows ("new_file_transfer", "rebuild").
#pragma once

#include "desktop/pages/sub_window_tab_page.h"

namespace orvanta {

class FileManagerTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  FileManagerTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

  QCoro::Task<QVariant> remoteMethodHandler(MethodCall call, int fromWindowId) override;

 protected:
};

}  // namespace orvanta
