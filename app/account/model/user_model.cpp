/*
 * Keeps the user of the account server in observables and mirrors the record in the local options.
 * A refresh first shows the stored record, then asks the server and applies the answer through
 * parseAndUpdateUser, which stores it again; a rejected token leads to reset instead. A login
 * answer ends in the same apply step. The public calls look up their window first and hand over to
 * coroutines tied to it, since the window can go while a request runs. One flag per window,
 * userRefreshInFlight, keeps two refresh requests from overlapping.
 */
#include "account/model/user_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QUrl>

#include "account/model/ab_model.h"
#include "account/model/group_model.h"
#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/http_service.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "context/window_ui.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

// A body that is not the JSON object an answer must be. The text tells where the JSON broke,
// never what the body holds (an answer may carry a token).
class BodyDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the body twice: the Qt pass supplies an error text and an offset, the second pass builds
// the object that is returned. A body such as [1] is valid JSON but still fails, because the
// callers look up keys in the result.
AccountJson decodeObject(const QString& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError)
    throw BodyDecodeError(QStringLiteral("FormatException: %1 at offset %2")
                              .arg(error.errorString())
                              .arg(error.offset)
                              .toStdString());
  if (!document.isObject()) throw BodyDecodeError("FormatException: the body is not an object");
  // nlohmann keeps the body's key order, which QJsonDocument would sort. Its own errors quote
  // the text, so they are not passed on.
  AccountJson object = AccountJson::parse(body.toStdString(), nullptr, false);
  // With exceptions turned off, a failed parse comes back as a discarded value, so it has to be
  // tested before use.
  if (object.is_discarded() || !object.is_object())
    throw BodyDecodeError("FormatException: the body is not a JSON object");
  return object;
}

// A string gives its bare characters without the quotes; other values give their JSON text, so 5
// becomes "5".
QString jsonText(const AccountJson& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>())
                           : QString::fromStdString(value.dump());
}

// Plain concatenation: the path has to bring its own leading slash, as the callers' paths do.
QUrl apiUrl(const QString& base, const char* path) {
  return QUrl(base + QLatin1String(path));
}

}  // namespace

UserModel::UserModel(FFI& parent) : FfiSubModel(parent) {
  connect(&userName, &ObservableBase::changed, this, [this] { networkError.setValue(QString()); });
}

TiedTask<void> UserModel::refreshCurrentUser() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
  co_await refreshCurrentUserIn(ctx);
}

// Tied to the model and to its window, which may go first.
TiedTask<void> UserModel::refreshCurrentUserIn(Tied<WindowContext> context) {
  Pendrell& core = orvanta::core(*context);
  if (core.isDisableAccount()) co_return;
  networkError.setValue(QString());
  const QString token = readOption(*context, kAccessToken);
  if (token.isEmpty()) {
    co_await updateOtherModels(context);
    co_return;
  }
  // Shows the stored user before the server answers. It has to come before the request: a change
  // of userName clears networkError and would wipe an error the request had set.
  updateLocalUserInfo();
  const QString base = co_await core.mainGetApiServer();
  const QString id = co_await core.mainGetMyId();
  const QString uuid = co_await core.mainGetUuid();
  // Tested only after the last of the three awaits above. Nothing suspends between the test and
  // the assignment, so two refreshes that resume one after the other cannot both pass. The one
  // turned away does not pull the linked models either; the running one does so at its end.
  bool& inFlight = context->userRefreshInFlight();
  if (inFlight) co_return;
  inFlight = true;

  AccountJson body = AccountJson::object();
  body["id"] = id.toStdString();
  body["uuid"] = uuid.toStdString();
  HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  headers += getHttpHeaders(*context);
  try {
    HttpResponse response;
    // Only a failure of the request itself reaches networkError. An answer that does not decode or
    // carries an error is just logged by the outer handler.
    try {
      response = co_await http_service::post(*context, apiUrl(base, "/api/currentUser"), headers,
                                             QString::fromStdString(body.dump()));
    } catch (const std::exception& e) {
      networkError.setValue(redactedErrorText(e));
      throw;
    }
    context->userRefreshInFlight() = false;
    // Either status empties the token and the user, but only 401 also resets the address book and
    // group models. The reset runs as its own task and is not awaited here.
    if (response.statusCode == 401 || response.statusCode == 400) {
      // 401: the token is no longer valid anywhere; 400: it is not this device's.
      spawn(reset(response.statusCode == 401), QStringLiteral("reset user"));
    } else {
      const AccountJson data = decodeObject(decode_http_response(response));
      // Any other status is judged by the body alone; an "error" that is null counts as no error.
      if (auto it = data.find("error"); it != data.end() && !it->is_null())
        throw std::runtime_error(jsonText(*it).toStdString());
      parseAndUpdateUser(UserPayload::fromJson(data));
    }
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to refreshCurrentUser: ") + redactedErrorText(e));
  }
  // Covers the path where the post throws and skips the clear inside the try block.
  context->userRefreshInFlight() = false;
  // Reached after a failed refresh too, so the linked models are pulled whatever became of the
  // user.
  co_await updateOtherModels(context);
}

