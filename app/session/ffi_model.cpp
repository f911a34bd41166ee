/*
 * Turns the named events of a remote session into changes to the peer's description, its
 * permissions and the per-peer states kept for the window. A table maps each event name to a
 * handler; the dispatcher looks the name up, then calls the handler directly, awaits it or spawns
 * it. A peer_info event fills the description, and later events patch its displays, additions and
 * current display. The same handlers record what they receive in a cache, which can be replayed
 * through them without the peer. Since a close can happen during any wait, coroutines ask for the
 * session object and the description again afterwards.
 */
#include "session/ffi_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"
#include "context/main_window_control.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/screen_list.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/uri_links.h"
#include "context/window_context.h"
#include "context/window_frame.h"
#include "context/window_ui.h"
#include "session/ffi.h"
#include "session/session_dialogs_api.h"
#include "session/session_parts.h"
#include "session/session_prompts.h"
#include "session/shared_state.h"

namespace orvanta {

namespace {

// How long a remembered monitor choice may stay pending before the timer set in handlePeerInfo
// applies it.
constexpr std::chrono::milliseconds kMonitorRestoreFallback{1500};

// What a dispatcher is bound to besides its model.
using Bound = SessionEventBinding;

// A per-peer state that this window may not have made: a missing one is skipped.
template <class Fn>
void withPeerState(Fn&& fn) {
  // Only the not-found error is swallowed; anything else that fn throws still reaches the caller.
  try {
    fn();
  } catch (const ServiceNotFoundError&) {
  }
}

// The kinds of session that have displays. For the others handlePeerInfo neither asks for a
// "displays" text nor touches the display list, so an event without one is no error there.
bool isVideo(ConnType kind) {
  return kind == ConnType::defaultConn || kind == ConnType::viewCamera;
}

}  // namespace

// The permission map must exist before clear() runs, because clear() empties it through the
// pointer.
FfiModel::FfiModel(FFI& parent) : FfiSubModel(parent) {
  peerInfo_ = std::make_unique<PeerInfo>();
  permissions_ = std::make_shared<PermissionMap>();
  clear();
  // The cache's permissions are this very map: the cache always holds the current ones.
  cachedPeerData_.permissions = permissions_;
}

FfiModel::~FfiModel() = default;

WindowContext* FfiModel::windowContext() const {
  return windowContextOf();
}

// Makes a new PeerInfo instead of resetting the old one, so a raw pointer to the description taken
// before this call is dangling after it. Code that waits must fetch the pointer again, as
// handlePeerInfo does. The timers are cancelled here so that none of them acts on the state of the
// ended connection.
void FfiModel::clear() {
  peerInfo_ = std::make_unique<PeerInfo>();
  emit peerInfoReplaced();
  lastMonitorSelection.reset();
  cancelPendingMonitorRestore();
  secure.reset();
  direct.reset();
  retryTimer.cancel();
  restartTimer.cancel();
  permissions_->clear();
  waitingForImageTimer.cancel();
  pendingScreenshotTimer.cancel();
}

void FfiModel::clearPermissions() {
  permissions_->clear();
}

void FfiModel::setPermissions(const PermissionMap& permissions) {
  // In place: the cache shares the map.
  *permissions_ = permissions;
}

// The timer and the choice are dropped together, so that no timer is left to fire for a choice
// that is gone.
void FfiModel::cancelPendingMonitorRestore() {
  pendingMonitorRestoreTimer.cancel();
  pendingMonitorRestore.reset();
}

// False when no single display is selected, since there is then no one display to ask. The two
// queries below follow the same rule.
bool FfiModel::isOriginalResolution() const {
  const auto d = pi().tryGetDisplayIfNotAllDisplay();
  return d && d->isOriginalResolution();
}

bool FfiModel::isOriginalResolutionSet() const {
  const auto d = pi().tryGetDisplayIfNotAllDisplay();
  return d && d->isOriginalResolutionSet();
}

bool FfiModel::isVirtualDisplayResolution() const {
  const auto d = pi().tryGetDisplayIfNotAllDisplay();
  return d && d->isVirtualDisplayResolution();
}

bool FfiModel::isPeerAndroid() const {
  return pi().platform == QLatin1String("Android");
}

bool FfiModel::isPeerLinux() const {
  return pi().platform == QLatin1String("Linux");
}

std::optional<EdgeRect> FfiModel::displaysRect() const {
  // A Linux peer's displays are always measured at their scale.
  return unionRect(pi().getCurDisplays(), isPeerLinux());
}

// Spans the peer's whole display list, not just the displays shown, and asks for scaled measures
// whatever the platform.
std::optional<EdgeRect> FfiModel::globalDisplaysRect() const {
  return unionRect(pi().displays.value(), true);
}

// The dispatcher --------------------------------------------------------------------------------

namespace {

using M = FfiModel;
// The session's own events; the features add theirs (session_parts.h).
[[maybe_unused]] const bool kSessionEvents = session_parts::addEvents({
      // Session message boxes and toasts.
      {"msgbox", [](M& m, const EventMap& e, const Bound& b) { m.handleMsgBox(e, b.sessionId); }},
      {"toast", [](M& m, const EventMap& e, const Bound&) { m.handleToast(e); }},
      // Windows session choice.
      {"set_multiple_windows_session",
       [](M& m, const EventMap& e, const Bound& b) {
         m.handleMultipleWindowsSession(e, b.sessionId);
       }},
      {"peer_info", nullptr,
       [](Tied<M> m, EventMap e, Bound b) -> TiedTask<void> {
         // The parts hear of the handled description only after handlePeerInfo has run to its end,
         // including its waits. The session object is looked up after that, as it may have gone in
         // the meantime.
         co_await m->handlePeerInfo(std::move(e), b.peerId, false);
         if (FFI* ffi = m->parentFFI()) {
           for (SessionPart* part : ffi->parts()) part->peerInfoHandled(ffi->connType());
         }
       }},
      {"sync_peer_info", [](M& m, const EventMap& e,
                            const Bound& b) { m.handleSyncPeerInfo(e, b.sessionId, b.peerId); }},
      {"sync_platform_additions",
       [](M& m, const EventMap& e, const Bound&) { m.handlePlatformAdditions(e); }},
      {"connection_ready",
       [](M& m, const EventMap& e, const Bound& b) {
         // Flags arrive as text: exactly "true" counts as yes, while a missing field or any other
         // text counts as no.
         m.setConnectionType(b.peerId, eventText(e, "secure") == QStringLiteral("true"),
                             eventText(e, "direct") == QStringLiteral("true"),
                             eventTextOr(e, "stream_type"));
         // A connection ends a pending reconnect after a restart.
         m.restartTimer.cancel();
       }},
      {"switch_display", [](M& m, const EventMap& e,
                            const Bound& b) { m.handleSwitchDisplay(e, b.sessionId, b.peerId); }},
      {"cursor_data", nullptr,
       [](Tied<M> m, EventMap e, Bound) -> TiedTask<void> {
         // The id is set before the image data is handed on. The true at the end of this row makes
         // dispatch await it, so the dispatcher's task finishes only once the cursor data has been
         // taken.
         m->updateLastCursorId(e);
         co_await m->handleCursorData(std::move(e));
       },
       true},
      {"cursor_id",
       [](M& m, const EventMap& e, const Bound&) {
         m.updateLastCursorId(e);
         m.handleCursorId(e);
       }},
      {"clipboard",
       [](M&, const EventMap& e, const Bound&) {
         // A missing or non-text content throws before the clipboard is touched, so the user's own
         // clipboard text stays.
         const std::optional<QString> content = eventText(e, "content");
         if (!content) throw EventValueError("\"content\" of \"clipboard\" is not a text");
         QGuiApplication::clipboard()->setText(*content);
       }},
      {"permission",
       [](M& m, const EventMap& e, const Bound& b) { m.updatePermission(e, b.peerId); }},
      {"update_block_input_state",
       [](M& m, const EventMap& e, const Bound& b) { m.updateBlockInputState(e, b.peerId); }},
      {"update_privacy_mode",
       [](M& m, const EventMap&, const Bound& b) {
         // The event's own fields are not used: the new state is read back from the session's
         // toggle. The handler is a plain function, so the waiting part is spawned.
         spawn(m.updatePrivacyMode(b.sessionId, b.peerId), QStringLiteral("updatePrivacyMode"));
       }},
      // Session message boxes.
      {"cancel_msgbox",
       [](M& m, const EventMap& e, const Bound& b) { m.cancelMsgBox(e, b.sessionId); }},
      {"switch_back", nullptr,
       [](Tied<M> m, EventMap e, Bound b) -> TiedTask<void> {
         WindowContext* ctx = m->windowContext();
         if (ctx == nullptr) co_return;
         // The switch is awaited before the window is told to close, because closing first could
         // end the session that this call still needs.
         co_await core(*ctx).sessionSwitchSides(b.sessionId);
         // The window outlives the session's model, which this task is tied to.
         ctx->ui().closeConnection(eventTextOr(e, "peer_id"));
       },
       true},
      {"on_url_scheme_received",
       [](M& m, const EventMap& e, const Bound&) { m.onUrlSchemeReceived(e); }},
      {"fingerprint",
       [](M& m, const EventMap& e, const Bound& b) {
         // The pages make the peer's states before the session starts: this one must exist.
         FingerprintState::find(m.windowContext()->locator(), b.peerId)
             .setValue(eventTextOr(e, "fingerprint"));
       }},
      {"sync_peer_option",
       [](M& m, const EventMap& e, const Bound& b) { m.handleSyncPeerOption(e, b.peerId); }},
      {"follow_current_display",
       [](M& m, const EventMap& e, const Bound& b) {
         m.handleFollowCurrentDisplay(e, b.sessionId, b.peerId);
       }},
      {"use_texture_render",
       [](M& m, const EventMap& e, const Bound& b) { m.handleUseTextureRender(e, b.sessionId); }},
      // Ignored on this platform.
      {"selected_files"},
      {"send_emptry_dirs"},
      // Screenshot and printer requests.
      {"printer_request", [](M& m, const EventMap& e,
                             const Bound& b) { m.handlePrinterRequest(e, b.sessionId); }},
      {"screenshot",
       [](M& m, const EventMap& e, const Bound& b) { m.handleScreenshot(e, b.sessionId); }},
});

// The rows by name, made at the first event (the features have registered theirs by then).
const QHash<QString, const SessionEventRow*>& rowsByName() {
  // Built once and then kept. The map holds pointers into the list that events() returns, so that
  // list must neither grow nor move after the first event; a row added later would not be found.
  static const QHash<QString, const SessionEventRow*> rows = [] {
    QHash<QString, const SessionEventRow*> byName;
    // When two rows carry the same name, the one registered last wins, because insert replaces the
    // earlier entry.
    for (const SessionEventRow& row : session_parts::events())
      byName.insert(QString::fromLatin1(row.name), &row);
    return byName;
  }();
  return rows;
}

}  // namespace

// Reads the registered list itself and not the map, so it also gives names without a handler, and
// a name registered twice appears twice.
QStringList FfiModel::eventNames() {
  QStringList names;
  for (const SessionEventRow& row : session_parts::events()) names << QString::fromLatin1(row.name);
  return names;
}

// The arguments are taken by value because the coroutine can outlive its caller. A name without a
// row is logged and dropped, while a row with no handler, such as selected_files, is known and
// ignored in silence. An exception from a direct handler ends up in the returned task.
TiedTask<void> FfiModel::dispatch(Tied<FfiModel> self, EventMap event, QUuid sessionId,
                                  QString peerId) {
  const QString name = eventTextOr(event, "name");
  const SessionEventRow* row = rowsByName().value(name);
  if (row == nullptr) {
    debugPrint(QStringLiteral("Event is not handled in the fixed branch: ") + name);
    co_return;
  }
  // A row whose session object is gone does nothing.
  if (self->parentFFI() == nullptr) co_return;
  const Bound bound{sessionId, peerId};
  if (row->handle) {
    row->handle(*self, event, bound);
  } else if (row->handleAsync) {
    // A row that waits holds the returned task open until its work is done. Any other is spawned
    // under the event's name, so a later event may be handled while it is still suspended.
    TiedTask<void> task = row->handleAsync(self, std::move(event), bound);
    if (row->waits) {
      co_await std::move(task);
    } else {
      spawn(std::move(task), name);
    }
  }
}

FfiModel::Dispatcher FfiModel::startEventListener(QUuid sessionId, QString peerId) {
  // The returned function holds a guarded pointer and does not keep the model alive. The two ids
  // are copied into it, so a change of session or peer needs a new listener.
  QPointer<FfiModel> self(this);
  return [self, sessionId, peerId](EventMap event) -> QCoro::Task<void> {
    return dispatch(self, std::move(event), sessionId, peerId);
  };
}

void FfiModel::updateEventListener(QUuid sessionId, QString peerId) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  // Registering is itself asynchronous and is only spawned here, so the callback may not be in
  // place yet when this method returns. Without a window context nothing is registered.
  Dispatcher dispatcher = startEventListener(sessionId, peerId);
  spawn(
      ctx->platformFFI().setEventObjectCallback([dispatcher](EventMap event) -> QCoro::Task<void> {
        return dispatcher(std::move(event));
      }),
      QStringLiteral("setEventCallback"));
}

