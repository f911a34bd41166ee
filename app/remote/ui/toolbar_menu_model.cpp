/*
 * Builds the entries of the remote toolbar's menus from the state of one session: privacy mode,
 * display, cursor and keyboard toggles, the view style, quality and codec radios, and the control
 * actions. The builders read peer info, permissions and stored options when the menu is made, and
 * a toggle's handler stays empty where the entry is shown but cannot be used. Handlers outlive the
 * builder, so they hold the session through a guarded pointer, check it on each click and start
 * the real work as a spawned task. Most toggles flip the stored option instead of writing the
 * value they receive; where other code needs the outcome, the option is read back and put into the
 * per-peer states. The OS password latch on the window context and the Wayland consent flags are
 * shared between handlers and the dialogs they open.
 */
#include "remote/ui/toolbar_menu_model.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/screen_list.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "remote/model/canvas_model.h"
#include "remote/model/elevation_model.h"
#include "remote/model/input_model.h"
#include "remote/model/quality_monitor_model.h"
#include "remote/ui/toolbar_monitors.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/session_pages_state.h"
#include "session/shared_state.h"
#include "shell/dialogs/connection_prompts.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/login.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/secret_text.h"
#include "shell/dialogs/session_dialogs.h"
#include "shell/dialogs/toast.h"
#include "shell/menu/popup_menu.h"

