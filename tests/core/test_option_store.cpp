// The store mechanism itself: any bytes round-trip through the file, a store read in a fresh
// object (as after a restart) sees what was flushed, stale temporary files of dead writers go, a
// write that cannot reach the disk fails loudly while the value stays readable, what is no store
// file is set aside unread, and writers of one file (other objects, other threads, as other
// processes do) never lose each other's values.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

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

  // Unflushed values are visible at once but not on disk; flush puts them there, also when it
  // leaves the folder's sync for later.
  void visibleBeforeFlush() {
    OptionStore store("visible.json");
    store.set("k", "v");
    QCOMPARE(store.get("k"), std::string("v"));
    QCOMPARE(OptionStore("visible.json").get("k"), std::string());
    store.flush();
    QCOMPARE(OptionStore("visible.json").get("k"), std::string("v"));
    store.set("k", "w");
    store.flush(false);
    QCOMPARE(OptionStore("visible.json").get("k"), std::string("w"));
    store.syncFolder();
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("visible*")}, QDir::Files),
             QStringList{QStringLiteral("visible.json")});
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

  // Only a regular file of a sane size is read: a FIFO (open would wait for a writer, a read
  // would wait forever), a device (endless zeros), a folder, a symlink loop or a file beyond the
  // limit is set aside without being read, and the store starts empty and takes writes.
  void nonRegularOrHugeFileSetAside_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("symlink to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("symlink loop") << QStringLiteral("loop");
    QTest::newRow("beyond the limit") << QStringLiteral("huge");
  }
  void nonRegularOrHugeFileSetAside() {
    QFETCH(QString, kind);
    QTemporaryDir rowDir;  // each row starts in a folder of its own
    qputenv("PENDRELL_CONFIG_DIR", rowDir.path().toUtf8());
    const QByteArray path = (rowDir.path() + QStringLiteral("/hostile.json")).toUtf8();
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    if (kind == QLatin1String("zero")) QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
    if (kind == QLatin1String("folder")) QVERIFY(QDir().mkpath(QString::fromUtf8(path)));
    if (kind == QLatin1String("loop")) QCOMPARE(::symlink(path.constData(), path.constData()), 0);
    if (kind == QLatin1String("huge")) {
      // Sparse: the size is announced, no block is written.
      QFile file(QString::fromUtf8(path));
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.resize(qint64(pendrell::core::kMaxStoreFileBytes) + 1));
    }
    const size_t reportsBefore = pendrell::core::storeReports().size();

    OptionStore store("hostile.json");
    QCOMPARE(store.get("k"), std::string());
    const std::vector<std::string> reports = pendrell::core::storeReports();
    QCOMPARE(reports.size(), reportsBefore + 1);
    const QString report = QString::fromStdString(reports.back());
    QVERIFY2(report.contains(QStringLiteral("hostile.json")) &&
                 report.contains(QStringLiteral("set aside")),
             qPrintable(report));
    struct stat st {};
    QCOMPARE(::lstat(path.constData(), &st), -1);  // moved away, the link itself for a link
    QCOMPARE(
        QDir(rowDir.path())
            .entryList({QStringLiteral("hostile.json.corrupt-*")}, QDir::AllEntries | QDir::System)
            .size(),
        1);

    store.save("k", "fresh");
    QCOMPARE(OptionStore("hostile.json").get("k"), std::string("fresh"));
    QCOMPARE(pendrell::core::storeReports().size(), reportsBefore + 1);
  }

  // An entry that is no entry of the store costs itself only: the others are kept, the file as it
  // was is kept aside, and the next write leaves the bad entry out.
  void badEntryLeftOutOthersKept_data() {
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("number") << QByteArray("5");
    QTest::newRow("too short") << QByteArray("[\"k\"]");
    QTest::newRow("too long") << QByteArray("[\"k\", \"v\", \"w\"]");
    QTest::newRow("value not text") << QByteArray("[\"k\", 5]");
    QTest::newRow("bad hex") << QByteArray("[\"k\", {\"hex\": \"zz\"}]");
    QTest::newRow("null") << QByteArray("null");
  }
  void badEntryLeftOutOthersKept() {
    QFETCH(QByteArray, bad);
    QTemporaryDir rowDir;  // each row starts in a folder of its own
    qputenv("PENDRELL_CONFIG_DIR", rowDir.path().toUtf8());
    QByteArray content = "[";
    for (int i = 0; i < 100; ++i) {
      if (i > 0) content += ",";
      content += i == 50 ? bad : QByteArray("[\"key-") + QByteArray::number(i) + "\", \"v\"]";
    }
    content += "]";
    QFile file(rowDir.path() + QStringLiteral("/entries.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const size_t reportsBefore = pendrell::core::storeReports().size();

    OptionStore store("entries.json");
    for (int i = 0; i < 100; ++i) {
      const std::string key = "key-" + std::to_string(i);
      QCOMPARE(store.find(key), i == 50 ? std::nullopt : std::optional<std::string>("v"));
    }
    const std::vector<std::string> reports = pendrell::core::storeReports();
    QCOMPARE(reports.size(), reportsBefore + 1);
    const QString report = QString::fromStdString(reports.back());
    QVERIFY2(report.contains(QStringLiteral("entries.json")) &&
                 report.contains(QStringLiteral("99 kept")),
             qPrintable(report));
    const QStringList aside =
        QDir(rowDir.path()).entryList({QStringLiteral("entries.json.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QFile copy(QDir(rowDir.path()).filePath(aside[0]));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), content);

    store.save("new", "n");
    OptionStore reread("entries.json");
    QCOMPARE(reread.get("key-99"), std::string("v"));
    QCOMPARE(reread.get("new"), std::string("n"));
    QCOMPARE(pendrell::core::storeReports().size(), reportsBefore + 1);
  }

  // Two writers of one file, each with the file loaded before the other wrote (as the main window
  // and the connection manager are): each write keeps what the other wrote, erasing included,
  // and each reader sees the other's values once they are on disk.
  void writersKeepEachOthersValues() {
    OptionStore a("shared.json");
    OptionStore b("shared.json");
    QCOMPARE(a.get("x"), std::string());
    QCOMPARE(b.get("x"), std::string());
    b.save("from-b", "1");
    a.save("from-a", "2");
    b.set("gone", "3");
    b.flush();
    QCOMPARE(a.get("from-b"), std::string("1"));
    QCOMPARE(a.get("gone"), std::string("3"));
    a.erase("gone");
    a.save("from-a", "4");
    QCOMPARE(b.get("from-a"), std::string("4"));
    QVERIFY(!b.find("gone").has_value());
    OptionStore fresh("shared.json");
    QCOMPARE(fresh.get("from-a"), std::string("4"));
    QCOMPARE(fresh.get("from-b"), std::string("1"));
    QVERIFY(!fresh.find("gone").has_value());

    KeyedOptionStore ka("shared-keyed.json");
    KeyedOptionStore kb("shared-keyed.json");
    QCOMPARE(ka.owners().size(), size_t{0});
    QCOMPARE(kb.owners().size(), size_t{0});
    kb.save("peer", "b", "1");
    ka.save("peer", "a", "2");
    ka.eraseOwner("other");
    ka.flush();
    QCOMPARE(KeyedOptionStore("shared-keyed.json").entries("peer"),
             (std::map<std::string, std::string, std::less<>>{{"a", "2"}, {"b", "1"}}));
  }

  // Writers on several threads, each with its own object on the same file, save at once: every
  // value whose save returned is in the file.
  void concurrentWritersLoseNothing() {
    constexpr int kWriters = 4;
    constexpr int kWrites = 100;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([w] {
        OptionStore store("busy.json");
        for (int i = 0; i < kWrites; ++i)
          store.save("w" + std::to_string(w) + "-" + std::to_string(i), std::to_string(i));
      });
    }
    for (auto& t : writers) t.join();
    OptionStore reread("busy.json");
    for (int w = 0; w < kWriters; ++w) {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "w" + std::to_string(w) + "-" + std::to_string(i);
        QCOMPARE(reread.get(key), std::to_string(i));
      }
    }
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
