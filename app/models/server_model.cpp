/*
 * Mirrors the core's ID, password settings and connection status in fields, and emits changed()
 * when one of them differs. startStatusPoll drives timerCallback, which reads the status and then
 * spawns updatePasswordModel. fetchID and startService are not part of that cycle and need their
 * own calls.
 */
#include "server_model.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "common/formatter/id_formatter.h"
#include "common/option_helpers.h"
#include "common/window_context.h"
#include "models/ffi.h"
#include "models/platform_ffi.h"
#include "utils/debug_print.h"

namespace orvanta {

namespace {

constexpr std::chrono::milliseconds kStatusPollInterval{500};

}  // namespace

ServerModel::ServerModel(FFI& parent) : FfiSubModel(parent) {}

QCoro::Task<void> ServerModel::startService() {
  FFI* session = parentFFI();
  if (session == nullptr) co_return;
  // Set before the await, so isServiceStarted() is already true while the core's call is still
  // running.
  serviceStarted_ = true;
  co_await session->context().platformFFI().ffiBind().mainStartService();
}

QString ServerModel::verificationMethod() const {
  if (verificationMethod_ == QLatin1String("use-temporary-password") ||
      verificationMethod_ == QLatin1String("use-permanent-password") ||
      verificationMethod_ == QLatin1String("use-both-passwords"))
    return verificationMethod_;
  // Also the answer before the first read, while the stored method is empty.
  return QStringLiteral("use-both-passwords");
}

TiedTask<void> ServerModel::fetchID() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  const QString id = co_await ctx->platformFFI().ffiBind().mainGetMyId();
  // serverId_ holds the grouped form, so both sides are trimmed; a plain comparison would notify
  // on every fetch of the same ID.
  if (trimID(id) == trimID(serverId_)) co_return;
  serverId_ = formatID(id);
  emit changed();
}

TiedTask<void> ServerModel::updatePasswordModel() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  Pendrell& core = ctx->platformFFI().ffiBind();
  const QString password = co_await core.mainGetTemporaryPassword();
  const QString method = co_await core.mainGetOption(QStringLiteral("verification-method"));
  const QString length = co_await core.mainGetOption(QStringLiteral("temporary-password-length"));
  const QString approve = co_await core.mainGetOption(QStringLiteral("approve-mode"));
  const bool numeric =
      co_await mainGetBoolOption(*ctx, QStringLiteral("allow-numeric-one-time-password"));
  bool changed = false;
  if (approve != approveMode_) {
    approveMode_ = approve;
    changed = true;
  }
  const bool stopped = co_await mainGetBoolOption(*ctx, QStringLiteral("stop-service"));
  if (stopped != serviceStopped_) {
    serviceStopped_ = stopped;
    changed = true;
  }
  // Kept so that the password counts as changed only if the branches below leave a different text.
  const QString before = serverPasswd_;
  if (stopped || method == QLatin1String("use-permanent-password") ||
      approveMode_ == QLatin1String("click")) {
    // The dash replaces the password here, so once a password applies again it differs from the
    // field and the next read restores it.
    serverPasswd_ = QStringLiteral("-");
  } else if (!password.isEmpty() && password != serverPasswd_) {
    // An empty password from the core keeps the text already shown.
    serverPasswd_ = password;
  }
  if (serverPasswd_ != before) changed = true;
  if (method != verificationMethod_) {
    verificationMethod_ = method;
    changed = true;
  }
  // From empty to "6" the length is only stored; from "6" to "8" a new password is also requested.
  // That one shows up on a later read, because this call fetched its password earlier.
  if (length != temporaryPasswordLength_) {
    // A new length makes a new password of that length; the first read only learns it.
    if (!temporaryPasswordLength_.isEmpty())
      spawnCall([&core] { return core.mainUpdateTemporaryPassword(); },
                QStringLiteral("main_update_temporary_password"));
    temporaryPasswordLength_ = length;
    changed = true;
  }
  if (numeric != allowNumericOneTimePassword_) {
    allowNumericOneTimePassword_ = numeric;
    changed = true;
  }
  // The local flag hides the signal of the same name, hence the explicit this.
  if (changed) emit this->changed();
}

TiedTask<void> ServerModel::timerCallback() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  const QString text = co_await ctx->platformFFI().ffiBind().mainGetConnectStatus();
  const QJsonObject status = QJsonDocument::fromJson(text.toUtf8()).object();
  const QJsonValue num = status.value(QStringLiteral("status_num"));
  // Text that is not a JSON object parses to an empty one, so the number is missing and the else
  // branch runs.
  if (num.isDouble()) {
    const int value = num.toInt();
    if (value != connectStatusNum_) {
      connectStatusNum_ = value;
      emit changed();
    }
  } else {
    // A status the core could not give leaves the last one; the next poll asks again.
    debugPrint(QStringLiteral("Failed to read the connect status: ") + text);
  }
  // Runs after a failed status read too, so the password settings stay current.
  spawn(QCoro::Task<void>(updatePasswordModel()), QStringLiteral("updatePasswordModel"));
}

void ServerModel::startStatusPoll() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || pollTimer_.isActive()) return;
  // The timers' callback holds a guarded pointer, so a call after the model's destruction does
  // nothing.
  QPointer<ServerModel> self(this);
  const auto poll = [self] {
    if (self) spawn(QCoro::Task<void>(self->timerCallback()), QStringLiteral("timerCallback"));
  };
  // A zero delay makes the first read without waiting for a full interval.
  firstPoll_ = ctx->clock().singleShot(std::chrono::milliseconds(0), poll);
  pollTimer_ = ctx->clock().periodic(kStatusPollInterval, poll);
}

}  // namespace orvanta
