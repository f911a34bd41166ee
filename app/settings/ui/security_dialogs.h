// The dialogs that change protected settings of this computer: set the unlock PIN, unlock with
// it, the IP whitelist and the own ID; and the yes/no confirmation before an irreversible step.
// They are shown on the dialog manager of the window's global session object.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <chrono>
#include <functional>

namespace orvanta {

class OverlayDialogManager;
class WindowContext;

// The unlock PIN the core keeps (main_get_unlock_pin); empty when none is set or the core fails.
QString currentUnlockPin(WindowContext& context);

// Sets or clears the unlock PIN. Both fields start with currentPin (obscured). callback runs
// after the core took the new PIN, before the dialog closes.
void changeUnlockPinDialog(WindowContext& context, const QString& currentPin,
                           std::function<void()> callback);

// Asks for the unlock PIN; callback runs when the trimmed input equals expectedPin. A wrong PIN
// shows "Wrong PIN"; attempts are not limited.
void checkUnlockPinDialog(WindowContext& context, const QString& expectedPin,
                          std::function<void()> callback);

// Reads the stored whitelist, then shows the editor. callback runs after a change was stored.
void changeWhiteList(WindowContext& context, std::function<void()> callback);

// How long the change-ID dialog follows the core's job before it gives up.
inline constexpr std::chrono::milliseconds kChangeIdDeadline{30000};
inline constexpr std::chrono::milliseconds kChangeIdPollInterval{100};
void changeIdDialog(WindowContext& context);

// A text and Cancel / OK on manager; OK closes the dialog, then runs callback.
void CommonConfirmDialog(OverlayDialogManager& manager, const QString& text,
                         std::function<void()> callback);

}  // namespace orvanta
