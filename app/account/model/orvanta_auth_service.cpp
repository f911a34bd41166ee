/*
 * Carries the account API's JSON exchanges and hands each outcome to the caller as a QVariantMap.
 * An operation builds its body with a helper, awaits send, and converts the decoded object with
 * toReply, or a failure record when send throws. The session lives either in memoryToken_ and
 * memoryUser_ or in the secure store, and the memory copy is consulted first. login therefore
 * settles the memory fields before it saves a user, since salvarUsuario chooses its target by
 * them. In the coroutines OwnerGone is rethrown ahead of the general handlers, so it ends the
 * operation instead of becoming a reply.
 */
#include "account/model/orvanta_auth_service.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

#include "base/debug_print.h"
#include "base/redact.h"
#include "base/time_limit.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/secure_store.h"
#include "context/window_context.h"

#ifndef ORVANTA_EDITION_API_SERVER
// A build may define this beforehand. The value must pass parseOrvantaApiBase, because
// defaultOrvantaApiBase dereferences the parsed result directly.
#define ORVANTA_EDITION_API_SERVER "https://conta.tarnwick.example"
#endif

namespace orvanta {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

namespace {

// A request that ended without a usable answer. The text is safe to log: no body, no token.
class RequestFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts recursively, so nested objects and arrays become nested maps and lists. The parser
// marks 5 as unsigned and -5 as signed; separate cases keep the full 64-bit range of both. A
// QVariantMap sorts by key, so the order of the JSON members is lost here.
QVariant toVariant(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      QVariantMap map;
      for (const auto& [key, item] : value.items())
        map.insert(QString::fromStdString(key), toVariant(item));
      return map;
    }
    case Json::value_t::array: {
      QVariantList list;
      for (const Json& item : value) list << toVariant(item);
      return list;
    }
    case Json::value_t::string:
      return QString::fromStdString(value.get<std::string>());
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return QVariant::fromValue<qint64>(value.get<qint64>());
    case Json::value_t::number_unsigned:
      return QVariant::fromValue<quint64>(value.get<quint64>());
    case Json::value_t::number_float:
      return value.get<double>();
    // A JSON null lands here and becomes an invalid QVariant; inside an object its key stays in
    // the map.
    default:
      return {};
  }
}

Json failure(const char* text) {
  return Json{{"ok", false}, {"erro", text}};
}

// The store's own error says why (no keyring service, a locked keyring); it never holds a value.
Json secureStoreFailure(const std::string& why) {
  return Json{{"ok", false},
              {"erro", std::string(kOrvantaSecureStoreFailed) + " (" +
                           redactSecrets(QString::fromStdString(why)).toStdString() + ")"}};
}