// Peer description and displays -----------------------------------------------------------------

TiedTask<void> FfiModel::handlePeerInfo(EventMap event, QString peerId, bool fromCache) {
  // Runs in a fixed order: read the event, cache it, fill the plain fields, settle touch mode,
  // then displays, view options and platform additions, and only then mark the description as set.
  // The session object may be null, so each use of it is guarded; without a window context nothing
  // happens.
  WindowContext* ctx = windowContext();
  FFI* parent = parentFFI();
  if (ctx == nullptr) co_return;
  Pendrell& core = orvanta::core(*ctx);
  const ConnType kind = parent ? parent->connType() : ConnType::defaultConn;
  const QUuid session = sessionId();

  // Everything the event must carry is read first: a malformed one changes nothing.
  const int d = eventDecimalInt(event, "current_display");
  QList<Display> displays;
  bool privacyMode = false;
  if (isVideo(kind)) {
    const std::optional<QString> displaysText = eventText(event, "displays");
    if (!displaysText) throw EventValueError("\"displays\" of \"peer_info\" is not a text");
    displays = displaysFromText(*displaysText);
    if (const auto features = eventText(event, "features")) {
      // Text that cannot be decoded throws here and abandons the whole event while nothing has
      // changed yet. The platform additions further down are treated more leniently.
      const EventMap map = decodeEventObject(*features);
      const auto it = map.find("privacy_mode");
      // Only a JSON boolean counts; the text "true" leaves privacy mode off.
      privacyMode = it != map.end() && it->is_boolean() && it->get<bool>();
    }
  }

  if (parent != nullptr) {
    // The parts are told while the old description is still in place, so they can still read it.
    for (SessionPart* part : parent->parts()) part->peerDescribing();
  }
  spawn(queryAuditGuid(peerId), QStringLiteral("queryAuditGuid"));
  // The cached copy goes without its resolutions, and a replay skips handleResolutions to match.
  // Parsing the absent field would otherwise replace the list with whatever an empty text gives.
  EventMap copy = event;
  copy.erase("resolutions");
  cachedPeerData_.peerInfo = std::move(copy);
  spawn(core.mainLoadRecentPeers(), QStringLiteral("main_load_recent_peers"));
  if (parent != nullptr) parent->dialogs().dismissAll();

  PeerInfo* p = peerInfo_.get();
  p->version = eventTextOr(event, "version");
  p->isSupportMultiUiSession = core.isSupportMultiUiSession(p->version);
  p->username = eventTextOr(event, "username");
  p->hostname = eventTextOr(event, "hostname");
  p->platform = eventTextOr(event, "platform");
  p->sasEnabled = eventText(event, "sas_enabled") == QStringLiteral("true");
  // Set only while it is still -1, so a later description of the same PeerInfo does not move the
  // primary display. handleSyncPeerInfo falls back to this index when the current display
  // disappears.
  if (p->primaryDisplay == -1) p->primaryDisplay = d;
  // With other sessions open to the peer (one per display window) the session keeps its own.
  if (core.peerGetSessionsCount(peerId, static_cast<int>(kind)) <= 1) p->currentDisplay = d;
  const int current = p->currentDisplay;
  withPeerState([&] { CurrentDisplayState::find(ctx->locator(), peerId).setValue(current); });

  // An Android peer always gets touch mode. Otherwise the local option decides if it is set: "Y"
  // turns it on and any other text, such as "N", turns it off without a look at the session. Only
  // an empty local option leads to the session's own one, where any non-empty text means on.
  if (p->platform == QLatin1String("Android")) {
    touchMode = true;
  } else {
    const QString local = readOption(*ctx, kTouchMode);
    if (local.isEmpty()) {
      const std::optional<QString> peer =
          co_await loadSessionOption(core, session, kSessionTouchMode);
      touchMode = peer && !peer->isEmpty();
    } else {
      touchMode = local == QLatin1String("Y");
    }
  }
  // The wait above may have let a close replace the description.
  p = peerInfo_.get();

  if (isVideo(kind)) {
    p->displays.setValue(displays);
    p->displaysCount.setValue(int(displays.size()));
    // A current display of -1, meaning all displays, passes this test as well. Only an index past
    // the end skips the update: with two displays, index 2 has nothing to measure.
    if (p->currentDisplay < displays.size())
      spawn(updateCurDisplay(session), QStringLiteral("updateCurDisplay"));

    pendingMonitorRestore.reset();
    const int count = int(displays.size());
    // With two displays the choices -1, 0 and 1 are valid and 2 is not. With none, even -1 is
    // refused.
    const auto valid = [count](int selection) {
      return (selection == -1 && count >= 1) || (selection >= 0 && selection < count);
    };
    // The earlier choice is restored only for an event from the peer, and only if it differs from
    // the display the peer reports. With a last choice of 1, a reported display of 0 and two
    // displays, 1 becomes pending; had the peer reported 1, there would be nothing to restore.
    // Spreading the session over all local screens takes precedence over a restore.
    if (!fromCache && lastMonitorSelection && *lastMonitorSelection != d &&
        valid(*lastMonitorSelection) &&
        core.sessionGetUseAllMyDisplaysForTheRemoteSession(session) != QStringLiteral("Y")) {
      pendingMonitorRestore = lastMonitorSelection;
    }
    // An older timer is stopped even when nothing is pending now, or it would fire for the
    // previous description.
    pendingMonitorRestoreTimer.cancel();
    if (pendingMonitorRestore) {
      // The timer goes with this model: its action never outlives it.
      pendingMonitorRestoreTimer = ctx->clock().singleShot(kMonitorRestoreFallback, [this] {
        // Looked up when the timer fires, since the session object may have gone by then.
        if (FFI* ffi = parentFFI()) ffi->applyPendingMonitorRestore();
      });
    }
    if (!displays.isEmpty()) {
      // The peer is reachable again.
      retryDelaySeconds = 1;
      offlineSince.reset();
      restartTimer.cancel();
      // The session now waits for its first image because of a new description. The flag below
      // tells this from the wait that handleUseTextureRender starts, which sets it to true.
      waitForFirstImage.setValue(true);
      waitAfterRenderSwitch = false;
    }
    p->features.privacyMode = privacyMode;
    if (!fromCache) handleResolutions(eventTextOr(event, "resolutions"));
    if (FFI* ffi = parentFFI()) {
      for (SessionPart* part : ffi->parts()) part->displaysDescribed(*p);
      // The sizes are known, and the wait for the first image is set up for the frames that
      // came before them.
      ffi->takeFramesAwaitingSize();
    }
  }
  // This has to come after the version has been filled in, because setViewOnly compares it and
  // ignores peers that are too old.
  if (kind == ConnType::defaultConn) {
    setViewOnly(peerId, readSessionToggle(core, session, kToggleViewOnly));
    setShowMyCursor(readSessionToggle(core, session, kToggleShowMyCursor));
  }
  if (isVideo(kind)) {
    const QString additions = eventTextOr(event, "platform_additions");
    if (!additions.isEmpty()) {
      // A failure is only logged: the additions keep their former value and the rest of the
      // description still takes effect.
      try {
        p->platformAdditions = decodeEventObject(additions);
      } catch (const std::exception& e) {
        debugPrint(QStringLiteral("Failed to decode platformAdditions ") +
                   QString::fromUtf8(e.what()));
      }
    }
  }
  // A file-transfer session starts its panes once the peer's platform is known.
  if (FFI* ffi = parentFFI()) {
    for (SessionPart* part : ffi->parts()) part->peerDescribed(kind);
  }
  // Raised only after displays, additions and view options are in place, so that whoever watches
  // it finds them filled in.
  p->isSet.setValue(true);
  // A peer without displays: what waited is refused now.
  if (FFI* ffi = parentFFI()) ffi->takeFramesAwaitingSize();
  ctx->stateGlobal().resetLastResolutionGroupValues(peerId);
  co_await checkDesktopKeyboardMode();
  // The keyboard check above may have waited, so the session object is looked up again. For the
  // same reason the notification below goes through peerInfo_ and not through p, which a close
  // could have left dangling.
  if (FFI* parent = parentFFI()) {
    for (SessionPart* part : parent->parts()) part->keyboardModeChanged();
  }
  peerInfo_->notify();
  emit changed();
  // Only an event from the peer spreads the session over the local screens; a replay would
  // otherwise open windows for the other displays once more.
  if (!fromCache) {
    spawn(tryUseAllMyDisplaysForTheRemoteSession(peerId),
          QStringLiteral("tryUseAllMyDisplaysForTheRemoteSession"));
  }
}

