// The one address book of a server without the personal/shared API: downloaded whole as a blob
// (tags, peers with their password hashes, tag colours), changed here, uploaded whole again.
// Uploads run one at a time: a change made while one runs goes in the next upload, which every
// change made meanwhile shares, so an older upload never lands after a newer one.
#pragma once

#include <QMap>
#include <memory>
#include <vector>

#include "account/model/ab_books.h"

namespace orvanta {

struct SettleSlot;

// What a legacy blob holds.
struct LegacyBlob {
  QStringList tags;
  PeerVector peers;
  // Tag to colour, for the tags that have an integer colour.
  AbJson tagColors = AbJson::object();

  // Members of another type than stated are skipped; raises when a peer item is not a peer
  // object.
  static LegacyBlob read(const AbJson& data);
};

class LegacyAb : public BaseAb {
  Q_OBJECT
 public:
  explicit LegacyAb(AbModel& model);
  ~LegacyAb() override;

  QString name() const override { return QString::fromLatin1(kLegacyAbName); }
  QCoro::Task<bool> pullAbImpl(bool quiet) override;
  QCoro::Task<void> syncFromRecent(PeerVector recentPeers) override {
    return syncImpl(std::move(recentPeers));
  }
  QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override {
    return changeHashImpl(std::move(id), std::move(hash));
  }

  // Uploads the whole book (after the upload that runs, when one does); the toasts as asked.
  TiedTask<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);

  // The blob: {"tags", "peers" (with hashes), "tag_colors" (a JSON text)}; tags without a
  // colour get one first.
  AbJson serialize();
  // Fills the book from a decoded blob, keeping the online flags by id. Raises when a peer item
  // is not a peer object.
  void deserialize(const AbJson& data);
  // The recent peer's non-empty hash, username, hostname and platform; its alias only where the
  // book's is empty.
  static void merge(const Peer& recent, Peer& bookPeer);
  static bool peerSyncEqual(const Peer& a, const Peer& b);

 private:
  TiedTask<bool> pullImpl(Tied<WindowContext> ctx, bool quiet);
  TiedTask<void> syncImpl(PeerVector recentPeers);
  TiedTask<bool> changeHashImpl(QString id, QString hash);
  // One upload of the book as it is when the request is built.
  TiedTask<bool> uploadOnce(Tied<WindowContext> ctx);
  void giveMissingColours();

  bool uploading_ = false;
  // An upload was asked for while one ran.
  bool queued_ = false;
  // The last upload failed: the next sync uploads even without a change.
  bool lastUploadFailed_ = false;
  int startedRounds_ = 0;
  int finishedRounds_ = 0;
  QMap<int, bool> roundResults_;
  // The callers waiting for a later upload; resumed when it ends (or the book goes).
  std::shared_ptr<std::vector<std::shared_ptr<SettleSlot>>> waiters_;
};

}  // namespace orvanta
