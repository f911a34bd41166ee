// The body of the connection-manager window: while no client is listed, a title bar and
// "Waiting"; otherwise the tab window with one card per client and, to the left of the card, the
// side page (the chat, or the file-transfer log of a file-transfer client). Unless the local
// option "allow-remote-cm-modification" is "Y", the card and the side page take no input while
// the controlling peer is moving this computer's mouse.
#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include "base/observable.h"
#include "base/tied_task.h"

namespace orvanta {

class DesktopTab;
class ServerModel;
class WindowContext;

// The width split of the page area: W is the width there is; the card gets 300 less what the
// window frame takes of the nominal width (0 to 50 pixels), the side page the rest.
struct CmWidthSplit {
  int card;
  int side;
};
CmWidthSplit cmWidthSplit(int width);

// The page area of the tab window: the side page and the card area side by side.
class CmPageArea : public QWidget {
  Q_OBJECT
 public:
  CmPageArea(WindowContext& context, QWidget* cards, QWidget* parent = nullptr);

  QWidget* sideBox() const { return sideBox_; }
  QWidget* cardBox() const { return cardBox_; }
  // The side page shown now, or null.
  QWidget* sidePage() const { return sidePage_; }
  Observable<bool>& cardInputBlocked() { return cardInputBlocked_; }
  Observable<bool>& sidePageInputBlocked() { return sidePageInputBlocked_; }
  void rebuildSidePage();
  // Rebuilds once the models have settled: a re-read of the client list empties the tabs and
  // adds them again, and the page shown (with what the user is typing) must outlive that.
  void scheduleSidePage();
  void relayout();
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<WindowContext> context_;
  Observable<bool> cardInputBlocked_{false};
  Observable<bool> sidePageInputBlocked_{false};
  QWidget* sideBox_ = nullptr;
  QWidget* sideHolder_ = nullptr;
  QWidget* cardBox_ = nullptr;
  QPointer<QWidget> sidePage_;
  QString sideKey_;
  bool sidePagePending_ = false;
};

class ConnectionManager : public QWidget {
  Q_OBJECT
 public:
  ConnectionManager(WindowContext& context, ServerModel& model, QWidget* parent = nullptr);
  ~ConnectionManager() override;

  DesktopTab* tabWindow() const { return tab_; }
  CmPageArea* pageArea() const { return area_; }
  QWidget* waitingView() const { return waiting_; }
  // The tab selection handler: makes the client of key the current one.
  void onTabSelected(const QString& key);
  // The tab bar's close button: closes at once with at most one tab, else after the
  // confirmation when the option asks for one. Whether it closed.
  TiedTask<bool> handleWindowCloseButton();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void onApplicationStateChanged(Qt::ApplicationState state);

  QPointer<WindowContext> context_;
  QPointer<ServerModel> model_;
  QStackedWidget* stack_ = nullptr;
  QWidget* waiting_ = nullptr;
  DesktopTab* tab_ = nullptr;
  CmPageArea* area_ = nullptr;
};

}  // namespace orvanta
