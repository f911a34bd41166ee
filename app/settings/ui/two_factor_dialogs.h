// Two-factor authentication of incoming connections (turn off, or set up with a provisioning QR
// code and a six-digit check), the notification bot (turn off, or check a token) and the list of
// trusted devices. Shown on the dialog manager of the window's global session object.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

class WindowContext;

// callback runs after the setting changed (not when the dialog is cancelled).
void change2fa(WindowContext& context, std::function<void()> callback);
void changeBot(WindowContext& context, std::function<void()> callback);
void manageTrustedDeviceDialog(WindowContext& context);

// The secret of a provisioning text: what follows the first "secret=" up to the next "&" (at
// least one character), or none.
std::optional<QString> provisioningSecret(const QString& provisioning);

}  // namespace orvanta
