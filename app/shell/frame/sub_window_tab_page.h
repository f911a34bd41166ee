// What the tab pages of the sub-windows share: the window's tab controller and tab view, the
// table of the window's answers to calls from other windows (each kind fills in its own calls;
// every kind answers "rebuild"), and one tab per session, each showing the kind's own page. A
// file-transfer tab asks for the connection-end note before it closes.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "context/window_calls.h"
#include "context/window_context.h"
#include "context/window_kinds.h"
#include "method_channel.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/frame/tabbar_widget.h"

namespace orvanta {

class WindowContext;

// Rebuildable: the window's "rebuild" keeps the tabs and their sessions; the tab strip paints
// again and each page's own views rebuild themselves.
class SubWindowTabPage : public QWidget, public Rebuildable {
  Q_OBJECT
 public:
  void rebuild() override { update(); }

  // Adds the session of the window's start parameters as the first tab and installs the table
  // of calls from other windows (a call that arrives once the page is gone is answered null).
  void start();

  WindowContext* context() const { return context_; }
  DesktopTabController& tabController() const { return *controller_; }
  DesktopTab& desktopTab() const { return *tab_; }
  // This window's id (the sub-window id).
  int windowId() const;
  // The parameters that the tab of key was opened with.
  QVariantMap tabParams(const QString& key) const { return tabParams_.value(key); }

  // The window's answers to the calls of other windows (or of this one).
  const WindowCallTable& calls() const { return calls_; }

 protected:
  SubWindowTabPage(WindowContext& context, DesktopTabType type, QVariantMap params,
                   QWidget* parent);
  // The same, with the kind's changes to the tab strip's options (tail, close question, menu).
  SubWindowTabPage(WindowContext& context, DesktopTabType type, QVariantMap params, QWidget* parent,
                   const std::function<void(DesktopTab::Options&)>& customizeTab);
  // The tab of a session from its parameters ("id" and the kind's own keys); by default one tab
  // per peer, keyed by its id.
  virtual void addSessionTab(const QVariantMap& params);
  // Adds (or selects) the tab of key with the kind's page for the peer.
  void addTab(const QString& key, const QString& peerId, const QVariantMap& params);
  // The page of a new tab; by default a label that shows the peer ID (every kind has its own).
  virtual QWidget* makeSessionPage(const QString& peerId, const QVariantMap& params);

  QPointer<WindowContext> context_;
  QVariantMap params_;
  // Filled by each kind's constructor.
  WindowCallTable calls_;

 private:
  QPointer<DesktopTabController> controller_;
  DesktopTab* tab_;
  QHash<QString, QVariantMap> tabParams_;
};

// The connection-end note of the tab of key before it closes: the tab's page (remote, camera,
// file transfer or terminal) gives its session, whose note dialog shows when the session asks
// for one. True when the user cancelled the close; a failure is logged and counts as not
// cancelled, as do a tab that is gone and a page without a session.
QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(
    QString key, QPointer<DesktopTabController> controller);

}  // namespace orvanta
