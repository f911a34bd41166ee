// The store mechanism itself: any bytes round-trip through the file, a store read in a fresh
// object (as after a restart) sees what was flushed, stale temporary files of dead writers go, and
// a write that cannot reach the disk fails loudly while the value stays readable.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "option_store.h"

using pendrell::core::KeyedOptionStore;
using pendrell::core::OptionStore;
using pendrell::core::StoreWriteError;

class TestOptionStore : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    qputenv("PENDRELL_CONFIG_DIR", dir_.path().toUtf8());
  }

  void anyBytesRoundTrip() {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {std::string("nul\0key", 7), std::string("a\0b", 3)},
        {"invalid utf-8", "\xff\xfe\x80 tail"},
        {"\xc3\x28 bad key", "overlong \xc0\xaf and surrogate \xed\xa0\x80"},
        {"utf-8", "ção ✓ 😀"},
        {"json-ish", "{\"hex\": \"00\"}"},
    };
    {
      OptionStore store("bytes.json");
      for (const auto& [k, v] : cases) store.set(k, v);
      store.flush();
    }
    OptionStore reread("bytes.json");
    for (const auto& [k, v] : cases) {
      QVERIFY(reread.find(k).has_value());
      QCOMPARE(reread.get(k), v);
    }
    QCOMPARE(reread.get("never"), std::string());
    QVERIFY(!reread.find("never").has_value());
    QCOMPARE(reread.find("empty"), std::optional<std::string>(""));
  }

  void keyedStoreKeepsOwnersApart() {
    {
      KeyedOptionStore store("keyed.json");
      store.set("../peer", "k", "1");
      store.set("peer", "k", "2");
      store.set("peer", "other", "3");
      store.save("gone", "k", "4");
      store.eraseOwner("gone");
      store.flush();
    }
    KeyedOptionStore reread("keyed.json");
    QCOMPARE(reread.get("../peer", "k"), std::string("1"));
    QCOMPARE(reread.get("peer", "k"), std::string("2"));
    QCOMPARE(reread.entries("peer").size(), size_t{2});
    QCOMPARE(reread.owners(), (std::vector<std::string>{"../peer", "peer"}));
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("keyed*")}, QDir::Files),
             QStringList{QStringLiteral("keyed.json")});
  }

  // Unflushed values are visible at once but not on disk; flush puts them there.
  void visibleBeforeFlush() {
    OptionStore store("visible.json");
    store.set("k", "v");
    QCOMPARE(store.get("k"), std::string("v"));
    QCOMPARE(OptionStore("visible.json").get("k"), std::string());
    store.flush();
    QCOMPARE(OptionStore("visible.json").get("k"), std::string("v"));
  }

  void staleTempsOfDeadWritersGo() {
    QFile dead(dir_.path() + QStringLiteral("/temps.json.tmp-999999999-3"));
    QVERIFY(dead.open(QIODevice::WriteOnly));
    dead.close();
    const QString liveName = QStringLiteral("%1/temps.json.tmp-%2-0")
                                 .arg(dir_.path())
                                 .arg(QCoreApplication::applicationPid());
    QFile live(liveName);
    QVERIFY(live.open(QIODevice::WriteOnly));
    live.close();
    OptionStore store("temps.json");
    QCOMPARE(store.get("x"), std::string());
    QVERIFY(!dead.exists());
    QVERIFY(live.exists());
  }

  // Whatever a store file holds, the store starts: a file that is no store is set aside and
  // reported by name, never with its content, and the store starts empty and takes writes.
  void unreadableFileSetAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("number too large") << QByteArray("1e999");
    QTest::newRow("too large inside") << QByteArray("[[\"k\", \"v\"], [1e999, \"secret\"]]");
    QTest::newRow("deep nesting") << QByteArray(200000, '[');
    QTest::newRow("deep nesting closed") << QByteArray(100000, '[') + QByteArray(100000, ']');
    QByteArray random(4096, Qt::Uninitialized);
    quint32 seed = 13;
    for (char& c : random) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    QTest::newRow("random bytes") << random;
    // Torn in a long text (the start-up check of the program uses 100 MB).
    QTest::newRow("16 MB") << QByteArray("[[\"k\", \"") + QByteArray(16 << 20, 'a');
  }
  void unreadableFileSetAside() {
    QFETCH(QByteArray, content);
    QFile file(dir_.path() + QStringLiteral("/unreadable.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    const size_t reportsBefore = pendrell::core::storeReports().size();

    OptionStore store("unreadable.json");
    QCOMPARE(store.get("k"), std::string());
    const std::vector<std::string> reports = pendrell::core::storeReports();
    QCOMPARE(reports.size(), reportsBefore + 1);
    const QString report = QString::fromStdString(reports.back());
    QVERIFY2(report.contains(QStringLiteral("unreadable.json")) &&
                 report.contains(QStringLiteral("set aside")),
             qPrintable(report));
    for (const char* content : {"1e999", "secret", "aaaa"})
      QVERIFY2(!report.contains(QLatin1String(content)), qPrintable(report));
    const QStringList aside =
        QDir(dir_.path()).entryList({QStringLiteral("unreadable.json.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFile::remove(dir_.filePath(aside[0])));

    store.save("k", "fresh");
    QCOMPARE(OptionStore("unreadable.json").get("k"), std::string("fresh"));
    QVERIFY(QFile::remove(file.fileName()));
  }

  // Files are the owner's alone, and so is the folder: one left open to others is closed before
  // the next write.
  void filesAndFolderArePrivate() {
    const QString folder = dir_.filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther));
    qputenv("PENDRELL_CONFIG_DIR", folder.toUtf8());
    OptionStore("private.json").save("k", "v");
    // Group and other bits: none on the folder, none on the file.
    constexpr int kOthers = 0x0077;
    QCOMPARE(int(QFileInfo(folder).permissions() & kOthers), 0);
    QCOMPARE(int(QFileInfo(folder + QStringLiteral("/private.json")).permissions() & kOthers), 0);
  }

  void failedWriteIsReported() {
    // The config folder is a file: nothing can be written below it.
    const QString blocked = dir_.path() + QStringLiteral("/blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("PENDRELL_CONFIG_DIR", (blocked + QStringLiteral("/config")).toUtf8());
    OptionStore store("fails.json");
    store.set("k", "v");
    QVERIFY_THROWS_EXCEPTION(StoreWriteError, store.flush());
    QCOMPARE(store.get("k"), std::string("v"));
  }
};

QTEST_GUILESS_MAIN(TestOptionStore)
#include "test_option_store.moc"
