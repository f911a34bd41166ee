// The client of the edition's own account API: sign-in, sign-up, e-mail confirmation, the
// current user, sign-out, this computer's registration and the user's cloud contacts. Separate
// from the product family's account server: its own address, token and storage.
//
// Every operation answers; network errors, time-outs, undecodable bodies and bodies that are no
// JSON object end in a failure record ({"ok": false, "erro": ...}) or in no user. Every request
// has a time limit (20 s; "/api/me" 8 s), so a server that never answers cannot hold a page.
//
// What is kept, in the window's secure store (the system keychain, never a plain file; without a
// keychain the writes fail and nothing is kept: a sign-in with "Manter logado" then fails saying
// so, one without it holds for this run): the session token ("orvanta_token", only for a
// sign-in with "Manter logado", a sign-up or a confirmation), the user record ("orvanta_usuario")
// and the e-mail and password of the last kept sign-in ("orvanta_email", "orvanta_senha"), which
// survive a sign-out and only prefill the sign-in page.
//
// One service per window (only the main window does account work); it holds the token and user
// record of a sign-in for this run only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class SecureStore;
class WindowContext;

struct OrvantaAuthConfig {
  // The API's origin without a trailing slash; each operation appends its path.
  QUrl base;
  std::chrono::milliseconds requestLimit{20000};
  std::chrono::milliseconds meLimit{8000};
};

// The keys of the secure store.
inline constexpr char kOrvantaTokenKey[] = "orvanta_token";
inline constexpr char kOrvantaUserKey[] = "orvanta_usuario";
inline constexpr char kOrvantaEmailKey[] = "orvanta_email";
inline constexpr char kOrvantaPasswordKey[] = "orvanta_senha";

// The failure texts the service makes itself.
inline constexpr char kOrvantaNoConnection[] = "Não foi possível conectar ao servidor.";
inline constexpr char kOrvantaNoCloudConnection[] = "Nao foi possivel conectar ao servidor.";
inline constexpr char kOrvantaNotAuthenticated[] = "Nao autenticado";
// A kept sign-in that the server accepted but the system's secure store could not keep.
inline constexpr char kOrvantaSecureStoreFailed[] =
    "O servidor aceitou o login, mas o armazenamento seguro do sistema (chaveiro) não está "
    "disponível para manter a sessão. Desmarque \"Manter logado\" para entrar sem guardá-la.";

// The build's address of the edition API, used unless the core's built-in option
// "orvanta-api-server" names another (the stand-in core reads it from its configuration).
QUrl defaultOrvantaApiBase();
// The address that option names, when it is an http(s) origin; plain http only to a loopback
// host, since passwords travel to it.
std::optional<QUrl> parseOrvantaApiBase(const QString& text);

class OrvantaAuthService : public QObject {
  Q_OBJECT
 public:
  using Reply = QVariantMap;

  OrvantaAuthService(WindowContext& context, SecureStore& store, OrvantaAuthConfig config);

  // The window's service: the one registered in its keyed store, else one made with the
  // configured address and the window's secure store.
  static OrvantaAuthService& of(WindowContext& context);
  // Puts a service with this configuration into the window's keyed store.
  static OrvantaAuthService& install(WindowContext& context, OrvantaAuthConfig config);

  const OrvantaAuthConfig& config() const { return config_; }

  // The token of this run's sign-in, else the kept one; none when signed out. Store failures
  // are passed on.
  TiedTask<std::optional<QString>> getToken();
  TiedTask<Reply> login(QString email, QString password, bool manterLogado);
  TiedTask<Reply> cadastro(QString name, QString email, QString password);
  TiedTask<Reply> confirmarEmail(QString email, QString code);
  TiedTask<Reply> reenviarConfirmacao(QString email);
  // {"ok": true, "usuario": ...} (the server's user, else the saved one) or none (signed out, or
  // refused with 401 or 403).
  TiedTask<std::optional<Reply>> usuarioAtual();
  TiedTask<void> logout();
  // {"email": the remembered e-mail, "senha": the remembered password}, "" when absent.
  TiedTask<Reply> carregarCredenciais();
  TiedTask<Reply> registrarDispositivo(QString deviceUid, QString name);
  TiedTask<Reply> listarContatosNuvem();
  // "foto" is sent only when it is a non-empty text.
  TiedTask<Reply> salvarContatoNuvem(QString pendrellId, QString name,
                                     std::optional<QString> photo = std::nullopt);
  TiedTask<Reply> removerContatoNuvem(QString pendrellId);

  // One answer of the server, as the service reads it.
  struct Answer {
    int status = 0;
    nlohmann::ordered_json body;  // an object
  };
  // The body decoded by its content type (UTF-8 for JSON without a charset, its charset when it
  // names one, Latin-1 otherwise); nullopt unless it is a JSON object. Exposed for the fuzzer.
  static std::optional<nlohmann::ordered_json> decodeBody(const QByteArray& bytes,
                                                          const QString& contentType);
  static Reply toReply(const nlohmann::ordered_json& object);

 private:
  enum class Verb { get, post, delete_ };
  // Throws std::runtime_error on a network failure, a time-out or a body that is no object.
  TiedTask<Answer> send(Verb verb, QString path, std::optional<nlohmann::ordered_json> body,
                        std::optional<QString> token, std::chrono::milliseconds limit);
  TiedTask<Reply> authenticated(Verb verb, QString path,
                                std::optional<nlohmann::ordered_json> body);
  TiedTask<void> salvarUsuario(nlohmann::ordered_json usuario);
  TiedTask<std::optional<nlohmann::ordered_json>> usuarioSalvo();
  TiedTask<void> keepSession(nlohmann::ordered_json reply);

  QPointer<WindowContext> context_;
  SecureStore* store_;
  OrvantaAuthConfig config_;
  std::optional<QString> memoryToken_;
  std::optional<nlohmann::ordered_json> memoryUser_;
};

}  // namespace orvanta
