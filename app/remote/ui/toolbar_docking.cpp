/*
 * Loads, applies and saves the edge and fraction at which a session's toolbar is docked.
 * CoreDockingStore turns the requests into option reads and writes, and ToolbarDocking publishes
 * the outcome through its observables and copies it into the window's cache. A sync waits for its
 * reads, so a serial, a drag epoch and a disposed flag decide afterwards whether its result may
 * still be applied. A sync that meets a drag is marked as pending, and syncAfterDragIfNeeded() has
 * to be called at the drag's end to start it again.
 */
#include "remote/ui/toolbar_docking.h"

#include <QTimer>

#include "base/spawn.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

namespace orvanta {

namespace {

// Both pointers are weak: once the context is gone, reads answer off or empty and writes are
// dropped.
class CoreDockingStore : public DockingStore {
 public:
  CoreDockingStore(WindowContext& context, FFI& ffi) : context_(&context), ffi_(&ffi) {}

  bool multiEdgeAllowed() override {
    return context_ && readOption(*context_, kAllowMultiEdgeToolbarDock);
  }
  bool peerInfoSet() override { return ffi_ && ffi_->ffiModel().pi().isSet.value(); }
  QCoro::Task<QString> sessionOption(QString key) override {
    // The members are read before the wait, so nothing after co_await touches this object.
    QPointer<WindowContext> context = context_;
    const QUuid session = ffi_ ? ffi_->sessionId() : QUuid();
    if (!context) co_return QString();
    const RuntimeOption option{OptionStore::Session, key};
    const std::optional<QString> value =
        co_await loadSessionOption(core(*context), session, option);
    co_return value.value_or(QString());
  }
  QString localOption(const QString& key) override {
    return context_ ? readOption(*context_, RuntimeOption{OptionStore::Local, key}) : QString();
  }
  void setLocalOption(const QString& key, const QString& value) override {
    if (context_)
      spawn(writeOption(*context_, RuntimeOption{OptionStore::Local, key}, value),
            QStringLiteral("main_set_local_option"));
  }
  void setPeerOption(const QString& key, const QString& value) override {
    if (context_ && ffi_)
      spawn(writeSessionOption(core(*context_), ffi_->sessionId(),
                               RuntimeOption{OptionStore::Session, key}, value),
            QStringLiteral("session_peer_option"));
  }

