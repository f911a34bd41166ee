// The stand-in core's English table against the UI: every key the UI's sources hand to
// `translate` as a literal (and every "…tip" key they pass to a helper that translates it) has
// an English text, and the texts that were once shown as raw keys come back as English through
// the real library. The sources are read from ORVANTA_SOURCE_DIR, which CTest sets.
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <memory>

#include "core_test_support.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::StandInCore;

namespace {

QString sourceDir() {
  return qEnvironmentVariable("ORVANTA_SOURCE_DIR");
}

// The key of a C++ string literal's text (the escapes the UI's keys use).
QString unescape(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
      const QChar next = text[++i];
      out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Key -> the first source file (relative to app/) that asks for it.
QMap<QString, QString> uiKeys(const QString& appDir) {
  // (Plain literals: the meta-object compiler reads raw ones wrongly.)
  static const QString literal = QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\"");
  // translate(<context>, "key") with the key bare or in one of the text wrappers, and nothing
  // after it: a key put together from pieces is not one key.
  static const QRegularExpression call(
      QStringLiteral("\\btranslate\\(\\s*(?:[^,()\"]|\\([^()\"]*\\))+,\\s*(?:(?:QStringLiteral|"
                     "QString::fromLatin1|QString::fromUtf8|QLatin1String|QString)\\(\\s*") +
      literal + QStringLiteral("\\s*\\)|u?") + literal + QStringLiteral(")\\s*\\)"));
  // Tip keys handed to helpers that translate them (toasts, check boxes, login dialogs); an
  // object name that happens to end in "-tip" is no key.
  static const QRegularExpression tip(QStringLiteral("\"([A-Za-z][A-Za-z0-9_{}+.-]*[_-]tip)\""));
  static const QRegularExpression objectName(
      QStringLiteral("setObjectName\\(\\s*(?:QStringLiteral\\(\\s*)?$"));
  QMap<QString, QString> keys;
  QDirIterator it(appDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    const QString where = path.mid(appDir.size() + 1);
    for (auto m = call.globalMatch(text); m.hasNext();) {
      const auto match = m.next();
      const QString key = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
      if (!keys.contains(unescape(key))) keys.insert(unescape(key), where);
    }
    for (auto m = tip.globalMatch(text); m.hasNext();) {
      const auto match = m.next();
      const qsizetype from = std::max<qsizetype>(0, match.capturedStart() - 40);
      if (objectName.match(text.mid(from, match.capturedStart() - from)).hasMatch()) continue;
      if (!keys.contains(match.captured(1))) keys.insert(match.captured(1), where);
    }
  }
  return keys;
}

QJsonObject tableTexts(const QString& code) {
  QFile file(sourceDir() + QStringLiteral("/core/data/lang/%1.json").arg(code));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("texts")].toObject();
}

QJsonObject englishTexts() {
  return tableTexts(QStringLiteral("en"));
}

}  // namespace

class TestTranslationKeys : public QObject {
  Q_OBJECT

  StandInCore standIn_;
  std::unique_ptr<CoreFixture> core_;

 private slots:
  void initTestCase() {
    QVERIFY2(!sourceDir().isEmpty(), "ORVANTA_SOURCE_DIR names the checkout");
    QVERIFY(standIn_.load());
    core_ = std::make_unique<CoreFixture>(standIn_);
  }