namespace orvanta {

namespace {

QString tr(FFI& ffi, const QString& key) {
  return translate(ffi.context(), key);
}

// versionCmp of the peer's version against v; a version that cannot be compared counts as older.
qint64 peerVersionCmp(FFI& ffi, const char* v) {
  // The comparison can throw, for instance on a version text it cannot read, and a menu must still
  // come out. With -1 the "at least" checks hide their entries and the "older than" checks take
  // the older branch.
  try {
    return versionCmp(ffi.context(), ffi.ffiModel().pi().version, QLatin1String(v));
  } catch (const std::exception&) {
    return -1;
  }
}

// A permission missing from the map counts as granted; an entry has to be stored as false to deny
// it. The menus thus show their entries until the peer has said otherwise.
bool permissionNotDenied(FFI& ffi, const char* name) {
  return ffi.ffiModel().permissions().value(QLatin1String(name), true);
}

// Gives the key of the active privacy implementation. Empty stands for "off" in all the callers,
// and a peer without a registered state, where the lookup throws, is treated the same way.
QString privacyState(FFI& ffi, const QString& peerId) {
  try {
    return PrivacyModeState::find(ffi.context().locator(), peerId).value();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// --- Privacy mode ----------------------------------------------------------------------------

bool allowDisplaySwitchInPrivacyMode(WindowContext& context, const PeerInfo& pi,
                                     const QString& implKey) {
  // Stays false when the versions cannot be compared, so an unreadable peer version is handled
  // like one before 1.4.8.
  bool atLeast = false;
  try {
    atLeast = versionCmp(context, pi.version, QStringLiteral("1.4.8")) >= 0;
  } catch (const std::exception&) {
  }
  // Not a recursion: the platform text and the bool select another overload, which holds the
  // actual rule.
  return allowDisplaySwitchInPrivacyMode(pi.platform, atLeast, implKey);
}

// Keeps two cases apart that the callers treat differently: no value when the peer sent no list at
// all, and an empty list when it sent one without usable pairs. The first still yields one generic
// entry, the second yields none.
std::optional<QList<QPair<QString, QString>>> privacyModeImpls(const PeerInfo& pi) {
  const auto it = pi.platformAdditions.find("supported_privacy_mode_impl");
  if (it == pi.platformAdditions.end() || !it->is_array()) return std::nullopt;
  QList<QPair<QString, QString>> out;
  for (const auto& item : *it) {
    // An item has to be a pair of strings, key then name. A malformed one is dropped alone, so the
    // rest of the list remains usable.
    if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string())
      continue;
    out.append({QString::fromStdString(item[0].get<std::string>()),
                QString::fromStdString(item[1].get<std::string>())});
  }
  return out;
}

// Turns the implementations into menu entries without touching the session. With two
// implementations "a" and "b", state "b" and the permission denied, "a" is left out and "b" comes
// out ticked and enabled, unless the session is view-only.
std::vector<PrivacyEntry> privacyEntries(const std::optional<QList<QPair<QString, QString>>>& impls,
                                         const QString& state, bool granted, bool viewOnly) {
  std::vector<PrivacyEntry> out;
  // Without the permission there is nothing to switch on, but a mode that is already on keeps its
  // entry so that the user can leave it.
  if (!granted && state.isEmpty()) return out;
  // The entry for peers with at most one implementation: a generic label instead of the
  // implementation's name, ticked whenever any state is active.
  const auto single = [&](const QString& key) {
    out.push_back({QStringLiteral("Privacy mode"), key, !state.isEmpty(),
                   !viewOnly && (granted || !state.isEmpty())});
  };
  // A peer that sent no list gets one entry with a fixed key; privacyActionFor then uses the plain
  // session option for it instead of the implementation call.
  if (!impls) {
    single(QStringLiteral("privacy_mode_impl_mag"));
    return out;
  }
  if (impls->isEmpty()) return out;
  if (impls->size() == 1) {
    single(impls->first().first);
    return out;
  }
  for (const auto& [key, name] : *impls) {
    // With the permission denied, the active implementation is the one entry left, as switching it
    // off is all that remains possible.
    if (!granted && key != state) continue;
    out.push_back({name, key, state == key, !viewOnly && (granted || state == key)});
  }
  return out;
}

// Decides what a click sends, or nothing when the click must be ignored. Entry, state and
// permission are those of the moment the menu was built, value is the new state of the box.
std::optional<PrivacyAction> privacyActionFor(
    const std::optional<QList<QPair<QString, QString>>>& impls, const PrivacyEntry& entry,
    const QString& state, bool granted, bool value) {
  // No list from the peer: the session option is flipped, and the caller does not use the
  // implementation key or the value for that kind.
  if (!impls) return PrivacyAction{PrivacyAction::toggleOption, entry.implKey, value};
  if (impls->size() == 1)
    // The one implementation always inverts the current state, whatever the box says.
    return PrivacyAction{PrivacyAction::toggleImpl, entry.implKey, state.isEmpty()};
  // Switching on needs the permission; switching off passes, which matches the entry that
  // privacyEntries keeps for an active mode.
  if (value && !granted) return std::nullopt;
  return PrivacyAction{PrivacyAction::toggleImpl, entry.implKey, value};
}

// Records the moment of the last toggle in the state shared by the session pages, in milliseconds
// of the context's clock.
void markPrivacyModeToggled(WindowContext& context) {
  sessionPagesState(context).togglePrivacyModeTime = context.clock().nowMs();
}

// Joins the three pure helpers above with the session: privacyModeImpls reads the peer's list,
// privacyEntries gives the rows and privacyActionFor the effect of a click. The state and the
// permission are captured when the menu is built, while the display check reads the peer info
// again at the click.
std::vector<TToggleMenu> toolbarPrivacyMode(const QString& state, FFI& ffi, const QString& peerId) {
  const PeerInfo& pi = ffi.ffiModel().pi();
  const bool granted = permissionNotDenied(ffi, "privacy_mode");
  const auto impls = privacyModeImpls(pi);
  std::vector<TToggleMenu> out;
  QPointer<FFI> session(&ffi);
  for (const PrivacyEntry& entry : privacyEntries(impls, state, granted, ffi.ffiModel().viewOnly)) {
    TToggleMenu menu{tr(ffi, entry.label), entry.value, {}};
    // A disabled entry keeps its tick but gets no handler.
    if (entry.enabled) {
      menu.onChanged = [session, impls, entry, state, granted, peerId](bool value) {
        if (!session) return;
        const auto action = privacyActionFor(impls, entry, state, granted, value);
        if (!action) return;
        FFI& f = *session;
        // The display check: switching on needs display 1, unless the peer allows switching.
        if (value) {
          // Displays count from 0 here, so the message's "Display 1" is currentDisplay == 0. A
          // session spread over several windows fails this part even on display 0 and depends on
          // the peer allowing the switch.
          const PeerInfo& p = f.ffiModel().pi();
          const bool allowed =
              allowDisplaySwitchInPrivacyMode(f.context(), p, entry.implKey) ||
              (p.currentDisplay == 0 && !core(f.context()).sessionIsMultiUiSession(f.sessionId()));
          if (!allowed) {
            msgBox(f.sessionId(), QStringLiteral("custom-nook-nocancel-hasclose"),
                   QStringLiteral("info"), QStringLiteral("Please switch to Display 1 first"),
                   QString(), f.dialogManager());
            return;
          }
        }
        // Stamped after the checks and before the request goes out, so a click that was turned
        // away leaves the recorded time alone.
        markPrivacyModeToggled(f.context());
        if (action->kind == PrivacyAction::toggleOption)
          spawn(flipSessionToggle(core(f.context()), f.sessionId(), kTogglePrivacyMode),
                QStringLiteral("session_toggle_option"));
        else
          spawn(core(f.context())
                    .sessionTogglePrivacyMode(f.sessionId(), action->implKey, action->on),
                QStringLiteral("session_toggle_privacy_mode"));
      };
    }
    out.push_back(std::move(menu));
  }
  return out;
}

// --- Display and cursor toggles --------------------------------------------------------------

namespace {

// Waits for the flip before calling then, so that a follow-up depending on the option does not
// overtake it. The arguments are taken by value because the coroutine needs them after its caller
// has returned.
TiedTask<void> toggleThen(Tied<FFI> ffi, BoolOption option, std::function<void(FFI&)> then) {
  co_await flipSessionToggle(core(ffi->context()), ffi->sessionId(), option);
  if (then) then(*ffi);
}

}  // namespace

// Builds the display menu's toggles in their display order. It is a coroutine because the list of
// local screens has to be awaited; the other values are read synchronously on the way.
TiedTask<std::vector<TToggleMenu>> toolbarDisplayToggle(Tied<FFI> ffi, QString peerId) {
  std::vector<TToggleMenu> out;
  FFI& f = *ffi;
  Pendrell& core = orvanta::core(f.context());
  const QUuid sid = f.sessionId();
  const PeerInfo& pi = f.ffiModel().pi();
  const bool isDefault = f.connType() == ConnType::defaultConn;
  const bool keyboard = f.ffiModel().keyboard();
  const bool viewOnly = f.ffiModel().viewOnly;
  QPointer<FFI> session(ffi.pointer());
  // Makes the common handler. The new box value is ignored since the core call flips the option,
  // and the option is copied into the handler, which outlives this function.
  const auto toggle = [session](const BoolOption& option) {
    return [session, option](bool) {
      if (session)
        spawn(flipSessionToggle(orvanta::core(session->context()), session->sessionId(), option),
              QStringLiteral("session_toggle_option"));
    };
  };
  const auto option = [&](const BoolOption& key) { return readSessionToggle(core, sid, key); };

  // The follow-up has the quality monitor model check the option once it has been flipped; a plain
  // toggle would leave the model unaware of the change.
  out.push_back({tr(f, QStringLiteral("Show quality monitor")), option(kToggleShowQualityMonitor),
                 [session](bool) {
                   if (!session) return;
                   spawn(toggleThen(session, kToggleShowQualityMonitor,
                                    [](FFI& s) {
                                      spawn(s.model<QualityMonitorModel>().checkShowQualityMonitor(
                                                s.sessionId()),
                                            QStringLiteral("checkShowQualityMonitor"));
                                    }),
                         QStringLiteral("show-quality-monitor"));
                 }});
  if (isDefault && permissionNotDenied(f, "audio"))
    out.push_back(
        {tr(f, QStringLiteral("Mute")), option(kToggleDisableAudio), toggle(kToggleDisableAudio)});
  // File copy needs control of the keyboard as well as the file permission. A denied permission
  // removes the entry, while view-only below leaves it visible without a handler.
  if (isDefault && keyboard && permissionNotDenied(f, "file")) {
    const bool older = peerVersionCmp(f, "1.2.4") < 0;
    // Peers before 1.2.4 are judged by platform alone: 1.2.3 on Windows gets the entry, 1.2.3 on
    // Linux does not. From 1.2.4 on, both this side and the peer's additions must report a file
    // clipboard.
    const bool fileClipboard = (older && pi.platform == QLatin1String("Windows")) ||
                               (!older && core.mainHasFileClipboard() &&
                                pi.platformAdditions.contains("has_file_clipboard"));
    if (fileClipboard) {
      TToggleMenu m{tr(f, QStringLiteral("Enable file copy and paste")),
                    option(kToggleEnableFileCopyPaste),
                    {}};
      if (!viewOnly) m.onChanged = toggle(kToggleEnableFileCopyPaste);
      out.push_back(std::move(m));
    }
  }
  if (isDefault && keyboard && permissionNotDenied(f, "clipboard")) {
    // In view-only the box is shown ticked whatever the stored option says, and it has no handler.
    TToggleMenu m{tr(f, QStringLiteral("Disable clipboard")),
                  viewOnly || option(kToggleDisableClipboard),
                  {}};
    if (!viewOnly) m.onChanged = toggle(kToggleDisableClipboard);
    out.push_back(std::move(m));
  }
  if (isDefault && keyboard && pi.platform != QLatin1String("Android")) {
    TToggleMenu m{
        tr(f, QStringLiteral("Lock after session end")), option(kToggleLockAfterSessionEnd), {}};
    if (!viewOnly) m.onChanged = toggle(kToggleLockAfterSessionEnd);
    out.push_back(std::move(m));
  }
  const QString state = privacyState(f, peerId);
  // While privacy mode is on, separate windows are offered just when the active implementation
  // allows switching displays, since each window shows a display of its own. The peer also needs
  // more than one display, and the monitors toolbar must be enabled.
  if (pi.isSupportMultiUiSession &&
      (state.isEmpty() || allowDisplaySwitchInPrivacyMode(f.context(), pi, state)) &&
      pi.displaysCount.value() > 1 && readOption(f.context(), kShowMonitorsToolbar)) {
    // Unlike the flipped options, this one is written as an explicit "Y" or "N" from the box
    // value; a missing stored value reads as off.
    out.push_back(
        {tr(f, QStringLiteral("Show displays as individual windows")),
         core.sessionGetDisplaysAsIndividualWindows(sid).value_or(QString()) == QLatin1String("Y"),
         [session](bool v) {
           if (session)
             spawn(orvanta::core(session->context())
                       .sessionSetDisplaysAsIndividualWindows(
                           session->sessionId(), v ? QStringLiteral("Y") : QStringLiteral("N")),
                   QStringLiteral("displays as individual windows"));
         }});
  }
  if (pi.isSupportMultiUiSession) {
    // With a single local screen there is nothing to spread the session over, so the entry needs
    // at least two.
    const QList<QRectF> screens = co_await getScreenRectList(&f.context());
    if (screens.size() > 1)
      out.push_back(
          {tr(f, QStringLiteral("Use all my displays for the remote session")),
           core.sessionGetUseAllMyDisplaysForTheRemoteSession(sid).value_or(QString()) ==
               QLatin1String("Y"),
           [session](bool v) {
             if (session)
               spawn(orvanta::core(session->context())
                         .sessionSetUseAllMyDisplaysForTheRemoteSession(
                             session->sessionId(), v ? QStringLiteral("Y") : QStringLiteral("N")),
                     QStringLiteral("use all my displays"));
           }});
  }
  // The codec format comes from the quality monitor's data and is absent until one has been
  // reported, in which case the 4:4:4 entry is left out.
  const std::optional<QString> codec = f.model<QualityMonitorModel>().data().codecFormat;
  // Offered for AV1 and VP9 streams from peers of 1.2.4 or later; a peer with an unreadable
  // version compares as -1 and drops out too.
  if (peerVersionCmp(f, "1.2.4") >= 0 && codec &&
      (*codec == QLatin1String("AV1") || *codec == QLatin1String("VP9"))) {
    // The flip alone stores the choice. The codec preference is sent again after it, and the order
    // matters because that call should find the new option in place.
    out.push_back(
        {tr(f, QStringLiteral("True color (4:4:4)")), option(kToggleI444), [session](bool) {
           if (!session) return;
           spawn(toggleThen(
                     session, kToggleI444,
                     [](FFI& s) {
                       spawn(orvanta::core(s.context()).sessionChangePreferCodec(s.sessionId()),
                             QStringLiteral("session_change_prefer_codec"));
                     }),
                 QStringLiteral("i444"));
         }});
  }
  co_return out;
}

namespace {

// Writes a bool state of the peer, found by its type. The lookup throws when no such state is
// registered, for example after the session's page has gone; the write is then dropped, as there
// is nobody left to show it.
template <class State>
void setPeerState(FFI& ffi, const QString& peerId, bool value) {
  try {
    State::find(ffi.context().locator(), peerId).setValue(value);
  } catch (const std::exception&) {
  }
}

// The reading counterpart of setPeerState: a state that is not registered reads as false.
template <class State>
bool peerState(FFI& ffi, const QString& peerId) {
  try {
    return State::find(ffi.context().locator(), peerId).value();
  } catch (const std::exception&) {
    return false;
  }
}

// Toggles option, reads it back and hands the value to then.
TiedTask<void> toggleRead(Tied<FFI> ffi, BoolOption option, std::function<void(FFI&, bool)> then) {
  Pendrell& core = orvanta::core(ffi->context());
  co_await flipSessionToggle(core, ffi->sessionId(), option);
  // The flip does not tell which way it went, so the stored value is fetched after it. That makes
  // the shown state follow the core and not the click; a value that cannot be loaded is passed on
  // as false.
  const std::optional<bool> v = co_await loadSessionToggle(core, ffi->sessionId(), option);
  if (then) then(*ffi, v.value_or(false));
}

}  // namespace

// Builds the cursor toggles and brings the per-peer cursor states into line with the stored
// options as it goes. Building this menu can therefore have an effect: it may write the lock state
// and switch the remote cursor on.
TiedTask<std::vector<TToggleMenu>> toolbarCursor(Tied<FFI> ffi, QString peerId) {
  std::vector<TToggleMenu> out;
  FFI& f = *ffi;
  Pendrell& core = orvanta::core(f.context());
  const QUuid sid = f.sessionId();
  const PeerInfo& pi = f.ffiModel().pi();
  const bool viewOnly = f.ffiModel().viewOnly;
  QPointer<FFI> session(ffi.pointer());
  const bool multiUi = core.sessionIsMultiUiSession(sid);
  // Condition for the "Show remote cursor" entry: not on Android, not when the cursor is already
  // part of the picture, and not on a Wayland peer.
  const bool a = pi.platform != QLatin1String("Android") &&
                 !f.model<CanvasModel>().cursorEmbedded() && !pi.isWayland();
  // Following adds to this that the peer has several displays and exactly one of them is viewed in
  // this window. A currentDisplay of -1 stands for all displays at once, where there is no display
  // to change to.
  const bool follow = a && peerVersionCmp(f, "1.2.4") >= 0 && pi.displayCount() > 1 &&
                      pi.currentDisplay != -1 && !multiUi;
  if (a) {
    // Following is not possible in these cases, so a lock left from an earlier view is released.
    // Otherwise the cursor entry would stay without a handler and with no follow entry to free it.
    if (pi.currentDisplay == -1 || multiUi)
      setPeerState<ShowRemoteCursorLockState>(f, peerId, false);
    TToggleMenu m{tr(f, QStringLiteral("Show remote cursor")),
                  peerState<ShowRemoteCursorState>(f, peerId),
                  {}};
    // While following holds the lock, the entry is displayed without a handler, because following
    // needs the cursor to be shown.
    if (!viewOnly && !peerState<ShowRemoteCursorLockState>(f, peerId))
      m.onChanged = [session, peerId](bool) {
        if (session)
          spawn(toggleRead(session, kToggleShowRemoteCursor,
                           [peerId](FFI& s, bool v) {
                             setPeerState<ShowRemoteCursorState>(s, peerId, v);
                           }),
                QStringLiteral("show-remote-cursor"));
      };
    out.push_back(std::move(m));
  }
  if (follow) {
    const bool w = readSessionToggle(core, sid, kToggleFollowRemoteCursor);
    const bool c = readSessionToggle(core, sid, kToggleShowRemoteCursor);
    // The lock mirrors the follow option: following on means that the cursor cannot be hidden by
    // hand.
    setPeerState<ShowRemoteCursorLockState>(f, peerId, w);
    // Following with a hidden cursor is brought back in order here: the cursor option is flipped
    // and its shown state updated before the rest of the menu is built.
    if (w && !c) {
      // Named, not written inside the co_await: see typeStoredOsPassword.
      std::function<void(FFI&, bool)> shown = [peerId](FFI& s, bool v) {
        setPeerState<ShowRemoteCursorState>(s, peerId, v);
      };
      co_await toggleRead(ffi, kToggleShowRemoteCursor, std::move(shown));
    }
    // The click flips following first and sets the lock from the value read back, then flips the
    // cursor option if the cursor was hidden when the menu was built. With both off at that time,
    // one click turns following on, locks the cursor entry and shows the cursor.
    out.push_back({tr(f, QStringLiteral("Follow remote cursor")), w, [session, peerId, c](bool) {
                     if (!session) return;
                     spawn(
                         [](Tied<FFI> s, QString peer, bool shown) -> TiedTask<void> {
                           // Named, not written inside the co_await: see
                           // typeStoredOsPassword.
                           std::function<void(FFI&, bool)> locked = [peer](FFI& x, bool v) {
                             setPeerState<ShowRemoteCursorLockState>(x, peer, v);
                           };
                           co_await toggleRead(s, kToggleFollowRemoteCursor, std::move(locked));
                           if (!shown) {
                             std::function<void(FFI&, bool)> cursor = [peer](FFI& x, bool v) {
                               setPeerState<ShowRemoteCursorState>(x, peer, v);
                             };
                             co_await toggleRead(s, kToggleShowRemoteCursor, std::move(cursor));
                           }
                         }(session, peerId, c),
                         QStringLiteral("follow-remote-cursor"));
                   }});
    // Passes an empty follow-up: no per-peer state mirrors this option, and toggleRead skips the
    // call when there is none.
    out.push_back({tr(f, QStringLiteral("Follow remote window focus")),
                   readSessionToggle(core, sid, kToggleFollowRemoteWindow), [session](bool) {
                     if (session)
                       spawn(toggleRead(session, kToggleFollowRemoteWindow, {}),
                             QStringLiteral("follow-remote-window"));
                   }});
  }
  // At the original scale the zoom entry is left out. A view style that could not be read becomes
  // empty text, which is not "original", so the entry then appears.
  const QString viewStyle = (co_await core.sessionGetViewStyle(sid)).value_or(QString());
  if (pi.platform != QLatin1String("Android") && viewStyle != QLatin1String("original")) {
    bool zoom = false;
    try {
      zoom = PeerBoolOption::find(f.context().locator(), peerId, QStringLiteral("zoom-cursor"))
                 .value();
    } catch (const std::exception&) {
    }
    // The stored option is flipped by the core and the value read back goes into the peer's
    // "zoom-cursor" state, the same one that gives the tick above. A state that has gone meanwhile
    // is ignored.
    out.push_back({tr(f, QStringLiteral("Zoom cursor")), zoom, [session, peerId](bool) {
                     if (!session) return;
                     spawn(toggleRead(session, kToggleZoomCursor,
                                      [peerId](FFI& s, bool v) {
                                        try {
                                          PeerBoolOption::find(s.context().locator(), peerId,
                                                               QStringLiteral("zoom-cursor"))
                                              .setValue(v);
                                        } catch (const std::exception&) {
                                        }
                                      }),
                           QStringLiteral("zoom-cursor"));
                   }});
  }
  co_return out;
}

// --- View style, image quality, codec --------------------------------------------------------

TiedTask<std::vector<TRadioMenu<QString>>> toolbarViewStyle(Tied<FFI> ffi) {
  // The stored style is passed to each radio entry as the group's value; the entry whose own value
  // equals it is the selected one. An unread style is empty and matches none of them.
  const QString current =
      (co_await core(ffi->context()).sessionGetViewStyle(ffi->sessionId())).value_or(QString());
  QPointer<FFI> session(ffi.pointer());
  const std::function<void(QString)> onChanged = [session](QString value) {
    if (!session) return;
    spawn(
        [](Tied<FFI> s, QString v) -> TiedTask<void> {
          // The style is stored before the canvas updates itself, and both steps are awaited in
          // this order; the other way round the canvas could still work with the previous style.
          co_await core(s->context()).sessionSetViewStyle(s->sessionId(), v);
          co_await s->model<CanvasModel>().updateViewStyle();
        }(session, value),
        QStringLiteral("view style"));
  };
  std::vector<TRadioMenu<QString>> out;
  // The first of each pair is a translation key for the label, the second the value stored in the
  // session. Changing the second would detach the choice from values already stored.
  for (const auto& [label, value] :
       {std::pair{"Scale original", "original"}, std::pair{"Scale adaptive", "adaptive"},
        std::pair{"Scale custom", "custom"}})
    out.push_back({tr(*ffi, QLatin1String(label)), QLatin1String(value), current, onChanged});
  co_return out;
}

// The three presets store their value and are done. The custom entry stores "custom" through the
// same handler and then opens the dialog for its details.
TiedTask<std::vector<TRadioMenu<QString>>> toolbarImageQuality(Tied<FFI> ffi, QString peerId) {
  const QString current =
      (co_await core(ffi->context()).sessionGetImageQuality(ffi->sessionId())).value_or(QString());
  QPointer<FFI> session(ffi.pointer());
  const std::function<void(QString)> set = [session](QString value) {
    if (session)
      spawn(core(session->context()).sessionSetImageQuality(session->sessionId(), value),
            QStringLiteral("session_set_image_quality"));
  };
  std::vector<TRadioMenu<QString>> out;
  for (const auto& [label, value] :
       {std::pair{"Good image quality", "best"}, std::pair{"Balanced", "balanced"},
        std::pair{"Optimize reaction time", "low"}})
    out.push_back({tr(*ffi, QLatin1String(label)), QLatin1String(value), current, set});
  // The dialog is started without waiting for the write. The session is checked again here because
  // set checks it just for its own use and returns silently when it has gone.
  out.push_back({tr(*ffi, QStringLiteral("Custom")), QStringLiteral("custom"), current,
                 [session, set, peerId](QString value) {
                   set(value);
                   if (session)
                     spawn(customImageQualityDialog(session->sessionId(), peerId, *session),
                           QStringLiteral("customImageQualityDialog"));
                 }});
  co_return out;
}

// Reads the peer codec flags into a list with the fixed order vp8, av1, h264, h265, which
// codecChoices addresses by index. {"vp8":true,"h264":true} gives true, false, true, false. On
// failure the result is empty and error, if given, says why.
std::optional<std::vector<bool>> parseAlternativeCodecs(const QString& json, QString* error) {
  const auto fail = [&](const QString& e) -> std::optional<std::vector<bool>> {
    if (error) *error = e;
    return std::nullopt;
  };
  // The last argument turns exceptions off, so bad text comes back as a discarded value, tested in
  // the next line.
  nlohmann::json doc = nlohmann::json::parse(json.toStdString(), nullptr, false);
  if (doc.is_discarded()) return fail(QStringLiteral("not JSON: ") + json);
  if (!doc.is_object()) return fail(QStringLiteral("not an object"));
  std::vector<bool> out;
  for (const char* key : {"vp8", "av1", "h264", "h265"}) {
    const auto it = doc.find(key);
    // A codec that is not mentioned counts as unsupported and still takes its place, so the later
    // ones keep their index.
    if (it == doc.end()) {
      out.push_back(false);
      continue;
    }
    // A value of another type fails the whole text instead of being read as false.
    if (!it->is_boolean()) return fail(QStringLiteral("\"%1\" is not a bool").arg(key));
    out.push_back(it->get<bool>());
  }
  return out;
}

// Builds (value, label) pairs in menu order. The flags true, false, true, false give auto, vp8,
// vp9 and h264. Failed parsing, a list of another length and flags that are all false give an
// empty list, hence no codec menu.
QList<QPair<QString, QString>> codecChoices(const std::optional<std::vector<bool>>& codecs,
                                            const QString& autoLabel) {
  QList<QPair<QString, QString>> out;
  if (!codecs || codecs->size() != 4) return out;
  const std::vector<bool>& c = *codecs;
  // VP9 alone leaves nothing to choose from, so not even "auto" is offered.
  if (!c[0] && !c[1] && !c[2] && !c[3]) return out;
  out.append({QStringLiteral("auto"), autoLabel});
  if (c[0]) out.append({QStringLiteral("vp8"), QStringLiteral("VP8")});
  // VP9 has no flag of its own: it is listed whenever there is at least one alternative.
  out.append({QStringLiteral("vp9"), QStringLiteral("VP9")});
  if (c[1]) out.append({QStringLiteral("av1"), QStringLiteral("AV1")});
  if (c[2]) out.append({QStringLiteral("h264"), QStringLiteral("H264")});
  if (c[3]) out.append({QStringLiteral("h265"), QStringLiteral("H265")});
  return out;
}

TiedTask<std::vector<TRadioMenu<QString>>> toolbarCodec(Tied<FFI> ffi) {
  Pendrell& core = orvanta::core(ffi->context());
  const QString alternatives = co_await core.sessionAlternativeCodecs(ffi->sessionId());
  const QString preference =
      (co_await loadSessionOption(core, ffi->sessionId(), kSessionCodecPreference))
          .value_or(QString());
  QString error;
  const auto codecs = parseAlternativeCodecs(alternatives, &error);
  // A parse failure is just logged; codecChoices turns the missing flags into an empty menu.
  if (!codecs) debugPrint(QStringLiteral("Show Codec Preference err=") + error);
  QString autoLabel = tr(*ffi, QStringLiteral("Auto"));
  const std::optional<QString> format = ffi->model<QualityMonitorModel>().data().codecFormat;
  // With "auto" preferred, the label also names the codec in use, such as "Auto (VP9)". With a
  // fixed preference, or before a format is known, it stays plain.
  if (preference == QLatin1String("auto") && format && !format->isEmpty())
    autoLabel += QStringLiteral(" (") + *format + QLatin1Char(')');
  QPointer<FFI> session(ffi.pointer());
  const std::function<void(QString)> onChanged = [session](QString value) {
    if (!session) return;
    spawn(
        [](Tied<FFI> s, QString v) -> TiedTask<void> {
          // The preference has to be stored before the session is told to change its codec, so the
          // write is awaited and the second call is sent after it.
          co_await writeSessionOption(orvanta::core(s->context()), s->sessionId(),
                                      kSessionCodecPreference, v);
          spawn(orvanta::core(s->context()).sessionChangePreferCodec(s->sessionId()),
                QStringLiteral("session_change_prefer_codec"));
        }(session, value),
        QStringLiteral("codec-preference"));
  };
  std::vector<TRadioMenu<QString>> out;
  for (const auto& [value, label] : codecChoices(codecs, autoLabel))
    out.push_back({label, value, preference, onChanged});
  co_return out;
}

// The menu needs an installed Windows peer with one of the two virtual display drivers; a portable
// run or another platform does not get it.
bool showVirtualDisplayMenu(const PeerInfo& pi) {
  return pi.platform == QLatin1String("Windows") && pi.isInstalled() &&
         (pi.isPendrellIdd() || pi.isAmyuniIdd());
}

// --- Keyboard --------------------------------------------------------------------------------

QStringList offeredKeyboardModes(const QString& inputSource, bool isWayland,
                                 const std::function<bool(const QString&)>& supported) {
  // Two variables, because "nothing forced" and "forced, but no usable mode" differ: the first
  // offers every supported mode, the second offers none.
  std::optional<QString> forced;
  bool hasForced = false;
  // This input source works with one mode, map if the peer supports it and legacy as the fallback.
  if (inputSource == QLatin1String("Input source 2")) {
    hasForced = true;
    if (supported(QStringLiteral("map")))
      forced = QStringLiteral("map");
    else if (supported(QStringLiteral("legacy")))
      forced = QStringLiteral("legacy");
  }
  QStringList out;
  for (const char* m : {"legacy", "map", "translate"}) {
    const QString mode = QLatin1String(m);
    // An empty forced value differs from every mode, so with hasForced set and nothing found all
    // of them are skipped.
    if (hasForced && forced != mode) continue;
    if (!supported(mode)) continue;
    // A Wayland peer takes map alone. The rules add up: with "Input source 2" and a peer that
    // supports legacy but not map, legacy is forced and then dropped here, leaving an empty list.
    if (isWayland && mode != QLatin1String("map")) continue;
    out << mode;
  }
  return out;
}

// Builds the keyboard and mouse toggles. Without keyboard control the list is empty; in view-only
// the swap and wheel entries stay visible without handlers, while relative mouse mode is left out
// altogether.
std::vector<TToggleMenu> toolbarKeyboardToggles(FFI& ffi) {
  std::vector<TToggleMenu> out;
  Pendrell& core = orvanta::core(ffi.context());
  const QUuid sid = ffi.sessionId();
  const PeerInfo& pi = ffi.ffiModel().pi();
  const bool keyboard = ffi.ffiModel().keyboard();
  const bool viewOnly = ffi.ffiModel().viewOnly;
  QPointer<FFI> session(&ffi);
  const auto toggle = [session](const BoolOption& option) -> std::function<void(bool)> {
    return [session, option](bool) {
      if (session)
        spawn(flipSessionToggle(orvanta::core(session->context()), session->sessionId(), option),
              QStringLiteral("session_toggle_option"));
    };
  };
  if (keyboard && pi.platform == QLatin1String("Mac OS")) {
    TToggleMenu m{tr(ffi, QStringLiteral("Swap control-command key")),
                  readSessionToggle(core, sid, kToggleAllowSwapKey),
                  {}};
    if (!viewOnly) m.onChanged = toggle(kToggleAllowSwapKey);
    out.push_back(std::move(m));
  }
  if (ffi.connType() == ConnType::defaultConn && keyboard && !viewOnly &&
      ffi.model<InputModel>().isRelativeMouseModeSupported()) {
    out.push_back({tr(ffi, QStringLiteral("Relative mouse mode")),
                   ffi.model<InputModel>().relativeMouseMode.value(), [session](bool v) {
                     if (!session) return;
                     InputModel& input = session->model<InputModel>();
                     const bool before = input.relativeMouseMode.value();
                     // The model may refuse the change. The value read before the attempt is then
                     // written back, so that the tick does not show a mode that is not active.
                     if (!input.setRelativeMouseMode(v)) input.relativeMouseMode.setValue(before);
                   }});
  }
  if (keyboard) {
    // The session's own wheel setting wins once it exists, and just "Y" counts as on. An empty
    // value means that the session has not set it, and the general option gives the tick.
    const QString reverse = core.sessionGetReverseMouseWheelSync(sid).value_or(QString());
    const bool value = reverse.isEmpty() ? readOption(ffi.context(), kReverseMouseWheel)
                                         : reverse == QLatin1String("Y");
    TToggleMenu m{tr(ffi, QStringLiteral("Reverse mouse wheel")), value, {}};
    if (!viewOnly)
      m.onChanged = [session](bool v) {
        if (session)
          spawn(orvanta::core(session->context())
                    .sessionSetReverseMouseWheel(session->sessionId(),
                                                 v ? QStringLiteral("Y") : QStringLiteral("N")),
                QStringLiteral("session_set_reverse_mouse_wheel"));
      };
    out.push_back(std::move(m));
    TToggleMenu swap{tr(ffi, QStringLiteral("swap-left-right-mouse")),
                     readSessionToggle(core, sid, kToggleSwapLeftRightMouse),
                     {}};
    if (!viewOnly) swap.onChanged = toggle(kToggleSwapLeftRightMouse);
    out.push_back(std::move(swap));
  }
  return out;
}

// --- Control actions -------------------------------------------------------------------------

namespace {

// Types the stored OS password into the remote session, or asks for one when none is stored. The
// password passes through local variables and is wiped after use.
TiedTask<void> typeStoredOsPassword(Tied<FFI> ffi) {
  WindowContext& context = ffi->context();
  std::optional<QString> stored =
      co_await loadSessionOption(core(context), ffi->sessionId(), kSessionOsPassword);
  if (stored && !stored->isEmpty()) {
    QString pw = *stored;
    wipeText(*stored);
    co_await core(ffi->context()).sessionInputOsPassword(ffi->sessionId(), pw);
    // Wiped after the awaited input call, which needs the text until it is done.
    wipeText(pw);
    co_return;
  }
  // The dialog can close after the window context has gone, so the callback holds a guarded
  // pointer and clears the latch just when the context is still there.
  QPointer<WindowContext> ctx(&context);
  // Built apart from the co_await: this compiler (GCC 12) destroys a lambda written inside an
  // awaited expression twice, and the second release of the captured guard here freed the
  // context's guard block while other guards still held it (a corrupted heap when the window
  // went). Every lambda handed to an awaited call is named first for the same reason.
  std::function<void()> onClosed = [ctx] {
    if (ctx) ctx->osPasswordEditPressed() = false;
  };
  QCoro::Task<void> dialog = showSetOSPassword(ffi->sessionId(), true, ffi->dialogManager(),
                                               QString(), std::move(onClosed));
  co_await std::move(dialog);
}

// Requires Linux as well as the Wayland flag; the keyboard consent applies to such peers.
bool isWaylandPeer(const PeerInfo& pi) {
  return pi.platform == QLatin1String("Linux") && pi.isWayland();
}

// Both ways end in the same audit dialog: directly when an access token is stored, or after a
// successful login.
TiedTask<void> noteAction(Tied<FFI> ffi) {
  if (readOption(ffi->context(), kAccessToken).isEmpty()) {
    // Writing a note needs an account: the login first; closed or dismissed, no note.
    const std::optional<bool> loggedIn = co_await loginDialog(ffi->context());
    // A dismissed dialog gives no value and counts like a failed login.
    if (!loggedIn.value_or(false)) co_return;
    // The main window shows the user who just signed in; nothing waits for it.
    spawn(ffi->context().pendrellWinManager().call<calls::RefreshCurrentUser>(WindowType::Main,
                                                                              calls::NoArgs{}),
          QStringLiteral("refresh_current_user"));
  }
  showAuditDialog(*ffi);
}

// Takes back the consent to keyboard input on a Wayland peer in all three places that hold it: the
// stored peer option, the suppression for this connection and the input model's flag.
TiedTask<void> resetWaylandChoice(Tied<FFI> ffi, QString peerId) {
  WindowContext& context = ffi->context();
  bool failed = false;
  try {
    co_await writePeerOption(context, peerId, kAllowWaylandKeyboard, false);
  } catch (const OwnerGone&) {
    // Must come before the general handler. When the owner has gone, the steps below would use a
    // session that no longer exists, so the task has to end here.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to clear persisted Wayland keyboard permission: ") +
               QString::fromUtf8(e.what()));
    // A failed write changes the toast but does not stop the reset: the consent for the running
    // connection is still withdrawn below.
    failed = true;
  }
  clearWaylandKeyboardPromptSuppressedForConnection(
      context, ffi->sessionId().toString(QUuid::WithoutBraces));
  ffi->model<InputModel>().keyboardInputEnabled = false;
  showToast(context,
            translate(context, failed ? QStringLiteral("Failed") : QStringLiteral("Successful")));
}

}  // namespace

// Reads the clipboard when the task runs, not when the menu is built, and sends its text as typed
// input. An empty clipboard, or one without text, sends nothing.
TiedTask<void> sendClipboardKeystrokes(Tied<FFI> ffi) {
  FFI* f = ffi.get();
  const QString text = QGuiApplication::clipboard()->text();
  if (text.isEmpty()) co_return;
  co_await core(f->context()).sessionInputString(f->sessionId(), text);
}

void handleOsPasswordEditIcon(FFI& ffi) {
  WindowContext& context = ffi.context();
  // The latch swallows the entry's own press that may come with the icon's, in the same turn of
  // the loop; a dialog closed without OK or Cancel must not leave it set for the next press.
  context.osPasswordEditPressed() = true;
  QPointer<WindowContext> ctx(&context);
  // A timer of zero runs after the current turn of the event loop, so the latch lasts just long
  // enough to cover a second press from the same click.
  QTimer::singleShot(0, &context, [ctx] {
    if (ctx) ctx->osPasswordEditPressed() = false;
  });
  spawn(showSetOSPassword(ffi.sessionId(), false, ffi.dialogManager(), std::nullopt,
                          [ctx] {
                            if (ctx) ctx->osPasswordEditPressed() = false;
                          }),
        QStringLiteral("showSetOSPassword"));
}

// Counterpart of handleOsPasswordEditIcon: a set latch means that this press belongs to a click on
// the pencil. It is consumed once, so the next press on the entry works normally.
void handleOsPasswordAction(FFI& ffi) {
  bool& pressed = ffi.context().osPasswordEditPressed();
  if (pressed) {
    pressed = false;
    return;
  }
  // The password comes from the secure store only; it is never shown or kept as an option.
  spawn(typeStoredOsPassword(&ffi), QStringLiteral("os password"));
}

// Asks for consent before keyboard input goes to a Wayland peer. onConfirmed is the postponed
// action: it runs on OK while the dialog is still open and busy. If it succeeds, the dialog closes
// and the consent is recorded; if it throws, the dialog becomes usable again.
void showWaylandKeyboardInputWarningDialog(FFI& ffi, QString peerId,
                                           std::function<QCoro::Task<void>()> onConfirmed) {
  // Shared by the builder, the button handlers and the consent task. It lives outside the widgets
  // because the content is built again on setState: the tick and the busy state would otherwise be
  // lost.
  struct Flags {
    bool remember = false;
    bool busy = false;
    bool closed = false;
  };
  auto flags = std::make_shared<Flags>();
  QPointer<FFI> session(&ffi);
  const QString sid = ffi.sessionId().toString(QUuid::WithoutBraces);
  DialogBuilder builder = [=](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    // The handlers run long after this builder call has returned, so they share a copy of the
    // handle instead of holding the reference.
    auto handle = std::make_shared<DialogHandle>(dialog);
    // The consent task may finish after the dialog has closed; the flag keeps it from refreshing a
    // dialog that is no longer there.
    const std::function<void()> safeSetState = [flags, handle] {
      if (!flags->closed) handle->setState();
    };
    // Can be called more than once: the flag is set before closing, so a second call returns at
    // once.
    const std::function<void()> closeDialog = [flags, handle] {
      if (flags->closed) return;
      flags->closed = true;
      handle->close();
    };
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("wayland-keyboard-consent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(msgboxContent(c, QString(),
                                    QStringLiteral("wayland-keyboard-input-disabled-tip"),
                                    QStringLiteral("wayland-keyboard-input-consent-tip")));
    column->addSpacing(6);
    auto* link = new QPushButton(translate(c, QStringLiteral("Why this happens")));
    link->setObjectName(QStringLiteral("wayland-keyboard-why"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(
        QStringLiteral("QPushButton{color:#2C8CFF;text-decoration:underline;"
                       "border:none;text-align:left;}"));
    link->setEnabled(!flags->busy);
    QObject::connect(link, &QPushButton::clicked, link, [] {
      if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWaylandKeyboardIssueUrl))))
        debugPrint(QStringLiteral("Failed to open Wayland keyboard issue URL"));
    });
    column->addWidget(link, 0, Qt::AlignLeft);
    auto* box = new QCheckBox(translate(c, QStringLiteral("remember-wayland-keyboard-choice-tip")));
    box->setObjectName(QStringLiteral("wayland-keyboard-remember"));
    box->setChecked(flags->remember);
    box->setEnabled(!flags->busy);
    // The tick is kept in the flags right away, which is where both a rebuild and the consent task
    // read it.
    QObject::connect(box, &QCheckBox::toggled, box, [flags](bool on) { flags->remember = on; });
    column->addWidget(box, 0, Qt::AlignLeft);

