// The tab page of a terminal window: tabs keyed "<peer id>_<terminal>", and the window's answers
// to the calls of other windows ("active_session", "rebuild").
#pragma once

#include "desktop/pages/sub_window_tab_page.h"
#include "utils/tied_task.h"

namespace orvanta {

class TerminalTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  TerminalTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

 protected:
  void addSessionTab(const QVariantMap& params) override;

 private:
  // Whether the selected tab is the peer's; brings the window to the front then.
  TiedTask<bool> activate(QString peerId);

  int nextTerminalId_ = 1;
};

}  // namespace orvanta
