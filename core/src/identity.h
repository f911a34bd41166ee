// This device's identity, its access passwords and other secrets, the incoming-connection
// service's state, and the account login through an identity provider.
#pragma once

#include <optional>
#include <string>

#include "runtime.h"

namespace pendrell::core {

// Turns "2fa" or "bot" off: forgets its secret (the caller flushes the identity store).
void clearSecretFeature(const std::string& key);
bool permanentPasswordSet();
std::string ownId();

// For the test-control API.
void setRemoteMouseTime(double ms);
void setConnectStatusOverride(std::optional<int> statusNum);
void setCoreErrorText(const std::string& text);
// The next account-auth poll answers with this body as "auth_body".
void completeAccountAuth(const Json& authBody);
// The running identity-provider login fails with this "failed_msg" at the next poll.
void failAccountAuth(const std::string& failedMsg);
void addTrustedDevice(const Json& device);
// The current valid two-factor code of the confirmed secret (empty when none), for tests.
std::string currentTwoFactorCode(const std::string& provisioning);

}  // namespace pendrell::core
