// Settings are texts that the core keeps; these are the rules by which a boolean setting reads
// from and writes to its text, the defaults that depend on the build, and the helpers around
// them: boolean getters and setters per store, built-in switches, the service switch, the
// administrator check and the guard that blocks a settings area while this machine is
// controlled.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>

#include "base/observable.h"
#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

// True unless "N" for "enable-" keys and any other key; exactly "Y" for "allow-" keys and
// "stop-service", "direct-server" and "force-always-relay".
bool option2bool(const QString& key, const QString& value);
// The text that stores value for key; a standard build stores the empty text for a setting at
// its default, a custom build every value.
QString bool2option(const QString& key, bool value, bool customClient);
QString bool2option(WindowContext& context, const QString& key, bool value);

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

// Boolean settings of the global, local and per-peer stores.
QCoro::Task<bool> mainGetBoolOption(Tied<WindowContext> context, QString key);
bool mainGetBoolOptionSync(WindowContext& context, const QString& key);
QCoro::Task<void> mainSetBoolOption(Tied<WindowContext> context, QString key, bool value);
bool mainGetLocalBoolOptionSync(WindowContext& context, const QString& key);
QCoro::Task<void> mainSetLocalBoolOption(Tied<WindowContext> context, QString key, bool value);
bool mainGetPeerBoolOptionSync(WindowContext& context, const QString& peerId, const QString& key);

bool isOptionFixed(WindowContext& context, const QString& key);
bool isUnlockPinDisabled(WindowContext& context);
bool isChangeIdDisabled(WindowContext& context);
bool isChangePermanentPasswordDisabled(WindowContext& context);
// The IP whitelist holds an entry (it is neither empty nor ",").
bool whitelistNotEmpty(WindowContext& context);

// Starts or stops the incoming-connection service (the write is not awaited).
QCoro::Task<void> start_service(Tied<WindowContext> context, bool on);
// The system's administrator confirmation.
QCoro::Task<bool> callMainCheckSuperUserPermission(Tied<WindowContext> context);

// Whether the settings area may be blocked while this machine is controlled.
TiedTask<bool> canBeBlocked(Tied<WindowContext> context);
// Re-evaluates block: true exactly when the core saw mouse input within the last 120 ms (and
// use, when given, allows blocking).
using BlockUse = std::function<QCoro::Task<bool>()>;
TiedTask<void> shouldBeBlocked(Tied<WindowContext> context, QPointer<Observable<bool>> block,
                               BlockUse use = {});

}  // namespace orvanta
