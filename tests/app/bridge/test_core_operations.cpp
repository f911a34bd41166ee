// Every operation of the table, called through the API class against the stand-in core: each
// symbol resolves, and each answers with a value of its result type.
#include <QDir>
#include <QTest>

#include "bridge/core_library.h"
#include "bridge/operation_catalog.h"
#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "engine.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::errorText;
using orvanta::testing::waitTask;

namespace {

#define DEFAULT_ARG_Text QString()
#define DEFAULT_ARG_OptText std::nullopt
#define DEFAULT_ARG_SessionId QUuid()
#define DEFAULT_ARG_Bytes QByteArray()
#define DEFAULT_ARG_Int32List QList<qint32>()
#define DEFAULT_ARG_TextList QStringList()
#define DEFAULT_ARG_Bool false
#define DEFAULT_ARG_I32 0
#define DEFAULT_ARG_U32 0u
#define DEFAULT_ARG_U64 \
  quint64 {             \
    0                   \
  }
#define DEFAULT_ARG_Usize \
  quint64 {               \
    0                     \
  }
#define DEFAULT_ARG(type, name) DEFAULT_ARG_##type

// The session streams end when their session closes (the table closes the session it started);
// the global event stream stays open.
bool staysOpen(const char* op) {
  return !QByteArray(op).startsWith("session_");
}

template <class Fn>
void checkCall(QStringList& failures, const char* op, Fn fn) {
  try {
    // The decoder of the result type rejects a value of another type.
    fn();
  } catch (const std::exception& e) {
    failures << QStringLiteral("%1: %2").arg(QLatin1String(op), QString::fromUtf8(e.what()));
  }
}

}  // namespace

class TestCoreOperations : public QObject {
  Q_OBJECT

  std::unique_ptr<CoreLibrary> lib_;

 private slots:
  void initTestCase() {
    qputenv("PENDRELL_CONFIG_DIR", QDir::tempPath().toUtf8() + "/orvanta-test-ops");
    lib_ = std::make_unique<CoreLibrary>(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY));
  }

  void everySymbolResolves() {
    for (const CoreOperationEntry& e : kCoreOperations) {
      const QByteArray symbol = QByteArray("wire_") + e.info->name;
      QVERIFY2(lib_->find(symbol.constData()) != nullptr, symbol.constData());
    }
    for (const char* symbol : {"new_uint_8_list_0", "new_int_32_list_0", "new_StringList_0",
                               "free_WireSyncReturn", "store_post_cobject", "session_get_rgba",
                               "pendrell_core_main_args", "free_c_args", "get_pendrell_app_name"}) {
      QVERIFY2(lib_->find(symbol) != nullptr, symbol);
    }
  }

  void everyOperationAnswersItsType() {
    Engine engine;
    PendrellImpl api(engine, *lib_);
    QStringList failures;
    int streams = 0;
    QList<std::pair<const char*, CoreSubscription>> subscriptions;

#define CHECK_ASYNC(op, method, result, ...) \
  checkCall(failures, #op, [&] { return waitTask(api.method(__VA_ARGS__)); });
#define CHECK_SYNC(op, method, result, ...) \
  checkCall(failures, #op, [&] { return api.method(__VA_ARGS__); });
#define CHECK_STREAM(op, method, result, ...)                                                  \
  {                                                                                            \
    ++streams;                                                                                 \
    subscriptions << std::pair(#op, api.method(__VA_ARGS__)                                    \
                                        .listen([](const PENDRELL_RESULT_##result&) {},        \
                                                [&failures](std::exception_ptr e) {            \
                                                  failures << #op ": " + errorText(e);         \
                                                },                                             \
                                                [&failures] {                                  \
                                                  if (staysOpen(#op))                          \
                                                    failures << QStringLiteral(#op ": ended"); \
                                                }));                                           \
  }
#define CHECK_OP(kind, op, method, result, ...) \
  CHECK_##kind(op, method, result, PP_FOR_EACH(DEFAULT_ARG, PP_COMMA, __VA_ARGS__))

    PENDRELL_OPERATIONS(CHECK_OP)

    QTest::qWait(100);  // the global stream stays open
    for (auto& [op, s] : subscriptions) {
      if (staysOpen(op)) QVERIFY2(s.isActive(), op);
      s.cancel();
    }
    QCOMPARE(streams, 3);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
    QCOMPARE(engine.ports().openCount(), size_t{0});
  }
};

QTEST_GUILESS_MAIN(TestCoreOperations)
#include "test_core_operations.moc"