TiedTask<void> UserModel::reset(bool resetLinkedModels) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
  co_await resetIn(ctx, resetLinkedModels);
}

// Tied to the model and to its window, which may go first.
TiedTask<void> UserModel::resetIn(Tied<WindowContext> context, bool resetLinkedModels) {
  // Both option writes are awaited before the observables change, so code reacting to the empty
  // userName runs after them.
  co_await writeOption(context, kAccessToken, QString());
  co_await writeOption(context, kUserInfo, QString());
  if (resetLinkedModels) {
    if (FFI* global = context->globalFFI()) {
      // The global session object can go while the first reset is awaited; the pointer is then
      // null and the group reset is skipped.
      QPointer<FFI> held(global);
      co_await global->model<AbModel>().reset();
      if (held) co_await held->model<GroupModel>().reset();
    }
  }
  // isLogin looks at userName alone, so this is the line that turns the model to logged out.
  userName.setValue(QString());
  userDisplayName.setValue(QString());
  userAvatar.setValue(QString());
}

QCoro::Task<LoginResponse> UserModel::login(LoginRequest request) {
  WindowContext* ctx = windowContextOf();
  // Refresh and reset end quietly without a window; a login owes its caller a result, so it
  // throws.
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind())
    throw std::runtime_error("the window is gone");
  const std::optional<AccountJson> body = co_await loginIn(ctx, std::move(request));
  if (!body) throw std::runtime_error("the window is gone");
  co_return getLoginResponseFromAuthBody(*body);
}

// Tied to the model and to its window, which may go first: then it answers none.
TiedTask<std::optional<AccountJson>> UserModel::loginIn(Tied<WindowContext> context,
                                                        LoginRequest request) {
  const QString base = co_await orvanta::core(*context).mainGetApiServer();
  const QString deviceInfo = orvanta::core(*context).mainGetLoginDeviceInfo();
  const HttpResponse response =
      co_await http_service::post(*context, apiUrl(base, "/api/login"), std::nullopt,
                                  QString::fromStdString(request.toJson(deviceInfo).dump()));
  AccountJson body;
  // The body is decoded before the status is judged. A 502 with an HTML page therefore shows the
  // toast "HTTP 502" and fails with the decode error, not with a RequestException.
  try {
    body = decodeObject(decode_http_response(response));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("login: jsonDecode resp body failed: ") + redactedErrorText(e));
    if (response.statusCode != 200)
      context->ui().showToast(QStringLiteral("HTTP %1").arg(response.statusCode),
                              kToastDefaultAlignment, ToastOptions{.error = true});
    throw;
  }
  const auto error = body.find("error");
  const bool hasError = error != body.end() && !error->is_null();
  // Status 403 with {"error":"x"} fails with code 403 and text "x"; the same body under status 200
  // fails with code 0, which marks a refusal told only by the body.
  if (response.statusCode != 200)
    throw RequestException(response.statusCode, hasError ? jsonText(*error) : QString());
  if (hasError) throw RequestException(0, jsonText(*error));
  co_return body;
}

LoginResponse UserModel::getLoginResponseFromAuthBody(const AccountJson& body) {
  LoginResponse response;
  try {
    response = LoginResponse::fromJson(body);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("login: jsonDecode LoginResponse failed: ") + redactedErrorText(e));
    throw;
  }
  // Other answer types, or one lacking the token or the user, go back to the caller without
  // touching the model. The token itself is not stored here, only returned in the response.
  if (response.type == QLatin1String("access_token") && response.accessToken && response.user)
    parseAndUpdateUser(*response.user);
  return response;
}

