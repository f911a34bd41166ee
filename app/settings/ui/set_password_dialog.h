// The dialog that sets, changes or removes this computer's permanent password. The core keeps
// the password; the dialog reads whether one is set (here, or preset by the build) and hands the
// new text to the core. The typed texts are emptied from both fields when the dialog closes and
// never reach a log line.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace orvanta {

class WindowContext;

// Reads the two status values, then shows the dialog on the global session object's dialog
// layer; returns before the dialog closes. notEmptyCallback runs after a non-empty password was
// stored, before the dialog closes (never after a removal).
void setPasswordDialog(WindowContext& context, std::function<void()> notEmptyCallback = {});

// The translated names of the rules that password (already trimmed) fails, in rule order:
// digit, uppercase, lowercase, at least 8 characters.
QStringList failingPermanentPasswordRules(WindowContext& context, const QString& password);

}  // namespace orvanta
