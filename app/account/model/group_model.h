// What the account server tells a logged-in user about the organisation behind the account: the
// device groups the user may access, the users, and the peers with their owners and groups,
// pulled page by page, fed to the "group peer" list and cached in the core for the next start.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <functional>
#include <memory>
#include <vector>

#include "account/model/account_payloads.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "session/ffi_sub_model.h"
#include "session/peer_model.h"

namespace orvanta {

class GroupModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<GroupModel>()).
  static const int sessionSlot;
  explicit GroupModel(FFI& parent);
  ~GroupModel() override;

  Observable<bool> loading{false};
  // The error of the last users or peers request.
  Observable<QString> loadError;
  // The name of the selected user or device group.
  Observable<QString> selectedName;

  const QList<DeviceGroupPayload>& deviceGroups() const { return deviceGroups_; }
  const QList<UserPayload>& users() const { return users_; }
  // The list object that the group peer list shares.
  const SharedPeers& peers() const { return peers_; }
  bool pullCompleted() const { return pullCompleted_; }
  int lastStatusCode() const { return lastStatusCode_; }
  // The "group peer" list.
  Peers& peersModel() const { return *peersModel_; }
  // Run after the peers change.
  QMap<QString, std::function<void()>> peerUpdateListeners;

  // The guarded pull: nothing with the group panel disabled, nobody logged in, a pull running,
  // a network error of the user model, or (without force) after a completed pull.
  TiedTask<void> pull(bool force = true);
  // Restores the lists from the cache of the same account, once.
  TiedTask<void> loadCache();
  // Empties the lists, the selection and the stored cache, and shows the emptied peer list.
  TiedTask<void> reset();

  // The cache's JSON of the lists given; key is the account's key.
  static AccountJson groupCacheJson(const QString& key,
                                    const QList<DeviceGroupPayload>& deviceGroups,
                                    const QList<UserPayload>& users,
                                    const std::vector<Peer>& peers);

 signals:
  // The device groups, the users or the peers changed.
  void listsChanged();

 private:
  TiedTask<void> pullInner(Tied<WindowContext> ctx);
  // One paged list; false on failure (what arrived before it stays in the list).
  TiedTask<bool> fetchList(Tied<WindowContext> ctx, QString path, bool accessibleOnly,
                           QString logPrefix, bool setsError,
                           std::function<void(const AccountJson&)> onItem,
                           std::function<QString(const QString&)> mapError);
  void saveCache();
  // Makes the cache's text off the window's thread and hands it to the core.
  TiedTask<void> writeCache(QList<DeviceGroupPayload> deviceGroups, QList<UserPayload> users,
                            std::vector<Peer> peers, QString token);
  void callbackPeerUpdate();
  void refreshPeers();

  QList<DeviceGroupPayload> deviceGroups_;
  QList<UserPayload> users_;
  SharedPeers peers_;
  bool pullCompleted_ = false;
  bool cacheLoadAttempted_ = false;
  int lastStatusCode_ = 200;
  int resets_ = 0;
  quint64 cacheSaves_ = 0;
  std::unique_ptr<Peers> peersModel_;
};

}  // namespace orvanta
