// The tab page of a terminal window: tabs keyed "<peer id>_<terminal>", and the window's answers
// to the calls of other windows ("active_session", "rebuild").
#pragma once

#include "desktop/pages/sub_window_tab_page.h"

namespace orvanta {

class TerminalTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  TerminalTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

  QCoro::Task<QVariant> remoteMethodHandler(MethodCall call, int fromWindowId) override;

 protected:
  void addSessionTab(const QVariantMap& params) override;

 private:
  int nextTerminalId_ = 1;
};

}  // namespace orvanta
