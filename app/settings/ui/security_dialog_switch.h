// A switch of the main window's command line that opens one of the security dialogs at once,
// against whichever core is loaded (the stand-in core when run from the build):
//
//   build/Orvanta --security-dialog NAME
//
// NAME is one of set-pin, unlock-pin, whitelist, change-id, confirm, 2fa, bot, trusted-devices.
// The settings page's Security tab opens the same dialogs; the switch opens one directly, for a
// quick look. The links and other arguments are not affected by it.
#pragma once

#include <QStringList>

namespace orvanta {

class WindowContext;

inline constexpr char kSecurityDialogSwitch[] = "--security-dialog";

// The names the switch knows.
QStringList securityDialogNames();
// Opens the dialog named after the switch in args; false when there is no switch or the name is
// unknown (the line names the known ones).
bool openSecurityDialogFromArgs(WindowContext& context, const QStringList& args);

}  // namespace orvanta
