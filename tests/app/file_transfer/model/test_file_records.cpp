// The file manager's plain records and path rules: sizes at every unit boundary, the listing
// sort in each mode, strict listing decoding, the selection, and the path operations of both
// styles with the checks that keep names from the peer inside the folder they are sent to.
#include <QTest>
#include <algorithm>
#include <random>
#include <string>

#include "file_transfer/model/file_directory.h"
#include "file_transfer/model/path_util.h"

using namespace orvanta;

namespace {

// Each call makes a new object, which matters where entries are told apart by identity. In these
// tests type 1 is a folder, 3 a drive and 4 a file. The path stays empty until a listing's format
// fills it in.
EntryRef entry(const QString& name, int type, qint64 size = 0, qint64 modified = 0) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->entryType = type;
  e->size = size;
  e->modifiedTime = modified;
  return e;
}

// The current order as one text, so that a failed comparison shows both orders in full.
QString names(const FileDirectory& dir) {
  QStringList out;
  for (const EntryRef& e : dir.entries) out << e->name;
  return out.join(QLatin1Char(','));
}

// Sizes and times are chosen so that name, type, size and time each give another order; a sort by
// the wrong key cannot pass by chance. The two folders have size 0 and times far apart, 100 and
// 500.
FileDirectory mixedListing() {
  FileDirectory dir;
  dir.path = QStringLiteral("/srv");
  dir.entries = {entry("b.txt", 4, 10, 300),   entry("Docs", 1, 0, 100),
                 entry("a.TXT", 4, 500, 200),  entry("Makefile", 4, 50, 400),
                 entry("z.bin", 4, 20000, 50), entry("apps", 1, 0, 500)};
  return dir;
}

// What a decoding gives, every field of every entry, or "error".
template <class Decode>
QString decoded(Decode decode) {
  try {
    const FileDirectory dir = decode();
    QString out = QString::number(dir.id) + QLatin1Char('|') + dir.path;
    for (const EntryRef& e : dir.entries)
      out += QStringLiteral("|%1,%2,%3,%4,%5,%6")
                 .arg(e->entryType)
                 .arg(e->modifiedTime)
                 .arg(e->name, e->lowerName)
                 .arg(e->size)
                 .arg(e->path);
    return out;
  } catch (const std::exception&) {
    return QStringLiteral("error");
  }
}

}  // namespace

// The tests share no state: each builds its own listing or passes plain strings. Most come as a
// pair, where the "_data" slot fills a table and the slot of the plain name runs once per row.
class TestFileRecords : public QObject {
  Q_OBJECT

