// The remote toolbar's menu model: functions that read the session when a menu opens and answer
// menu records (privacy mode, display and cursor toggles, view style, image quality, codec,
// keyboard toggles, control actions), plus the pure rules behind them so that tests can drive
// each condition without a session.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

#include "base/tied_task.h"
#include "remote/ui/toolbar_menu_records.h"

namespace orvanta {

class FFI;
class PeerInfo;
class WindowContext;

// --- Privacy mode ----------------------------------------------------------------------------

// Display switching stays allowed while privacy mode implKey is on (the toolbar's rule).
bool allowDisplaySwitchInPrivacyMode(WindowContext& context, const PeerInfo& pi,
                                     const QString& implKey);

// The implementation list of "supported_privacy_mode_impl": none when absent; pairs of texts
// (a malformed item is skipped).
std::optional<QList<QPair<QString, QString>>> privacyModeImpls(const PeerInfo& pi);

// What a privacy-mode entry does when changed: toggle the session option, or ask the core for
// one implementation on or off.
struct PrivacyAction {
  enum Kind { toggleOption, toggleImpl } kind = toggleOption;
  QString implKey;
  bool on = false;
};

// The privacy entries without side effects: labels (translation keys), checked and enabled
// states, and per entry the action for a change to a value (none: refused silently).
struct PrivacyEntry {
  QString label;  // translation key
  QString implKey;
  bool value = false;
  bool enabled = false;
};
// state: the active implementation ("" when off); granted: the "privacy_mode" permission.
std::vector<PrivacyEntry> privacyEntries(const std::optional<QList<QPair<QString, QString>>>& impls,
                                         const QString& state, bool granted, bool viewOnly);
// The action that a change of entry to value asks for (none: nothing happens before the display
// check).
std::optional<PrivacyAction> privacyActionFor(
    const std::optional<QList<QPair<QString, QString>>>& impls, const PrivacyEntry& entry,
    const QString& state, bool granted, bool value);

std::vector<TToggleMenu> toolbarPrivacyMode(const QString& state, FFI& ffi, const QString& peerId);

// --- Display and cursor toggles --------------------------------------------------------------

TiedTask<std::vector<TToggleMenu>> toolbarDisplayToggle(Tied<FFI> ffi, QString peerId);
TiedTask<std::vector<TToggleMenu>> toolbarCursor(Tied<FFI> ffi, QString peerId);

// --- View style, image quality, codec, virtual displays --------------------------------------

TiedTask<std::vector<TRadioMenu<QString>>> toolbarViewStyle(Tied<FFI> ffi);
TiedTask<std::vector<TRadioMenu<QString>>> toolbarImageQuality(Tied<FFI> ffi, QString peerId);

// The codecs both sides can use, from the alternatives JSON: vp8, av1, h264, h265; none when the
// text is no such object (a member that is not a bool counts as an error).
std::optional<std::vector<bool>> parseAlternativeCodecs(const QString& json, QString* error);
// The codec choices (value, label) that the alternatives allow, in menu order; empty when there
// is no choice. autoLabel: the label of "auto".
QList<QPair<QString, QString>> codecChoices(const std::optional<std::vector<bool>>& codecs,
                                            const QString& autoLabel);
TiedTask<std::vector<TRadioMenu<QString>>> toolbarCodec(Tied<FFI> ffi);

bool showVirtualDisplayMenu(const PeerInfo& pi);

// --- Keyboard --------------------------------------------------------------------------------

// The keyboard modes offered, in order, from the input source, the peer's support and Wayland.
QStringList offeredKeyboardModes(const QString& inputSource, bool isWayland,
                                 const std::function<bool(const QString&)>& supported);
std::vector<TToggleMenu> toolbarKeyboardToggles(FFI& ffi);

// --- Control actions -------------------------------------------------------------------------

// Control entries by a stable name, for tests and the menu.
struct ControlEntry {
  QString name;  // translation key of the text (or "divider")
  TTextMenu menu;
};
std::vector<ControlEntry> toolbarControls(QWidget* caller, const QString& peerId, FFI& ffi);

// The OS password entry's press and its edit icon.
void handleOsPasswordAction(FFI& ffi);
void handleOsPasswordEditIcon(FFI& ffi);

// Types the local clipboard's text on the peer (nothing without text).
TiedTask<void> sendClipboardKeystrokes(Tied<FFI> ffi);
// The consent dialog before typing on a Wayland peer; onConfirmed runs on OK.
void showWaylandKeyboardInputWarningDialog(FFI& ffi, QString peerId,
                                           std::function<QCoro::Task<void>()> onConfirmed);
// The page explaining the Wayland restriction.
inline constexpr char kWaylandKeyboardIssueUrl[] =
    "https://wayland.freedesktop.org/docs/html/ch04.html#sect-Protocol-Input";

// When the toolbar last switched privacy mode is kept for the pages in SessionPagesState.
void markPrivacyModeToggled(WindowContext& context);

}  // namespace orvanta
