/*
 * Looks up the stored access token through the core and changes no field of the model, whether a
 * token is found or not.
 */
#include "user_model.h"

#include "common/window_context.h"
#include "models/ffi.h"
#include "models/platform_ffi.h"
#include "utils/debug_print.h"
#include "utils/redact.h"

namespace orvanta {

UserModel::UserModel(FFI& parent) : FfiSubModel(parent) {}

QCoro::Task<void> UserModel::refreshCurrentUser() {
  FFI* session = parentFFI();
  if (session == nullptr) co_return;
  try {
    const QString token = session->context().platformFFI().ffiBind().mainGetLocalOption(
        QStringLiteral("access_token"));
    if (token.isEmpty()) co_return;
  } catch (const std::exception& e) {
    // The exception text goes through redactSecrets first, so the log gets the redacted form.
    debugPrint(QStringLiteral("Failed to refresh user: ") +
               redactSecrets(QString::fromUtf8(e.what())));
  }
}

}  // namespace orvanta
