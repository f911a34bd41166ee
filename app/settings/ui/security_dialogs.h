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

// Sets or clears the unlock PIN. The fields start empty: the core keeps only a hash of the
// current PIN. callback runs after the core took the new PIN, before the dialog closes.
void changeUnlockPinDialog(WindowContext& context, std::function<void()> callback);

// Asks for the unlock PIN and lets the core check it; callback runs when it matches. The core
// answers wrong PINs more slowly each time; the dialog shows the wait.
void checkUnlockPinDialog(WindowContext& context, std::function<void()> callback);

// Reads the stored whitelist, then shows the editor. callback runs after a change was stored.
void changeWhiteList(WindowContext& context, std::function<void()> callback);

// How long the change-ID dialog follows the core's job before it gives up.
inline constexpr std::chrono::milliseconds kChangeIdDeadline{30000};
inline constexpr std::chrono::milliseconds kChangeIdPollInterval{100};
void changeIdDialog(WindowContext& context);

// A text and Cancel / OK on manager; OK closes the dialog, then runs callback.
void CommonConfirmDialog(OverlayDialogManager& manager, const QString& text,
                         std::function<void()> callback);

// The answer of the core's PIN check ({"unlocked", "error", "retry_after_ms"}); a text that does
// not decode is a refusal without a wait.
struct UnlockPinAnswer {
  bool unlocked = false;
  QString error;
  qint64 retryAfterMs = 0;
  static UnlockPinAnswer parse(const QString& text);
};

}  // namespace orvanta