// Applies a changed display list with one of three results. If the current display is still in the
// list, its rectangle is measured again. If it is gone but others remain, the user is told and the
// session moves to another one. If no display is left, an error box says so. For example, with
// current display 2 and a new list of two displays, index 2 no longer exists and the second case
// applies.
void FfiModel::handleSyncPeerInfo(const EventMap& event, const QUuid& session,
                                  const QString& peerId) {
  Q_UNUSED(peerId);
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  if (const std::optional<QString> text = eventText(event, "displays")) {
    const QList<Display> displays = displaysFromText(*text);  // checked before anything changes
    // The cached event gets the new text too, so that a later replay shows the present displays
    // and not those of the first description.
    cachedPeerData_.peerInfo["displays"] = toStd(*text);
    PeerInfo& p = pi();
    p.displays.setValue(displays);
    p.displaysCount.setValue(int(displays.size()));
    if (FFI* parent = parentFFI()) parent->takeFramesAwaitingSize();
    if (p.currentDisplay == -1 || (p.currentDisplay >= 0 && p.currentDisplay < displays.size())) {
      spawn(updateCurDisplay(session), QStringLiteral("updateCurDisplay"));
    } else if (FFI* parent = parentFFI(); parent != nullptr && !displays.isEmpty()) {
      ctx->ui().sessionPrompts().msgBox(
          *parent, session, QStringLiteral("custom-nook-nocancel-hasclose-info"),
          QStringLiteral("Prompt"), QStringLiteral("display_is_plugged_out_msg"), QString());
      // The primary display is preferred, but only if it survived the change: with primary 1 and a
      // single display left, 0 is used.
      const int next =
          p.primaryDisplay != -1 && p.primaryDisplay < displays.size() ? p.primaryDisplay : 0;
      spawn(core(*ctx).sessionSwitchDisplay(true, session, {next}),
            QStringLiteral("session_switch_display"));
      // With multiple sessions handleSwitchDisplay never moves the current display, so it has to
      // move here. Without them it is left alone, and the peer's switch_display event moves it.
      if (p.isSupportMultiUiSession) switchToNewDisplay(next, session, peerId);
    } else if (parent != nullptr) {
      ctx->ui().sessionPrompts().msgBox(*parent, session, QStringLiteral("nocancel-error"),
                                        QStringLiteral("Prompt"), QStringLiteral("No Displays"),
                                        QString());
    }
  }
  // The canvas model's scroll style comes with it.
  pi().notify();
  emit changed();
}