    // Ignored while the confirmed action is running, since its result still has to be handled.
    const std::function<void()> cancel = [flags, closeDialog] {
      if (!flags->busy) closeDialog();
    };
    const std::function<void()> ok = [=] {
      // Stops a second submit, for example by a key press before the rebuilt dialog has dropped
      // its handlers; the action would otherwise run twice.
      if (flags->busy || flags->closed) return;
      flags->busy = true;
      safeSetState();
      // The coroutine lambda is a temporary that is gone after this statement, so it captures
      // nothing and receives its state as arguments, which are kept in the coroutine itself.
      spawn(
          [](Tied<FFI> s, QString peer, QString id, std::shared_ptr<Flags> fl,
             std::function<QCoro::Task<void>()> confirmed, std::function<void()> setState,
             std::function<void()> close) -> TiedTask<void> {
            try {
              co_await confirmed();
            } catch (const std::exception& e) {
              debugPrint(QStringLiteral("Failed to enable Wayland keyboard input consent: ") +
                         QString::fromUtf8(e.what()));
              // The dialog stays open with its buttons active again, so the user can retry or
              // cancel. Neither the input flag nor the suppression has been touched at this point.
              fl->busy = false;
              setState();
              co_return;
            }
            // Set after the action has succeeded. The caller in toolbarControls turns this flag
            // off before opening the dialog, so cancelling leaves keyboard input disabled.
            s->model<InputModel>().keyboardInputEnabled = true;
            bool storeFailed = false;
            if (fl->remember) {
              try {
                co_await writePeerOption(s->context(), peer, kAllowWaylandKeyboard, true);
              } catch (const std::exception& e) {
                debugPrint(QStringLiteral("Failed to persist Wayland keyboard input consent: ") +
                           QString::fromUtf8(e.what()));
                // Remembered instead of reported at once: the consent still holds for this
                // connection, and the toast follows once the dialog is closed.
                storeFailed = true;
              }
            }
            // Done with or without the tick in the box: the box decides about later connections,
            // this entry spares the user the question for the rest of the current one.
            setWaylandKeyboardPromptSuppressedForConnection(s->context(), id);
            close();
            if (storeFailed)
              showToast(s->context(), translate(s->context(), QStringLiteral("Failed")));
          }(session, peerId, sid, flags, onConfirmed, safeSetState, closeDialog),
          QStringLiteral("wayland keyboard consent"));
    };
    // While busy, the buttons and the submit and cancel keys get empty handlers; the next rebuild
    // restores them if the action fails.
    auto* cancelButton =
        dialogButton(c, QStringLiteral("Cancel"), flags->busy ? std::function<void()>() : cancel,
                     {.isOutline = true});
    cancelButton->setObjectName(QStringLiteral("wayland-keyboard-cancel"));
    auto* okButton =
        dialogButton(c, QStringLiteral("OK"), flags->busy ? std::function<void()>() : ok);
    okButton->setObjectName(QStringLiteral("wayland-keyboard-ok"));
    return new CustomAlertDialog({.content = content,
                                  .actions = {cancelButton, okButton},
                                  .maxContentWidth = 500,
                                  .onSubmit = flags->busy ? std::function<void()>() : ok,
                                  .onCancel = flags->busy ? std::function<void()>() : cancel});
  };
  spawn(
      [](QPointer<OverlayDialogManager> manager, DialogBuilder b,
         std::shared_ptr<Flags> fl) -> QCoro::Task<void> {
        if (!manager) co_return;
        // Clicks beside the dialog and the back action do not dismiss it, so the decision has to
        // come from the dialog's own controls.
        co_await manager->show(std::move(b), {.clickMaskDismiss = false, .backDismiss = false});
        // Set however the dialog ended, including ways that bypass closeDialog, so that a late
        // setState or close does nothing.
        fl->closed = true;
      }(&ffi.dialogManager(), std::move(builder), flags),
      QStringLiteral("wayland keyboard consent dialog"));
}

