// The edition's own account against the loopback account server: the service (kept and
// this-run sign-in, confirmation, "/api/me" and its fallbacks, the cloud contacts' requests,
// the time limit of every request), the sign-in and account pages, and the home's contacts
// (stored order, pending removals, one cloud call at a time) with their pages. The secure store
// is the real plugin over an in-memory backend, the core the stand-in with a temporary folder.
#include <QCheckBox>
#include <QClipboard>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "account/model/orvanta_auth_service.h"
#include "account/ui/orvanta_auth_page.h"
#include "account/ui/orvanta_conta_page.h"
#include "base/clock.h"
#include "context/secure_store.h"
#include "edition_server.h"
#include "home/model/orvanta_contatos.h"
#include "home/model/recent_peers_model.h"
#include "home/ui/orvanta_home_v2.h"
#include "home/ui/orvanta_peers_page.h"
#include "native_plugins.h"
#include "plugin_channels.h"
#include "secure_storage_plugin.h"
#include "session/peer_model.h"
#include "shell/theme/my_theme.h"
#include "shell_fixtures/contrast.h"
#include "shell_fixtures/core_page_window.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The password of the account made by signInKept and by several tests.
// passwordOnlyInTheSecureStore searches files and log lines for this exact text, so it has to stay
// something that cannot turn up there for another reason.
const char kPassword[] = "s3nha-Secreta!";

// The secret store's one entry, in memory; what was last written is all there is. Unreachable,
// it fails every call as the system's store does without a keyring service.
struct Vault {
  // The whole store is one text holding a JSON object of all keys. No value means that nothing was
  // written or that it was removed, which is not the same as an empty text.
  std::optional<QString> text;
  bool unreachable = false;
};

// Shares the Vault with the test, so a test can read it or switch it to unreachable while the
// plugin owns the backend. The Vault also outlives the window: dropping w_ and calling openWindow
// again puts a new backend over the same contents, which is how the tests play a restart.
class VaultBackend : public plugins::SecretBackend {
 public:
  explicit VaultBackend(std::shared_ptr<Vault> vault) : vault_(std::move(vault)) {}
  // check() runs inside the coroutine, so its exception is kept in the task and reaches whoever
  // awaits it, as a failed answer of a real store would.
  QCoro::Task<std::optional<QString>> read() override {
    check();
    co_return vault_->text;
  }
  // The closing co_return makes the body a coroutine. Without it check() would throw straight out
  // of the call, and no task would be returned.
  QCoro::Task<void> write(QString text) override {
    check();
    vault_->text = text;
    co_return;
  }
  QCoro::Task<void> remove() override {
    check();
    vault_->text.reset();
    co_return;
  }

 private:
  // Runs before the text is touched in each of the three operations, so a failed write or removal
  // leaves the vault exactly as it was. signInWithoutTheSecureStore relies on this when it expects
  // no text at the end.
  void check() const {
    if (vault_->unreachable)
      throw MethodCallError(QString::fromLatin1(plugins::kSecureStoreUnavailable),
                            QStringLiteral("No keychain service available"));
  }

 private:
  std::shared_ptr<Vault> vault_;
};

// Parses without exceptions: a body that is not JSON gives a discarded value, whose dump differs
// from the expected text, so the comparison fails in the ordinary way. Json keeps the order of
// insertion, so comparing dumps also checks the order of the fields, not only their values.
Json bodyOf(const Seen& seen) {
  return Json::parse(seen.body, nullptr, false);
}

// A missing key gives an empty string, so a comparison with an empty text holds both for an absent
// and for an empty value.
QString text(const QVariantMap& map, const char* key) {
  return map.value(QLatin1String(key)).toString();
}

}  // namespace