// Merges the new additions into the old ones, except for the two virtual display keys: their
// absence means that the displays are gone, so they are removed. Old additions {x: 1,
// amyuni_virtual_displays: 2} and a new {x: 3} give {x: 3}. An empty text removes just those two
// keys, and a missing or non-text field changes nothing.
void FfiModel::handlePlatformAdditions(const EventMap& event) {
  const std::optional<QString> text = eventText(event, "platform_additions");
  if (!text) return;
  EventMap& additions = pi().platformAdditions;
  if (!text->isEmpty()) {
    try {
      const EventMap map = decodeEventObject(*text);
      for (auto it = map.begin(); it != map.end(); ++it) additions[it.key()] = it.value();
      for (const char* key : {"pendrell_virtual_displays", "amyuni_virtual_displays"}) {
        if (!map.contains(key)) additions.erase(key);
      }
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("Failed to decode platformAdditions ") +
                 QString::fromUtf8(e.what()));
    }
  } else {
    additions.erase("pendrell_virtual_displays");
    additions.erase("amyuni_virtual_displays");
  }
  // Stored as text because handlePeerInfo reads this field as text and decodes it itself.
  cachedPeerData_.peerInfo["platform_additions"] = additions.dump();
}

void FfiModel::handleSwitchDisplay(const EventMap& event, const QUuid& session,
                                   const QString& peerId) {
  WindowContext* ctx = windowContext();
  FFI* parent = parentFFI();
  if (ctx == nullptr) return;
  PeerInfo& p = pi();
  // Checked and read first: a display outside the list changes nothing.
  const int display = eventDecimalInt(event, "display");
  if (display < 0 || display >= p.displays.value().size()) {
    debugPrint(QStringLiteral("switch_display: display %1 is not one of the peer's %2 displays")
                   .arg(display)
                   .arg(p.displays.value().size()));
    return;
  }
  const auto number = [&](const char* key, double fallback) {
    bool ok = false;
    const double v = eventTextOr(event, key).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
  };
  const auto integer = [&](const char* key, int fallback) {
    return parseDecimalInt(eventTextOr(event, key)).value_or(fallback);
  };
  Display next;
  next.x = number("x", 0);
  next.y = number("y", 0);
  // A missing or unreadable size falls back to 1080 by 720, and the original sizes below fall back
  // to -1.
  next.width = integer("width", 1080);
  next.height = integer("height", 720);
  next.cursorEmbedded = integer("cursor_embedded", 0) == 1;
  next.originalWidth = integer("original_width", -1);
  next.originalHeight = integer("original_height", -1);
  // The event brings no scale, so it is carried over from the entry that is about to be replaced.
  next.scale = p.scaleOfDisplay(display);

  const bool multiUi = p.isSupportMultiUiSession;
  // When all displays are shown, the selection stays at -1 and the event only refreshes its entry
  // in the list. Otherwise, with two sessions open to the peer and this one on display 0, an event
  // for display 1 is left to the other session and changes nothing here.
  if (p.currentDisplay != -1) {
    const ConnType kind = parent ? parent->connType() : ConnType::defaultConn;
    // With one session per display window, the event may belong to another window's session.
    if (core(*ctx).peerGetSessionsCount(peerId, static_cast<int>(kind)) > 1 &&
        display != p.currentDisplay)
      return;
    if (!multiUi) p.currentDisplay = display;
  }
  p.displays.update([&](QList<Display>& list) { list[display] = next; });
  // The rectangle and the resolutions belong to the display on view. With multiple sessions, news
  // about another display updates the list but leaves both alone.
  if (!multiUi || display == p.currentDisplay)
    spawn(updateCurDisplay(session), QStringLiteral("updateCurDisplay"));
  if (!multiUi)
    withPeerState([&] { CurrentDisplayState::find(ctx->locator(), peerId).setValue(display); });
  if (!multiUi || p.currentDisplay == display) handleResolutions(eventTextOr(event, "resolutions"));
  p.notify();
  emit changed();
}