  void everyKeyOfTheUiHasEnglishText() {
    const QMap<QString, QString> keys = uiKeys(sourceDir() + QStringLiteral("/app"));
    // The scan sees the calls of both forms (a guard against a scan that finds nothing).
    QVERIFY(keys.contains(QStringLiteral("identical_file_tip")));
    QVERIFY(keys.contains(QStringLiteral("rel-mouse-not-supported-peer-tip")));
    const QJsonObject texts = englishTexts();
    QVERIFY(!texts.isEmpty());
    QStringList missing;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      const QJsonValue text = texts.value(it.key());
      if (!text.isString() || text.toString().trimmed().isEmpty())
        missing << QStringLiteral("\"%1\" (%2)").arg(it.key(), it.value());
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no English text for: ") +
                                           missing.join(QStringLiteral(", "))));
  }

  // Portuguese has a text of its own for every English one: a user who chose it never reads
  // English in the middle of it.
  void portugueseHasEveryEnglishText() {
    const QJsonObject english = englishTexts();
    const QJsonObject portuguese = tableTexts(QStringLiteral("pt_PT"));
    QVERIFY(!portuguese.isEmpty());
    QStringList missing;
    for (auto it = english.begin(); it != english.end(); ++it) {
      const QJsonValue text = portuguese.value(it.key());
      if (!text.isString() || text.toString().trimmed().isEmpty()) missing << it.key();
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no Portuguese text for: ") +
                                           missing.join(QStringLiteral(" | "))));
    QStringList extra;
    for (auto it = portuguese.begin(); it != portuguese.end(); ++it)
      if (!english.contains(it.key())) extra << it.key();
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("no English text for: ") +
                                         extra.join(QStringLiteral(" | "))));
  }

  // A key asked for in a language whose table lacks it is recorded once per language, whether
  // the user then reads English or the key itself; a key the table has is not.
  void untranslatedKeysAreRecorded() {
    core_->control<decltype(pendrell_test_clear_untranslated_keys)>(
        "pendrell_test_clear_untranslated_keys")();
    const QString unknown = QStringLiteral("no-such-text-anywhere-tip");
    QCOMPARE(core_->api.translate(unknown, QStringLiteral("en_US")), unknown);
    QCOMPARE(core_->api.translate(unknown, QStringLiteral("en_US")), unknown);
    QCOMPARE(core_->api.translate(QStringLiteral("Cancel"), QStringLiteral("en_US")),
             QStringLiteral("Cancel"));
    QCOMPARE(core_->api.translate(QStringLiteral("Cancel"), QStringLiteral("pt_PT")),
             QStringLiteral("Cancelar"));
    // French has no text for it: the user reads the English one.
    QCOMPARE(core_->api.translate(QStringLiteral("enter-2fa-title"), QStringLiteral("fr_FR")),
             QStringLiteral("Two-factor authentication"));
    // A locale without a table of its own reads English, which has the text.
    QCOMPARE(core_->api.translate(QStringLiteral("Cancel"), QStringLiteral("de_DE")),
             QStringLiteral("Cancel"));
    const QJsonArray recorded = core_->controlJson("pendrell_test_untranslated_keys");
    QStringList seen;
    for (const QJsonValue& v : recorded)
      seen << v[QLatin1String("key")].toString() + QLatin1Char('@') +
                  v[QLatin1String("lang")].toString();
    QCOMPARE(seen,
             (QStringList{unknown + QStringLiteral("@en"), QStringLiteral("enter-2fa-title@fr")}));
    core_->control<decltype(pendrell_test_clear_untranslated_keys)>(
        "pendrell_test_clear_untranslated_keys")();
    QVERIFY(core_->controlJson("pendrell_test_untranslated_keys").isEmpty());
  }

  // The texts once shown as their keys, as the real library answers them.
  void textsOnceShownAsKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::newRow("relative mouse, peer")
        << "rel-mouse-not-supported-peer-tip"
        << "The remote computer does not support relative mouse mode.";
    QTest::newRow("relative mouse, not ready")
        << "rel-mouse-not-ready-tip"
        << "Relative mouse mode is not ready yet; please try again.";
    QTest::newRow("relative mouse, exit") << "rel-mouse-exit-{Ctrl+Alt}-tip"
                                          << "Press Ctrl+Alt to exit relative mouse mode.";
    QTest::newRow("relative mouse, permission")
        << "rel-mouse-permission-lost-tip"
        << "The permission for the keyboard was withdrawn: relative mouse mode is off.";
    QTest::newRow("port forward banner") << "not_close_tcp_tip"
                                         << "Do not close this window while you use the tunnel.";
    QTest::newRow("overwrite dialog") << "identical_file_tip"
                                      << "This file is identical to the one on the other side.";
    QTest::newRow("OS login") << "login_linux_tip"
                              << "Sign in to the remote Linux account to open a desktop session.";
    QTest::newRow("OS login, remember") << "remember_account_tip"
                                        << "Remember this account";
    QTest::newRow("length rule") << "length>="
                                 << "Length ≥ ";
    // Keys put together at run time, which the scan above cannot see.
    QTest::newRow("two-factor title") << "enter-2fa-title"
                                      << "Two-factor authentication";
    QTest::newRow("privacy mode 1") << "privacy_mode_impl_mag_tip"
                                    << "Mode 1: hide the screen behind a covering window";
    QTest::newRow("privacy mode 2") << "privacy_mode_impl_virtual_display_tip"
                                    << "Mode 2: show the session on a virtual display";
    QTest::newRow("toolbar docking") << "allow-remote-toolbar-docking-any-edge"
                                     << "Allow the remote toolbar to dock on any edge";
    QTest::newRow("keep awake") << "keep-awake-during-outgoing-sessions-label"
                                << "Keep screen awake during outgoing sessions";
    QTest::newRow("printer client")
        << "printer-requires-installed-{Orvanta}-client-tip"
        << "Remote printing needs the Orvanta client to be installed on this computer.";
  }
  void textsOnceShownAsKeys() {
    QFETCH(QString, key);
    QFETCH(QString, english);
    QCOMPARE(core_->api.translate(key, QStringLiteral("en_US")), english);
  }
};

QTEST_GUILESS_MAIN(TestTranslationKeys)
#include "test_translation_keys.moc"