 private:
  QPointer<WindowContext> context_;
  QPointer<FFI> ffi_;
};

}  // namespace

std::shared_ptr<DockingStore> makeCoreDockingStore(WindowContext& context, FFI& ffi) {
  return std::make_shared<CoreDockingStore>(context, ffi);
}

std::optional<ToolbarDockingOptions> ToolbarDockingCache::cached(const QString& sessionId) const {
  const auto it = records_.constFind(sessionId);
  if (it == records_.constEnd()) return std::nullopt;
  return *it;
}

void ToolbarDockingCache::cache(ToolbarEdge edge, bool multiEdge, const QString& sessionId,
                                double fraction) {
  records_.insert(sessionId, ToolbarDockingOptions{edge, fraction, multiEdge});
}

ToolbarDockingCache& ToolbarDockingCache::of(WindowContext& context) {
  // Made on first use and then kept by the context, so toolbars created later in the window find
  // the earlier records.
  if (context.toolbarDockingCache() == nullptr)
    context.setToolbarDockingCache(std::make_shared<ToolbarDockingCache>());
  return *context.toolbarDockingCache();
}

// The cache is held by reference and must outlive this object. The store is shared, so that a
// waiting sync can hold it too.
ToolbarDocking::ToolbarDocking(std::shared_ptr<DockingStore> store, ToolbarDockingCache& cache,
                               QString sessionKey, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      cache_(cache),
      sessionKey_(std::move(sessionKey)) {}

bool ToolbarDocking::applyCachedAtStart() {
  const std::optional<ToolbarDockingOptions> record = cache_.cached(sessionKey_);
  const bool multiEdge = store_->multiEdgeAllowed();
  // Only switching multi-edge docking off spoils a record, since its edge may no longer be
  // allowed. A record made while it was off is still applied when it is now on.
  const bool stale = record && record->multiEdgeDockAllowed && !multiEdge;
  if (record && !stale) {
    edge.setValue(record->edge);
    fraction.setValue(record->fraction);
    multiEdgeDockAllowed.setValue(multiEdge);
    dockingOptionsLoaded.setValue(true);
  }
  return !record || stale;
}

TiedTask<void> ToolbarDocking::syncDockingOptions(bool force) {
  // Counted up even when this call is then put off or returns early, so any older sync drops its
  // result.
  const int serial = ++dockingSyncSerial_;
  if (dragging.value()) {
    deferSync();
    co_return;
  }
  const int epoch = dragEpoch_;
  const bool m = store_->multiEdgeAllowed();
  const std::optional<ToolbarDockingOptions> c = cache_.cached(sessionKey_);
  // With neither a record nor the peer's description there is nothing to settle yet. No pending
  // mark is left, so the caller has to sync again later.
  if (!c && !store_->peerInfoSet()) co_return;
  const bool p = c ? c->multiEdgeDockAllowed : multiEdgeDockAllowed.value();
  // Unless forced, a sync has work only when the multi-edge setting differs from the one the
  // record was made with.
  if (!force && c && m == p) {
    pendingDockingSync_ = false;
    co_return;
  }
  const auto stale = [this, serial] { return disposed_ || serial != dockingSyncSerial_; };
  // The store outlives a toolbar that goes while a read is under way.
  const std::shared_ptr<DockingStore> store = store_;
  QString f = co_await store->sessionOption(QStringLiteral("remote-menubar-frac"));
  const QString d = co_await store->sessionOption(QStringLiteral("remote-menubar-drag-x"));
  if (stale()) co_return;
  ToolbarEdge e = ToolbarEdge::top;
  bool fromCache = false;
  if (!m) {
    e = ToolbarEdge::top;
  } else if (force || p || !c) {
    const QString stored = co_await store->sessionOption(QStringLiteral("remote-menubar-edge"));
    if (stale()) co_return;
    e = parseToolbarEdge(stored);
  } else {
    // Multi-edge docking was just turned on: the place the session had stays.
    e = c->edge;
    // Turned into text so that the cached fraction takes the same path through parsing and limits
    // as a stored one.
    f = fractionText(c->fraction);
    fromCache = true;
  }
  const QString raw = toolbarRawFraction(e, d, m, f);
  const double lower =
      parseFraction(store->localOption(QStringLiteral("remote-menubar-drag-left"))).value_or(0.0);
  const double upper =
      parseFraction(store->localOption(QStringLiteral("remote-menubar-drag-right"))).value_or(1.0);
  const auto [low, high] = fractionBoundsForEdge(e, lower, upper);
  double value = parseFraction(raw).value_or(0.5);
  // A stored 0.9 with an upper limit of 0.8 becomes 0.8 on the top edge but stays 0.9 on the left
  // one. Unreadable text has already become 0.5.
  if (value < low) value = low;
  if (value > high) value = high;
  if (stale()) co_return;
  // A changed epoch also catches a drag that began and ended during the reads, whose place must
  // not be overwritten by older values.
  if (dragging.value() || dragEpoch_ != epoch) {
    deferSync();
    co_return;
  }
  edge.setValue(e);
  fraction.setValue(value);
  multiEdgeDockAllowed.setValue(m);
  dockingOptionsLoaded.setValue(true);
  cache_.cache(e, m, sessionKey_, value);
  pendingDockingSync_ = false;
  // Written back only where the place was not simply read from the peer: the edge was forced to
  // top, or it came from the cache.
  if (!m || fromCache) {
    store->setPeerOption(QStringLiteral("remote-menubar-edge"), toolbarEdgeName(e));
    store->setPeerOption(QStringLiteral("remote-menubar-frac"), fractionText(value));
  }
}

void ToolbarDocking::syncAfterDragIfNeeded() {
  // The mark is not cleared here but by the sync that completes, so a sync meeting yet another
  // drag remains pending.
  if (!pendingDockingSync_) return;
  QPointer<ToolbarDocking> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && !self->disposed_) spawn(self->syncDockingOptions(false));
  });
}

void ToolbarDocking::deferSync() {
  pendingDockingSync_ = true;
  // During a drag the mark is enough; if the drag is already over, nobody else would start the
  // sync, so it is scheduled here.
  if (!dragging.value()) syncAfterDragIfNeeded();
}

// Leaves the serial and the epoch alone: it is markDragEpoch() that keeps a sync begun before the
// drag from replacing this place.
void ToolbarDocking::commit(ToolbarEdge e, double f, bool allowMultiEdge) {
  edge.setValue(e);
  fraction.setValue(f);
  cache_.cache(e, allowMultiEdge, sessionKey_, f);
  store_->setPeerOption(QStringLiteral("remote-menubar-edge"), toolbarEdgeName(e));
  store_->setPeerOption(QStringLiteral("remote-menubar-frac"), fractionText(f));
  // While multi-edge docking is off, a sync reads its fraction from this option and ignores the
  // one written above.
  if (!allowMultiEdge)
    store_->setPeerOption(QStringLiteral("remote-menubar-drag-x"), fractionText(f));
}

void ToolbarDocking::dispose() {
  disposed_ = true;
  ++dockingSyncSerial_;
}

}  // namespace orvanta