void FfiModel::handleResolutions(const QString& value) {
  try {
    // Parsing finishes before the assignment, so a text that cannot be parsed leaves the former
    // list in place.
    pi().resolutions = parseResolutions(value);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to parse resolutions:") + QString::fromUtf8(e.what()));
  }
}

// Brings the view in line with the displays now selected: origin first, then view style, then the
// size sent to the core, then the resize notice. It returns at once if the rectangle is unchanged,
// so callers may spawn it freely after any change.
TiedTask<void> FfiModel::updateCurDisplay(QUuid session, bool updateCursorPos) {
  const std::optional<EdgeRect> rect = displaysRect();
  if (!rect || rect == currentDisplaysRect) co_return;
  FFI* ffi = parentFFI();
  // The origin is reported only if the left or top edge moved. Going from a display at (0, 0) to
  // one at (1920, 0) reports it; a mere change of resolution does not.
  SessionScreen* screen = ffi != nullptr ? ffi->screen() : nullptr;
  if (screen != nullptr && (!currentDisplaysRect || currentDisplaysRect->left != rect->left ||
                            currentDisplaysRect->top != rect->top)) {
    screen->displayOriginChanged(rect->left, rect->top, updateCursorPos);
  }
  // Stored before the waits below, so that a second call for the same rectangle during them
  // returns early. updateSessionWidthHeight also reads its size from here.
  currentDisplaysRect = rect;
  if (screen != nullptr) co_await screen->updateViewStyle(updateCursorPos);
  updateSessionWidthHeight(session);
  // The wait above may have let the session object go.
  ffi = parentFFI();
  if (ffi != nullptr && ffi->screen() != nullptr) co_await ffi->screen()->displaysResized();
}

