/*
 * Works out which peer tabs are shown, in which order and which is current, from local options and
 * the core's switches. The getters for this state go through loaded(), which runs load() on first
 * use; a tab is shown when it is both visible and enabled. Stored values that do not fit are
 * dropped in favour of the defaults, and tab changes made here are signalled but not written back.
 */
#include "home/model/peer_tab_model.h"

#include <algorithm>

#include "base/debug_print.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "session/event_json.h"

namespace orvanta {

PeerTabModel::PeerTabModel(FFI& parent) : FfiSubModel(parent) {}

// The flag is set before load() runs, because load() calls visibleEnabledOrderedIndexs(), which
// comes back here and would recurse without end. A load that throws is not repeated: fields
// already read stay, the others keep their defaults.
const PeerTabModel& PeerTabModel::loaded() const {
  if (!loaded_) {
    auto* self = const_cast<PeerTabModel*>(this);
    self->loaded_ = true;
    try {
      self->load();
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("failed to read the peer tab options: ") +
                 QString::fromUtf8(e.what()));
    }
  }
  return *this;
}

void PeerTabModel::load() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) return;
  Pendrell& core = orvanta::core(*ctx);
  // Tabs 0 and 1 have no switch and stay enabled.
  tabEnabled_[2] = !readOption(*ctx, kDisableDiscoveryPanel);
  tabEnabled_[3] = !(core.isDisableAb() || core.isDisableAccount());
  tabEnabled_[4] = !(core.isDisableGroupPanel() || core.isDisableAccount());

  const QString visible = readOption(*ctx, kPeerTabVisible);
  if (!visible.isEmpty()) {
    // With exceptions turned off, bad text gives a discarded value instead of a throw. A list of
    // the wrong length is ignored whole, a non-boolean entry alone: [true,false,1,true,true] hides
    // tab 1 and leaves tab 2 visible.
    const EventMap list = EventMap::parse(visible.toStdString(), nullptr, false);
    if (list.is_discarded()) {
      debugPrint(QStringLiteral("failed to get peer tab visible list:FormatException: not JSON"));
    } else if (list.is_array() && list.size() == kTabCount) {
      for (int i = 0; i < kTabCount; ++i)
        if (list[i].is_boolean()) tabVisible_[i] = list[i].get<bool>();
    }
  }

  const QString order = readOption(*ctx, kPeerTabOrder);
  if (!order.isEmpty()) {
    const EventMap list = EventMap::parse(order.toStdString(), nullptr, false);
    if (list.is_discarded()) {
      debugPrint(QStringLiteral("failed to get peer tab order list: FormatException: not JSON"));
    } else if (list.is_array() && list.size() == kTabCount) {
      const bool allInts = std::all_of(list.begin(), list.end(),
                                       [](const EventMap& v) { return v.is_number_integer(); });
      if (!allInts) {
        debugPrint(
            QStringLiteral("failed to get peer tab order list: the elements are not integers"));
      } else {
        std::array<int, kTabCount> stored{};
        for (int i = 0; i < kTabCount; ++i) stored[i] = list[i].get<int>();
        // The order must be a permutation of 0 to 4, since its entries index the tab arrays:
        // [4,0,1,2,3] is taken, [0,0,1,2,3] is not.
        std::array<int, kTabCount> sorted = stored;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == std::array<int, kTabCount>{0, 1, 2, 3, 4}) tabOrder_ = stored;
      }
    }
  }

  const std::optional<int> index = parseDecimalInt(readOption(*ctx, kPeerTabIndex));
  currentTab_ = index && *index >= 0 && *index < kTabCount ? *index : 0;
  // A current tab that is not shown gives way to the first shown one: with index 2 stored, tab 2
  // disabled and the order 4,0,1,2,3, tab 4 becomes current if visible and enabled. With no tab
  // shown, the index stays.
  const QList<int> shown = visibleEnabledOrderedIndexs();
  if (!shown.contains(currentTab_) && !shown.isEmpty()) currentTab_ = shown.first();
}

void PeerTabModel::setCurrentTab(int index) {
  // Loads first, or a later first read would overwrite the tab set here.
  loaded();
  if (index < 0 || index >= kTabCount || index == currentTab_) return;
  currentTab_ = index;
  emit changed();
}

std::array<bool, PeerTabModel::kTabCount> PeerTabModel::isVisibleEnabled() const {
  loaded();
  std::array<bool, kTabCount> out{};
  for (int i = 0; i < kTabCount; ++i) out[i] = tabVisible_[i] && tabEnabled_[i];
  return out;
}

QList<int> PeerTabModel::visibleEnabledOrderedIndexs() const {
  const auto shown = isVisibleEnabled();
  QList<int> out;
  for (int index : tabOrder_)
    if (shown[index]) out << index;
  return out;
}

void PeerTabModel::setShiftDown(bool down) {
  if (shiftDown_ == down) return;
  shiftDown_ = down;
  if (multiSelectionMode_) emit changed();
}

}  // namespace orvanta