// Only a real boolean true counts: a missing "ok", the text "true" or the number 1 all give false.
// The type test comes before get<bool>, which would throw on another type.
bool isOk(const Json& reply) {
  auto it = reply.find("ok");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// Accepting a reply through this test is what lets tokenOf read the member without a missing-key
// or wrong-type exception.
bool nonEmptyText(const Json& reply, const char* key) {
  auto it = reply.find(key);
  return it != reply.end() && it->is_string() && !it->get<std::string>().empty();
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

// Outside the coroutines: g++ 12 cannot build a text literal in a coroutine's handler.
void logFailure(const char* operation, const std::exception& e) {
  debugPrint(QStringLiteral("Orvanta conta: ") + QString::fromLatin1(operation) +
             QStringLiteral(" falhou: ") + redactSecrets(QString::fromUtf8(e.what())));
}

QString key(const char* name) {
  return QString::fromLatin1(name);
}

// Request bodies, built outside the coroutines (g++ 12 miscompiles brace-initialised JSON with
// text literals inside a coroutine). Keys in the order the API lists them.
Json loginBody(const QString& email, const QString& password) {
  return Json{{"email", utf8(email)}, {"senha", utf8(password)}};
}
// "aceitou_termos" is sent as true for every sign-up, so acceptance has to be settled before
// cadastro is called.
Json signUpBody(const QString& name, const QString& email, const QString& password) {
  return Json{{"nome", utf8(name)},
              {"email", utf8(email)},
              {"senha", utf8(password)},
              {"aceitou_termos", true}};
}
Json confirmBody(const QString& email, const QString& code) {
  return Json{{"email", utf8(email)}, {"codigo", utf8(code)}};
}
Json emailBody(const QString& email) {
  return Json{{"email", utf8(email)}};
}
Json deviceBody(const QString& uid, const QString& name) {
  return Json{{"device_uid", utf8(uid)}, {"nome", utf8(name)}};
}
// A photo that is nullopt and one that is empty both leave "foto" out of the body, so neither
// sends an empty picture.
Json contactBody(const QString& id, const QString& name, const std::optional<QString>& photo) {
  Json body{{"pendrell_id", utf8(id)}, {"nome", utf8(name)}};
  if (photo && !photo->isEmpty()) body["foto"] = utf8(*photo);
  return body;
}
Json savedUserReply(const Json& usuario) {
  return Json{{"ok", true}, {"usuario", usuario}};
}
QString tokenOf(const Json& reply) {
  return QString::fromStdString(reply.at("token").get<std::string>());
}
// Returns the member whatever its type, a JSON null included; salvarUsuario and login drop a value
// that is not an object.
std::optional<Json> userOf(const Json& reply) {
  auto it = reply.find("usuario");
  if (it == reply.end()) return std::nullopt;
  return *it;
}

bool isLoopback(const QString& host) {
  if (host == QLatin1String("localhost")) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

std::optional<QUrl> parseOrvantaApiBase(const QString& text) {
  QString trimmed = text.trimmed();
  while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  const QUrl url(trimmed, QUrl::StrictMode);
  // Requests are formed by appending text such as "/api/login" to this base. A query or fragment
  // left in it would swallow the appended path.
  if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() ||
      url.hasFragment() || !url.userInfo().isEmpty())
    return std::nullopt;
  if (url.scheme() == QLatin1String("https")) return url;
  if (url.scheme() == QLatin1String("http") && isLoopback(url.host())) return url;
  return std::nullopt;
}

QUrl defaultOrvantaApiBase() {
  return *parseOrvantaApiBase(QString::fromLatin1(ORVANTA_EDITION_API_SERVER));
}

OrvantaAuthService::OrvantaAuthService(WindowContext& context, SecureStore& store,
                                       OrvantaAuthConfig config)
    : context_(&context), store_(&store), config_(std::move(config)) {}

// The context receives the shared pointer while the caller gets only a reference, so the caller
// must not keep it beyond the registered service.
OrvantaAuthService& OrvantaAuthService::install(WindowContext& context, OrvantaAuthConfig config) {
  auto service =
      std::make_shared<OrvantaAuthService>(context, secureStore(context), std::move(config));
  context.setOrvantaAuthService(service);
  return *service;
}

// The option is read only while no service is registered; changing it later does not reach a
// service already installed. A missing binding, a failed read, an empty value and a refused
// address all leave the default base in place.
OrvantaAuthService& OrvantaAuthService::of(WindowContext& context) {
  if (OrvantaAuthService* service = context.orvantaAuthService()) return *service;
  OrvantaAuthConfig config;
  config.base = defaultOrvantaApiBase();
  if (context.platformFFI().hasFfiBind()) {
    QString configured;
    try {
      configured = readOption(context, kOrvantaApiServer);
    } catch (const std::exception& e) {
      logFailure("endereco", e);
    }
    if (!configured.isEmpty()) {
      if (auto base = parseOrvantaApiBase(configured)) {
        config.base = *base;
      } else {
        debugPrint(QStringLiteral("Orvanta conta: endereco ignorado (nao e https): ") +
                   redactSecrets(configured));
      }
    }
  }
  return install(context, std::move(config));
}

// Works in two steps: bytes to text by charset, then text to JSON. Malformed bytes, an unknown
// charset, invalid JSON and JSON that is not an object all give nullopt, which send turns into an
// exception.
std::optional<Json> OrvantaAuthService::decodeBody(const QByteArray& bytes,
                                                   const QString& contentType) {
  const QStringList parts = contentType.split(QLatin1Char(';'));
  const QString mime = parts.value(0).trimmed().toLower();
  QString charset;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString param = parts[i].trimmed();
    if (param.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
      // "charset=" is eight characters long. From charset="utf-8" this leaves the quoted value,
      // and the next step strips the quotes to give utf-8.
      charset = param.mid(8).trimmed();
      if (charset.size() >= 2 && charset.startsWith(QLatin1Char('"')) &&
          charset.endsWith(QLatin1Char('"')))
        charset = charset.mid(1, charset.size() - 2);
    }
  }
  QString text;
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid()) return std::nullopt;
    text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
  } else if (mime == QLatin1String("application/json")) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
  } else {
    // Latin-1 maps every byte to a character, so this branch cannot fail; whether the body is
    // usable is left to the JSON parse.
    text = QString::fromLatin1(bytes);
  }
  // The false argument turns parse exceptions off: bad input yields a discarded value, tested on
  // the next line.
  Json parsed = Json::parse(text.toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

OrvantaAuthService::Reply OrvantaAuthService::toReply(const Json& object) {
  return toVariant(object).toMap();
}

namespace {

// Shared between the waiting coroutine and the reply's signal handlers, so a signal that arrives
// after the coroutine has gone still finds a valid slot.
struct ReplyWait {
  SettleSlot slot;
  bool timedOut = false;
};

}  // namespace

// Sends one request and suspends until the reply finishes or the limit expires. A time-out, a
// network failure or an unusable body throws; any other HTTP answer is returned, 4xx and 5xx
// included, because its JSON may carry the server's own error text. Callers therefore have to
// check the status themselves.
TiedTask<OrvantaAuthService::Answer> OrvantaAuthService::send(Verb verb, QString path,
                                                              std::optional<Json> body,
                                                              std::optional<QString> token,
                                                              milliseconds limit) {
  // The path arrives percent-encoded (a contact's ID is one encoded segment) and goes as it is.
  const QUrl url = QUrl::fromEncoded(config_.base.toEncoded() + path.toLatin1(), QUrl::StrictMode);
  QNetworkRequest request(url);
  // The API has one origin: a redirect is no answer (it would carry the token elsewhere).
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  if (body) request.setRawHeader("Content-Type", "application/json; charset=utf-8");
  if (token) request.setRawHeader("Authorization", ("Bearer " + *token).toUtf8());
  // Each request on its own short-lived client. It goes on the next turn of the loop: the
  // request may end inside a signal of its own reply or timer.
  struct Later {
    // The reply belongs to this manager and the timer to the reply, so deleting the manager cleans
    // up all three on every way out, exceptions included.
    QNetworkAccessManager* object = new QNetworkAccessManager;
    ~Later() { object->deleteLater(); }
    QNetworkAccessManager* operator->() const { return object; }
  } manager;
  QNetworkReply* sent = nullptr;
  switch (verb) {
    case Verb::get:
      sent = manager->get(request);
      break;
    case Verb::post:
      // A post without a body still sends an empty JSON object. The get and delete calls pass no
      // body on.
      sent = manager->post(request, QByteArray::fromStdString(body ? body->dump() : "{}"));
      break;
    case Verb::delete_:
      sent = manager->deleteResource(request);
      break;
  }
  auto wait = std::make_shared<ReplyWait>();
  QObject::connect(sent, &QNetworkReply::finished, sent, [wait] { wait->slot.settle(); });
  QObject::connect(sent, &QObject::destroyed, [wait] { wait->slot.settle(); });
  auto* timer = new QTimer(sent);
  timer->setSingleShot(true);
  // The flag must be set before abort, because abort emits finished at once, which may resume the
  // coroutine, and that reads the flag.
  QObject::connect(timer, &QTimer::timeout, sent, [wait, sent] {
    wait->timedOut = true;
    sent->abort();
  });
  timer->start(limit);
  SettleAwaiter settled{&wait->slot};
  // A reply that has already finished will not signal again, so waiting for it is skipped.
  if (!sent->isFinished()) co_await settled;
  timer->stop();
  // Tested before the reply's error, since an aborted reply would otherwise be reported as a
  // cancelled operation.
  if (wait->timedOut) throw RequestFailed("the request timed out");
  const QVariant status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = sent->error();
  // Qt numbers its network-layer errors below 100 and HTTP content errors above. A 404 arrives as
  // error 203 with a valid status and passes; a connection closed halfway is error 2 and throws,
  // even when a status of 200 had already come.
  if (!status.isValid() || (error > QNetworkReply::NoError && error < 100))
    throw RequestFailed(sent->errorString().toStdString());
  Answer answer;
  answer.status = status.toInt();
  // An empty body, as with a 204, is no JSON object either, so it ends in the exception below
  // whatever the status.
  std::optional<Json> decoded =
      decodeBody(sent->readAll(), QString::fromUtf8(sent->rawHeader("Content-Type")));
  if (!decoded)
    throw RequestFailed("HTTP " + std::to_string(answer.status) + ": the body is no JSON object");
  answer.body = std::move(*decoded);
  co_return answer;
}

// A stored value is returned as read, so callers test for an empty text as well as for nullopt.
TiedTask<std::optional<QString>> OrvantaAuthService::getToken() {
  if (memoryToken_ && !memoryToken_->isEmpty()) co_return memoryToken_;
  co_return co_await store_->read(key(kOrvantaTokenKey));
}

// A value that is not an object is ignored and the record kept earlier stays.
TiedTask<void> OrvantaAuthService::salvarUsuario(Json usuario) {
  if (!usuario.is_object()) co_return;
  // A sign-in of this run only keeps its user in memory too, and never in the store.
  if (memoryToken_) {
    memoryUser_ = usuario;
    co_return;
  }
  co_await store_->write(key(kOrvantaUserKey), QString::fromStdString(usuario.dump()));
}

// An unreadable store, an empty text and a damaged record all count as having no saved user. The
// stored text is the JSON dump that salvarUsuario wrote.
TiedTask<std::optional<Json>> OrvantaAuthService::usuarioSalvo() {
  if (memoryUser_) co_return memoryUser_;
  std::optional<QString> stored;
  try {
    stored = co_await store_->read(key(kOrvantaUserKey));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("usuario salvo", e);
  }
  if (!stored || stored->isEmpty()) co_return std::nullopt;
  Json parsed = Json::parse(stored->toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) co_return std::nullopt;
  co_return parsed;
}

// Token and user are handled independently, so a sign-up answer that carries a user but no token
// yet still records the user.
TiedTask<void> OrvantaAuthService::keepSession(Json reply) {
  if (nonEmptyText(reply, "token")) co_await store_->write(key(kOrvantaTokenKey), tokenOf(reply));
  if (auto usuario = userOf(reply)) co_await salvarUsuario(*usuario);
}

// Ends in one of three replies: the no-connection record, the secure-store record, or the server's
// own object. A refusal such as a 401 with "ok" false takes the last way, so its error text
// reaches the caller unchanged.
TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::login(QString email, QString password,
                                                              bool manterLogado) {
  const QString trimmed = email.trimmed();
  // The e-mail is trimmed but the password goes exactly as typed, since spaces may belong to it.
  Json body = loginBody(trimmed, password);
  Json reply;
  bool failed = false;
  // The server accepted, but the secure store could not keep the session: the store's error.
  std::optional<std::string> storeError;
  try {
    Answer answer = co_await send(Verb::post, QStringLiteral("/api/login"), std::move(body),
                                  std::nullopt, config_.requestLimit);
    reply = std::move(answer.body);
    const bool accepted =
        answer.status >= 200 && answer.status < 300 && isOk(reply) && nonEmptyText(reply, "token");
    if (accepted && manterLogado) {
      // Cleared before anything is stored: with an old memory token left, salvarUsuario would put
      // the new user in memory and getToken would go on returning the old token.
      memoryToken_.reset();
      memoryUser_.reset();
      try {
        co_await store_->write(key(kOrvantaTokenKey), tokenOf(reply));
        co_await store_->write(key(kOrvantaEmailKey), trimmed);
        co_await store_->write(key(kOrvantaPasswordKey), password);
        if (auto usuario = userOf(reply)) co_await salvarUsuario(*usuario);
      } catch (const OwnerGone&) {
        throw;
      } catch (const std::exception& e) {
        logFailure("armazenamento seguro", e);
        // Kept apart from the failed flag, so a store problem after an accepted login is not
        // reported as a lost connection.
        storeError = e.what();
      }
    } else if (accepted) {
      // Nothing of this sign-in goes to the store; what a kept one left there is cleared when
      // the store can be reached, and the sign-in holds without it.
      memoryToken_ = tokenOf(reply);
      // Reset first, so that an answer without a usable "usuario" cannot leave the previous
      // account's record beside the new token.
      memoryUser_.reset();
      if (auto usuario = userOf(reply); usuario && usuario->is_object()) memoryUser_ = usuario;
      try {
        co_await store_->remove(key(kOrvantaTokenKey));
        co_await store_->remove(key(kOrvantaUserKey));
        co_await store_->remove(key(kOrvantaEmailKey));
        co_await store_->remove(key(kOrvantaPasswordKey));
      } catch (const OwnerGone&) {
        throw;
      } catch (const std::exception& e) {
        logFailure("armazenamento seguro", e);
      }
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("login", e);
    failed = true;
  }
  if (failed) co_return toReply(failure(kOrvantaNoConnection));
  if (storeError) co_return toReply(secureStoreFailure(*storeError));
  co_return toReply(reply);
}

TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::cadastro(QString name, QString email,
                                                                 QString password) {
  Json body = signUpBody(name.trimmed(), email.trimmed(), password);
  Json reply;
  bool failed = false;
  try {
    Answer answer = co_await send(Verb::post, QStringLiteral("/api/cadastro"), std::move(body),
                                  std::nullopt, config_.requestLimit);
    reply = std::move(answer.body);
    // Only a 2xx answer with "ok" true touches the session; a refused sign-up is passed back and
    // nothing is kept.
    if (answer.status >= 200 && answer.status < 300 && isOk(reply)) co_await keepSession(reply);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("cadastro", e);
    failed = true;
  }
  if (failed) co_return toReply(failure(kOrvantaNoConnection));
  co_return toReply(reply);
}

// The code is trimmed too, so one pasted with surrounding spaces still matches.
TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::confirmarEmail(QString email,
                                                                       QString code) {
  Json body = confirmBody(email.trimmed(), code.trimmed());
  Json reply;
  bool failed = false;
  try {
    Answer answer = co_await send(Verb::post, QStringLiteral("/api/confirmar-email"),
                                  std::move(body), std::nullopt, config_.requestLimit);
    reply = std::move(answer.body);
    if (answer.status >= 200 && answer.status < 300 && isOk(reply)) co_await keepSession(reply);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("confirmar-email", e);
    failed = true;
  }
  if (failed) co_return toReply(failure(kOrvantaNoConnection));
  co_return toReply(reply);
}

// Changes nothing in the session and does not look at the status; the caller reads "ok" from the
// returned object.
TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::reenviarConfirmacao(QString email) {
  Json body = emailBody(email.trimmed());
  Json reply;
  bool failed = false;
  try {
    Answer answer = co_await send(Verb::post, QStringLiteral("/api/reenviar-confirmacao"),
                                  std::move(body), std::nullopt, config_.requestLimit);
    reply = std::move(answer.body);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("reenviar-confirmacao", e);
    failed = true;
  }
  if (failed) co_return toReply(failure(kOrvantaNoConnection));
  co_return toReply(reply);
}

// Without a token it answers none and sends nothing. Otherwise the answer is first sorted into an
// outcome and acted on after the try block, because a coroutine cannot await inside a handler.
TiedTask<std::optional<OrvantaAuthService::Reply>> OrvantaAuthService::usuarioAtual() {
  const std::optional<QString> token = co_await getToken();
  if (!token || token->isEmpty()) co_return std::nullopt;
  // What the answer means: the user, a sign-out, or the saved user as a fallback.
  enum class Outcome { user, signOut, fallback } outcome = Outcome::fallback;
  Json reply;
  try {
    Answer answer =
        co_await send(Verb::get, QStringLiteral("/api/me"), std::nullopt, token, config_.meLimit);
    reply = std::move(answer.body);
    if (answer.status == 401 || answer.status == 403) {
      outcome = Outcome::signOut;
    } else if (answer.status >= 200 && answer.status < 300 && isOk(reply)) {
      // Refreshes the saved record, so that a later fallback shows the latest user the server
      // gave.
      if (auto usuario = userOf(reply)) co_await salvarUsuario(*usuario);
      outcome = Outcome::user;
    } else {
      // Any other answer without "ok" (a 404, a 5xx, a 200 with "ok" false) says nothing about
      // the session: only a 401 or 403 ends it, so an unsteady server cannot sign a user out.
      outcome = Outcome::fallback;
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // Not logged with a body: only the failure's kind.
    logFailure("/api/me", e);
    outcome = Outcome::fallback;
  }
  if (outcome == Outcome::signOut) {
    bool deleted = true;
    try {
      co_await logout();
    } catch (const OwnerGone&) {
      throw;
    } catch (const std::exception& e) {
      logFailure("logout", e);
      deleted = false;
    }
    if (deleted) co_return std::nullopt;
  }
  if (outcome == Outcome::user) co_return toReply(reply);
  std::optional<Json> saved = co_await usuarioSalvo();
  if (!saved) co_return std::nullopt;
  // The saved user is wrapped in the same shape as a server answer, so callers treat both alike.
  co_return toReply(savedUserReply(*saved));
}

// The memory copy goes first, so a sign-in of this run ends even when the store fails. Whether
// there was one has to be noted before the reset erases it: for a kept session a store failure is
// rethrown, since its token may still be there.
TiedTask<void> OrvantaAuthService::logout() {
  const bool thisRunOnly = memoryToken_.has_value();
  memoryToken_.reset();
  memoryUser_.reset();
  try {
    co_await store_->remove(key(kOrvantaTokenKey));
    co_await store_->remove(key(kOrvantaUserKey));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // A sign-in of this run only kept nothing there: without a store it is over all the same.
    if (!thisRunOnly) throw;
    logFailure("logout", e);
  }
}

// Reads the pair that only a login with manterLogado writes; sign-up and confirmation do not touch
// it.
TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::carregarCredenciais() {
  const std::optional<QString> email = co_await store_->read(key(kOrvantaEmailKey));
  const std::optional<QString> password = co_await store_->read(key(kOrvantaPasswordKey));
  co_return Reply{{QStringLiteral("email"), email.value_or(QString())},
                  {QStringLiteral("senha"), password.value_or(QString())}};
}

// Shared by the device and contact operations. Without a token it answers at once and no request
// goes out. The status is not examined: a 401 here returns the server's object and leaves the
// session alone, as only usuarioAtual acts on a refusal.
TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::authenticated(Verb verb, QString path,
                                                                      std::optional<Json> body) {
  const std::optional<QString> token = co_await getToken();
  if (!token || token->isEmpty()) co_return toReply(failure(kOrvantaNotAuthenticated));
  Json reply;
  bool failed = false;
  try {
    Answer answer =
        co_await send(verb, std::move(path), std::move(body), token, config_.requestLimit);
    reply = std::move(answer.body);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("contatos", e);
    failed = true;
  }
  if (failed) co_return toReply(failure(kOrvantaNoCloudConnection));
  co_return toReply(reply);
}

TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::registrarDispositivo(QString deviceUid,
                                                                             QString name) {
  co_return co_await authenticated(Verb::post, QStringLiteral("/api/dispositivos"),
                                   deviceBody(deviceUid, name));
}

TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::listarContatosNuvem() {
  co_return co_await authenticated(Verb::get, QStringLiteral("/api/contatos"), std::nullopt);
}

TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::salvarContatoNuvem(
    QString pendrellId, QString name, std::optional<QString> photo) {
  Json body = contactBody(pendrellId, name, photo);
  co_return co_await authenticated(Verb::post, QStringLiteral("/api/contatos"), std::move(body));
}

TiedTask<OrvantaAuthService::Reply> OrvantaAuthService::removerContatoNuvem(QString pendrellId) {
  // The ID is one path segment, whatever it holds.
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(pendrellId));
  // An ID "a/b c" becomes "a%2Fb%20c", so its slash cannot split the path. send parses the URL as
  // already encoded and does not escape the percent signs again.
  co_return co_await authenticated(Verb::delete_, QStringLiteral("/api/contatos/") + encoded,
                                   std::nullopt);
}

}  // namespace orvanta
