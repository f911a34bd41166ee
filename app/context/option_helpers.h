// Settings are texts that the core keeps; these are the rules by which a switch reads from and
// writes to its text, the defaults that depend on the build, and the helpers around them: reads
// and writes through an option's declaration (option_keys.h), built-in switches, the service
// switch, the administrator check and the guard that blocks a settings area while this machine
// is controlled.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "base/observable.h"
#include "base/tied_task.h"
#include "context/option_keys.h"

namespace orvanta {

class Pendrell;
class WindowContext;

// What a switch's stored text reads as, and the text that stores value; a standard build stores
// a switch at its default as the empty text (BoolText::DefaultAsEmpty), a custom build every value.
bool option2bool(const BoolOption& option, const QString& value);
QString bool2option(const BoolOption& option, bool value, bool customClient);
QString bool2option(WindowContext& context, const BoolOption& option, bool value);

// The texts that differ between custom and standard builds.
struct BuildDefaults {
  QString optionYes;
  QString optionNo;
  QString optionLang;
  QString optionTheme;
  QString optionWhitelist;
  QString optionApproveMode;
  QString optionAccessMode;
};
BuildDefaults buildDefaults(bool customClient);
QString defaultOptionYes(WindowContext& context);
QString defaultOptionNo(WindowContext& context);
QString defaultOptionLang(WindowContext& context);
QString defaultOptionTheme(WindowContext& context);
QString defaultOptionWhitelist(WindowContext& context);
QString defaultOptionApproveMode(WindowContext& context);
QString defaultOptionAccessMode(WindowContext& context);

// Reading and writing an option through its declaration, in the store it names. The synchronous
// reads serve every store (the main store through main_get_option_sync); loadOption awaits the
// main store's asynchronous read. A per-peer option needs its peer's ID (the peer overloads); a
// built-in option is never written (the write is logged and dropped).
bool readOption(WindowContext& context, const BoolOption& option);
QString readOption(WindowContext& context, const TextOption& option);
bool readPeerOption(WindowContext& context, const QString& peerId, const BoolOption& option);
QString readPeerOption(WindowContext& context, const QString& peerId, const TextOption& option);
TiedTask<bool> loadOption(Tied<WindowContext> context, BoolOption option);
TiedTask<QString> loadOption(Tied<WindowContext> context, TextOption option);
TiedTask<void> writeOption(Tied<WindowContext> context, BoolOption option, bool value);
TiedTask<void> writeOption(Tied<WindowContext> context, TextOption option, QString value);
TiedTask<void> writePeerOption(Tied<WindowContext> context, QString peerId, BoolOption option,
                               bool value);
TiedTask<void> writePeerOption(Tied<WindowContext> context, QString peerId, TextOption option,
                               QString value);

// An option whose key is made at run time (a window's frame per kind or peer, a draggable
// panel's position, a contact's photo, the toolbar's docking): its store is named, its key is
// text. Every other option is declared in option_keys.h; both go through the same store rules.
struct RuntimeOption {
  OptionStore store;
  QString key;
};
QString readOption(WindowContext& context, const RuntimeOption& option);
QString readPeerOption(WindowContext& context, const QString& peerId, const RuntimeOption& option);
TiedTask<void> writeOption(Tied<WindowContext> context, RuntimeOption option, QString value);
TiedTask<void> writePeerOption(Tied<WindowContext> context, QString peerId, RuntimeOption option,
                               QString value);

// A running session's options, through their declarations (or a run-time key in a session's
// store), with the session's bridge and ID; the tasks are the bridge's own. OptionStore::Session
// and SessionUi are read and written; a switch (SessionToggle) is read and flipped.
// loadSessionPeerOption reads the peer's stored text itself (empty when none). An option of
// another store is logged and neither read nor written.
QCoro::Task<std::optional<QString>> loadSessionOption(Pendrell& core, const QUuid& session,
                                                      const RuntimeOption& option);
QCoro::Task<std::optional<QString>> loadSessionOption(Pendrell& core, const QUuid& session,
                                                      const TextOption& option);
QCoro::Task<QString> loadSessionPeerOption(Pendrell& core, const QUuid& session,
                                           const TextOption& option);
QCoro::Task<void> writeSessionOption(Pendrell& core, const QUuid& session,
                                     const RuntimeOption& option, const QString& value);
QCoro::Task<void> writeSessionOption(Pendrell& core, const QUuid& session, const TextOption& option,
                                     const QString& value);
bool readSessionToggle(Pendrell& core, const QUuid& session, const BoolOption& option);
QCoro::Task<std::optional<bool>> loadSessionToggle(Pendrell& core, const QUuid& session,
                                                   const BoolOption& option);
QCoro::Task<void> flipSessionToggle(Pendrell& core, const QUuid& session, const BoolOption& option);

// Whether the deployment fixes the option (its control is then disabled).
bool isOptionFixed(WindowContext& context, const BoolOption& option);
bool isOptionFixed(WindowContext& context, const TextOption& option);
// Whether this system offers the option at all (its control is shown).
bool isOptionShown(WindowContext& context, const BoolOption& option);
bool isUnlockPinDisabled(WindowContext& context);
bool isChangeIdDisabled(WindowContext& context);
bool isChangePermanentPasswordDisabled(WindowContext& context);
// The IP whitelist holds an entry (it is neither empty nor ",").
bool whitelistNotEmpty(WindowContext& context);

// Starts or stops the incoming-connection service (the write is not awaited).
TiedTask<void> start_service(Tied<WindowContext> context, bool on);
// The system's administrator confirmation.
TiedTask<bool> callMainCheckSuperUserPermission(Tied<WindowContext> context);

// Whether the settings area may be blocked while this machine is controlled.
TiedTask<bool> canBeBlocked(Tied<WindowContext> context);
// Re-evaluates block: true exactly when the core saw mouse input within the last 120 ms (and
// use, when given, allows blocking).
using BlockUse = std::function<QCoro::Task<bool>()>;
TiedTask<void> shouldBeBlocked(Tied<WindowContext> context, QPointer<Observable<bool>> block,
                               BlockUse use = {});

}  // namespace orvanta
