// The toolbar state of one session tab: pinned (never collapses by itself), collapsed to its
// strip, hidden, and whether the stored collapse and hide flags have been read. The tab makes it
// and hands it to its page and toolbar; it outlives the toolbar, so a toolbar made again for the
// same tab starts as the last one left it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include "base/observable.h"
#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

class ToolbarState : public QObject {
  Q_OBJECT
 public:
  // Reads the pin from the UI option "remoteMenubarState" ({"pin": bool}); anything unreadable
  // leaves it off.
  explicit ToolbarState(WindowContext& context, QObject* parent = nullptr);

  Observable<bool> collapse{false};
  Observable<bool> hide{false};
  Observable<bool> initialized{false};
  Observable<bool>& pinState() { return pin_; }
  bool pin() const { return pin_.value(); }

  // Reads the peer's "collapse_toolbar" and "hide-toolbar" together, once: a second call while
  // one runs or after it returns at once. A failed read still marks the state initialized and
  // is passed on.
  TiedTask<void> init(QUuid sessionId);
  // Flips the stored "collapse_toolbar" (not awaited) and the collapse flag.
  void switchCollapse(const QUuid& sessionId);
  // The same with "hide-toolbar" and the hide flag.
  void switchHide(const QUuid& sessionId);
  // Flips the pin and stores it for the tabs made from now on.
  TiedTask<void> switchPin();

 private:
  QPointer<WindowContext> context_;
  Observable<bool> pin_{false};
  bool initializing_ = false;
};

}  // namespace orvanta
