// The pieces of the security dialogs that decide without the core: the password and ID rules,
// the strength mapping and indicator, whitelist entries, the QR code as painted, the secret of a
// provisioning text, and the trusted devices' decoding, days and selection.
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include "settings/model/ip_whitelist.h"
#include "settings/model/trusted_device.h"
#include "settings/ui/security_dialogs.h"
#include "settings/ui/two_factor_dialogs.h"
#include "shell/dialogs/password_strength.h"
#include "shell/dialogs/qr_code_view.h"
#include "shell/dialogs/validation_rules.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

// Checks decision code with literal inputs and compares the results with expected values. A slot
// ending in _data fills a table, and Qt Test runs the slot of the same name once per row, where
// QFETCH reads the columns by name, so names and types must agree on both sides. The window is
// built once before the tests, and only the rule names and the strength indicator take their
// context from it. No test leaves a result that another one needs, so they can be run singly.
class TestSecurityRules : public QObject {
  Q_OBJECT

  FakeCore core_;
  // Declared after core_, so it is destroyed first, while the core it was made from still exists.
  std::unique_ptr<ShellWindow> window_;

 private slots:
  void initTestCase() { window_ = makeShellWindow(core_); }

  // The four flags are the expected answers of rules 0 to 3, in the order permanentPasswordRules()
  // returns them.
  void passwordRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("digit");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("eight");
    QTest::newRow("empty") << "" << false << false << false << false;
    // Nine characters: the length rule passes, and the punctuation counts neither as a digit nor
    // as a letter of either case.
    QTest::newRow("digits and punctuation") << "12-34!?.," << true << false << false << true;
    QTest::newRow("mixed") << "Abcdefg1" << true << true << true << true;
    // One character below the minimum, with the other three rules met, so the length limit is
    // tested alone.
    QTest::newRow("seven") << "Abcdef1" << true << true << true << false;
    // Outside ASCII, by code point: É and ÿ, a letter above the BMP (𝐀 has no case).
    QTest::newRow("latin-1") << QString::fromUtf8("Éÿ") << false << true << true << false;
    // ß upper-cases to "SS": lower case only.
    QTest::newRow("sharp s") << QString::fromUtf8("ß") << false << false << true << false;
    // One letter stored as a surrogate pair. Looking at each UTF-16 unit alone would find no upper
    // case here, so the rule has to join the pair first.
    QTest::newRow("astral deseret")
        << QString::fromUtf8("\U00010400") << false << true << false << false;
    QTest::newRow("astral small") << QString::fromUtf8("\U00010428") << false << false << true
                                  << false;
    // U+0663 is a decimal digit in Unicode, and QChar::isDigit() accepts it; the rule must take
    // only a narrower set.
    QTest::newRow("arabic digit is no digit")
        << QString::fromUtf8("٣") << false << false << false << false;
    // Eight UTF-16 units: four astral characters.
    QTest::newRow("units") << QString::fromUtf8("😀😀😀😀") << false << false << false << true;
  }
  void passwordRules() {
    QFETCH(QString, text);
    const auto rules = password::permanentPasswordRules();
    // Comes before the indexing below: a failed QCOMPARE returns from the slot, so a shorter list
    // is reported instead of read past its end.
    QCOMPARE(rules.size(), size_t(4));
    QFETCH(bool, digit);
    QCOMPARE(rules[0]->validate(text), digit);
    QFETCH(bool, upper);
    QFETCH(bool, lower);
    QFETCH(bool, eight);
    QCOMPARE(rules[1]->validate(text), upper);
    QCOMPARE(rules[2]->validate(text), lower);
    QCOMPARE(rules[3]->validate(text), eight);
  }

  void ruleNames() {
    // The test core answers a translation with its key in angle brackets: the minimum-length
    // label is the translation of "length>=" with the number after it, as are the range's
    // numbers.
    WindowContext& ctx = window_->ctx();
    const auto rules = password::permanentPasswordRules();
    QCOMPARE(rules[0]->name(ctx), QStringLiteral("<digit>"));
    QCOMPARE(rules[3]->name(ctx), QStringLiteral("<length>=>8"));
    // The three ID rules have a fixed order, start, length, characters, which idRules() relies on
    // as well when it matches them to its columns.
    const auto id = dialog::changeIdRules();
    QCOMPARE(id[0]->name(ctx), QStringLiteral("<starts with a letter>"));
    QCOMPARE(id[1]->name(ctx), QStringLiteral("<length 6 to 16>"));
    QCOMPARE(id[2]->name(ctx), QStringLiteral("<allowed characters>"));
  }

  void idRules_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("letter");
    QTest::addColumn<bool>("length");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("letter and five digits") << "a12345" << true << true << true;
    QTest::newRow("starts with a digit") << "1abcde" << false << true << true;
    QTest::newRow("three letters") << "abc" << true << false << true;
    QTest::newRow("five") << "abcde" << true << false << true;
    QTest::newRow("sixteen") << "abcdefghijklmnop" << true << true << true;
    // 16 letters pass in the row above and 17 fail here, so the upper limit is inclusive.
    QTest::newRow("seventeen") << "abcdefghijklmnopq" << true << false << true;
    QTest::newRow("underscore and hyphen") << "Ab_c-d" << true << true << true;
    QTest::newRow("full stop") << "ab.cdef" << true << true << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("abcdéf") << true << true << false;
    QTest::newRow("starts with non-ASCII")
        << QString::fromUtf8("éabcdef") << false << true << false;
    // "$" is the end of the text, not the place before a final line break.
    QTest::newRow("final line break") << "abcdef\n" << true << true << false;
    // An empty text fails a pattern that matches the empty text.
    QTest::newRow("empty") << "" << false << false << false;
  }
  void idRules() {
    QFETCH(QString, id);
    QFETCH(bool, letter);
    QFETCH(bool, length);
    QFETCH(bool, allowed);
    const auto rules = dialog::changeIdRules();
    QCOMPARE(rules[0]->validate(id), letter);
    QCOMPARE(rules[1]->validate(id), length);
    QCOMPARE(rules[2]->validate(id), allowed);
  }

  // In the regular expressions Qt uses, a plain "$" also matches before a final line break, while
  // in ECMAScript it matches only at the very end. The conversion therefore turns an anchoring "$"
  // into "\z".
  void ecmaScriptPattern() {
    QCOMPARE(dialog::ecmaScriptPattern(QStringLiteral("^[\\w-]*$")), QStringLiteral("^[\\w-]*\\z"));
    // Escaped and in-class dollars stay.
    QCOMPARE(dialog::ecmaScriptPattern(QStringLiteral("\\$[$]a$")), QStringLiteral("\\$[$]a\\z"));
  }

  void strength() {
    // An empty text decides before the score does: even 0.9 gives the empty level.
    QCOMPARE(strengthLevel(QString(), 0.9), StrengthLevel::empty);
    QCOMPARE(strengthLevel(QStringLiteral("x"), 0.3299), StrengthLevel::weak);
    // Each threshold belongs to the level above it: 0.33 is already medium and 0.67 already
    // strong, while 0.3299 and 0.6699 stay below.
    QCOMPARE(strengthLevel(QStringLiteral("x"), 0.33), StrengthLevel::medium);
    QCOMPARE(strengthLevel(QStringLiteral("x"), 0.6699), StrengthLevel::medium);
    QCOMPARE(strengthLevel(QStringLiteral("x"), 0.67), StrengthLevel::strong);
    // The mapping's anchors: zxcvbn's bands at 10^6 and 10^10 guesses.
    QCOMPARE(strengthFromBits(0), 0.0);
    // Guesses are turned into bits by log2: 10^6 guesses are about 19.93 bits and 10^10 about
    // 33.22. The products are inexact in floating point, hence the tolerance.
    QVERIFY(qAbs(strengthFromBits(6 * std::log2(10.0)) - 0.33) < 1e-9);
    QVERIFY(qAbs(strengthFromBits(10 * std::log2(10.0)) - 0.67) < 1e-9);
    // The score reaches its top at 64 bits and is held there; 500 bits give no more, and a
    // negative count gives 0.
    QCOMPARE(strengthFromBits(64), 1.0);
    QCOMPARE(strengthFromBits(500), 1.0);
    QCOMPARE(strengthFromBits(-3), 0.0);
    // zxcvbn itself: a dictionary word is weak, a long random text strong.
    QCOMPARE(passwordStrength(QString()), 0.0);
    QVERIFY(passwordStrength(QStringLiteral("password")) < 0.33);
    QVERIFY(passwordStrength(QStringLiteral("q7#Lm2!vRz9@Xw4$Kp")) >= 0.67);
  }

  void indicator() {
    PasswordStrengthIndicator indicator(window_->ctx());
    const QColor grey(Qt::gray);
    QCOMPARE(indicator.label(), QString());
    // The extra parentheses keep the commas of the braced list from being read as further
    // arguments of the QCOMPARE macro.
    QCOMPARE(indicator.barColors(), (QList<QColor>{grey, grey, grey}));
    indicator.setPassword(QStringLiteral("password"));
    QCOMPARE(indicator.level(), StrengthLevel::weak);
    QCOMPARE(indicator.label(), QStringLiteral("<Weak>"));
    // The bars fill from the left and share one colour: weak lights one in yellow, strong all
    // three in green.
    QCOMPARE(indicator.barColors(), (QList<QColor>{QColor(Qt::yellow), grey, grey}));
    indicator.setPassword(QStringLiteral("q7#Lm2!vRz9@Xw4$Kp"));
    QCOMPARE(indicator.label(), QStringLiteral("<Strong>"));
    QCOMPARE(indicator.barColors(),
             (QList<QColor>{QColor(Qt::green), QColor(Qt::green), QColor(Qt::green)}));
    indicator.setPassword(QString());
    QCOMPARE(indicator.level(), StrengthLevel::empty);
  }

  void whitelistEntries_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("valid");
    const QList<std::pair<const char*, bool>> cases{
        {"10.0.0.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"10.0.0.0/8", true},
        {"10.0.0.0/1", true},
        {"10.0.0.0/32", true},
        {"10.0.0.0/0", false},
        {"10.0.0.0/33", false},
        {"10.0.0.0/08", false},
        {"10.0.0.0/", false},
        {"10.0.0.256", false},
        {"10.0.0.01", false},
        {"10.0.0", false},
        {"10.0.0.1.2", false},
        {"10..0.1", false},
        {"1e.0.0.1", false},
        {"fe80::1", true},
        {"::", true},
        {"::1/128", true},
        {"2001:db8::/32", true},
        {"1:2:3:4:5:6:7:8", true},
        {"::ffff:10.0.0.1", true},
        {"fe80::1/129", false},
        {"fe80::1/0", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1::2::3", false},
        {"12345::1", false},
        {"fe80::1%eth0", false},
        {"fe80::g", false},
        {":", false},
        {"/8", false},
        {"", false},
        {"localhost", false},
    };
    // A row needs a visible name to be found in the output, so the empty entry, whose first
    // character is the terminating zero, is shown as "<empty>".
    for (const auto& [entry, valid] : cases)
      QTest::newRow(*entry ? entry : "<empty>") << QString::fromLatin1(entry) << valid;
  }
  void whitelistEntries() {
    QFETCH(QString, entry);
    QFETCH(bool, valid);
    QCOMPARE(isWhitelistEntry(entry), valid);
  }

  void whitelistText() {
    // Three entries separated by a comma with a blank and by a semicolon and a line break.
    WhitelistParse p = parseWhitelist(QStringLiteral("  10.0.0.1, 10.0.0.0/8;\nfe80::1  "));
    QVERIFY(!p.invalid);
    QCOMPARE(p.entries.join(QLatin1Char(',')), QStringLiteral("10.0.0.1,10.0.0.0/8,fe80::1"));
    // The first bad piece is named; nothing after it matters.
    p = parseWhitelist(QStringLiteral("10.0.0.1\t10.0.0.256 ,bad"));
    // The tab separates too, so the first piece passes and the second fails because 256 exceeds an
    // octet.
    QCOMPARE(p.invalid, std::optional<QString>(QStringLiteral("10.0.0.256")));
    QVERIFY(parseWhitelist(QStringLiteral(" \n ")).entries.isEmpty());
    // Text made of blanks alone is an empty list, not an error.
    QVERIFY(!parseWhitelist(QStringLiteral(" \n ")).invalid);
    // Unicode blanks separate like the others.
    p = parseWhitelist(QStringLiteral("10.0.0.1") + QChar(0x00A0) + QStringLiteral("10.0.0.2") +
                       QChar(0x2028) + QStringLiteral("10.0.0.3"));
    QCOMPARE(p.entries.size(), 3);

    // A long run of hex digits and colons is refused as one piece, without backtracking.
    const QString run = QStringLiteral("a").repeated(5000);
    p = parseWhitelist(run);
    QCOMPARE(p.invalid, std::optional<QString>(run));
    p = parseWhitelist(QStringLiteral("1:").repeated(2500) + QStringLiteral("x"));
    QVERIFY(p.invalid);
    // 64 KB of valid entries.
    QString big;
    while (big.size() < 64 * 1024) big += QStringLiteral("192.168.100.200/24\n");
    p = parseWhitelist(big);
    QVERIFY(!p.invalid);
    // A line has 19 characters, so the loop stops after 3450 of them, at 65550. The count also
    // shows that equal entries are kept, not merged.
    QCOMPARE(p.entries.size(), big.count(QLatin1Char('\n')));

    // The editor's text of what is stored.
    QCOMPARE(whitelistEditorText(QStringLiteral("a,b"), QString()), QStringLiteral("a\nb"));
    QCOMPARE(whitelistEditorText(QString(), QString()), QString());
    // A stored value equal to the default, the second argument, opens as an empty editor.
    QCOMPARE(whitelistEditorText(QStringLiteral(","), QStringLiteral(",")), QString());
    // "," where it is not the build's default opens as two empty lines.
    QCOMPARE(whitelistEditorText(QStringLiteral(","), QString()), QStringLiteral("\n"));
  }

  void qrCode() {
    const QByteArray text =
        "otpauth://totp/Orvanta:123456789?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI&issuer=Orvanta";
    const QList<QList<bool>> modules = qrModules(text);
    // 21 modules a side is the smallest size a QR code can have.
    QVERIFY(modules.size() >= 21);
    QCOMPARE(modules.size(), modules.first().size());
    // The finder pattern's corner.
    QVERIFY(modules[0][0] && modules[0][6] && modules[6][0] && !modules[1][1]);
    // Painted: every module's centre has the module's colour.
    QrCodeView view(text, 160);
    const QImage image = view.grab().toImage();
    const int count = int(modules.size()) + 2 * QrCodeView::kQuietZone;
    // Whole pixels per module, rounded down. With a count of 45, for instance, a module would be 3
    // pixels wide, and the 25 left over would put 12 before the code.
    const int module = 160 / count;
    const int origin = (160 - module * count) / 2 + module * QrCodeView::kQuietZone;
    for (int y = 0; y < modules.size(); ++y) {
      for (int x = 0; x < modules.size(); ++x) {
        // Sampling at the centre keeps clear of the module's edges, where an offset of one pixel
        // would read the neighbour.
        const QColor c =
            image.pixelColor(origin + x * module + module / 2, origin + y * module + module / 2);
        QCOMPARE(c == QColor(Qt::black), bool(modules[y][x]));
      }
    }
    // Too much for a QR code: nothing to paint.
    QVERIFY(qrModules(QByteArray(8000, 'x')).isEmpty());
    view.clear();
    QVERIFY(view.modules().isEmpty());
  }

  void secretOfProvisioning_data() {
    QTest::addColumn<QString>("text");
    // The marker stands for an absent optional, so that a secret wrongly returned as an empty
    // string would still differ from none.
    QTest::addColumn<QString>("secret");  // "<none>" for none
    QTest::newRow("middle") << "otpauth://totp/A:1?secret=ABC&issuer=A"
                            << "ABC";
    QTest::newRow("last") << "otpauth://totp/A:1?issuer=A&secret=XYZ"
                          << "XYZ";
    QTest::newRow("first of two") << "x?secret=ONE&secret=TWO"
                                  << "ONE";
    QTest::newRow("empty value") << "x?secret=&issuer=A"
                                 << "<none>";
    QTest::newRow("missing") << "otpauth://totp/A:1?issuer=A"
                             << "<none>";
    QTest::newRow("empty text") << ""
                                << "<none>";
  }
  void secretOfProvisioning() {
    QFETCH(QString, text);
    QFETCH(QString, secret);
    QCOMPARE(provisioningSecret(text).value_or(QStringLiteral("<none>")), secret);
  }

  void trustedDeviceDecoding() {
    const TrustedDevice d = TrustedDevice::fromJson(
        R"({"hwid":[1,2,255],"time":1700000000000,"id":"123","name":"ann","platform":"Linux"})");
    // The length is given because the bytes are raw data, not text; 255 must arrive as the single
    // byte 0xff.
    QCOMPARE(d.hwid, QByteArray("\x01\x02\xff", 3));
    QCOMPARE(d.time, 1700000000000);
    QCOMPARE(d.platform, QStringLiteral("Linux"));
    // Types are strict: a byte above 255, a fraction, a time written as 1.0, a numeric id and a
    // missing id must each throw.
    for (const char* bad : {R"({"hwid":[256],"time":1,"id":"","name":"","platform":""})",
                            R"({"hwid":[1.5],"time":1,"id":"","name":"","platform":""})",
                            R"({"hwid":[1],"time":1.0,"id":"","name":"","platform":""})",
                            R"({"hwid":[1],"time":1,"id":5,"name":"","platform":""})",
                            R"({"hwid":[1],"time":1,"name":"","platform":""})"}) {
      QVERIFY_THROWS_EXCEPTION(std::exception, TrustedDevice::fromJson(bad));
    }
    // The devices before a fault stay; newest first.
    const QList<TrustedDevice> list = TrustedDevice::parseList(
        QStringLiteral(R"([{"hwid":[1],"time":5,"id":"a","name":"","platform":""},)"
                       R"({"hwid":[2],"time":9,"id":"b","name":"","platform":""},)"
                       R"({"hwid":"x"},{"hwid":[3],"time":7,"id":"c","name":"","platform":""}])"));
    // The third element is faulty, so reading stops there and "c" is lost although it is valid. Of
    // the two kept, time 9 comes before time 5.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].id, QStringLiteral("b"));
    QCOMPARE(list[1].id, QStringLiteral("a"));
    // Unlike fromJson(), the list reader does not throw on these: no text, an object instead of an
    // array and a truncated array all give an empty list.
    QVERIFY(TrustedDevice::parseList(QString()).isEmpty());
    QVERIFY(TrustedDevice::parseList(QStringLiteral("{}")).isEmpty());
    QVERIFY(TrustedDevice::parseList(QStringLiteral("[1,")).isEmpty());
    // The explicit size keeps the leading zero byte, which would otherwise end the string. Bytes
    // are written unsigned, so 0xff becomes 255 and not -1.
    QCOMPARE(trustedDeviceHwidsJson({QByteArray("\x00\xff", 2), QByteArray("\x07")}),
             QStringLiteral("[[0,255],[7]]"));
  }

  // Days are rounded to the nearest, halves upwards: 13 hours are 0.54 of a day and give 1, 11
  // hours are 0.46 and give 0. Time already run out gives 0, never a negative number.
  void daysRemaining_data() {
    QTest::addColumn<qint64>("leftMs");
    QTest::addColumn<QString>("days");
    const qint64 hour = 3600 * 1000;
    QTest::newRow("13 hours") << 13 * hour << "1";
    QTest::newRow("11 hours") << 11 * hour << "0";
    QTest::newRow("half a day") << 12 * hour << "1";
    QTest::newRow("just trusted") << TrustedDevice::kTrustMs << "90";
    QTest::newRow("100 days ago") << TrustedDevice::kTrustMs - 100 * 24 * hour << "0";
    // The cast matches the qint64 column; Qt Test rejects a plain int there.
    QTest::newRow("just out") << qint64(-1) << "0";
  }
  void daysRemaining() {
    QFETCH(qint64, leftMs);
    QFETCH(QString, days);
    const qint64 now = 1'750'000'000'000;
    TrustedDevice d;
    // Trust ends at time + kTrustMs, so this start leaves exactly leftMs at the fixed now,
    // whatever the real clock says.
    d.time = now + leftMs - TrustedDevice::kTrustMs;
    QCOMPARE(d.daysRemaining(now), days);
  }

  void trustedSelection() {
    auto device = [](char hwid) {
      TrustedDevice d;
      d.hwid = QByteArray(1, hwid);
      return d;
    };
    TrustedDeviceSelection s({device('a'), device('b'), device('c')});
    QVERIFY(!s.canDelete());
    QCOMPARE(s.removal(), TrustedDeviceSelection::Removal::none);
    s.setRowTicked("b", true);
    s.setRowTicked("a", true);
    s.setRowTicked("b", true);  // again: moves to the end, never twice
    // The list goes b, then b a, then a b: ticking b again takes it out and appends it.
    QCOMPARE(s.selected(), (QList<QByteArray>{"a", "b"}));
    QVERIFY(!s.allTicked());
    QCOMPARE(s.removal(), TrustedDeviceSelection::Removal::removeList);
    s.setRowTicked("c", true);
    QVERIFY(s.allTicked());
    // Every device selected: removed all at once, not by list.
    QCOMPARE(s.removal(), TrustedDeviceSelection::Removal::clearAll);
    s.setAllTicked(false);
    QVERIFY(s.selected().isEmpty());
    s.setAllTicked(true);
    // Ticking all takes the table's order, whatever was ticked before.
    QCOMPARE(s.selected(), (QList<QByteArray>{"a", "b", "c"}));
    s.setRowTicked("a", false);
    // With a unticked, b and c are selected, so this deletes by list: only a stays, and the
    // selection is emptied with it.
    s.applyDeletion(s.removal());
    QCOMPARE(s.devices().size(), 1);
    QCOMPARE(s.devices()[0].hwid, QByteArray("a"));
    QVERIFY(s.selected().isEmpty());
    s.setAllTicked(true);
    // The one device left is also every device, so removal() now answers clearAll and the table
    // ends up empty.
    s.applyDeletion(s.removal());
    QVERIFY(s.devices().isEmpty());
    // Select-all on an empty table selects nothing and stays unticked.
    s.setAllTicked(true);
    QVERIFY(s.selected().isEmpty());
    // No device is unticked here either, so allTicked() has to treat an empty table as a case of
    // its own.
    QVERIFY(!s.allTicked());
  }
};

// Supplies main() with the application object that must exist before any widget, then runs the
// private slots in the order they are declared.
QTEST_MAIN(TestSecurityRules)
#include "test_security_rules.moc"
