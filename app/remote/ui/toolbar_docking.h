// Where a remote toolbar is docked: the edge and the fraction along it, the drag preview, and the
// docking sync that loads them from the peer's options (and writes back what it settled on). A
// window-wide cache keeps each session's last place, so that a toolbar made again for the same
// session shows there at once. The stores sit behind DockingStore so that the sync's rules can
// be driven by a test.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

#include "base/observable.h"
#include "base/tied_task.h"
#include "remote/ui/toolbar_geometry.h"

namespace orvanta {

class FFI;
class WindowContext;

struct ToolbarDockingOptions {
  ToolbarEdge edge = ToolbarEdge::top;
  double fraction = 0.5;
  bool multiEdgeDockAllowed = false;
  bool operator==(const ToolbarDockingOptions&) const = default;
};

// One per window (kept by the window context); records are made or overwritten, never removed.
class ToolbarDockingCache {
 public:
  std::optional<ToolbarDockingOptions> cached(const QString& sessionId) const;
  void cache(ToolbarEdge edge, bool multiEdge, const QString& sessionId, double fraction);
  static ToolbarDockingCache& of(WindowContext& context);

 private:
  QHash<QString, ToolbarDockingOptions> records_;
};

// The options the docking reads and writes.
class DockingStore {
 public:
  virtual ~DockingStore() = default;
  // The local option "allow-multi-edge-toolbar-dock" ("Y": on).
  virtual bool multiEdgeAllowed() = 0;
  // The peer has described itself.
  virtual bool peerInfoSet() = 0;
  // A per-peer session option (session_get_option); empty when absent.
  virtual QCoro::Task<QString> sessionOption(QString key) = 0;
  // A local option (main_get_local_option).
  virtual QString localOption(const QString& key) = 0;
  virtual void setLocalOption(const QString& key, const QString& value) = 0;
  // A per-peer option (session_peer_option), not awaited.
  virtual void setPeerOption(const QString& key, const QString& value) = 0;
};

// The store of a session on the core.
std::shared_ptr<DockingStore> makeCoreDockingStore(WindowContext& context, FFI& ffi);

class ToolbarDocking : public QObject {
  Q_OBJECT
 public:
  ToolbarDocking(std::shared_ptr<DockingStore> store, ToolbarDockingCache& cache,
                 QString sessionKey, QObject* parent = nullptr);

  Observable<ToolbarEdge> edge{ToolbarEdge::top};
  Observable<double> fraction{0.5};
  Observable<bool> dragging{false};
  Observable<std::optional<ToolbarEdge>> previewEdge;
  Observable<std::optional<double>> previewFraction;
  Observable<std::optional<QSizeF>> toolbarSize;
  Observable<bool> multiEdgeDockAllowed{false};
  Observable<bool> dockingOptionsLoaded{false};

  bool pendingDockingSync() const { return pendingDockingSync_; }
  int dockingSyncSerial() const { return dockingSyncSerial_; }
  int dragEpoch() const { return dragEpoch_; }
  DockingStore& store() { return *store_; }
  const QString& sessionKey() const { return sessionKey_; }

  // At the toolbar's start: a usable cached record is applied at once. Answers whether the
  // first sync must be forced (no record, or one made with multi-edge docking that is now off).
  bool applyCachedAtStart();
  // Loads edge and fraction from the options (see the rules in the source). Results that come
  // after dispose(), after a newer sync began, or across a drag are dropped.
  TiedTask<void> syncDockingOptions(bool force);
  void markDragEpoch() { ++dragEpoch_; }
  // After a drag: a sync put off during it runs after the current frame.
  void syncAfterDragIfNeeded();
  void deferSync();
  // A completed drag's place: applied, cached and stored ("remote-menubar-drag-x" too while
  // multi-edge docking is off).
  void commit(ToolbarEdge edge, double fraction, bool allowMultiEdge);
  // The toolbar goes: every sync under way drops its result.
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  std::shared_ptr<DockingStore> store_;
  ToolbarDockingCache& cache_;
  QString sessionKey_;
  bool pendingDockingSync_ = false;
  int dockingSyncSerial_ = 0;
  int dragEpoch_ = 0;
  bool disposed_ = false;
};

}  // namespace orvanta
