// The dialogs through which a user logs in to the account server: the login dialog (user name
// and password, and a button per identity provider that the server offers, each polling the
// core's state of its login once a second) and the verification dialog that asks for an e-mail
// code or a two-factor code when the server requires one. Both are shown by the dialog manager
// of the window's global session object.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <chrono>
#include <optional>

#include "account/model/account_payloads.h"
#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

inline constexpr std::chrono::milliseconds kAuthPollInterval{1000};

struct OidcProviderBranding {
  QString buttonLabel;
  QString iconKey;
};
// "azure" (any case) is Microsoft, "github" GitHub, "gitlab" GitLab, any other name itself
// capitalised; the key is the lower-cased name.
OidcProviderBranding oidcProviderBranding(const QString& name);
// The first character upper-cased.
QString toCapitalized(const QString& text);
// The icon asset of a provider without an SVG of its own: "assets/auth-<key>.svg" for the known
// keys, else "assets/auth-default.svg".
QString oidcIconAsset(const QString& iconKey);

// true: logged in; false: closed; none: dismissed from outside. Once answered (not dismissed),
// the address book and group data are pulled.
TiedTask<std::optional<bool>> loginDialog(Tied<WindowContext> context);
// true when the repeated login with the code succeeded; none when cancelled.
TiedTask<std::optional<bool>> verificationCodeDialog(Tied<WindowContext> context,
                                                     std::optional<UserPayload> user,
                                                     QString secret, bool isEmailCode);

}  // namespace orvanta