// Each test gets its own server, vault, log capture and window from init, while the core is loaded
// once and shared by them all. Qt Test runs the private slots as tests, except for init, cleanup
// and the like, and a slot whose name ends in _data fills the table for the test of the same name.
class TestOrvantaAccount : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<EditionServer> server_;
  std::unique_ptr<CorePageWindow> w_;
  // Held by the test and by the current backend together. It survives w_.reset(), so a later
  // openWindow finds what the earlier window stored.
  std::shared_ptr<Vault> vault_;
  std::unique_ptr<LogCapture> log_;
  // Not owned here. openWindow points it at the service of the window just opened, so after
  // w_.reset() it must not be used until openWindow has run again.
  OrvantaAuthService* service_ = nullptr;

  WindowContext& ctx() { return w_->ctx(); }

  // Builds a window over the loaded core, registers the secure storage plugin, puts the vault
  // behind it and installs the service aimed at the loopback server. server_ and vault_ must exist
  // before the call. The defaults leave ample time on a slow machine; only
  // everyRequestEndsWithinItsLimit passes short limits.
  void openWindow(std::chrono::milliseconds requestLimit = 20000ms,
                  std::chrono::milliseconds meLimit = 8000ms) {
    w_ = makeCorePageWindow(core_);
    Engine& engine = *w_->shell->engine;
    plugins::nativePluginEntry(plugins::kSecureStoragePlugin)(
        PluginRegistrar(engine, plugins::kSecureStoragePlugin));
    // The backend is replaced before the service is installed, so whatever the service reads or
    // writes goes to the vault and not to the keyring of the machine running the tests.
    plugins::SecureStoragePlugin::of(engine)->setBackend(std::make_unique<VaultBackend>(vault_));
    OrvantaAuthConfig config;
    config.base = QUrl(server_->base());
    config.requestLimit = requestLimit;
    config.meLimit = meLimit;
    service_ = &OrvantaAuthService::install(ctx(), config);
  }
  // The secure store's keys and values.
  QVariantMap stored() const {
    // Parses the vault anew at each call, so the result is a snapshot and not a live view.
    // QVariantMap sorts its keys, which is why the tests list the expected keys alphabetically and
    // not in the order they were written.
    if (!vault_->text) return {};
    return QJsonDocument::fromJson(vault_->text->toUtf8()).object().toVariantMap();
  }
  // Feeds the list through the same kind of event the core sends. The peers travel as JSON text
  // inside the event's JSON, so the array is serialised first and not nested.
  void loadRecent(const QJsonArray& peers) {
    recentPeerList(ctx())->updatePeers(QJsonObject{
        {"name", "load_recent_peers"},
        {"peers", QString::fromUtf8(QJsonDocument(peers).toJson(QJsonDocument::Compact))}});
  }
  QString localOption(const QString& key) { return w_->core().getLocalUiOption(key); }
  // Waits until the write has ended, so that a contacts object loaded on the next line already
  // sees the value.
  void setLocalOption(const QString& key, const QString& value) {
    waitTask(w_->core().setLocalUiOption(key, value));
  }
  // Creates Ana's account on the server and signs in with the last argument true, which stores the
  // session together with the e-mail and password. Tests that need a session start here and must
  // not have added the same account before.
  void signInKept() {
    server_->state.addAccount("Ana Souza", "ana@exemplo.com", kPassword);
    const QVariantMap reply = waitTask(
        service_->login(QStringLiteral("ana@exemplo.com"), QString::fromLatin1(kPassword), true));
    QCOMPARE(reply.value("ok"), QVariant(true));
  }
  // Every file under the config folder and every log line so far.
  QStringList everythingOutsideTheStore() {
    // Collected afresh at each call, so passwordOnlyInTheSecureStore calls it again after every
    // step. The log lines are those of the current test, since init makes a new capture; the
    // folder is the one shared by all tests.
    QStringList out;
    // QDir::Files alone leaves hidden files out, so the Hidden flag is needed for files whose
    // names start with a dot to be searched too.
    QDirIterator it(core_.configPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      if (file.open(QIODevice::ReadOnly)) out << QString::fromUtf8(file.readAll());
    }
    out << log_->lines;
    return out;
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.writeSettings("{}"));
    // The core is loaded once for the process: it sees the same folder in every test.
    QVERIFY(core_.load());
  }
  void init() {
    // The order matters: the log capture comes first so that it also records the start of the
    // server and the window, and openWindow comes last because it reads the server's address and
    // hands the vault to the backend.
    log_ = std::make_unique<LogCapture>();
    server_ = std::make_unique<EditionServer>();
    vault_ = std::make_shared<Vault>();
    openWindow();
  }
  void cleanup() {
    // The pages go first, while the window and the service they use still exist, and settle lets
    // their pending work finish before anything beneath them is taken away.
    w_->clearPages();
    QVERIFY(settle());
    // The core keeps its options from one test to the next, so contacts and pending removals left
    // here would show up in a later test. This has to happen while the window is open, because the
    // options are reached through it.
    setLocalOption("orvanta_contatos", "");
    setLocalOption("orvanta_contatos_removidos", "");
    // The window goes before the server, so that nothing in it is still talking to a server
    // already destroyed.
    w_.reset();
    QVERIFY(settle());
    server_.reset();
    log_.reset();
  }

  // ----------------------------------------------------------------------------------- service
  void keptSignInKeepsTheSessionAndTheCredentials() {
    // Starts from a store that already holds an older password, so the test also shows that a kept
    // sign-in replaces it and adds the other three keys.
    vault_->text = QStringLiteral("{\"orvanta_senha\":\"old-password\"}");
    signInKept();
    const QVariantMap keys = stored();
    QCOMPARE(QStringList(keys.keys()),
             (QStringList{"orvanta_email", "orvanta_senha", "orvanta_token", "orvanta_usuario"}));
    QCOMPARE(text(keys, "orvanta_senha"), QString::fromLatin1(kPassword));
    QCOMPARE(text(keys, "orvanta_email"), QString("ana@exemplo.com"));
    QVERIFY(text(keys, "orvanta_token").startsWith("tok-"));
    // The saved user is JSON text within the store's own JSON, so it is parsed a second time
    // before its name can be read.
    QCOMPARE(QJsonDocument::fromJson(text(keys, "orvanta_usuario").toUtf8()).object()["nome"],
             QJsonValue("Ana Souza"));
    QCOMPARE(waitTask(service_->getToken()), std::optional(text(keys, "orvanta_token")));
    // The sign-in body: e-mail trimmed, password as typed.
    const Json body = bodyOf(server_->server.last("/api/login"));
    QCOMPARE(body.dump(), Json({{"email", "ana@exemplo.com"}, {"senha", kPassword}}).dump());
    QCOMPARE(server_->server.last("/api/login").header("Authorization"), std::string("<none>"));
    // Sign-out deletes the session; the remembered e-mail and password stay and are offered back.
    waitTask(service_->logout());
    // Of the four keys only the token and the user go. Deleting the other two as well would leave
    // the sign-in page with nothing to offer.
    QCOMPARE(QStringList(stored().keys()), (QStringList{"orvanta_email", "orvanta_senha"}));
    QCOMPARE(waitTask(service_->getToken()), std::optional<QString>());
    const QVariantMap credentials = waitTask(service_->carregarCredenciais());
    QCOMPARE(credentials, (QVariantMap{{"email", "ana@exemplo.com"}, {"senha", kPassword}}));
    // Nothing remembered: both are empty texts.
    vault_->text.reset();
    // The vault was emptied behind the service, so a new window is opened: its service has nothing
    // in memory and can answer only from the empty store.
    w_.reset();
    QVERIFY(settle());
    openWindow();
    QCOMPARE(waitTask(service_->carregarCredenciais()),
             (QVariantMap{{"email", ""}, {"senha", ""}}));
  }

  // Ana is signed in and kept first, then Bia signs in for this run only. The second sign-in must
  // both work and clear what the first one left.
  void thisRunSignInStoresNothing() {
    signInKept();
    server_->state.addAccount("Bia", "bia@exemplo.com", "outra-senha");
    const QVariantMap reply = waitTask(service_->login(QStringLiteral("  bia@exemplo.com "),
                                                       QStringLiteral("outra-senha"), false));
    QCOMPARE(reply.value("ok"), QVariant(true));
    // Ana's four keys must be gone, not merely left unchanged; otherwise a restart would bring
    // back her session after Bia had signed in.
    QCOMPARE(stored(), QVariantMap());
    const std::optional<QString> token = waitTask(service_->getToken());
    QVERIFY(token && token->startsWith("tok-"));
    // The user of this run comes from memory while the server cannot be reached.
    server_->state.setFault("/api/me", EditionFault{.status = 500});
    const auto user = waitTask(service_->usuarioAtual());
    QVERIFY(user);
    QCOMPARE(text(user->value("usuario").toMap(), "email"), QString("bia@exemplo.com"));
  }

  // Without a reachable secure store (no keyring service): a kept sign-in that the server
  // accepted says that the store failed, not the server; one that is not kept signs in for this
  // run, shows its user and signs out.
  void signInWithoutTheSecureStore() {
    // Set after init has opened the window, so the store fails from the first use on, while the
    // server goes on answering normally.
    vault_->unreachable = true;
    server_->state.addAccount("Ana Souza", "ana@exemplo.com", kPassword);
    QVariantMap reply = waitTask(
        service_->login(QStringLiteral("ana@exemplo.com"), QString::fromLatin1(kPassword), true));
    QCOMPARE(reply.value("ok"), QVariant(false));
    const QString error = text(reply, "erro");
    // The message must name the store, carry the text thrown by VaultBackend::check and mention
    // the keep-signed-in option, which is the one to untick for a sign-in that works without a
    // store.
    QVERIFY2(error.contains(QLatin1String("armazenamento seguro")) &&
                 error.contains(QLatin1String("No keychain service available")) &&
                 error.contains(QLatin1String("Manter logado")),
             qPrintable(error));
    // The server did accept the sign-in, so the connection message would send the user looking in
    // the wrong place. The next check keeps the password out of the text shown.
    QVERIFY(!error.contains(QLatin1String(kOrvantaNoConnection)));
    QVERIFY(!error.contains(QLatin1String(kPassword)));
    // The same account and the same broken store, but with nothing to keep.
    // thisRunSignInStoresNothing shows that such a sign-in normally clears the store, so here a
    // failure to do that must not turn the sign-in into an error.
    reply = waitTask(
        service_->login(QStringLiteral("ana@exemplo.com"), QString::fromLatin1(kPassword), false));
    QCOMPARE(reply.value("ok"), QVariant(true));
    const std::optional<QString> token = waitTask(service_->getToken());
    QVERIFY(token && token->startsWith("tok-"));
    const auto user = waitTask(service_->usuarioAtual());
    QVERIFY(user);
    QCOMPARE(text(user->value("usuario").toMap(), "email"), QString("ana@exemplo.com"));
    waitTask(service_->logout());
    // Neither the refused write nor the sign-out may have left a text behind.
    QVERIFY(!vault_->text);
  }

  // An empty body column means that the fault sets no body of its own. An empty erro column means
  // that the reply carries no message, as in the rows where the server sent none.
  void signInFailuresChangeNothing_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<QString>("erro");
    QTest::newRow("ok without token")
        << "{\"ok\":true,\"usuario\":{\"nome\":\"X\"}}" << 200 << false << "";
    QTest::newRow("refused") << "{\"ok\":false,\"erro\":\"Senha errada\"}" << 401 << false
                             << "Senha errada";
    // Here "ok" is the text "true" and not the boolean, and the answer must not count as a sign-in
    // even though a token is present.
    QTest::newRow("ok as text") << "{\"ok\":\"true\",\"token\":\"t\"}" << 200 << false << "";
    QTest::newRow("html page") << "" << 502 << true << "Não foi possível conectar ao servidor.";
    QTest::newRow("not an object")
        << "[1,2]" << 200 << false << "Não foi possível conectar ao servidor.";
  }
  void signInFailuresChangeNothing() {
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(bool, malformed);
    QFETCH(QString, erro);
    // Ana is kept before the failing attempt, which is itself made without keeping. Had that
    // attempt counted as a success it would have cleared the store, so an unchanged store proves
    // that it was treated as a failure.
    signInKept();
    const QVariantMap before = stored();
    EditionFault fault{.status = status, .malformed = malformed};
    if (!body.isEmpty()) fault.body = body.toStdString();
    server_->state.setFault("/api/login", fault);
    const QVariantMap reply = waitTask(
        service_->login(QStringLiteral("x@exemplo.com"), QStringLiteral("qualquer"), false));
    QCOMPARE(text(reply, "erro"), erro);
    QCOMPARE(stored(), before);
  }

  // Name and e-mail are sent without the blanks around them. The sign-up stores nothing; only the
  // confirmed code brings a session.
  void confirmationFlowKeepsTheSession() {
    const QVariantMap signup =
        waitTask(service_->cadastro(QStringLiteral(" Caio "), QStringLiteral("caio@exemplo.com "),
                                    QString::fromLatin1(kPassword)));
    QCOMPARE(signup.value("requer_confirmacao"), QVariant(true));
    QCOMPARE(bodyOf(server_->server.last("/api/cadastro")).dump(),
             Json({{"nome", "Caio"},
                   {"email", "caio@exemplo.com"},
                   {"senha", kPassword},
                   {"aceitou_termos", true}})
                 .dump());
    QCOMPARE(stored(), QVariantMap());
    const QString wrong =
        waitTask(service_->confirmarEmail("caio@exemplo.com", "000000")).value("erro").toString();
    QCOMPARE(wrong, QString("Código inválido ou expirado."));
    QCOMPARE(waitTask(service_->reenviarConfirmacao("caio@exemplo.com")).value("ok"),
             QVariant(true));
    // Read after the resend, so it is the code valid now, whether or not the resend made a new
    // one.
    const QString code = QString::fromStdString(server_->state.codeFor("caio@exemplo.com"));
    const QVariantMap confirmed =
        waitTask(service_->confirmarEmail("caio@exemplo.com", " " + code + " "));
    QCOMPARE(confirmed.value("ok"), QVariant(true));
    QCOMPARE(QString::fromStdString(bodyOf(server_->server.last("/api/confirmar-email"))["codigo"]),
             code);
    // Confirming stores the session but no e-mail or password: the call is given no password, so
    // there are no credentials to remember as there are after a kept sign-in.
    QCOMPARE(QStringList(stored().keys()), (QStringList{"orvanta_token", "orvanta_usuario"}));
  }

  // "/api/me": the user; only a 401 or 403 signs out; any other answer without "ok" (a 5xx, a
  // 404, a 200 with "ok" false), an HTML page or a network failure falls back to the saved user.
  void currentUserAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<bool>("userShown");
    QTest::addColumn<bool>("signedOut");
    QTest::newRow("ok") << 0 << "" << false << true << false;
    QTest::newRow("500") << 500 << "" << false << true << false;
    QTest::newRow("html 502") << 0 << "" << true << true << false;
    QTest::newRow("401") << 401 << "" << false << false << true;
    QTest::newRow("403") << 403 << "" << false << false << true;
    QTest::newRow("200 ok false") << 200 << "{\"ok\":false,\"erro\":\"Conta suspensa\"}" << false
                                  << true << false;
    QTest::newRow("404 ok false") << 404 << "{\"ok\":false}" << false << true << false;
    QTest::newRow("400 no ok") << 400 << "{}" << false << true << false;
  }
  void currentUserAnswers() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, malformed);
    QFETCH(bool, userShown);
    QFETCH(bool, signedOut);
    signInKept();
    EditionFault fault{.status = status, .malformed = malformed};
    if (!body.isEmpty()) fault.body = body.toStdString();
    // The "ok" row has status 0, no body and is not malformed, so no fault is set and the server's
    // own answer is used.
    if (status != 0 || malformed || !body.isEmpty()) server_->state.setFault("/api/me", fault);
    const auto user = waitTask(service_->usuarioAtual());
    // In every row exactly one of userShown and signedOut is true: either a user comes back and
    // the session stays, or none comes back and the session is deleted.
    QCOMPARE(user.has_value(), userShown);
    if (user) QCOMPARE(text(user->value("usuario").toMap(), "nome"), QString("Ana Souza"));
    // Token and saved user must go or stay together. A user left without its token, or the
    // reverse, would be half a session.
    QCOMPARE(stored().contains("orvanta_token"), !signedOut);
    QCOMPARE(stored().contains("orvanta_usuario"), !signedOut);
    QVERIFY(server_->server.last("/api/me").header("Authorization").starts_with("Bearer tok-"));
  }

  // Without a token both calls answer by themselves. The empty request record also shows that
  // opening the window sends nothing to the server.
  void currentUserWithoutTokenAsksNothing() {
    QCOMPARE(waitTask(service_->usuarioAtual()), std::optional<QVariantMap>());
    QVERIFY(server_->server.seen().empty());
    const QVariantMap reply = waitTask(service_->listarContatosNuvem());
    QCOMPARE(reply, (QVariantMap{{"ok", false}, {"erro", "Nao autenticado"}}));
    QVERIFY(server_->server.seen().empty());
  }

  void cloudContactRequests() {
    signInKept();
    QCOMPARE(waitTask(service_->salvarContatoNuvem("123 456", "Loja", QString())).value("ok"),
             QVariant(true));
    const Json saved = bodyOf(server_->server.last("/api/contatos"));
    // The empty third argument adds no field: the body has just the id and the name.
    QCOMPARE(saved.dump(), Json({{"pendrell_id", "123 456"}, {"nome", "Loja"}}).dump());
    QCOMPARE(waitTask(service_->removerContatoNuvem("123 456/x")).value("ok"), QVariant(true));
    const std::vector<std::string> targets = server_->state.deleteTargets();
    QCOMPARE(targets.size(), size_t(1));
    // The id becomes a single path segment: the blank turns into %20 and the slash into %2F. Left
    // as it is, the slash in "123 456/x" would start a further segment and address something else.
    QCOMPARE(QString::fromStdString(targets[0]), QString("/api/contatos/123%20456%2Fx"));
    QCOMPARE(server_->server.seen().back().body, std::string());
    QCOMPARE(waitTask(service_->registrarDispositivo("987654321", "desk-01")).value("ok"),
             QVariant(true));
    QCOMPARE(bodyOf(server_->server.last("/api/dispositivos")).dump(),
             Json({{"device_uid", "987654321"}, {"nome", "desk-01"}}).dump());
    // A failure of the network is the unaccented record.
    server_->state.setFault("*", EditionFault{.malformed = true});
    QCOMPARE(waitTask(service_->listarContatosNuvem()),
             (QVariantMap{{"ok", false}, {"erro", "Nao foi possivel conectar ao servidor."}}));
  }

  // The bar: against a server that never answers, every request ends within its limit.
  void everyRequestEndsWithinItsLimit() {
    // Signed in under the usual limits (on a loaded machine the sign-in itself can take longer
    // than the short ones), then a window with the short limits over the same store.
    w_.reset();
    QVERIFY(settle());
    openWindow();
    signInKept();
    waitTask(service_->usuarioAtual());
    w_.reset();
    QVERIFY(settle());
    // Normal requests get 400 ms and "/api/me" gets 300 ms. The session was stored by the window
    // before this one, so the new service starts already signed in.
    openWindow(400ms, 300ms);
    // A token, no saved user.
    waitTask(secureStore(ctx()).remove(QStringLiteral("orvanta_usuario")));
    server_->state.setFault("*", EditionFault{.hang = true});
    // Runs one call and checks the time it took. With a limit of 400 ms the call has to end before
    // 2900 ms, with 300 ms before 2800 ms.
    const auto limited = [](const char* what, auto run, std::chrono::milliseconds limit) {
      QElapsedTimer clock;
      clock.start();
      run();
      // The limit and a margin for a loaded machine, far below the server's hold.
      QVERIFY2(clock.elapsed() < limit.count() + 2500, what);
    };
    // Two spellings of the same failure: the sign-in, sign-up and confirmation calls answer with
    // accents, the device and contact calls without. Both are compared exactly, so a changed
    // accent fails the test.
    const QVariantMap accented{{"ok", false}, {"erro", "Não foi possível conectar ao servidor."}};
    const QVariantMap plain{{"ok", false}, {"erro", "Nao foi possivel conectar ao servidor."}};
    limited(
        "login", [&] { QCOMPARE(waitTask(service_->login("a@b.com", "123456", true)), accented); },
        400ms);
    limited(
        "cadastro",
        [&] { QCOMPARE(waitTask(service_->cadastro("A", "a@b.com", "123456")), accented); }, 400ms);
    limited(
        "confirmar",
        [&] { QCOMPARE(waitTask(service_->confirmarEmail("a@b.com", "123456")), accented); },
        400ms);
    limited(
        "reenviar", [&] { QCOMPARE(waitTask(service_->reenviarConfirmacao("a@b.com")), accented); },
        400ms);
    // With a token but no saved user there is nothing to fall back to, so running into the limit
    // gives no user at all.
    limited(
        "me", [&] { QCOMPARE(waitTask(service_->usuarioAtual()), std::optional<QVariantMap>()); },
        300ms);
    limited(
        "dispositivos",
        [&] { QCOMPARE(waitTask(service_->registrarDispositivo("1", "d")), plain); }, 400ms);
    limited(
        "listar", [&] { QCOMPARE(waitTask(service_->listarContatosNuvem()), plain); }, 400ms);
    limited(
        "salvar", [&] { QCOMPARE(waitTask(service_->salvarContatoNuvem("1", "n")), plain); },
        400ms);
    limited(
        "remover", [&] { QCOMPARE(waitTask(service_->removerContatoNuvem("1")), plain); }, 400ms);
    // Shows that the server really held requests. Without this check, calls that failed at once
    // for some other reason would pass the time limits too.
    QVERIFY(server_->state.hanging() > 0);
    // The sign-in page shows the failure and takes input again.
    auto* page = w_->show(new OrvantaAuthPage(ctx(), [] {}));
    QVERIFY(waitUntil([page] { return !page->carregando(); }));
    newestChild<QLineEdit>(page, "AuthEmail")->setText("a@b.com");
    newestChild<QLineEdit>(page, "AuthSenha")->setText("123456");
    page->enviar();
    QVERIFY(page->enviando());
    // Waits at most 3 s for a request limited to 400 ms, so a page that stayed locked after the
    // failure would be caught here.
    QVERIFY(waitUntil([page] { return !page->enviando(); }, 3000));
    QCOMPARE(page->erro(), std::optional<QString>("Não foi possível conectar ao servidor."));
    // Lets go of the held requests, so that cleanup does not take the server down with requests
    // still waiting.
    server_->state.releaseHangs();
  }

  // A kept sign-in's password is in the secure store only: in no file, option or log line after
  // sign-in, sign-out and a restart, where the sign-in page offers it back.
  void passwordOnlyInTheSecureStore() {
    server_->state.addAccount("Ana", "ana@exemplo.com", kPassword);
    bool done = false;
    auto* page = w_->show(new OrvantaAuthPage(ctx(), [&done] { done = true; }));
    QVERIFY(waitUntil([page] { return !page->carregando(); }));
    // The vault is empty at this point, so the page has no e-mail to offer. After the restart
    // below, the same field must come filled.
    QCOMPARE(newestChild<QLineEdit>(page, "AuthEmail")->text(), QString());
    newestChild<QLineEdit>(page, "AuthEmail")->setText("ana@exemplo.com");
    newestChild<QLineEdit>(page, "AuthSenha")->setText(kPassword);
    page->enviar();
    QVERIFY(waitUntil([&done] { return done; }));
    QCOMPARE(text(stored(), "orvanta_senha"), QString::fromLatin1(kPassword));
    for (const QString& kept : everythingOutsideTheStore()) QVERIFY(!kept.contains(kPassword));
    waitTask(service_->logout());
    for (const QString& kept : everythingOutsideTheStore()) QVERIFY(!kept.contains(kPassword));
    // Restart: a new window over the same store and folder; the sign-in page offers the e-mail
    // and the password.
    delete page;
    w_.reset();
    QVERIFY(settle());
    openWindow();
    page = w_->show(new OrvantaAuthPage(ctx(), [] {}));
    // The end of loading is not enough: the test also waits for the e-mail to appear, which is the
    // sign that the stored credentials have reached the fields.
    QVERIFY(waitUntil([this, page] {
      return !page->carregando() &&
             newestChild<QLineEdit>(page, "AuthEmail")->text() == "ana@exemplo.com";
    }));
    QCOMPARE(newestChild<QLineEdit>(page, "AuthSenha")->text(), QString::fromLatin1(kPassword));
    for (const QString& kept : everythingOutsideTheStore()) QVERIFY(!kept.contains(kPassword));
    // A sign-in for this run only forgets them.
    QCOMPARE(waitTask(service_->login("ana@exemplo.com", kPassword, false)).value("ok"),
             QVariant(true));
    QCOMPARE(stored(), QVariantMap());
  }

  // --------------------------------------------------------------------------- sign-in page
  void validationOrder_data() {
    QTest::addColumn<bool>("cadastro");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("terms");
    QTest::addColumn<QString>("erro");
    // Every field is wrong here: no name, a bad e-mail, a short and unequal password, terms not
    // accepted. Only the name's message may come back, which fixes it as the first check.
    QTest::newRow("name before e-mail") << true << ""
                                        << "bad"
                                        << "1"
                                        << "2" << false << "Informe seu nome.";
    QTest::newRow("e-mail") << false << ""
                            << "a@b.c"
                            << "123456"
                            << "" << false << "Informe um e-mail válido.";
    QTest::newRow("blank in e-mail") << false << ""
                                     << "a b@c.com"
                                     << "123456"
                                     << "" << false << "Informe um e-mail válido.";
    // In a regular expression a closing $ also matches just before a final line break, so this row
    // holds the check to the very end of the text.
    QTest::newRow("line break after e-mail") << false << ""
                                             << "a@b.com\n"
                                             << "123456"
                                             << "" << false << "Informe um e-mail válido.";
    // Five characters, one fewer than the least allowed; the rows that pass use exactly six.
    QTest::newRow("short password")
        << false << ""
        << "a@b.com"
        << "12345"
        << "" << false << "A senha precisa ter pelo menos 6 caracteres.";
    // Both the repeated password and the terms are wrong, and the password is the one reported:
    // 123457 against 123456.
    QTest::newRow("unequal before terms") << true << "A"
                                          << "a@b.com"
                                          << "123456"
                                          << "123457" << false << "As senhas não são iguais.";
    QTest::newRow("terms") << true << "A"
                           << "a@b.com"
                           << "123456"
                           << "123456" << false
                           << "Para criar sua conta, aceite os Termos de Uso e a Política de "
                              "Privacidade.";
    QTest::newRow("sign-up ok") << true << "A"
                                << "a@b.com"
                                << "123456"
                                << "123456" << true << "";
    // Name and confirmation are empty and the terms are not accepted, yet the input is valid:
    // these three are checked for a sign-up only.
    QTest::newRow("sign-in ok") << false << ""
                                << "a@b.com"
                                << "123456"
                                << "" << false << "";
  }
  void validationOrder() {
    QFETCH(bool, cadastro);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, terms);
    QFETCH(QString, erro);
    // The check needs no page. It returns no value when the input is valid, which is turned into
    // an empty text to match the table's last column.
    QCOMPARE(
        OrvantaAuthPage::validateSubmission(cadastro, name, email, password, confirmation, terms)
            .value_or(QString()),
        erro);
  }

  void signInPageSendsTrimmedEmailAndUntrimmedPassword() {
    server_->state.addAccount("Ana", "ana@exemplo.com", " senha com espaco ");
    int done = 0;
    auto* page = w_->show(new OrvantaAuthPage(ctx(), [&done] { ++done; }));
    QVERIFY(waitUntil([page] { return !page->carregando(); }));
    QVERIFY(newestChild<QWidget>(page, "AuthColumn")->isVisible());
    newestChild<QLineEdit>(page, "AuthEmail")->setText("  Ana@Exemplo.COM ");
    // Five characters fail the page's own check, so the click shows the message and the server
    // sees no request.
    newestChild<QLineEdit>(page, "AuthSenha")->setText("12345");
    QTest::mouseClick(newestChild<QPushButton>(page, "AuthEnviar"), Qt::LeftButton);
    QCOMPARE(page->erro(), std::optional<QString>("A senha precisa ter pelo menos 6 caracteres."));
    QVERIFY(server_->server.seen().empty());
    newestChild<QLineEdit>(page, "AuthSenha")->setText(" senha com espaco ");
    QTest::keyClick(newestChild<QLineEdit>(page, "AuthSenha"), Qt::Key_Return);
    // While the request runs, the actions do nothing.
    QVERIFY(page->enviando());
    // Called while the request is running, the switch to sign-up must be ignored; otherwise the
    // answer would arrive at a form in another mode.
    page->trocarModo(true);
    QVERIFY(!page->modoCadastro());
    QVERIFY(waitUntil([&done] { return done == 1; }));
    QCOMPARE(bodyOf(server_->server.last("/api/login")).dump(),
             Json({{"email", "ana@exemplo.com"}, {"senha", " senha com espaco "}}).dump());
    // Success leaves the page in its sending state: the callback has run and the form is not
    // opened again. A failure does end that state, as signUpConfirmationCard shows.
    QVERIFY(page->enviando());
  }

  void signUpConfirmationCard() {
    int done = 0;
    auto* page = w_->show(new OrvantaAuthPage(ctx(), [&done] { ++done; }));
    QVERIFY(waitUntil([page] { return !page->carregando(); }));
    newestChild<QLineEdit>(page, "AuthEmail")->setText("novo@exemplo.com");
    QTest::mouseClick(newestChild<QPushButton>(page, "AbaCriar"), Qt::LeftButton);
    QVERIFY(page->modoCadastro());
    newestChild<QLineEdit>(page, "AuthNome")->setText("Novo");
    newestChild<QLineEdit>(page, "AuthSenha")->setText("abcdef");
    newestChild<QLineEdit>(page, "AuthConfirmarSenha")->setText("abcdef");
    newestChild<QWidget>(page, "AceitouTermos")->setProperty("checked", true);
    // The reply names no address: the typed one is shown.
    server_->state.setFault("/api/cadastro",
                            EditionFault{.body = "{\"ok\":true,\"requer_confirmacao\":true}"});
    page->enviar();
    QVERIFY(waitUntil([page] { return page->aguardandoConfirmacao(); }));
    QCOMPARE(page->emailPendente(), QString("novo@exemplo.com"));
    QVERIFY(newestChild<QWidget>(page, "AuthCardConfirmacao")->isVisible());
    server_->state.clearFaults();
    // The fixed reply above did not come from a real sign-up, so one is made through the service;
    // without it the server would hold no code for this address to be read further down.
    waitTask(service_->cadastro("Novo", "novo@exemplo.com", "abcdef"));
    const auto seen = server_->server.seen().size();
    // Each code breaks the rule in its own way: too short, a letter in it, and a blank inside six
    // characters. Blanks are dropped around a code but not within it.
    for (const char* code : {"12345", "12345a", "12 456"}) {
      newestChild<QLineEdit>(page, "AuthCodigo")->setText(code);
      page->confirmarEmail();
      QCOMPARE(page->erro(), std::optional<QString>("Digite o código de 6 dígitos."));
    }
    // The three codes were refused by the page itself, so the number of requests has not moved.
    QCOMPARE(server_->server.seen().size(), seen);
    // Six digits pass the page's check, so this code does go out, and the refusal shown is the
    // server's.
    newestChild<QLineEdit>(page, "AuthCodigo")->setText("000000");
    page->confirmarEmail();
    QVERIFY(waitUntil([page] { return !page->enviando(); }));
    QCOMPARE(page->erro(), std::optional<QString>("Código inválido ou expirado."));
    // Typed, the field takes six characters; pasted with blanks around it, the whole code is
    // taken and sent without them.
    auto* codeField = newestChild<QLineEdit>(page, "AuthCodigo");
    codeField->clear();
    QTest::keyClicks(codeField, "1234567");
    QCOMPARE(codeField->text(), QString("123456"));
    const QString code = QString::fromStdString(server_->state.codeFor("novo@exemplo.com"));
    codeField->clear();
    QGuiApplication::clipboard()->setText(" " + code + " ");
    codeField->paste();
    QCOMPARE(codeField->text(), " " + code + " ");
    QTest::keyClick(codeField, Qt::Key_Return);
    QVERIFY(waitUntil([&done] { return done == 1; }));
    QVERIFY(stored().contains("orvanta_token"));
    // Back to the account card: the mode and the e-mail are as they were; a mode switch clears
    // the password and keeps the e-mail.
    page->voltarDaConfirmacao();
  }

  // Switches there and back, so the page ends in its first mode. The empty password therefore
  // comes from the switch itself and not from a different form being shown.
  void modeSwitchKeepsEmailClearsPassword() {
    auto* page = w_->show(new OrvantaAuthPage(ctx(), [] {}));
    QVERIFY(waitUntil([page] { return !page->carregando(); }));
    newestChild<QLineEdit>(page, "AuthEmail")->setText("x@y.com");
    newestChild<QLineEdit>(page, "AuthSenha")->setText("abcdef");
    page->trocarModo(true);
    page->trocarModo(false);
    QCOMPARE(newestChild<QLineEdit>(page, "AuthEmail")->text(), QString("x@y.com"));
    QCOMPARE(newestChild<QLineEdit>(page, "AuthSenha")->text(), QString());
  }

  // A session found on opening is not a new sign-in: the page shows its signed-in label, and the
  // callback must not run.
  void keptSessionShowsAuthenticated() {
    signInKept();
    bool ran = false;
    auto* page = w_->show(new OrvantaAuthPage(ctx(), [&ran] { ran = true; }));
    QVERIFY(waitUntil([page] { return !page->carregando(); }));
    QVERIFY(page->autenticado());
    QVERIFY(newestChild<QLabel>(page, "AuthAutenticado")->isVisible());
    QVERIFY(!ran);
  }

  // --------------------------------------------------------------------------- account page
  void accountPageReloadsSilentlyEvery15s() {
    auto clock = std::make_unique<ManualClock>();
    // The context takes ownership of the clock, so a plain pointer is kept to move the time by
    // hand. The clock must be in place before the page is created, since the page's timer is
    // checked against it.
    ManualClock* manual = clock.get();
    ctx().setClock(std::move(clock));
    signInKept();
    auto* page = w_->show(new OrvantaContaPage(ctx()));
    QVERIFY(waitUntil([page] { return page->usuario().has_value(); }));
    QCOMPARE(newestChild<QLabel>(page, "ContaNome")->text(), QString("Ana Souza"));
    QCOMPARE(newestChild<QLabel>(page, "ContaEmail")->text(), QString("ana@exemplo.com"));
    // Counts all "/api/me" requests so far, so the test compares with the count taken before and
    // not with a fixed number.
    const auto asked = [this] {
      int n = 0;
      for (const Seen& s : server_->server.seen()) n += s.path == "/api/me" ? 1 : 0;
      return n;
    };
    const int before = asked();
    // The reload falls due 15000 ms from now: advancing 14999 ms must ask nothing, and the 1 ms
    // added later must send exactly one request.
    const qint64 due = manual->nowMs() + 15000;
    QVERIFY(manual->hasTimerDueAt(due));
    manual->advance(14999ms);
    QCOMPARE(asked(), before);
    // The server now refuses the session: the silent reload signs out, without a spinner page.
    server_->state.revokeTokens();
    // The spy is created before the clock moves, so the signal of the reload cannot be missed.
    QSignalSpy loaded(page, &OrvantaContaPage::loaded);
    manual->advance(1ms);
    QVERIFY(!page->carregando());
    QVERIFY(loaded.wait(5000));
    QCOMPARE(asked(), before + 1);
    QVERIFY(page->authPage() != nullptr);
    QVERIFY(!stored().contains("orvanta_token"));
    // Signed out, the timer asks nothing.
    manual->advance(15000ms);
    QVERIFY(settle());
    QCOMPARE(asked(), before + 1);
  }

  void accountPageSignOutAndFallbacks() {
    signInKept();
    auto* page = w_->show(new OrvantaContaPage(ctx()));
    QVERIFY(waitUntil([page] { return page->usuario().has_value(); }));
    // Offline: the saved user stays shown after a refresh; a second press is ignored.
    server_->state.setFault("/api/me", EditionFault{.status = 503});
    page->refreshNow();
    QVERIFY(page->atualizando());
    // The button is disabled while the refresh runs, and refreshNow is then called directly to
    // show that a second call does no harm even without the button's guard.
    QVERIFY(!newestChild<QPushButton>(page, "ContaAtualizar")->isEnabled());
    page->refreshNow();
    QVERIFY(waitUntil([page] { return !page->atualizando(); }));
    QVERIFY(page->usuario().has_value());
    QCOMPARE(newestChild<QLabel>(page, "ContaNome")->text(), QString("Ana Souza"));
    QTest::mouseClick(newestChild<QPushButton>(page, "ContaSair"), Qt::LeftButton);
    QVERIFY(waitUntil([page] { return page->authPage() != nullptr; }));
    QVERIFY(!page->carregando());
    OrvantaAuthPage* auth = page->authPage();
    // Signing out puts the sign-in page in the account page's place. That page loads the
    // credentials from the store by itself, so the test waits for its fields to fill.
    QVERIFY(waitUntil([this, auth] {
      return !auth->carregando() &&
             newestChild<QLineEdit>(auth, "AuthEmail")->text() == "ana@exemplo.com";
    }));
    QCOMPARE(newestChild<QLineEdit>(auth, "AuthSenha")->text(), QString::fromLatin1(kPassword));
    QCOMPARE(QStringList(stored().keys()), (QStringList{"orvanta_email", "orvanta_senha"}));
  }

  // The account's dark screens read on their own grounds whatever the app's theme: the heading
  // of the account page (also as a settings tab in the light theme) and the sign-in's check
  // boxes, ticked or not.
  void accountScreensReadInTheLightTheme() {
    ctx().theme().setThemeMode(ThemeMode::light);
    ctx().theme().attachWindow(w_->root());
    // The window is really shown and exposed, because the checks below read pixels and skip
    // widgets that are not visible.
    w_->root()->resize(1000, 800);
    w_->root()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_->root()));
    auto* page = w_->show(new OrvantaAuthPage(ctx(), [] {}));
    QVERIFY(waitUntil([page] { return !page->carregando(); }));
    QVERIFY(waitUntil(
        [this, page] { return newestChild<QCheckBox>(page, "ManterLogado")->isVisible(); }));
    // The box on the card's ground, as drawn.
    const auto boxSeen = [this, page](const char* name) {
      auto* box = newestChild<QCheckBox>(page, QString::fromLatin1(name));
      // A missing or hidden box counts as contrast 0, so it fails the check below instead of being
      // passed over.
      if (box == nullptr || !box->isVisible()) return 0.0;
      // Scrolled into view: the form is longer than the window.
      for (QWidget* w = box->parentWidget(); w != nullptr; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(box, 0, 40);
      const QImage picture = page->grab().toImage();
      const QPoint at = box->mapTo(page, QPoint(0, 0));
      // The ground is read one pixel above the box, at the middle of its width, where the card
      // shows and the box does not.
      const QColor card = picture.pixelColor(at + QPoint(box->width() / 2, -1));
      return strongestContrast(picture, QRect(at, box->size()), card);
    };
    for (bool ticked : {false, true}) {
      newestChild<QCheckBox>(page, "ManterLogado")->setChecked(ticked);
      const double seen = boxSeen("ManterLogado");
      QVERIFY2(seen >= 3, qPrintable(QStringLiteral("keep signed in, %1: %2")
                                         .arg(ticked ? "ticked" : "unticked")
                                         .arg(seen)));
    }
    QTest::mouseClick(newestChild<QPushButton>(page, "AbaCriar"), Qt::LeftButton);
    QVERIFY(page->modoCadastro());
    for (bool ticked : {false, true}) {
      newestChild<QCheckBox>(page, "AceitouTermos")->setChecked(ticked);
      const double seen = boxSeen("AceitouTermos");
      QVERIFY2(seen >= 3,
               qPrintable(
                   QStringLiteral("terms, %1: %2").arg(ticked ? "ticked" : "unticked").arg(seen)));
    }
    delete page;
    signInKept();
    auto* account = w_->show(new OrvantaContaPage(ctx()));
    QVERIFY(waitUntil([account] { return account->usuario().has_value(); }));
    // The heading is found by its visible text, so changing that text means changing this test as
    // well. If several labels match, the last one is used.
    QLabel* heading = nullptr;
    for (auto* l : account->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == QLatin1String("Minha Conta")) heading = l;
    QVERIFY(heading != nullptr);
    const QImage accountPicture = account->grab().toImage();
    const QPoint headingAt = heading->mapTo(account, QPoint(0, 0));
    // Read two pixels to the left of the heading's corner, outside the label, so that no letter is
    // mistaken for the ground.
    const QColor ground = accountPicture.pixelColor(headingAt + QPoint(-2, 1));
    const double headingContrast =
        strongestContrast(accountPicture, QRect(headingAt, heading->size()), ground);
    // The heading must reach a contrast of 4.5, more than the 3 asked of the check boxes.
    QVERIFY2(headingContrast >= 4.5, qPrintable(QString::number(headingContrast)));
    delete account;
    ctx().theme().setThemeMode(ThemeMode::system);
  }

  // The server answers "ok" with an empty user. That still counts as a user, so the page shows the
  // account with a default name and an empty e-mail line instead of the sign-in page.
  void userWithoutNameShowsDefaultName() {
    signInKept();
    server_->state.setFault("/api/me", EditionFault{.body = "{\"ok\":true,\"usuario\":{}}"});
    auto* page = w_->show(new OrvantaContaPage(ctx()));
    QVERIFY(waitUntil([page] { return page->usuario().has_value(); }));
    QCOMPARE(newestChild<QLabel>(page, "ContaNome")->text(), QString("Usuário"));
    QCOMPARE(newestChild<QLabel>(page, "ContaEmail")->text(), QString());
  }

  // ------------------------------------------------------------------------------- contacts
  void storedContactsLoadCleaned() {
    // The text is split at the commas, each part is trimmed, and empty parts and repeats are
    // dropped: " 111 ,,222, 111,333 ," gives 111, 222, 333, with the first 111 keeping its place.
    setLocalOption("orvanta_contatos", " 111 ,,222, 111,333 ,");
    OrvantaContacts contatos(ctx(), *service_);
    contatos.carregarContatos();
    QCOMPARE(contatos.contatos(), (QStringList{"111", "222", "333"}));
    RecentPeer peer;
    peer.id = "111";
    contatos.alternarContato(peer);  // signed out: local only
    // The first toggle takes 111 out and leaves 222,333; this one adds it again at the end, hence
    // 222,333,111 in the stored option.
    contatos.alternarContato(peer);
    QVERIFY(waitUntil([&contatos] { return !contatos.cloudBusy(); }));
    QCOMPARE(localOption("orvanta_contatos"), QString("222,333,111"));
    QVERIFY(server_->server.seen().empty());
  }

  // A removal made while signed out is kept pending: the next merge does not bring the contact
  // back, and sends the removal.
  void pendingRemovalSurvivesTheMerge() {
    // Start: the server has 111, 222 and 444, this computer has 111 and 222. 222 is removed while
    // signed out, the first merge fails to send that removal, and the second one succeeds.
    signInKept();
    server_->state.setContacts(
        "ana@exemplo.com",
        {{"111", "A", std::nullopt}, {"222", "B", std::nullopt}, {"444", "D", std::nullopt}});
    loadRecent(QJsonArray{QJsonObject{{"id", "111"}, {"alias", "Caixa"}},
                          QJsonObject{{"id", "222"}, {"hostname", "loja-pc"}},
                          QJsonObject{{"id", "333"}}});
    setLocalOption("orvanta_contatos", "111,222");
    // The token is kept aside and written back later, so the same session returns without another
    // sign-in and without a further request.
    const QString token = stored().value("orvanta_token").toString();
    // Signed out for a while.
    waitTask(secureStore(ctx()).remove(QStringLiteral("orvanta_token")));
    OrvantaContacts contatos(ctx(), *service_);
    contatos.carregarContatos();
    RecentPeer b;
    b.id = "222";
    contatos.alternarContato(b);
    QVERIFY(waitUntil([&contatos] { return !contatos.cloudBusy(); }));
    QCOMPARE(contatos.pendingRemovals(), QStringList{"222"});
    // The pending removal is stored as an option and not only held in memory, so a new contacts
    // object can still send it.
    QCOMPARE(localOption("orvanta_contatos_removidos"), QString("222"));
    // Signed in again; the DELETE fails once: still pending after that merge.
    waitTask(secureStore(ctx()).write(QStringLiteral("orvanta_token"), token));
    // The trailing slash limits the fault to addresses below "/api/contatos/", such as the DELETE
    // of 222. The list itself, without the slash, is still answered.
    server_->state.setFault("/api/contatos/", EditionFault{.status = 500});
    contatos.sincronizarContatosNuvem();
    QVERIFY(waitUntil([&contatos] { return !contatos.cloudBusy(); }));
    // The server still lists 222, but the pending removal keeps it out of the merge, while 444 is
    // taken over from the server: 111 and 444 remain.
    QCOMPARE(contatos.contatos(), (QStringList{"111", "444"}));
    QCOMPARE(contatos.pendingRemovals(), QStringList{"222"});
    server_->state.clearFaults();
    // Empties the record of requests, so that the order checked below is that of the second merge
    // alone.
    server_->server.clear();
    contatos.sincronizarContatosNuvem();
    QVERIFY(waitUntil([&contatos] { return !contatos.cloudBusy(); }));
    QCOMPARE(contatos.pendingRemovals(), QStringList());
    QCOMPARE(localOption("orvanta_contatos"), QString("111,444"));
    // The order: the removal, the list, then the one contact among the recent peers, named by
    // its alias; no photo path goes out.
    QStringList order;
    for (const Seen& s : server_->server.seen())
      order << QString::fromStdString(s.method + " " + s.path);
    // Had the list been read before the DELETE, it would still contain 222. 444 is a contact too
    // but not a recent peer, so it is not sent, and 333 is a recent peer but no contact.
    QCOMPARE(order,
             (QStringList{"DELETE /api/contatos/222", "GET /api/contatos", "POST /api/contatos"}));
    QCOMPARE(bodyOf(server_->server.last("/api/contatos")).dump(),
             Json({{"pendrell_id", "111"}, {"nome", "Caixa"}}).dump());
    const auto account = server_->state.account("ana@exemplo.com");
    QCOMPARE(account->contatos.size(), size_t(2));
  }

  // Quick toggles of one contact reach the server in their order.
  void cloudCallsRunOneAtATime() {
    signInKept();
    // The photo is a path on this computer, stored under the contact's id. The checks below make
    // sure that it stays local.
    setLocalOption("orvanta_peer_photo_555", "/home/ana/fotos/loja.png");
    // Each answer takes 60 ms, so calls that were not queued would overlap, and the order seen by
    // the server could differ from that of the toggles.
    server_->state.setFault("*", EditionFault{.delayMs = 60});
    OrvantaContacts contatos(ctx(), *service_);
    contatos.carregarContatos();
    QCOMPARE(contatos.fotoPeer("555"), QString("/home/ana/fotos/loja.png"));
    RecentPeer peer;
    peer.id = "555";
    peer.hostname = "loja";
    // Add, remove, add: the three calls follow each other without waiting for the cloud, so the
    // queue has to keep the order and end with the contact present.
    contatos.alternarContato(peer);
    contatos.alternarContato(peer);
    contatos.alternarContato(peer);
    QVERIFY(waitUntil([&contatos] { return !contatos.cloudBusy(); }));
    QStringList order;
    // The record also holds the sign-in, so only the contact requests are counted.
    for (const Seen& s : server_->server.seen())
      if (s.path.starts_with("/api/contatos")) order << QString::fromStdString(s.method);
    QCOMPARE(order, (QStringList{"POST", "DELETE", "POST"}));
    for (const Seen& s : server_->server.seen()) QVERIFY(s.body.find("foto") == std::string::npos);
    const auto account = server_->state.account("ana@exemplo.com");
    QCOMPARE(account->contatos.size(), size_t(1));
    QCOMPARE(contatos.pendingRemovals(), QStringList());
  }

  // --------------------------------------------------------------------------- pages in home
  // At the main window's smallest size the start page fits its width: the cards and the
  // banner's picture end inside the scrolling area, beside its vertical scroll bar.
  void homeFitsTheSmallestWindow() {
    const QSize smallest(1200, 720 - 40);  // the window less its title bar
    w_->root()->resize(smallest);
    // The home fills the window's width, as in the main window.
    (new QVBoxLayout(w_->root()))->setContentsMargins(0, 0, 0, 0);
    auto* home = w_->show(new OrvantaHomeV2(ctx()));
    QVERIFY(settle());
    QScrollArea* area = nullptr;
    // The home may contain several scroll areas; the one wanted is known by the name of the widget
    // inside it.
    for (auto* a : home->findChildren<QScrollArea*>())
      if (a->widget() != nullptr && a->widget()->objectName() == "PaginaInicio") area = a;
    QVERIFY(area != nullptr);
    QVERIFY(waitUntil([&] { return area->isVisible() && area->viewport()->width() > 0; }));
    QVERIFY(settle());
    QWidget* page = area->widget();
    // A page wider than the viewport would have to scroll sideways, or lose what lies beyond the
    // right edge.
    QVERIFY2(page->width() <= area->viewport()->width(),
             qPrintable(QString::number(page->width()) + " > " +
                        QString::number(area->viewport()->width())));
    for (const char* name : {"AccessCard", "ReceiveCard", "Hero", "PeerListsCard"}) {
      QWidget* part = page->findChild<QWidget*>(name);
      QVERIFY2(part != nullptr, name);
      // The position is worked out in the viewport's own coordinates. QRect::right() is left plus
      // width minus 1, so a part of width 100 at 0 has its right edge at 99 and just fits a
      // viewport 100 wide.
      const QRect inViewport(part->mapTo(area->viewport(), QPoint(0, 0)), part->size());
      QVERIFY2(inViewport.right() < area->viewport()->width(), name);
    }
  }

  // The home's texts on their own grounds, in either theme of the app (the home keeps its dark
  // look): each side entry's label, the selected one on its gradient, and the computers card's
  // filled buttons (the chosen list, "Entrar").
  void homeTextsReadOnTheirGrounds() {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      ctx().theme().setThemeMode(mode);
      ctx().theme().attachWindow(w_->root());
      w_->root()->resize(1200, 800);
      auto* home = w_->show(new OrvantaHomeV2(ctx()));
      QVERIFY(settle());
      // The text's strongest contrast against its ground, as drawn in the widget that paints
      // the ground: the ground read where no text is (at its right end, the lighter end of a
      // gradient).
      const auto seen = [](QWidget* text, QWidget* grounded) {
        const QImage picture = grounded->grab().toImage();
        const QColor ground = picture.pixelColor(picture.width() - 6, picture.height() / 2);
        return strongestContrast(picture, QRect(text->mapTo(grounded, QPoint(0, 0)), text->size()),
                                 ground);
      };
      // Two entries are chosen in turn, so each of them is measured both selected and not
      // selected, along with all the other entries.
      for (const char* key : {"inicio", "sobre"}) {
        QTest::mouseClick(home->findChild<QWidget*>(QStringLiteral("SideItem_") + key),
                          Qt::LeftButton);
        QVERIFY(settle());
        for (QWidget* item : home->findChildren<QFrame*>()) {
          if (!item->objectName().startsWith(QLatin1String("SideItem_"))) continue;
          auto* label = item->findChild<QLabel*>(QStringLiteral("SideLabel"));
          QVERIFY(label != nullptr);
          const double ratio = seen(label, item);
          QVERIFY2(ratio >= 4.5,
                   qPrintable(
                       QStringLiteral("%1 with %2 chosen: %3").arg(label->text(), key).arg(ratio)));
        }
      }
      // The two buttons measured next are on the start page, and the loop above ended on another
      // one.
      QTest::mouseClick(home->findChild<QWidget*>(QStringLiteral("SideItem_inicio")),
                        Qt::LeftButton);
      QVERIFY(settle());
      for (const char* name : {"AccountLogin", "PeerTab0"}) {
        auto* button = home->findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY2(button != nullptr && button->isVisible(), name);
        // A filled button paints its own ground, so it is passed both as the text and as the
        // widget to draw.
        const double ratio = seen(button, button);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(name).arg(ratio)));
      }
      // A new home is built for each theme, so none of the widgets measured was created under the
      // other one.
      delete home;
    }
    ctx().theme().setThemeMode(ThemeMode::system);
  }

  void homeShowsConnectionsContactsAndAccount() {
    // The home asks the core for the recent peers when it first shows. The test's own list goes
    // in once that answer (the stand-in's empty list) has come, or the answer would replace it.
    Peers* recent = recentPeerList(ctx());
    // Counts the load events seen while listening. It is declared before the listening object, so
    // that object is destroyed first and ends the connection before the counter goes away.
    int loads = 0;
    QObject listening;
    connect(recent, &Peers::changed, &listening, [recent, &loads] {
      if (recent->lastEvent() == UpdateEvent::load) ++loads;
    });
    auto* home = w_->show(new OrvantaHomeV2(ctx()));
    QVERIFY(settle());
    QVERIFY(waitUntil([&loads] { return loads > 0; }));
    loadRecent(QJsonArray{QJsonObject{{"id", "111"}, {"alias", "Caixa"}, {"username", "ana"}},
                          QJsonObject{{"id", "222"}, {"hostname", "loja-pc"}}});
    recentPeerList(ctx())->updateOnlineState(QJsonObject{{"onlines", "111"}, {"offlines", "222"}});
    QTest::mouseClick(home->findChild<QWidget*>("SideItem_conexoes"), Qt::LeftButton);
    auto* connections = qobject_cast<OrvantaPeersPage*>(home->currentPage());
    QVERIFY(connections);
    QCOMPARE(newestChild<QLabel>(connections, "PeersCount")->text(),
             QString("2 computador(es) recente(s)"));
    QList<QFrame*> cards = connections->findChildren<QFrame*>("CardConexao");
    QCOMPARE(cards.size(), 2);
    // The name shown is the alias if there is one, then the host name: "Caixa" for 111 and
    // "loja-pc" for 222. With neither, the id is shown, as after the rename below.
    QCOMPARE(cards[0]->findChild<QLabel*>("PeerName")->text(), QString("Caixa"));
    QCOMPARE(cards[0]->findChild<QLabel*>("PeerIdLine")->text(), QString("ID: 111  |  ana"));
    QCOMPARE(cards[0]->findChild<QLabel*>("OnlinePill")->text(), QString("Online"));
    QCOMPARE(cards[1]->findChild<QLabel*>("OnlinePill")->text(), QString("Offline"));
    QCOMPARE(cards[1]->findChild<QLabel*>("PeerName")->text(), QString("loja-pc"));
    QCOMPARE(cards[1]->findChild<QPushButton*>("ContatoToggle")->toolTip(),
             QString("Adicionar aos contatos"));
    QTest::mouseClick(cards[1]->findChild<QPushButton*>("ContatoToggle"), Qt::LeftButton);
    QVERIFY(waitUntil([this] { return localOption("orvanta_contatos") == "222"; }));
    QVERIFY(settle());
    // The cards are looked up again because the list may have been rebuilt after the change, and
    // the earlier pointers could then belong to cards already deleted.
    cards = connections->findChildren<QFrame*>("CardConexao");
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[1]->findChild<QPushButton*>("ContatoToggle")->toolTip(),
             QString("Remover dos contatos"));

    // Rename: cancel changes nothing, an empty name clears the alias.
    connections->editarNomeComputador("111");
    auto* dialog = w_->root()->findChild<OrvantaRenameDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->field()->text(), QString("Caixa"));
    // Finishing without a value is the cancel; a value that is empty or only blanks is an answer,
    // and it clears the alias.
    dialog->finish(std::nullopt);
    QVERIFY(settle());
    QCOMPARE(recentPeers(ctx())[0].alias, QString("Caixa"));
    connections->editarNomeComputador("111");
    dialog = w_->root()->findChild<OrvantaRenameDialog*>();
    dialog->field()->setText("   ");
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    QVERIFY(waitUntil([this] { return recentPeers(ctx())[0].alias.isEmpty(); }));
    QVERIFY(settle());
    // 111 has no host name, so once its alias is gone the card falls back to the id. Its user name
    // is not used as a name.
    QCOMPARE(connections->findChildren<QFrame*>("CardConexao")[0]
                 ->findChild<QLabel*>("PeerName")
                 ->text(),
             QString("111"));

    // A photo chosen shows at once; a missing file shows the fallback.
    const QString photo = core_.configFile("foto.png");
    // A real picture file is needed, because a path that leads nowhere would show the fallback
    // instead of the photo.
    QImage(8, 8, QImage::Format_RGB32).save(photo);
    // Replaces the picker by one that returns the path at once, so no file dialog opens and waits
    // for a user.
    ctx().setPhotoPicker(std::make_shared<OrvantaPhotoPicker>(
        OrvantaPhotoPicker{[photo](QWidget*) { return photo; }}));
    connections->selecionarFotoPeer("222");
    QVERIFY(settle());
    QCOMPARE(connections->findChildren<QFrame*>("CardConexao")[1]
                 ->findChild<QWidget*>("PeerAvatar")
                 ->property("showsPhoto"),
             QVariant(true));
    // The avatar changes first and the option is written afterwards, so the stored path is waited
    // for and not read at once.
    QVERIFY(waitUntil([this, photo] { return localOption("orvanta_peer_photo_222") == photo; }));

    QTest::mouseClick(home->findChild<QWidget*>("SideItem_contatos"), Qt::LeftButton);
    auto* contactsPage = qobject_cast<OrvantaPeersPage*>(home->currentPage());
    QVERIFY(contactsPage);
    QCOMPARE(newestChild<QLabel>(contactsPage, "PeersCount")->text(), QString("1 contato(s)"));
    QCOMPARE(contactsPage->findChildren<QFrame*>("CardContato").size(), 1);
    // On this page each card is a contact, so the toggle removes it: the count drops to zero and
    // the empty notice takes the card's place.
    QTest::mouseClick(
        contactsPage->findChildren<QFrame*>("CardContato")[0]->findChild<QPushButton*>(
            "ContatoToggle"),
        Qt::LeftButton);
    QVERIFY(settle());
    QCOMPARE(newestChild<QLabel>(contactsPage, "PeersCount")->text(), QString("0 contato(s)"));
    QVERIFY(contactsPage->findChild<QFrame*>("PeersEmpty"));

    QTest::mouseClick(home->findChild<QWidget*>("SideItem_conta"), Qt::LeftButton);
    auto* accountPage = qobject_cast<OrvantaContaPage*>(home->currentPage());
    QVERIFY(accountPage);
    // Nobody signed in during this test, so the account entry has to end up showing the sign-in
    // page.
    QVERIFY(waitUntil([accountPage] { return accountPage->authPage() != nullptr; }));
    // The contacts object belongs to the home; the test lets its queue run empty before cleanup
    // clears the options and closes the window.
    QVERIFY(waitUntil([&home] { return !home->contatos().cloudBusy(); }));
  }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestOrvantaAccount)
#include "test_orvanta_account.moc"
