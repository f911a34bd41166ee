// Every operation of the table, called through the API class against the stand-in core: each
// symbol resolves, and each answers with a value of its result type. The symbols the UI module
// can bind are exactly those the outside core offers: its operations (by kind and argument
// names) and the wire's support symbols, nothing more.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <utility>

#include "bridge/core_library.h"
#include "bridge/operation_catalog.h"
#include "bridge/pendrell_impl.h"
#include "bridge/pendrell_wire.h"
#include "engine.h"
#include "stand_in_core.h"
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

// What the outside core exports besides its operations and the UI module may look up.
const QSet<QString> kWireSupportSymbols = {
    QStringLiteral("new_uint_8_list_0"),  QStringLiteral("new_int_32_list_0"),
    QStringLiteral("new_StringList_0"),   QStringLiteral("free_WireSyncReturn"),
    QStringLiteral("store_post_cobject"), QStringLiteral("session_get_rgba"),
};

// One row of the outside core's operation list: "operation<TAB>kind<TAB>arguments<TAB>result",
// the arguments as "`name` type" separated by ", ".
struct SpecifiedOperation {
  QString kind;
  QStringList argNames;
};

}  // namespace

class TestCoreOperations : public QObject {
  Q_OBJECT

  // The calls write to the core's folder: each run has its own, so that runs side by side do
  // not share their stores.
  orvanta::testing::StandInCore core_;
  const CoreLibrary* lib_ = nullptr;

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    lib_ = &core_.library();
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

  void tableIsTheOutsideCoresOperations() {
    const QString source = qEnvironmentVariable("ORVANTA_SOURCE_DIR");
    if (source.isEmpty()) QSKIP("ORVANTA_SOURCE_DIR is not set");
    QFile list(source + QStringLiteral("/../shared/data/core-operations.tsv"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
      QSKIP(
          "no ../shared/data/core-operations.tsv beside the source tree: nothing to compare with");
    QHash<QString, SpecifiedOperation> specified;
    const QRegularExpression argName(QStringLiteral("`([A-Za-z0-9_]+)`"));
    bool header = true;
    while (!list.atEnd()) {
      const QString line = QString::fromUtf8(list.readLine()).trimmed();
      if (std::exchange(header, false) || line.isEmpty()) continue;
      const QStringList cells = line.split(QLatin1Char('\t'));
      QVERIFY2(cells.size() == 4, qPrintable(line));
      SpecifiedOperation op{cells[1].toUpper(), {}};
      for (auto it = argName.globalMatch(cells[2]); it.hasNext();)
        op.argNames << it.next().captured(1);
      specified.insert(cells[0], op);
    }
    QCOMPARE(specified.size(), 277);

    QStringList extra;
    QSet<QString> bound;
    for (const CoreOperationEntry& e : kCoreOperations) {
      const QString name = QString::fromLatin1(e.info->name);
      bound << name;
      const auto it = specified.constFind(name);
      if (it == specified.cend()) {
        extra << name;
        continue;
      }
      QCOMPARE(QString::fromLatin1(e.kind), it->kind);
      QStringList args;
      for (int i = 0; i < e.info->argCount; ++i) args << QString::fromLatin1(e.info->argNames[i]);
      QCOMPARE(args, it->argNames);
    }
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("operations the outside core does not "
                                                        "offer: ") +
                                         extra.join(QStringLiteral(", "))));
    const QSet<QString> specifiedNames(specified.keyBegin(), specified.keyEnd());
    QCOMPARE(bound, specifiedNames);

    // Beside the operations the wire binds its support symbols, and the UI module's sources look
    // up no other symbol by name.
    for (const char* symbol : PendrellWire::kSupportSymbols)
      QVERIFY2(kWireSupportSymbols.contains(QString::fromLatin1(symbol)), symbol);
    const QRegularExpression lookup(QStringLiteral(R"(lookup\(\s*"([A-Za-z0-9_]+)\"\s*\))"));
    QDirIterator files(source + QStringLiteral("/app"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int looked = 0;
    while (files.hasNext()) {
      QFile file(files.next());
      QVERIFY(file.open(QIODevice::ReadOnly));
      for (auto it = lookup.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
        ++looked;
        const QString symbol = it.next().captured(1);
        const bool known =
            kWireSupportSymbols.contains(symbol) ||
            (symbol.startsWith(QLatin1String("wire_")) && specified.contains(symbol.mid(5)));
        QVERIFY2(known, qPrintable(file.fileName() + QStringLiteral(": ") + symbol));
      }
    }
    QVERIFY(looked > 0);  // the frame accessor at least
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