 private slots:
  void readableFileSize_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0.00 B";
    QTest::newRow("512") << 512.0 << "512.00 B";
    QTest::newRow("last byte count") << 1023.0 << "1023.00 B";
    QTest::newRow("first KB") << 1024.0 << "1.00 KB";
    QTest::newRow("1536") << 1536.0 << "1.50 KB";
    // The unit is chosen from the exact size, before rounding. 1048575 is one byte short of a MB,
    // so it is divided by 1024, giving 1023.999, and two decimals round that up to "1024.00 KB".
    QTest::newRow("last KB") << 1048575.0 << "1024.00 KB";
    QTest::newRow("first MB") << 1048576.0 << "1.00 MB";
    QTest::newRow("last MB") << 1073741823.0 << "1024.00 MB";
    QTest::newRow("first GB") << 1073741824.0 << "1.00 GB";
    QTest::newRow("large") << 5.5 * 1073741824.0 << "5.50 GB";
  }
  void readableFileSize() {
    QFETCH(double, size);
    QFETCH(QString, text);
    // The namespace is spelled out because the test slot has the same name and would hide the
    // function.
    QCOMPARE(orvanta::readableFileSize(size), text);
  }

  // Each row gives the key, the direction and the full expected order of mixedListing. Except by
  // time, the folders come before the files in both directions.
  void sortModes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QString>("order");
    QTest::newRow("name") << int(SortBy::name) << true << "apps,Docs,a.TXT,b.txt,Makefile,z.bin";
    // Descending turns each group round by itself: the folders become Docs, apps and still come
    // first, then the files run from z.bin to a.TXT.
    QTest::newRow("name desc") << int(SortBy::name) << false
                               << "Docs,apps,z.bin,Makefile,b.txt,a.TXT";
    // Type: the text after the last dot, lower-cased; a name without one sorts by itself.
    // a.TXT and b.txt are equal by type: their order is open (written as "a.TXT|b.txt").
    QTest::newRow("type") << int(SortBy::type) << true << "apps,Docs,z.bin,Makefile,a.TXT|b.txt";
    // Ascending means the largest first here: 20000, 500, 50, 10. The folders are not ordered by
    // size but by name.
    QTest::newRow("size: largest first")
        << int(SortBy::size) << true << "apps,Docs,z.bin,a.TXT,Makefile,b.txt";
    QTest::newRow("size desc") << int(SortBy::size) << false
                               << "Docs,apps,b.txt,Makefile,a.TXT,z.bin";
    // By time, folders and files are mixed: apps with 500 leads, while Docs with 100 comes fifth,
    // between a.TXT with 200 and z.bin with 50.
    QTest::newRow("modified: one group, newest first")
        << int(SortBy::modified) << true << "apps,Makefile,b.txt,a.TXT,Docs,z.bin";
    QTest::newRow("modified desc")
        << int(SortBy::modified) << false << "z.bin,Docs,a.TXT,b.txt,Makefile,apps";
  }
  void sortModes() {
    QFETCH(int, key);
    QFETCH(bool, ascending);
    QFETCH(QString, order);
    FileDirectory dir = mixedListing();
    dir.format(false, SortBy(key), ascending);
    QString got = names(dir);
    // Either order of the two text files is rewritten to "a.TXT|b.txt" before comparing, so the
    // row accepts both but still requires them to be neighbours in the right place.
    if (order.contains(QLatin1Char('|')))
      got.replace(QStringLiteral("b.txt,a.TXT"), QStringLiteral("a.TXT|b.txt"))
          .replace(QStringLiteral("a.TXT,b.txt"), QStringLiteral("a.TXT|b.txt"));
    QCOMPARE(got, order);
    QCOMPARE(dir.entries.size(), 6);
    // Formatting also gives each entry its full path, made from the listing's path and the name;
    // the unsorted entries had none.
    QCOMPARE(dir.entries.first()->path, QStringLiteral("/srv/") + dir.entries.first()->name);
  }

  // Names that agree in their first units, are prefixes of each other, differ only in case,
  // hold letters beyond Latin-1 and surrogate pairs: the sort by name and by type gives the
  // plain text order of the lower-case keys, equal keys keep the listing's order, and the
  // biggest sizes and the newest times come first even past the signed range's edges.
  // Large listings are sorted by several threads whose sorted shares are merged: the same order.
  void sortsAgreeWithThePlainTextOrder_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("small") << 400;
    QTest::newRow("three shares") << 50000;
    QTest::newRow("four shares") << 70000;
  }
  void sortsAgreeWithThePlainTextOrder() {
    QFETCH(int, count);
    // Nineteen stems with six endings give at most 114 different names, so the 400 entries of the
    // small listing must hold duplicates, which is what tests the order of equal keys. An empty
    // stem with an empty ending even gives an empty name.
    const QStringList stems = {"report-1",
                               "report-10",
                               "report-100",
                               "Report-1",
                               "report",
                               "REPORT-10",
                               "r",
                               "",
                               "\u00e9t\u00e9-2024",
                               "\u00c9T\u00c9-2024",
                               "\U0001F600x",
                               "\uFF41bc",
                               "abcdefgh",
                               "abcdefgh.txt",
                               "abcdefg",
                               "abcdefghi",
                               "invoice-2024-03-0",
                               "Invoice-2024-03-01",
                               "invoice-2024-03-1"};
    const QStringList exts = {"", ".txt", ".TXT", ".tar.gz", ".", ".a"};
    // The edges of the signed range catch a comparison made by subtraction, which would overflow
    // and turn the order round.
    const qint64 sizes[] = {0, 1, -1, INT64_MAX, INT64_MIN, 4096};
    // A fixed seed, so a failing listing comes back on the next run.
    std::mt19937 random(7);
    QList<EntryRef> listing;
    for (int i = 0; i < count; ++i) {
      QString name = stems[int(random() % stems.size())] + exts[int(random() % exts.size())];
      // Only the large listings get number suffixes, on about half the names. They add variety
      // there while the small listing keeps its many equal names.
      if (count > 400 && random() % 2 == 0) name += QString::number(random() % 1000);
      // About one entry in five is a folder. The times are halved before 0 to 2 is added, because
      // adding to INT64_MAX itself would overflow; the small addition gives both ties and times
      // that differ by one.
      listing << entry(name, random() % 5 == 0 ? 1 : 4, sizes[random() % 6],
                       sizes[random() % 6] / 2 + qint64(random() % 3));
    }
    // The expected type of a name: "report.tar.gz" gives "gz", "report." gives an empty type, and
    // "report" without a dot gives the whole name.
    const auto typeOf = [](const QString& lower) {
      const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
      return dot < 0 ? lower : lower.mid(dot + 1);
    };
    // The same orders made the slow and obvious way, on the listing's places: each name lowered
    // and its type taken once, each key's order sorted once. Descending is that order turned
    // round (the folders and the files each).
    QStringList lower;
    QStringList type;
    QList<int> folders;
    QList<int> files;
    for (int i = 0; i < listing.size(); ++i) {
      lower << listing[i]->name.toLower();
      type << typeOf(lower.last());
      (listing[i]->isFolder() ? folders : files) << i;
    }
    // QString compares UTF-16 code units, not code points. The emoji stem begins with the
    // surrogate D83D and so sorts before the full-width letter FF41, although its code point is
    // higher.
    const auto byName = [&](int a, int b) { return lower[a] < lower[b]; };
    std::stable_sort(folders.begin(), folders.end(), byName);
    // Turning the finished order round also turns round the entries with equal keys. A descending
    // stable sort would keep those in listing order instead, so it would not match this
    // expectation.
    const auto entriesAt = [&](const QList<int>& places, bool turned) {
      QList<EntryRef> out;
      out.reserve(places.size());
      for (const int i : places) out << listing[i];
      if (turned) std::reverse(out.begin(), out.end());
      return out;
    };
    for (SortBy key : {SortBy::name, SortBy::type, SortBy::size, SortBy::modified}) {
      // The whole listing by time; else the files by the key, after the folders by name.
      QList<int> sorted;
      if (key == SortBy::modified) {
        for (int i = 0; i < listing.size(); ++i) sorted << i;
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
          return listing[a]->modifiedTime > listing[b]->modifiedTime;
        });
      } else {
        // The files start in listing order and one of the branches below sorts them. The folders
        // were sorted by name once above and serve the name, type and size keys alike.
        sorted = files;
        if (key == SortBy::name) std::stable_sort(sorted.begin(), sorted.end(), byName);
        if (key == SortBy::type) {
          std::stable_sort(sorted.begin(), sorted.end(),
                           [&](int a, int b) { return type[a] < type[b]; });
        }
        if (key == SortBy::size) {
          std::stable_sort(sorted.begin(), sorted.end(),
                           [&](int a, int b) { return listing[a]->size > listing[b]->size; });
        }
      }
      for (bool ascending : {true, false}) {
        FileDirectory dir;
        dir.path = QStringLiteral("/srv");
        // Assigning a QList only shares its storage, so format works on a list that listing still
        // refers to. Listing must come through unchanged, as it is used again for each later key
        // and direction.
        dir.entries = listing;
        dir.format(false, key, ascending);
        const QList<EntryRef> expected =
            key == SortBy::modified
                ? entriesAt(sorted, !ascending)
                : entriesAt(folders, !ascending) + entriesAt(sorted, !ascending);
        // The lists hold shared pointers, so this asks for the same entry objects at the same
        // places. Two entries with equal names that changed places are therefore noticed, which a
        // comparison of names would miss.
        QVERIFY2(dir.entries == expected,
                 qPrintable(sortByText(key) + (ascending ? " ascending" : " descending")));
        // A list of its own is moved from, not copied: the same order.
        QList<EntryRef> own = listing;
        // Gives own storage that it does not share with listing. Without this the list handed over
        // would still be shared, and the case of a list with a single owner would not be tested.
        own.detach();
        QVERIFY(FileDirectory::sortedEntries(std::move(own), key, ascending) == expected);
      }
    }
  }

  // Drives are neither folders nor files, so a sort that splits a listing into those two groups
  // could lose them. The count is checked for each key.
  void driveListKeepsEveryDrive() {
    for (SortBy key : {SortBy::name, SortBy::type, SortBy::size, SortBy::modified}) {
      FileDirectory dir;
      dir.path = QStringLiteral("/");
      dir.entries = {entry("D:", 3), entry("C:", 3), entry("E:", 3)};
      dir.format(true, key, true);
      QCOMPARE(dir.entries.size(), 3);
      // The drives all have the time 0, so the order by time is left open; for the other keys they
      // come by name, also by size, where all are 0 as well.
      if (key != SortBy::modified) QCOMPARE(names(dir), QStringLiteral("C:,D:,E:"));
      // The drives' paths are what the pane turns into drive roots.
      for (const EntryRef& e : dir.entries) QCOMPARE(e->path, QStringLiteral("/") + e->name);
    }
  }

  // One row is right and the others each break it in one way: a key missing, a value of another
  // type, or text that is not JSON. None of these may be converted or filled in with a default.
  void strictDecoding_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("ok");
    const QString good =
        R"({"id":0,"path":"/a","entries":[{"entry_type":4,"modified_time":1,"name":"x","size":2}]})";
    QTest::newRow("good") << good << true;
    QTest::newRow("no entries") << R"({"id":0,"path":"/a"})" << false;
    QTest::newRow("id as text") << R"({"id":"0","path":"/a","entries":[]})" << false;
    // 2.5 must be refused and not cut to 2.
    QTest::newRow("size as real")
        << R"({"id":0,"path":"/a","entries":[{"entry_type":4,"modified_time":1,"name":"x","size":2.5}]})"
        << false;
    QTest::newRow("name as number")
        << R"({"id":0,"path":"/a","entries":[{"entry_type":4,"modified_time":1,"name":3,"size":2}]})"
        << false;
    QTest::newRow("entry missing a key")
        << R"({"id":0,"path":"/a","entries":[{"entry_type":4,"name":"x","size":2}]})" << false;
    QTest::newRow("not json") << "{" << false;
    // This is the largest unsigned 64-bit number. It does not fit the signed size, and a plain
    // conversion would turn it into -1.
    QTest::newRow("huge size")
        << R"({"id":0,"path":"/a","entries":[{"entry_type":4,"modified_time":1,"name":"x","size":18446744073709551615}]})"
        << false;
  }
  // The flag is set as soon as decoding returns. Only EventValueError is caught, so a failure with
  // another type of exception leaves the slot and fails the test.
  void strictDecoding() {
    QFETCH(QString, json);
    QFETCH(bool, ok);
    bool decoded = false;
    try {
      const FileDirectory dir = FileDirectory::fromJsonText(json);
      decoded = true;
      // A decoded entry has no path yet; that is filled in when the listing is formatted.
      QCOMPARE(dir.entries.first()->path, QString());
    } catch (const EventValueError&) {
    }
    QCOMPARE(decoded, ok);
  }

  // The listing's own reader against the general JSON parser on the same text, as UTF-16 and
  // as UTF-8: the same entries or the same refusal, whatever the spacing, order, escapes,
  // numbers and odd keys.
  void listingReaderAgreesWithTheParser_data() {
    // The ok column states whether the parser accepts the text. Without it, two readers that are
    // wrong in the same way would still agree and pass.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    const auto listing = [](const QByteArray& entries) {
      return R"({"id":0,"path":"/a","entries":[)" + entries + "]}";
    };
    const auto one = [&](const QByteArray& fields) { return listing("{" + fields + "}"); };
    // The three fields besides the name, for rows that are only about how the name is written.
    const QByteArray rest = R"("entry_type":4,"modified_time":1,"size":2)";
    QTest::newRow("as the core writes it")
        << listing(R"({"entry_type":1,"modified_time":1700000000,"name":"Docs","size":0},)"
                   R"({"entry_type":4,"modified_time":-5,"name":"a.TXT","size":123456789012})")
        << true;
    QTest::newRow("spaced and reordered")
        << QByteArray(
               " \r\n{ \"entries\" : [ { \"size\" : 7 ,\t\"name\" : \"x\" , "
               "\"modified_time\" : 0 , \"entry_type\" : 2 } ] , \"path\" : \"/\" , "
               "\"id\" : 12 } \n")
        << true;
    QTest::newRow("no entries") << listing("") << true;
    QTest::newRow("escapes")
        << one("\"name\":\"q\\\"b\\\\s\\/n\\nt\\tu\\u00e9\\ud83d\\ude00\\u0001\"," + rest) << true;
    QTest::newRow("raw non-ASCII")
        << one("\"name\":\"\xc3\xa9t\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80\"," + rest) << true;
    // The compared text includes the lower-case name, so this row checks that letters beyond ASCII
    // are lowered too.
    QTest::newRow("upper case to lower") << one(R"("name":"ÄBC.TXT",)" + rest) << true;
    // Half a surrogate pair is no character, so each of the next three rows is refused: a high
    // half alone, a low half alone, and a high half followed by an escape that is no low half.
    QTest::newRow("escaped lone high surrogate") << one("\"name\":\"\\ud800\"," + rest) << false;
    QTest::newRow("escaped lone low surrogate") << one("\"name\":\"\\udc00x\"," + rest) << false;
    QTest::newRow("high surrogate and a plain escape")
        << one("\"name\":\"\\ud800\\n\"," + rest) << false;
    QTest::newRow("bad escape") << one("\"name\":\"\\x\"," + rest) << false;
    QTest::newRow("short unicode escape") << one("\"name\":\"\\u12\"," + rest) << false;
    QTest::newRow("raw control character") << one("\"name\":\"a\tb\"," + rest) << false;
    // Types far outside the known ones are accepted; the comparison makes sure that both readers
    // bring 1000 and -7 to the same values.
    QTest::newRow("type clamped")
        << listing(R"({"entry_type":1000,"modified_time":1,"name":"x","size":2},)"
                   R"({"entry_type":-7,"modified_time":1,"name":"y","size":2})")
        << true;
    // The smallest and the largest signed 64-bit number must both be read exactly. A reader that
    // builds the digits first and applies the sign afterwards overflows on the smallest one.
    QTest::newRow("extreme integers")
        << one(R"("entry_type":4,"modified_time":-9223372036854775808,"name":"x","size":9223372036854775807)")
        << true;
    // One more than the largest signed value still fits an unsigned number, so it has to be
    // refused on purpose, or it would wrap to a negative size.
    QTest::newRow("one past the largest")
        << one(R"("entry_type":4,"modified_time":1,"name":"x","size":9223372036854775808)")
        << false;
    QTest::newRow("one below the smallest")
        << one(R"("entry_type":4,"modified_time":-9223372036854775809,"name":"x","size":1)")
        << false;
    // JSON allows -0, and it is read as the integer 0; the leading zero in the next row is not
    // allowed.
    QTest::newRow("minus zero") << one(R"("entry_type":4,"modified_time":-0,"name":"x","size":0)")
                                << true;
    QTest::newRow("leading zero") << one(R"("entry_type":4,"modified_time":01,"name":"x","size":0)")
                                  << false;
    // 1.0 and, in the next row, 1e3 are whole numbers by value but reals in writing, and are
    // refused for that.
    QTest::newRow("real") << one(R"("entry_type":4,"modified_time":1.0,"name":"x","size":0)")
                          << false;
    QTest::newRow("exponent") << one(R"("entry_type":4,"modified_time":1e3,"name":"x","size":0)")
                              << false;
    QTest::newRow("lone minus") << one(R"("entry_type":4,"modified_time":-,"name":"x","size":0)")
                                << false;
    // The size is 5 here, not 1. A reader that stops looking after the first match would differ.
    QTest::newRow("repeated key, the last counts")
        << one(R"("entry_type":4,"modified_time":1,"name":"x","size":1,"size":5)") << true;
    // The number 7 is replaced by the later "x" before anybody looks at it, so a reader must not
    // refuse the entry at the first value.
    QTest::newRow("repeated key of another type")
        << one(R"("entry_type":4,"modified_time":1,"name":7,"size":1,"name":"x")") << true;
    QTest::newRow("unknown keys") << one(R"("extra":[1,{"a":null}],"name":"x",)" + rest) << true;
    // The escape stands for the letter m, so the key is "name"; keys have to be unescaped before
    // they are compared.
    QTest::newRow("escaped key") << one("\"na\\u006de\":\"x\"," + rest) << true;
    QTest::newRow("entry missing a key") << one(R"("entry_type":4,"name":"x","size":2)") << false;
    QTest::newRow("empty entry") << listing("{}") << false;
    QTest::newRow("path missing") << QByteArray(R"({"id":0,"entries":[]})") << false;
    QTest::newRow("entries null") << QByteArray(R"({"id":0,"path":"/","entries":null})") << false;
    QTest::newRow("trailing comma") << listing(R"({"name":"x",)" + rest + "},") << false;
    QTest::newRow("text after the end") << listing("") + "x" << false;
    QTest::newRow("two listings") << listing("") + listing("") << false;
    // The text ends inside a string, and in the next row right after a number. Both must end in a
    // refusal without reading past the end.
    QTest::newRow("cut in a name")
        << QByteArray("{\"id\":0,\"path\":\"/a\",\"entries\":[{\"name\":\"ab") << false;
    QTest::newRow("cut after a number") << QByteArray(R"({"id":12)") << false;
    // The mark is skipped at the very start of the text, and what follows is read as usual.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf") + listing("") << true;
  }
  // The parser's result is the expectation, made once from the UTF-16 text and once from the
  // bytes, and each reader is compared with the one for its own input.
  void listingReaderAgreesWithTheParser() {
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    const std::string bytes = json.toStdString();
    const QString text = QString::fromUtf8(json);
    const QString expected = decoded([&] { return FileDirectory::fromJson(decodeJson(text)); });
    QCOMPARE(expected != QStringLiteral("error"), ok);
    QCOMPARE(decoded([&] { return FileDirectory::fromJsonText(text); }), expected);
    const QString fromBytes = decoded([&] {
      EventMap value;
      try {
        value = EventMap::parse(bytes);
      } catch (const nlohmann::json::exception& e) {
        throw EventValueError(e.what());
      }
      return FileDirectory::fromJson(value);
    });
    QCOMPARE(decoded([&] { return FileDirectory::fromJsonUtf8(bytes); }), fromBytes);
  }

  // A long listing is read by threads side by side, cut between entries: the same entries as
  // the parser gives, also when names hold the very text a cut looks for ("},{" closing a name)
  // at every place, the same failure when an entry far into the text is broken, and the
  // parser's result when an entry there holds what only the parser reads.
  void longListingReadSideBySide_data() {
    QTest::addColumn<int>("oddEvery");       // every n-th name ends in "},{", 0: none
    QTest::addColumn<QByteArray>("broken");  // an entry put in the last third, or none
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain names") << 0 << QByteArray() << true;
    QTest::newRow("names like a cut here and there") << 997 << QByteArray() << true;
    QTest::newRow("names like a cut everywhere") << 1 << QByteArray() << true;
    QTest::newRow("broken entry") << 0 << QByteArray(R"({"entry_type":4,"name":"x"})") << false;
    // The listing's own reader gives up on a key it does not know; the parser reads it.
    QTest::newRow("unknown key")
        << 0 << QByteArray(R"({"entry_type":4,"modified_time":1,"name":"x","size":2,"mode":7})")
        << true;
  }
  void longListingReadSideBySide() {
    QFETCH(int, oddEvery);
    QFETCH(QByteArray, broken);
    QFETCH(bool, ok);
    // Long enough that the reader splits the text; a short listing would pass without testing the
    // cuts at all.
    constexpr int kEntries = 30000;  // about 2.4 million characters
    QByteArray json = "{\"id\":0,\"path\":\"/srv/big\",\"entries\":[";
    for (int i = 0; i < kEntries; ++i) {
      if (i > 0) json += ',';
      // Entry 22500 of 30000 is replaced, well past the start, so the fault has to be noticed in a
      // later part and still decide the whole result. The comma was added above, so the text
      // around it stays well formed.
      if (!broken.isEmpty() && i == kEntries * 3 / 4) {
        json += broken;
        continue;
      }
      // In the text: an escaped letter and an escaped backslash.
      QByteArray name = "File-\\u00e9\\\\" + QByteArray::number(i * 7919 % kEntries);
      // Inside the quotes these characters are part of the name. With 997 this happens in 31
      // names, with 1 in each generated name, so a cut that looks only at the characters would
      // split a name.
      if (oddEvery > 0 && i % oddEvery == 0) name += "},{";
      json += "{\"entry_type\":" + QByteArray::number(i % 50 == 0 ? 1 : 4) +
              ",\"modified_time\":" + QByteArray::number(1700000000 + i) + ",\"name\":\"" + name +
              "\",\"size\":" + QByteArray::number(qint64(i) * 12345) + "}";
    }
    json += "]}";
    const QString text = QString::fromUtf8(json);
    // The parser reads the whole text in one piece and gives the result that both readers must
    // match. The generated text is plain ASCII, so one expectation serves the UTF-16 and the UTF-8
    // form.
    const QString expected = decoded([&] { return FileDirectory::fromJson(decodeJson(text)); });
    QCOMPARE(expected != QStringLiteral("error"), ok);
    QCOMPARE(decoded([&] { return FileDirectory::fromJsonText(text); }), expected);
    QCOMPARE(decoded([&] { return FileDirectory::fromJsonUtf8(json.toStdString()); }), expected);
  }

  // Bytes that are no UTF-8 inside a name of a UTF-8 listing are refused, as the parser does.
  void listingReaderRefusesBrokenUtf8_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("stray continuation") << QByteArray("a\x80");
    // C3 announces one more byte, but an opening bracket follows.
    QTest::newRow("lead without continuation") << QByteArray("\xc3(");
    // These two bytes would decode to a slash, and so would the three in the next row. UTF-8
    // allows only the shortest form; accepting longer ones would let a separator into a name
    // unnoticed.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf");
    // Decodes to D800, half of a surrogate pair, which UTF-8 must not hold.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
    // Decodes to 110000 in hexadecimal, one past the last code point 10FFFF.
    QTest::newRow("past the last code point") << QByteArray("\xf4\x90\x80\x80");
    // The first two bytes of a three-byte character. What follows is the closing quote, which must
    // not be swallowed as the third byte.
    QTest::newRow("cut sequence at the end") << QByteArray("\xe6\x96");
  }
  void listingReaderRefusesBrokenUtf8() {
    QFETCH(QByteArray, name);
    // The text is put together as bytes throughout. A detour through QString would replace the
    // broken sequences with a substitute character and leave nothing to refuse.
    const std::string bytes =
        (R"({"id":0,"path":"/","entries":[{"entry_type":4,"modified_time":1,"name":")" + name +
         R"(","size":2}]})")
            .toStdString();
    QVERIFY_THROWS_EXCEPTION(EventValueError, FileDirectory::fromJsonUtf8(bytes));
  }

  // Walks one selection through its rules: a drive is not added, the same entry is added once, and
  // identity rather than the name decides what counts as the same.
  void selection() {
    SelectedItems items(true);
    const EntryRef drive = entry("C:", 3);
    const EntryRef file = entry("a", 4);
    items.add(drive);
    QVERIFY(items.items().isEmpty());
    items.add(file);
    items.add(file);
    QCOMPARE(items.items().size(), 1);
    // Same name, another object: another entry.
    items.add(entry("a", 4));
    QCOMPARE(items.items().size(), 2);
    // Selecting all replaces what was there, or four items would remain. It does take drives,
    // unlike add, but a selection of drives is not valid, and neither is an empty one.
    items.selectAll({drive, entry("D:", 3)});
    QCOMPARE(items.items().size(), 2);
    QVERIFY(!items.valid());
    items.clear();
    QVERIFY(!items.valid());
  }

  // The op column picks the function. Only join uses b; the split and dirname rows leave it empty.
  // A split result is written with bars between its parts.
  void pathOperations_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    QTest::newRow("join posix") << "join" << false << "/a"
                                << "b"
                                << "/a/b";
    // The first part already ends in a separator, so none is added: "/" and "b" give "/b", not
    // "//b".
    QTest::newRow("join after separator") << "join" << false << "/"
                                          << "b"
                                          << "/b";
    QTest::newRow("join windows") << "join" << true << "C:\\a"
                                  << "b"
                                  << "C:\\a\\b";
    // The root of the drive list is "/" even on Windows, and a path below it keeps that slash, as
    // in "/C:".
    QTest::newRow("join drive onto root") << "join" << true << "/"
                                          << "C:"
                                          << "/C:";
    // A second part with its own leading slash does not replace the first one. The doubled slash
    // stays, and the result is still below "/a".
    QTest::newRow("join keeps a rooted second part") << "join" << false << "/a"
                                                     << "/etc"
                                                     << "/a//etc";
    // The root is a part of its own and keeps its separator, so "C:\\" comes first and the drive
    // cannot be mistaken for a folder name.
    QTest::newRow("split windows") << "split" << true << "C:\\a\\b"
                                   << ""
                                   << "C:\\|a|b";
    // Doubled and trailing separators give no empty parts.
    QTest::newRow("split posix") << "split" << false << "/a//b/"
                                 << ""
                                 << "/|a|b";
    // On Windows both separators divide a path, and the root keeps the one it was written with.
    QTest::newRow("split mixed separators") << "split" << true << "C:/a\\b"
                                            << ""
                                            << "C:/|a|b";
    // The parent of a root is the root itself, so walking upwards ends there. The same holds for
    // "/" in the next row.
    QTest::newRow("dirname windows root") << "dirname" << true << "C:\\"
                                          << ""
                                          << "C:\\";
    QTest::newRow("dirname posix root") << "dirname" << false << "/"
                                        << ""
                                        << "/";
    QTest::newRow("dirname windows") << "dirname" << true << "C:\\a\\b"
                                     << ""
                                     << "C:\\a";
    // The separator after the drive stays: "C:" alone would mean the drive's current folder, not
    // its root.
    QTest::newRow("dirname to drive root") << "dirname" << true << "C:\\a"
                                           << ""
                                           << "C:\\";
    // A trailing separator is ignored first, so the last part is "b" and the parent "/a", not
    // "/a/b".
    QTest::newRow("dirname trailing") << "dirname" << false << "/a/b/"
                                      << ""
                                      << "/a";
    QTest::newRow("dirname plain name") << "dirname" << false << "a"
                                        << ""
                                        << ".";
    // On POSIX a backslash is an ordinary character, so "a\\b" is one name directly below the
    // root.
    QTest::newRow("dirname posix of backslash") << "dirname" << false << "/a\\b"
                                                << ""
                                                << "/";
  }
  // Each row passes through exactly one of the checks below. A new row whose op is none of the
  // three words would compare nothing and pass.
  void pathOperations() {
    QFETCH(QString, op);
    QFETCH(bool, windows);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    if (op == QLatin1String("join")) QCOMPARE(PathUtil::join(a, b, windows), expected);
    if (op == QLatin1String("split")) QCOMPARE(PathUtil::split(a, windows).join('|'), expected);
    if (op == QLatin1String("dirname")) QCOMPARE(PathUtil::dirname(a, windows), expected);
  }

  // The part of the path below this side's root is moved below the other side's root and written
  // in that side's style. Paths that cannot be carried over give no value.
  void otherSidePath_data() {
    QTest::addColumn<QString>("thisRoot");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("thisWindows");
    QTest::addColumn<QString>("otherRoot");
    QTest::addColumn<bool>("otherWindows");
    QTest::addColumn<QString>("expected");  // "<none>": refused
    QTest::newRow("windows to posix")
        << "C:\\src"
        << "C:\\src\\a\\b" << true << "/home/u/dst" << false << "/home/u/dst/a/b";
    QTest::newRow("posix to windows") << "/src"
                                      << "/src/a/b" << false << "D:\\in" << true << "D:\\in\\a\\b";
    // Windows roots are compared without regard to case, so "c:\\src" matches "C:\\SRC" and the
    // remaining "a" is moved to "/d/a".
    QTest::newRow("drive letter case") << "c:\\src"
                                       << "C:\\SRC\\a" << true << "/d" << false << "/d/a";
    // With nothing left below the root, the result is the other root itself, without a separator
    // added.
    QTest::newRow("the root itself") << "/src"
                                     << "/src" << false << "/d" << false << "/d";
    QTest::newRow("outside the root") << "/src"
                                      << "/etc/x" << false << "/d" << false << "<none>";
    QTest::newRow("dot-dot part") << "/src"
                                  << "/src/../x" << false << "/d" << false << "<none>";
    // On POSIX "..\\x" is a single legal name, but Windows would read it as a step up followed by
    // "x". The parts are therefore checked by the rules of the side that receives them.
    QTest::newRow("backslash name onto windows")
        << "/src"
        << "/src/..\\x" << false << "D:\\in" << true << "<none>";
    // "C:x" is a plain name on POSIX; on Windows it names a drive, so it could lead away from the
    // chosen folder.
    QTest::newRow("drive-like name onto windows")
        << "/src"
        << "/src/C:x" << false << "D:\\in" << true << "<none>";
  }
  void otherSidePath() {
    QFETCH(QString, thisRoot);
    QFETCH(QString, path);
    QFETCH(bool, thisWindows);
    QFETCH(QString, otherRoot);
    QFETCH(bool, otherWindows);
    QFETCH(QString, expected);
    const auto got =
        PathUtil::getOtherSidePath(thisRoot, path, thisWindows, otherRoot, otherWindows);
    QCOMPARE(got.value_or(QStringLiteral("<none>")), expected);
  }

  // The same name can be valid on one system only: "a:b" is refused on Windows and accepted on
  // POSIX. An empty name is refused on both.
  void validName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("valid");
    QTest::newRow("win colon") << "a:b" << true << false;
    QTest::newRow("win question") << "a?b" << true << false;
    QTest::newRow("win empty") << "" << true << false;
    QTest::newRow("win trailing blank") << "a.b " << true << true;
    QTest::newRow("win backslash") << "a\\b" << true << false;
    QTest::newRow("posix slash") << "a/b" << false << false;
    QTest::newRow("posix colon") << "a:b" << false << true;
    QTest::newRow("posix empty") << "" << false << false;
    // The zero character is appended separately, since one inside a plain C string would end the
    // name there and the test would only see "a".
    QTest::newRow("posix nul") << QString(QStringLiteral("a") + QChar(0)) << false << false;
  }
  void validName() {
    QFETCH(QString, name);
    QFETCH(bool, windows);
    QFETCH(bool, valid);
    QCOMPARE(PathUtil::validName(name, windows), valid);
  }

  // Names from the peer: whatever they say, the target stays inside the chosen folder.
  void hostileNames_data() {
    // Each name is judged once for either system, because what it does depends on who receives it:
    // "..\\x" is one odd name on POSIX and a step up on Windows.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safeOnPosix");
    QTest::addColumn<bool>("safeOnWindows");
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("dot") << "." << false << false;
    QTest::newRow("dot-dot") << ".." << false << false;
    QTest::newRow("../x") << "../x" << false << false;
    QTest::newRow("..\\x") << "..\\x" << true << false;
    QTest::newRow("C:\\x") << "C:\\x" << true << false;
    QTest::newRow("C:x") << "C:x" << true << false;
    QTest::newRow("/etc/x") << "/etc/x" << false << false;
    QTest::newRow("plain") << "report.pdf" << true << true;
    // Two dots matter only when they are the whole part, so "a..b" is accepted.
    QTest::newRow("dots inside") << "a..b" << true << true;
  }
  void hostileNames() {
    QFETCH(QString, name);
    QFETCH(bool, safeOnPosix);
    QFETCH(bool, safeOnWindows);
    QCOMPARE(PathUtil::isSafeName(name, false), safeOnPosix);
    QCOMPARE(PathUtil::isSafeName(name, true), safeOnWindows);
    // A safe name joined onto a folder lands strictly below it.
    if (safeOnPosix)
      QVERIFY(
          PathUtil::isUnder(QStringLiteral("/dst"), PathUtil::join("/dst", name, false), false));
    if (safeOnWindows)
      QVERIFY(
          PathUtil::isUnder(QStringLiteral("D:\\in"), PathUtil::join("D:\\in", name, true), true));
  }

  // Here a path may have several parts, unlike a single name, and each part has to hold up by
  // itself.
  void relativePathsOfADelete_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("safe");
    QTest::newRow("nested") << "a/b/c.txt" << false << true;
    QTest::newRow("nested windows") << "a\\b\\c.txt" << true << true;
    // Refused for the ".." parts themselves, without working out where the path would end.
    QTest::newRow("dot-dot part") << "a/../../etc" << false << false;
    QTest::newRow("rooted") << "/etc/passwd" << false << false;
    QTest::newRow("drive") << "C:\\x" << true << false;
    // The doubled separator leaves an empty part between the two names, which is refused like the
    // "." part in the next row.
    QTest::newRow("doubled separator") << "a//b" << false << false;
    QTest::newRow("dot part") << "a/./b" << false << false;
  }
  void relativePathsOfADelete() {
    QFETCH(QString, path);
    QFETCH(bool, windows);
    QFETCH(bool, safe);
    QCOMPARE(PathUtil::isSafeRelativePath(path, windows), safe);
  }

  void isUnder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("under");
    QTest::newRow("child") << "/a"
                           << "/a/b" << false << true;
    // Under means strictly below, so a folder is not under itself.
    QTest::newRow("itself") << "/a"
                            << "/a" << false << false;
    // Paths are compared part by part: "/a/bc" starts with the text "/a/b", but "bc" is another
    // name than "b".
    QTest::newRow("same prefix text") << "/a/b"
                                      << "/a/bc" << false << false;
    // The text starts with "/a/", yet the path leads to "/b", so a comparison of the beginnings
    // alone would be wrong.
    QTest::newRow("escapes") << "/a"
                             << "/a/../b" << false << false;
    // Windows paths are compared without regard to case, both in the drive letter and in the
    // folder names.
    QTest::newRow("windows case") << "C:\\Data"
                                  << "c:\\data\\x" << true << true;
    QTest::newRow("other drive") << "C:\\Data"
                                 << "D:\\Data\\x" << true << false;
  }
  void isUnder() {
    QFETCH(QString, folder);
    QFETCH(QString, target);
    QFETCH(bool, windows);
    QFETCH(bool, under);
    QCOMPARE(PathUtil::isUnder(folder, target, windows), under);
  }
};

// Records and path rules need no window, so a core application is enough and the test runs without
// a display.
QTEST_GUILESS_MAIN(TestFileRecords)
#include "test_file_records.moc"
