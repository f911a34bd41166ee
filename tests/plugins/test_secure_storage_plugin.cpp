// The secure store: the map through its channel, one change at a time, failures of the secret
// store as errors (never a plaintext copy), and the keychain backend configured without a
// plaintext fallback.
#include <QTest>
#include <chrono>

#include "engine.h"
#include "loop_delay.h"
#include "native_plugins.h"
#include "plugin_channels.h"
#include "secure_storage_plugin.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::plugins;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// A slow secret store that records what was written and can fail.
struct Vault {
  std::optional<QString> text;
  QStringList writes;
  bool failing = false;
  int reads = 0;
};

class SlowBackend : public SecretBackend {
 public:
  explicit SlowBackend(Vault* vault) : vault_(vault) {}
  QCoro::Task<std::optional<QString>> read() override {
    co_await delay(5ms);
    ++vault_->reads;
    if (vault_->failing) throw MethodCallError(kSecureStoreUnavailable, "locked");
    co_return vault_->text;
  }
  QCoro::Task<void> write(QString text) override {
    co_await delay(5ms);
    if (vault_->failing) throw MethodCallError(kSecureStoreUnavailable, "locked");
    vault_->writes << text;
    vault_->text = text;
  }
  QCoro::Task<void> remove() override {
    co_await delay(5ms);
    if (vault_->failing) throw MethodCallError(kSecureStoreUnavailable, "locked");
    vault_->writes << QStringLiteral("<removed>");
    vault_->text.reset();
  }

 private:
  Vault* vault_;
};

// A secret store that answers only once the test opens it.
struct Gate {
  bool open = false;
  int reads = 0;
  QStringList writes;
};

class GatedBackend : public SecretBackend {
 public:
  explicit GatedBackend(Gate* gate) : gate_(gate) {}
  QCoro::Task<std::optional<QString>> read() override {
    ++gate_->reads;
    while (!gate_->open) co_await delay(1ms);
    co_return std::nullopt;
  }
  QCoro::Task<void> write(QString text) override {
    gate_->writes << text;
    while (!gate_->open) co_await delay(1ms);
  }
  QCoro::Task<void> remove() override {
    gate_->writes << QStringLiteral("<removed>");
    while (!gate_->open) co_await delay(1ms);
  }

 private:
  Gate* gate_;
};

}  // namespace

class TestSecureStoragePlugin : public QObject {
  Q_OBJECT

  QCoro::Task<QVariant> send(Engine& engine, const char* method, const QVariant& args = {}) {
    return MethodChannel(engine, QString::fromLatin1(kSecureStorageChannel))
        .invokeMethod(method, args);
  }

