/*
 * Maps the name that follows the command-line switch to the matching security dialog and starts
 * it. Finished dialogs that take a callback report it in the debug log.
 */
#include "settings/ui/security_dialog_switch.h"

#include "base/debug_print.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "settings/ui/security_dialogs.h"
#include "settings/ui/two_factor_dialogs.h"

namespace orvanta {

// Has to be kept in step with the branches of openSecurityDialogFromArgs(), which prints this list
// for an unknown name.
QStringList securityDialogNames() {
  return {QStringLiteral("set-pin"),   QStringLiteral("unlock-pin"),
          QStringLiteral("whitelist"), QStringLiteral("change-id"),
          QStringLiteral("confirm"),   QStringLiteral("2fa"),
          QStringLiteral("bot"),       QStringLiteral("trusted-devices")};
}

bool openSecurityDialogFromArgs(WindowContext& context, const QStringList& args) {
  const qsizetype at = args.indexOf(QLatin1String(kSecurityDialogSwitch));
  if (at < 0) return false;
  // value() gives an empty string when the switch is the last argument; that matches no branch and
  // ends in the unknown-name message.
  const QString name = args.value(at + 1);
  const auto done = [name] { debugPrint(QStringLiteral("[security dialog] ") + name + " done"); };
  if (name == QLatin1String("set-pin")) {
    changeUnlockPinDialog(context, currentUnlockPin(context), done);
  } else if (name == QLatin1String("unlock-pin")) {
    checkUnlockPinDialog(context, currentUnlockPin(context), done);
  } else if (name == QLatin1String("whitelist")) {
    changeWhiteList(context, done);
  } else if (name == QLatin1String("change-id")) {
    // Takes no callback, so no "done" line follows it.
    changeIdDialog(context);
  } else if (name == QLatin1String("confirm") && context.globalFFI() != nullptr) {
    CommonConfirmDialog(context.globalFFI()->dialogManager(),
                        translate(context, QStringLiteral("cancel-2fa-confirm-tip")), done);
  } else if (name == QLatin1String("2fa")) {
    change2fa(context, done);
  } else if (name == QLatin1String("bot")) {
    changeBot(context, done);
  } else if (name == QLatin1String("trusted-devices")) {
    manageTrustedDeviceDialog(context);
  } else {
    debugPrint(QStringLiteral("[security dialog] unknown name \"") + name +
               QStringLiteral("\"; one of: ") + securityDialogNames().join(QStringLiteral(", ")));
    return false;
  }
  // True says that the name was matched and its function called, not that a dialog is already on
  // screen.
  return true;
}

}  // namespace orvanta