void FfiModel::updateSessionWidthHeight(const QUuid& session) {
  WindowContext* ctx = windowContext();
  if (!currentDisplaysRect || ctx == nullptr) return;
  const int width = static_cast<int>(currentDisplaysRect->width());
  const int height = static_cast<int>(currentDisplaysRect->height());
  // A size without area is logged with a stack trace and never sent to the core.
  if (width <= 0 || height <= 0) {
    debugPrint(QStringLiteral("invalid display size (%1,%2)").arg(width).arg(height));
    debugPrint(currentStackTrace());
    return;
  }
  Pendrell& core = orvanta::core(*ctx);
  const PeerInfo& p = pi();
  const QList<Display> shown = p.getCurDisplays();
  if (shown.size() == 1) {
    // A single shown display is sent with the size of the measured rectangle. If the selection is
    // -1 but the peer has just one display, its index is 0.
    const int index = p.currentDisplay == -1 ? 0 : p.currentDisplay;
    spawn(core.sessionSetSize(session, quint64(index), quint64(width), quint64(height)),
          QStringLiteral("session_set_size"));
    return;
  }
  for (qsizetype i = 0; i < shown.size(); ++i) {
    // Negative sizes become 0 first: cast directly to an unsigned 64-bit number, -1 would turn
    // into 18446744073709551615.
    spawn(core.sessionSetSize(session, quint64(i), quint64(std::max(0, shown[i].width)),
                              quint64(std::max(0, shown[i].height))),
          QStringLiteral("session_set_size"));
  }
}

void FfiModel::switchToNewDisplay(int display, const QUuid& session, const QString& peerId,
                                  bool updateCursorPos) {
  // The selection must change before updateCurDisplay starts, because that measures whatever is
  // selected. The core is not told here, so the caller has to send the switch itself, as
  // handleSyncPeerInfo does.
  pi().currentDisplay = display;
  spawn(updateCurDisplay(session, updateCursorPos), QStringLiteral("updateCurDisplay"));
  if (WindowContext* ctx = windowContext())
    withPeerState([&] { CurrentDisplayState::find(ctx->locator(), peerId).setValue(display); });
}

TiedTask<void> FfiModel::checkDesktopKeyboardMode() {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) co_return;
  const QUuid session = sessionId();
  // Looked up at each use, so that no reference to the core is held across the waits below.
  const auto core = [ctx]() -> Pendrell& { return orvanta::core(*ctx); };
  const auto firstSupported = [&](std::initializer_list<const char*> modes) -> QString {
    for (const char* mode : modes) {
      if (core().sessionIsKeyboardModeSupported(session, QString::fromLatin1(mode)))
        return QString::fromLatin1(mode);
    }
    return {};
  };
  QString mode;
  // With the UI input source, "map" is chosen if supported and otherwise "legacy", whatever mode
  // was set before. With any other source, a current mode that the session supports is kept; if
  // "translate" is set but unsupported, the list is tried from "map" onwards.
  if (ctx->stateGlobal().getInputSource() == QLatin1String(kInputSourceUi)) {
    mode = firstSupported({"map", "legacy"});
  } else {
    const std::optional<QString> current = co_await core().sessionGetKeyboardMode(session);
    if (current && core().sessionIsKeyboardModeSupported(session, *current)) co_return;
    mode = firstSupported({"map", "translate", "legacy"});
  }
  // An empty mode means that none of the candidates is supported, and the session keeps the mode
  // it has.
  if (!mode.isEmpty()) co_await core().sessionSetKeyboardMode(session, mode);
}

// Gives each remote display a local screen of its own, as far as both last. It needs the session
// option, multi-session support, and more than one display and screen; the screens are asked for
// last because that takes a wait.
TiedTask<void> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(QString peerId) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) co_return;
  const QUuid session = sessionId();
  Pendrell& core = orvanta::core(*ctx);
  if (core.sessionGetUseAllMyDisplaysForTheRemoteSession(session) != QStringLiteral("Y")) co_return;
  if (!pi().isSupportMultiUiSession || pi().displayCount() <= 1) co_return;
  const QList<QRectF> screens = co_await getScreenRectList(*ctx);
  if (screens.size() <= 1) co_return;
  // This window takes display 0 and moves to the first screen before the others are opened.
  spawn(orvanta::core(*ctx).sessionSwitchDisplay(true, session, {0}),
        QStringLiteral("session_switch_display"));
  pi().currentDisplay = 0;
  withPeerState([&] { CurrentDisplayState::find(ctx->locator(), peerId).setValue(0); });
  co_await tryMoveToScreenAndSetFullscreen(*ctx, screens.first());
  // The smaller count decides. Three displays and two screens give n = 2, so only display 1 is
  // opened, on the second screen, and the third display gets no window.
  const int n = std::min(pi().displayCount(), int(screens.size()));
  for (int i = 1; i < n; ++i)
    openMonitorInNewTabOrWindow(*ctx, i, peerId, pi().displayCount(), screens[i]);
}

