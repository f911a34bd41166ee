// The sub-model of a session object for the five peer tabs (recent, favourites, computers on the
// local network, address book, groups): which the build offers, which the user shows and in
// which order (the UI-side local options "peer-tab-visible", "peer-tab-order", "peer-tab-index",
// read once, strictly), which is current, and the Shift key that extends a multi-selection.
#pragma once

#include <QList>
#include <QString>
#include <array>

#include "session/ffi_sub_model.h"
#include "session/peer_model.h"

namespace orvanta {

class PeerTabModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<PeerTabModel>()).
  static const int sessionSlot;
  static constexpr int kTabCount = 5;

  explicit PeerTabModel(FFI& parent);

  // The options are read once, when the model is first asked (a session object of a remote
  // window never asks).
  int currentTab() const { return loaded().currentTab_; }
  void setCurrentTab(int index);
  const std::array<bool, kTabCount>& tabEnabled() const { return loaded().tabEnabled_; }
  const std::array<bool, kTabCount>& tabVisible() const { return loaded().tabVisible_; }
  const std::array<int, kTabCount>& tabOrder() const { return loaded().tabOrder_; }
  std::array<bool, kTabCount> isVisibleEnabled() const;
  // tabOrder's entries whose tab is visible and enabled, in order.
  QList<int> visibleEnabledOrderedIndexs() const;

  bool multiSelectionMode() const { return multiSelectionMode_; }
  const PeerVector& selectedPeers() const { return selectedPeers_; }

  // Whether the (left) Shift key is held: it extends a multi-selection of peers.
  bool isShiftDown() const { return shiftDown_; }
  // Stores a changed value; listeners hear of it only in multi-selection mode.
  void setShiftDown(bool down);

 signals:
  void changed();

 private:
  const PeerTabModel& loaded() const;
  void load();

  bool loaded_ = false;
  int currentTab_ = 0;
  std::array<bool, kTabCount> tabEnabled_{true, true, true, true, true};
  std::array<bool, kTabCount> tabVisible_{true, true, true, true, true};
  std::array<int, kTabCount> tabOrder_{0, 1, 2, 3, 4};
  PeerVector selectedPeers_;
  bool multiSelectionMode_ = false;
  PeerVector currentTabCachedPeers_;
  bool shiftDown_ = false;
  QString lastId_;
};

}  // namespace orvanta