// Builds the control menu top to bottom; the order of the blocks is the order on screen. Each
// entry pairs a fixed key, used to identify it, with a translated text. Availability is decided
// here once, while the handlers read the session afresh unless they capture a value on purpose.
std::vector<ControlEntry> toolbarControls(QWidget* caller, const QString& peerId, FFI& ffi) {
  std::vector<ControlEntry> out;
  Pendrell& core = orvanta::core(ffi.context());
  WindowContext& context = ffi.context();
  const PeerInfo& pi = ffi.ffiModel().pi();
  const FfiModel& model = ffi.ffiModel();
  const bool remote = ffi.connType() == ConnType::defaultConn;
  const bool camera = ffi.connType() == ConnType::viewCamera;
  const bool keyboardNotDenied = permissionNotDenied(ffi, "keyboard");
  const bool keyboard = model.keyboard();
  const bool viewOnly = model.viewOnly;
  const QUuid sid = ffi.sessionId();
  QPointer<FFI> session(&ffi);
  QPointer<QObject> guardedCaller(caller);
  // Appends a normal entry; the final false marks it as not being a divider. An empty action is
  // allowed and gives an entry that does nothing.
  const auto add = [&](const QString& key, const QString& text, std::function<void()> action,
                       std::function<QWidget*()> trailing = {}) {
    out.push_back({key, TTextMenu{text, std::move(action), std::move(trailing), false}});
  };
  // Makes a handler that opens another kind of connection to the same peer. The token of the
  // running session is fetched at the click, not when the menu is built, so that the new
  // connection gets the current one. The lambda is mutable because it fills the token into its own
  // copy of the options.
  const auto connectWithToken = [session, guardedCaller, peerId](ConnectOptions options) {
    return [session, guardedCaller, peerId, options]() mutable {
      if (!session) return;
      options.connToken =
          orvanta::core(session->context()).sessionGetConnToken(session->sessionId());
      spawn(connect(&session->context(), guardedCaller, peerId, options),
            QStringLiteral("connect"));
    };
  };

  // Offered when the elevation model asks for it and no elevation is running already.
  if (remote && keyboardNotDenied && ffi.model<ElevationModel>().showRequestMenu &&
      !ffi.model<ElevationModel>().running)
    add(QStringLiteral("Request Elevation"), tr(ffi, QStringLiteral("Request Elevation")),
        [session] {
          if (session) showRequestElevationDialog(session->sessionId(), session->dialogManager());
        });
  // A headless peer has no desktop session to type a password into, so the entry asks for an OS
  // account instead. The same flag selects the key, the action and what the pencil opens.
  if (remote && keyboardNotDenied) {
    const bool headless = pi.isHeadless();
    const QString key = headless ? QStringLiteral("OS Account") : QStringLiteral("OS Password");
    const auto action = [session, headless] {
      if (!session) return;
      if (headless)
        spawn(showSetOSAccount(session->sessionId(), session->dialogManager()),
              QStringLiteral("showSetOSAccount"));
      else
        handleOsPasswordAction(*session);
    };
    // A factory, since the menu creates the widget when it needs it. The pencil is for changing
    // the password without typing it on the peer.
    const auto trailing = [session, headless]() -> QWidget* {
      auto* edit = new QPushButton(QStringLiteral("\u270E"));
      edit->setObjectName(QStringLiteral("os-password-edit"));
      edit->setFlat(true);
      edit->setFixedSize(20, 20);
      edit->setCursor(Qt::PointingHandCursor);
      QObject::connect(edit, &QPushButton::clicked, edit, [edit, session, headless] {
        // The menu is closed before the dialog opens. What follows uses the captured session and
        // flag and not the button, which belongs to the menu.
        if (PopupMenuRoute* route = PopupMenuRoute::of(edit)) route->pop();
        if (!session) return;
        if (headless)
          spawn(showSetOSAccount(session->sessionId(), session->dialogManager()),
                QStringLiteral("showSetOSAccount"));
        else
          handleOsPasswordEditIcon(*session);
      });
      return edit;
    };
    add(key, tr(ffi, key), action, trailing);
  }
  if (remote && pi.platform != QLatin1String("Android") && keyboardNotDenied)
    add(QStringLiteral("Send clipboard keystrokes"),
        tr(ffi, QStringLiteral("Send clipboard keystrokes")), [session, peerId] {
          if (!session) return;
          FFI& s = *session;
          // Both the stored consent and the peer info are read at the click, as a consent may have
          // been given or reset since the menu was built.
          const bool persisted = readPeerOption(s.context(), peerId, kAllowWaylandKeyboard);
          const QString id = s.sessionId().toString(QUuid::WithoutBraces);
          if (shouldShowWaylandKeyboardPrompt(s.context(), persisted, id,
                                              isWaylandPeer(s.ffiModel().pi()))) {
            // Keyboard input is switched off until the user agrees. Sending the text becomes the
            // confirmed action of the dialog, so it happens on OK and not here.
            s.model<InputModel>().keyboardInputEnabled = false;
            showWaylandKeyboardInputWarningDialog(s, peerId, [session]() -> QCoro::Task<void> {
              return sendClipboardKeystrokes(session);
            });
            return;
          }
          spawn(sendClipboardKeystrokes(session), QStringLiteral("clipboard keystrokes"));
        });
  // Shown just when there is a consent to take back, be it stored for the peer or given for this
  // connection.
  if (remote && isWaylandPeer(pi) &&
      (readPeerOption(context, peerId, kAllowWaylandKeyboard) ||
       isWaylandKeyboardPromptSuppressedForConnection(context, sid.toString(QUuid::WithoutBraces))))
    add(QStringLiteral("wayland-keyboard-input-reset-choice-tip"),
        tr(ffi, QStringLiteral("wayland-keyboard-input-reset-choice-tip")), [session, peerId] {
          if (session) spawn(resetWaylandChoice(session, peerId), QStringLiteral("wayland reset"));
        });
  if (remote) {
    add(QStringLiteral("Transfer file"), tr(ffi, QStringLiteral("Transfer file")),
        connectWithToken({.isFileTransfer = true}));
    add(QStringLiteral("View camera"), tr(ffi, QStringLiteral("View camera")),
        connectWithToken({.isViewCamera = true}));
    add(QStringLiteral("Terminal"), tr(ffi, QStringLiteral("Terminal")) + QStringLiteral(" (beta)"),
        connectWithToken({.isTerminal = true}));
    add(QStringLiteral("TCP tunneling"), tr(ffi, QStringLiteral("TCP tunneling")),
        connectWithToken({.isTcpTunneling = true}));
    // Notes belong to an account, so the entry goes when accounts are disabled; a user who is not
    // signed in still sees it and gets the login from noteAction.
    if (!core.isDisableAccount())
      add(QStringLiteral("Note"), tr(ffi, QStringLiteral("Note")), [session] {
        if (session) spawn(noteAction(session), QStringLiteral("note"));
      });
    // A row without text or action; the last field makes it a divider, closing the group of
    // connection entries.
    out.push_back({QStringLiteral("divider"), TTextMenu{{}, {}, {}, true}});
  }
  // Linux peers get the entry as they are, other platforms need sasEnabled from the peer.
  if (remote && !viewOnly && keyboard && (pi.platform == QLatin1String("Linux") || pi.sasEnabled))
    add(QStringLiteral("Insert Ctrl + Alt + Del"),
        tr(ffi, QStringLiteral("Insert Ctrl + Alt + Del")), [session] {
          if (session)
            spawn(orvanta::core(session->context()).sessionCtrlAltDel(session->sessionId()),
                  QStringLiteral("session_ctrl_alt_del"));
        });
  if (remote && permissionNotDenied(ffi, "restart") &&
      (pi.platform == QLatin1String("Linux") || pi.platform == QLatin1String("Windows") ||
       pi.platform == QLatin1String("Mac OS")))
    add(QStringLiteral("Restart remote device"), tr(ffi, QStringLiteral("Restart remote device")),
        [session, peerId] {
          if (session)
            spawn(showRestartRemoteDevice(session->ffiModel().pi(), peerId, session->sessionId(),
                                          session->dialogManager()),
                  QStringLiteral("showRestartRemoteDevice"));
        });
  if (remote && !viewOnly && keyboard)
    add(QStringLiteral("Insert Lock"), tr(ffi, QStringLiteral("Insert Lock")), [session] {
      if (session)
        spawn(orvanta::core(session->context()).sessionLockScreen(session->sessionId()),
              QStringLiteral("session_lock_screen"));
    });
  if (remote && keyboard && permissionNotDenied(ffi, "block_input") &&
      pi.platform == QLatin1String("Windows")) {
    // A peer without a registered state is taken as not blocked, so the menu offers to block.
    bool blocked = false;
    try {
      blocked = BlockInputState::find(context.locator(), peerId).value();
    } catch (const std::exception&) {
    }
    // The pieces join to "Unblock user input" or "Block user input", which serve as both entry key
    // and translation key.
    const QString key =
        (blocked ? QStringLiteral("Unb") : QStringLiteral("B")) + QStringLiteral("lock user input");
    // The value of blocked from the build is captured so that the click does what its label said,
    // even if the state has changed in between.
    add(key, tr(ffi, key), [session, peerId, blocked] {
      if (!session) return;
      spawn(flipSessionToggle(orvanta::core(session->context()), session->sessionId(),
                              blocked ? kToggleUnblockInput : kToggleBlockInput),
            QStringLiteral("session_toggle_option"));
      // The state is inverted without waiting for the request, so the next menu shows the opposite
      // label at once.
      try {
        BlockInputState::find(session->context().locator(), peerId).setValue(!blocked);
      } catch (const std::exception&) {
      }
    });
  }
  // Switching sides needs a peer of 1.2.0 or later and exactly one session of this type to it;
  // with a second one open the entry is left out.
  if (remote && keyboard && pi.platform != QLatin1String("Android") &&
      peerVersionCmp(ffi, "1.2.0") >= 0 &&
      core.peerGetSessionsCount(peerId, static_cast<int>(ffi.connType())) == 1)
    add(QStringLiteral("Switch Sides"), tr(ffi, QStringLiteral("Switch Sides")), [session, peerId] {
      if (session)
        showConfirmSwitchSidesDialog(session->sessionId(), peerId, session->dialogManager());
    });
  // Not tied to the connection type: a known peer version is enough.
  if (!pi.version.isEmpty())
    add(QStringLiteral("Refresh"), tr(ffi, QStringLiteral("Refresh")), [session] {
      if (!session) return;
      const PeerInfo& p = session->ffiModel().pi();
      QList<int> displays;
      // -1 stands for all displays at once, so each index is refreshed: with three displays 0, 1
      // and 2. Otherwise the list holds the current display alone.
      if (p.currentDisplay == -1)
        for (int i = 0; i < p.displayCount(); ++i) displays << i;
      else
        displays << p.currentDisplay;
      spawn(sessionRefreshVideo(&session->context(), session->sessionId(), displays),
            QStringLiteral("sessionRefreshVideo"));
    });
  if ((remote || camera) &&
      core.sessionGetCommonSync(sid, QStringLiteral("is_screenshot_supported"), QString()) ==
          QLatin1String("true")) {
    // The timer doubles as the "request pending" flag. While it is active, the entry changes its
    // text and has no action, which prevents a second request.
    if (model.pendingScreenshotTimer.isActive()) {
      add(QStringLiteral("Taking screenshot"),
          tr(ffi, QStringLiteral("Taking screenshot")) + QStringLiteral(" ..."), {});
    } else {
      add(QStringLiteral("Take screenshot"), tr(ffi, QStringLiteral("Take screenshot")), [session] {
        if (!session) return;
        FFI& s = *session;
        const int display = s.ffiModel().pi().currentDisplay;
        // In the merged view there is no single display to capture, so the user gets a message.
        // The check also keeps -1 from being cast to an unsigned display number below.
        if (display == -1) {
          msgBox(s.sessionId(), QStringLiteral("custom-nook-nocancel-hasclose-info"),
                 QStringLiteral("Take screenshot"),
                 QStringLiteral("screenshot-merged-screen-not-supported-tip"), QString(),
                 s.dialogManager());
          return;
        }
        spawn(orvanta::core(s.context()).sessionTakeScreenshot(s.sessionId(), quint64(display)),
              QStringLiteral("session_take_screenshot"));
        // The timer is inactive once it has run out: that clears the pending state.
        s.ffiModel().pendingScreenshotTimer =
            s.context().clock().singleShot(std::chrono::seconds(30), [] {});
      });
    }
  }
  return out;
}

}  // namespace orvanta