 private slots:
  void mapThroughTheChannel() {
    Engine engine;
    nativePluginEntry(kSecureStoragePlugin)(PluginRegistrar(engine, kSecureStoragePlugin));
    Vault vault;
    vault.text = QStringLiteral("{\"token\":\"old\",\"skip\":5}");
    SecureStoragePlugin::of(engine)->setBackend(std::make_unique<SlowBackend>(&vault));
    QCOMPARE(waitTask(send(engine, "read", QVariantMap{{"key", "token"}})), QVariant("old"));
    QCOMPARE(waitTask(send(engine, "read", QVariantMap{{"key", "skip"}})),
             QVariant());  // texts only
    waitTask(send(engine, "write", QVariantMap{{"key", "user"}, {"value", "{\"name\":\"ana\"}"}}));
    QCOMPARE(waitTask(send(engine, "containsKey", QVariantMap{{"key", "user"}})), QVariant(true));
    QCOMPARE(waitTask(send(engine, "readAll")),
             QVariant(QVariantMap{{"token", "old"}, {"user", "{\"name\":\"ana\"}"}}));
    waitTask(send(engine, "delete", QVariantMap{{"key", "token"}}));
    QCOMPARE(waitTask(send(engine, "readAll")),
             QVariant(QVariantMap{{"user", "{\"name\":\"ana\"}"}}));
    waitTask(send(engine, "deleteAll"));
    QCOMPARE(vault.writes.last(), QStringLiteral("<removed>"));
    QCOMPARE(vault.reads, 1);  // read once, then served from memory
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, waitTask(send(engine, "readKeys")));
  }

  void concurrentWritesAreNotLost() {
    Engine engine;
    nativePluginEntry(kSecureStoragePlugin)(PluginRegistrar(engine, kSecureStoragePlugin));
    Vault vault;
    SecureStoragePlugin::of(engine)->setBackend(std::make_unique<SlowBackend>(&vault));
    std::vector<QCoro::Task<QVariant>> calls;
    for (int i = 0; i < 5; ++i)
      calls.push_back(
          send(engine, "write",
               QVariantMap{{"key", QString("k%1").arg(i)}, {"value", QString::number(i)}}));
    for (auto& c : calls) waitTask(std::move(c));
    QCOMPARE(waitTask(send(engine, "readAll")).toMap().size(), 5);
    QCOMPARE(vault.writes.size(), 5);
    QVERIFY(vault.text->contains("\"k4\":\"4\"") && vault.text->contains("\"k0\":\"0\""));
  }

  void unreachableStoreFailsWithoutPlaintext() {
    Engine engine;
    nativePluginEntry(kSecureStoragePlugin)(PluginRegistrar(engine, kSecureStoragePlugin));
    Vault vault;
    vault.failing = true;
    SecureStoragePlugin::of(engine)->setBackend(std::make_unique<SlowBackend>(&vault));
    try {
      waitTask(send(engine, "write", QVariantMap{{"key", "token"}, {"value", "secret-123"}}));
      QFAIL("expected an error");
    } catch (const MethodCallError& e) {
      QCOMPARE(e.code(), QString::fromLatin1(kSecureStoreUnavailable));
      QVERIFY(!e.message().contains("secret-123"));
    }
    // Nothing was kept, not even in memory, and the next call still gets its turn.
    vault.failing = false;
    QCOMPARE(waitTask(send(engine, "read", QVariantMap{{"key", "token"}})), QVariant());
    QVERIFY(vault.writes.isEmpty());
  }

  // The engine closes (its window went) while the secret store has not answered yet: the call
  // in flight and the one waiting for its turn both end with an error, and nothing touches the
  // plugin that went.
  void engineClosesWhileTheStoreAnswers_data() {
    QTest::addColumn<bool>("cached");  // whether the map was read before: a write is in flight
    QTest::newRow("first read in flight") << false;
    QTest::newRow("write in flight") << true;
  }
  void engineClosesWhileTheStoreAnswers() {
    QFETCH(bool, cached);
    auto engine = std::make_unique<Engine>();
    nativePluginEntry(kSecureStoragePlugin)(PluginRegistrar(*engine, kSecureStoragePlugin));
    Gate gate;
    SecureStoragePlugin::of(*engine)->setBackend(std::make_unique<GatedBackend>(&gate));
    if (cached) {
      gate.open = true;
      QCOMPARE(waitTask(send(*engine, "read", QVariantMap{{"key", "a"}})), QVariant());
      gate.open = false;
    }
    auto inFlight = send(*engine, "write", QVariantMap{{"key", "a"}, {"value", "1"}});
    auto waiting = send(*engine, "read", QVariantMap{{"key", "a"}});
    QVERIFY(waitUntil([&] { return cached ? !gate.writes.isEmpty() : gate.reads == 1; }));
    // Both calls were posted together: the second has reached the plugin and waits its turn.
    QCoreApplication::processEvents();
    engine.reset();
    gate.open = true;
    for (auto* call : {&inFlight, &waiting}) {
      try {
        waitTask(std::move(*call));
        QFAIL("expected an error");
      } catch (const MethodCallError& e) {
        QCOMPARE(e.code(), QString::fromLatin1(kSecureStoreUnavailable));
      }
    }
    QCOMPARE(gate.reads, 1);  // the waiting call did not go on to the store
  }

  void memoryBackendIsPerProcessOnly() {
    qputenv(kSecureStoreBackendVariable, "memory");
    Engine engine;
    nativePluginEntry(kSecureStoragePlugin)(PluginRegistrar(engine, kSecureStoragePlugin));
    waitTask(send(engine, "write", QVariantMap{{"key", "a"}, {"value", "1"}}));
    QCOMPARE(waitTask(send(engine, "read", QVariantMap{{"key", "a"}})), QVariant("1"));
    qunsetenv(kSecureStoreBackendVariable);
  }
};

QTEST_MAIN(TestSecureStoragePlugin)
#include "test_secure_storage_plugin.moc"