void UserModel::parseAndUpdateUser(const UserPayload& user) {
  userName.setValue(user.name);
  userDisplayName.setValue(user.displayName);
  userAvatar.setValue(user.avatar);
  isAdmin.setValue(user.isAdmin);
  // The observables hold the new user at once, while the write runs as its own task; callers
  // cannot take the option as stored when this returns.
  if (WindowContext* ctx = windowContextOf(); ctx && ctx->platformFFI().hasFfiBind()) {
    spawn(writeOption(*ctx, kUserInfo, QString::fromStdString(user.toJson().dump())),
          QStringLiteral("store user_info"));
  }
}

void UserModel::updateLocalUserInfo() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) return;
  const std::optional<QJsonObject> info = getLocalUserInfo(*ctx);
  // Without a readable record the observables keep what they hold.
  if (!info) return;
  // Turns values that are not strings into text as well: 7 gives "7", and a missing key or null
  // gives an empty text.
  auto text = [&info](const char* key) {
    const QJsonValue v = info->value(QLatin1String(key));
    return v.isString() ? v.toString() : v.toVariant().toString();
  };
  userName.setValue(text("name"));
  userDisplayName.setValue(text("display_name"));
  userAvatar.setValue(text("avatar"));
}

TiedTask<void> UserModel::updateOtherModels(Tied<WindowContext> context) {
  FFI* global = context->globalFFI();
  if (global == nullptr) co_return;
  QPointer<FFI> held(global);
  // Both start at once; this completes when both have.
  QCoro::Task<void> ab = global->model<AbModel>().pullAb();
  QCoro::Task<void> group = global->model<GroupModel>().pull();
  co_await std::move(ab);
  co_await std::move(group);
  // The signal comes from the global session object's model, which need not be the instance that
  // asked for the refresh. An exception from either pull leaves before this line, so no signal
  // follows.
  if (held) emit held->model<UserModel>().otherModelsUpdated();
}

std::optional<QJsonObject> UserModel::getLocalUserInfo(WindowContext& context) {
  if (!context.platformFFI().hasFfiBind()) return std::nullopt;
  const QString text = readOption(context, kUserInfo);
  if (text.isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    debugPrint(QStringLiteral("Failed to get local user info \"%1\": %2")
                   .arg(redactSecrets(text), error.error != QJsonParseError::NoError
                                                 ? error.errorString()
                                                 : QStringLiteral("not an object")));
    return std::nullopt;
  }
  return document.object();
}

// Reads two forms of option: one "common-oidc/" entry that carries a whole JSON list, or separate
// "oidc/" entries that carry just a name. A failure of any step is logged and gives an empty list,
// as does an empty server address, for which no request is sent.
TiedTask<QVariantList> UserModel::queryOidcLoginOptions(Tied<WindowContext> ctx) {
  try {
    if (!ctx->platformFFI().hasFfiBind()) co_return QVariantList();
    const QString base = co_await core(*ctx).mainGetApiServer();
    if (base.trimmed().isEmpty()) co_return QVariantList();
    const HttpResponse response =
        co_await http_service::get(*ctx, apiUrl(base, "/api/login-options"));
    const AccountJson list = AccountJson::parse(response.body().toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array())
      throw std::runtime_error("FormatException: the body is not a JSON list");
    QStringList texts;
    for (const AccountJson& item : list) {
      // One entry that is not a string discards the whole answer, not just that entry.
      if (!item.is_string()) throw std::runtime_error("FormatException: an option is not a text");
      texts << QString::fromStdString(item.get<std::string>());
    }
    for (const QString& text : texts) {
      // The first "common-oidc/" entry decides the result and the plain ones are then ignored. The
      // prefix has 12 characters, so common-oidc/[{"name":"x"}] leaves the list from the bracket
      // on.
      if (!text.startsWith(QLatin1String("common-oidc/"))) continue;
      const QJsonDocument doc = QJsonDocument::fromJson(text.mid(12).toUtf8());
      if (!doc.isArray()) throw std::runtime_error("FormatException: bad common-oidc list");
      co_return doc.array().toVariantList();
    }
    QVariantList providers;
    for (const QString& text : texts)
      if (text.startsWith(QLatin1String("oidc/")))
        providers << QVariantMap{{QStringLiteral("name"), text.mid(5)}};
    co_return providers;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("queryOidcLoginOptions: jsonDecode resp body failed: ") +
               redactedErrorText(e));
  }
  co_return QVariantList();
}

}  // namespace orvanta