// Session state from events ---------------------------------------------------------------------

void FfiModel::updatePermission(const EventMap& event, const QString& peerId) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr || !event.is_object()) return;
  // Read first, then applied: a value of another kind counts as refused.
  PermissionMap next = *permissions_;
  for (auto it = event.begin(); it != event.end(); ++it) {
    // "name" is the name of the event itself; every other non-empty key is taken as a permission.
    if (it.key() == "name" || it.key().empty()) continue;
    // Only the text "true" grants; even a JSON true counts as refused. Permissions that the event
    // does not mention keep their value, since next began as a copy of the current map.
    next[fromStd(it.key())] = it->is_string() && it->get_ref<const std::string&>() == "true";
  }
  // Read before the map changes, so that the loss of the keyboard can be told from its having been
  // refused all along.
  const bool hadKeyboard = keyboard();
  *permissions_ = next;
  FFI* parent = parentFFI();
  // This lookup is not wrapped in withPeerState, so a missing state would throw; hence the limit
  // to the kind of session whose page makes it.
  if (parent != nullptr && parent->connType() == ConnType::defaultConn) {
    // The remote page makes this state before it starts the session.
    KeyboardEnabledState::find(ctx->locator(), peerId).setValue(keyboard());
  }
  // Relative mouse mode ends when the keyboard is refused: the peer takes no more moves.
  if (parent != nullptr && hadKeyboard && !keyboard()) {
    bool ended = false;
    // The call stands before the || on purpose: every part must be told, and with ended first the
    // rest would be skipped after the first one that returned true.
    for (SessionPart* part : parent->parts()) ended = part->keyboardRefused() || ended;
    if (ended)
      ctx->ui().showToast(translate(*ctx, QStringLiteral("rel-mouse-permission-lost-tip")));
  }
  QStringList entries;
  for (auto it = permissions_->cbegin(); it != permissions_->cend(); ++it)
    entries << it.key() + QStringLiteral(": ") +
                   (it.value() ? QStringLiteral("true") : QStringLiteral("false"));
  debugPrint(QStringLiteral("updatePermission: {") + entries.join(QStringLiteral(", ")) +
             QLatin1Char('}'));
  emit changed();
}

void FfiModel::setConnectionType(const QString& peerId, bool isSecure, bool isDirect,
                                 const QString& streamType) {
  // The cache and the model's own fields are set before the window is looked up, so a replay has
  // them even if there was no window to show them.
  cachedPeerData_.secure = isSecure;
  cachedPeerData_.direct = isDirect;
  cachedPeerData_.streamType = streamType;
  secure = isSecure;
  direct = isDirect;
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  withPeerState([&] {
    ConnectionType& state = ConnectionTypeState::find(ctx->locator(), peerId);
    state.setSecure(isSecure);
    state.setDirect(isDirect);
    state.setStreamType(streamType);
  });
}

void FfiModel::setViewOnly(const QString& peerId, bool value) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  // Peers older than 1.2.0 are left alone entirely: neither the mode nor the cursor state changes.
  if (versionCmp(*ctx, pi().version, QStringLiteral("1.2.0")) < 0) return;
  // View-only always shows the remote cursor; otherwise the session's toggle decides. The state is
  // written before the check for an unchanged value, because the toggle may have changed even if
  // the mode did not.
  const bool showRemoteCursor =
      value || readSessionToggle(core(*ctx), sessionId(), kToggleShowRemoteCursor);
  withPeerState(
      [&] { ShowRemoteCursorState::find(ctx->locator(), peerId).setValue(showRemoteCursor); });
  if (value == viewOnly) return;
  viewOnly = value;
  emit changed();
}

void FfiModel::setShowMyCursor(bool value) {
  if (value == showMyCursor) return;
  showMyCursor = value;
  emit changed();
}

TiedTask<void> FfiModel::updatePrivacyMode(QUuid session, QString peerId) {
  emit changed();
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) co_return;
  QString impl;
  try {
    Pendrell& core = orvanta::core(*ctx);
    // An empty text stands for privacy mode being off. If it is on, the state holds the stored
    // implementation key, or the default below when none is stored.
    if (readSessionToggle(core, session, kTogglePrivacyMode)) {
      const std::optional<QString> key =
          co_await loadSessionOption(core, session, kSessionPrivacyModeImplKey);
      impl = key.value_or(QStringLiteral("privacy_mode_impl_mag"));
    }
  } catch (const std::exception&) {
    // The state keeps what it had.
    co_return;
  }
  withPeerState([&] { PrivacyModeState::find(ctx->locator(), peerId).setValue(impl); });
}

void FfiModel::updateBlockInputState(const EventMap& event, const QString& peerId) {
  emit changed();
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  // Anything but "on", including a missing field, counts as input not being blocked.
  const bool on = eventText(event, "input_state") == QStringLiteral("on");
  withPeerState([&] { BlockInputState::find(ctx->locator(), peerId).setValue(on); });
}

void FfiModel::handleSyncPeerOption(const EventMap& event, const QString& peerId) {
  const QString key = eventTextOr(event, "k");
  if (key == QLatin1String("view-only")) {
    // The value must be a JSON boolean here; a text or a missing value throws before the mode
    // changes.
    const auto v = event.find("v");
    if (v == event.end() || !v->is_boolean())
      throw EventValueError("\"v\" of \"sync_peer_option\" view-only is not a boolean");
    setViewOnly(peerId, v->get<bool>());
  } else if (key == QLatin1String("input_source")) {
    if (WindowContext* ctx = windowContext()) ctx->stateGlobal().getInputSource(/*force=*/true);
  } else if (key == QLatin1String("keyboard_mode")) {
    if (FFI* parent = parentFFI()) {
      for (SessionPart* part : parent->parts()) part->keyboardModeChanged();
    }
  }
  // Other keys are ignored.
}

void FfiModel::handleFollowCurrentDisplay(const EventMap& event, const QUuid& session,
                                          const QString& peerId) {
  // An event without an index only asks for a refresh.
  if (!event.contains("display_idx")) {
    emit changed();
    return;
  }
  // When all displays are shown there is no single one to move, so the peer's change of display is
  // not followed.
  if (pi().currentDisplay == -1) return;
  const int display = eventDecimalInt(event, "display_idx");
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  pi().currentDisplay = display;
  withPeerState([&] { CurrentDisplayState::find(ctx->locator(), peerId).setValue(display); });
  spawn(core(*ctx).sessionSwitchDisplay(true, session, {display}),
        QStringLiteral("session_switch_display"));
  emit changed();
}

void FfiModel::handleUseTextureRender(const EventMap& event, const QUuid& session) {
  if (FFI* ffi = parentFFI(); ffi != nullptr && ffi->screen() != nullptr)
    ffi->screen()->setUseTextureRender(eventText(event, "v") == QStringLiteral("Y"));
  // After a change of renderer the session waits for an image again, and the flag marks that wait
  // as caused by the switch and not by a new description.
  waitForFirstImage.setValue(true);
  waitAfterRenderSwitch = true;
  showConnectedWaitingForImage(session, QStringLiteral("success"), QStringLiteral("Successful"),
                               QStringLiteral("Connected, waiting for image..."));
}

void FfiModel::updateLastCursorId(const EventMap& event) {
  if (FFI* ffi = parentFFI(); ffi != nullptr && ffi->screen() != nullptr)
    ffi->screen()->setLastCursorId(eventTextOr(event, "id"));
}

void FfiModel::handleCursorId(const EventMap& event) {
  // Cached even without a screen, so that a replay can still set the pointer. updateCursorId takes
  // no id, so updateLastCursorId must have run with the same event first, as it does both in the
  // event table and in the replay.
  cachedPeerData_.lastCursorId = event;
  if (FFI* ffi = parentFFI(); ffi != nullptr && ffi->screen() != nullptr)
    ffi->screen()->updateCursorId();
}

TiedTask<void> FfiModel::handleCursorData(EventMap event) {
  // Cached before the event is moved into the screen's handler, since it is not to be read after
  // that.
  cachedPeerData_.addCursorData(event);
  FFI* ffi = parentFFI();
  if (ffi == nullptr || ffi->screen() == nullptr) co_return;
  co_await ffi->screen()->updateCursorData(std::move(event));
}

void FfiModel::onUrlSchemeReceived(const EventMap& event) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) return;
  const QString url = eventTextOr(event, "url").trimmed();
  const QString prefix = core(*ctx).mainUriPrefixSync();
  // An empty prefix is ruled out because every text starts with the empty one, and then "close"
  // would be tried as a link too. A link that is not handled falls through to the cases below.
  if (!prefix.isEmpty() && url.startsWith(prefix) &&
      handleUriLink(*ctx, UriLinkInput{.uriString = url}))
    return;
  if (url == QLatin1String("close")) {
    debugPrint(QStringLiteral("closing all instances"));
    // Posted to the event loop, so that closing starts after this handler has returned. With the
    // context as receiver, the call is dropped if the context is destroyed first.
    QTimer::singleShot(0, ctx, [ctx] {
      spawn(
          [](Tied<WindowContext> c) -> TiedTask<void> {
            // The sub-windows are closed and awaited before the main window, which goes last.
            co_await c->pendrellWinManager().closeAllSubWindows();
            co_await MainWindowControl::close(*c);
          }(ctx),
          QStringLiteral("closing all instances"));
    });
    return;
  }
  // Any other text just brings the window to the front.
  spawn(windowOnTop(*ctx, std::nullopt), QStringLiteral("windowOnTop"));
}

// Replays a cached session through the same handlers that live events use: message, privacy mode,
// connection type, description, then cursors. The data is taken by value, so the handlers can
// refill this model's own cache while the copy is being read.
TiedTask<void> FfiModel::handleCachedPeerData(CachedPeerData data, QString peerId) {
  EventMap waiting = EventMap::object();
  waiting["type"] = "success";
  waiting["title"] = "Successful";
  waiting["text"] = "Connected, waiting for image...";
  waiting["link"] = "";
  handleMsgBox(waiting, sessionId());
  spawn(updatePrivacyMode(sessionId(), peerId), QStringLiteral("updatePrivacyMode"));
  setConnectionType(peerId, data.secure, data.direct, data.streamType);
  // Marked as coming from the cache, so no earlier monitor choice is restored and no further
  // windows are opened.
  co_await handlePeerInfo(data.peerInfo, peerId, /*fromCache=*/true);
  for (const EventMap& cursor : data.cursorDataList) co_await handleCursorData(cursor);
  // Empty if no cursor_id event had been cached. The id comes after the cursor images so that the
  // image it selects has already been delivered.
  if (!data.lastCursorId.empty()) {
    updateLastCursorId(data.lastCursorId);
    handleCursorId(data.lastCursorId);
  }
}

}  // namespace orvanta
