// Text from outside the program (a connecting client, a peer, a stored peer record, a server) is
// shown as written: markup in it is never parsed. One table of the surfaces that show such text,
// each given an image, bold text and a link; the text must be found literally among the labels
// (and tooltips) that show it, and no label may read it as rich text. A rich label would load
// the image it names: a client whose peer ID is <img src="/dev/zero"> made the program read
// without end, and a FIFO as the image made it hang.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <functional>

#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/server_model.h"
#include "connection_manager/ui/client_card.h"
#include "connection_manager/ui/desktop_server_page.h"
#include "context/window_context.h"
#include "home/ui/peer_lists_card.h"
#include "pendrell_test_control.h"
#include "plugin_channels.h"
#include "session/ffi.h"
#include "session/peer_model.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/toast.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/plain_text.h"
#include "shell_fixtures/cm_fixture.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// What a label shows: its text when it is plain, else the text of the document it parses.
QString shownText(const QLabel& label) {
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  if (!rich) return label.text();
  QTextDocument document;
  document.setHtml(label.text());
  return document.toPlainText();
}

QString shownToolTip(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

QList<QLabel*> labelsOf(QWidget* root) {
  QList<QLabel*> labels = root->findChildren<QLabel*>();
  if (auto* self = qobject_cast<QLabel*>(root)) labels.prepend(self);
  return labels;
}

// The markup put into each surface. The image names a file that does not exist: should a label
// read it as rich text, the test fails rather than reading without end.
const char* const kMarkups[][2] = {
    {"image", "<img src=\"/nonexistent/orvanta-outside.png\">x"},
    {"bold", "<b>bold</b>"},
    {"link", "<a href=\"https://example.com/\">link</a>"},
};

}  // namespace

class TestOutsideText : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  QPointer<DesktopServerPage> page_;
  std::unique_ptr<OverlayDialogManager> dialogs_;

  FFI& global() const { return *window_->ctx().globalFFI(); }
  ServerModel& server() const { return global().model<ServerModel>(); }
  QWidget* root() const { return window_->window.get(); }

  // A connecting client on the stand-in core; its card once the page shows it.
  QWidget* client(const char* key, const QString& text) {
    QJsonObject record{{"id", 5}, {"peer_id", "123456789"}, {"name", "ana"}};
    record[QString::fromLatin1(key)] = text;
    const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (!CORE_CONTROL(core_, pendrell_test_cm_add_client)(json.constData())) return nullptr;
    ClientCard* card = nullptr;
    waitUntil([&] {
      card = root()->findChild<ClientCard*>(QStringLiteral("ClientCard_5"));
      return card != nullptr;
    });
    return card;
  }

  // A peer list of the computers card with one peer whose field key holds text.
  QWidget* peerList(int tab, const char* key, const QString& text) {
    QJsonObject peer{{"id", "123456789"}, {"hostname", "host"}, {"platform", "Linux"}};
    peer[QString::fromLatin1(key)] = text;
    const QString peers =
        QString::fromUtf8(QJsonDocument(QJsonArray{peer}).toJson(QJsonDocument::Compact));
    Peers& list = tab == 0   ? global().recentPeersModel()
                  : tab == 1 ? global().favoritePeersModel()
                             : global().lanPeersModel();
    list.updatePeers(QJsonObject{{"peers", peers}, {"ids", peer[QStringLiteral("id")]}});
    auto* card = new PeerListsCard(window_->ctx(), root());
    card->selectTab(tab);
    card->show();
    return card;
  }

  QWidget* messageBox(const QString& title, const QString& text) {
    msgBox(QUuid::createUuid(), QStringLiteral("info"), title, text, QString(), *dialogs_);
    CustomAlertDialog* dialog = nullptr;
    waitUntil([&] {
      for (auto* d : root()->findChildren<CustomAlertDialog*>())
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    });
    return dialog;
  }

  using Surface = std::function<QWidget*(TestOutsideText&, const QString&)>;
  static const QList<std::pair<const char*, Surface>>& surfaces() {
    static const QList<std::pair<const char*, Surface>> table{
        {"client name", [](TestOutsideText& t, const QString& s) { return t.client("name", s); }},
        {"client peer ID",
         [](TestOutsideText& t, const QString& s) { return t.client("peer_id", s); }},
        {"client chat",
         [](TestOutsideText& t, const QString& s) -> QWidget* {
           if (t.client("name", QStringLiteral("ana")) == nullptr) return nullptr;
           CORE_CONTROL(t.core_, pendrell_test_cm_client_chat)(5, s.toUtf8().constData());
           return t.page_;
         }},
        {"toast",
         [](TestOutsideText& t, const QString& s) -> QWidget* {
           return showToast(t.window_->ctx(), s);
         }},
        {"message box title",
         [](TestOutsideText& t, const QString& s) {
           return t.messageBox(s, QStringLiteral("text"));
         }},
        {"message box text",
         [](TestOutsideText& t, const QString& s) {
           return t.messageBox(QStringLiteral("title"), s);
         }},
        {"recent peer ID",
         [](TestOutsideText& t, const QString& s) { return t.peerList(0, "id", s); }},
        {"recent peer host name",
         [](TestOutsideText& t, const QString& s) { return t.peerList(0, "hostname", s); }},
        {"recent peer alias",
         [](TestOutsideText& t, const QString& s) { return t.peerList(0, "alias", s); }},
        {"recent peer platform",
         [](TestOutsideText& t, const QString& s) { return t.peerList(0, "platform", s); }},
        {"favourite peer alias",
         [](TestOutsideText& t, const QString& s) { return t.peerList(1, "alias", s); }},
        {"LAN peer host name",
         [](TestOutsideText& t, const QString& s) { return t.peerList(2, "hostname", s); }},
        {"LAN peer platform",
         [](TestOutsideText& t, const QString& s) { return t.peerList(2, "platform", s); }},
    };
    return table;
  }

 private slots:
  void initTestCase() { QVERIFY(core_.load()); }

  void init() {
    CORE_CONTROL(core_, pendrell_test_cm_reset)();
    window_ = std::make_unique<ShellWindow>();
    auto clock = std::make_unique<ManualClock>();
    clock->setNow(QDateTime::currentMSecsSinceEpoch());
    openCmShellWindow(core_, *window_, std::move(clock), [](Engine& engine) {
      engine.messenger().setHandler(QString::fromLatin1(plugins::kWindowManagerChannel),
                                    ChannelSide::Platform,
                                    [](MethodCall call) -> QCoro::Task<QVariant> {
                                      if (call.method == QLatin1String("getOpacity"))
                                        co_return QVariant(1.0);
                                      if (call.method.startsWith(QLatin1String("is")))
                                        co_return QVariant(false);
                                      co_return QVariant();
                                    });
    });
    root()->resize(900, 700);
    server().setWindowActions({[] {}, [] {}, [] {}, [] {}, [] {}});
    global().model<ChatModel>().resizeCmWindow = [](QSize) -> QCoro::Task<void> { co_return; };
    page_ = new DesktopServerPage(window_->ctx(), root());
    auto* layout = new QVBoxLayout(root());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    window_->ctx().globalKey().setCurrentWidget(root());
    root()->show();
    dialogs_ = std::make_unique<OverlayDialogManager>(window_->ctx());
  }

  void cleanup() {
    dialogs_.reset();
    delete page_;
    window_.reset();
  }

  // A name with right-to-left text or direction controls is shown set apart (FSI ... PDI) and
  // without the controls it holds, so that it can neither show itself reversed nor reverse the
  // text after it; a left-to-right name stays as it is.
  void isolatedNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Ana <b>") << QStringLiteral("Ana <b>");
    QTest::newRow("override") << QStringLiteral("invoice\u202Efdp.exe")
                              << QStringLiteral("\u2068invoicefdp.exe\u2069");
    QTest::newRow("every control")
        << QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2069g")
        << QStringLiteral("\u2068abcdefg\u2069");
    QTest::newRow("closing isolate first")
        << QStringLiteral("\u2069\u202Eevil") << QStringLiteral("\u2068evil\u2069");
    QTest::newRow("hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1")
                            << QStringLiteral("\u2068\u05E9\u05DC\u05D5\u05DD 1\u2069");
    QTest::newRow("arabic") << QStringLiteral("\u0645\u0644\u0641")
                            << QStringLiteral("\u2068\u0645\u0644\u0641\u2069");
    QTest::newRow("marks only") << QStringLiteral("a\u200Eb") << QStringLiteral("a\u200Eb");
  }
  void isolatedNames() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(isolatedName(name), shown);
  }

  void shownLiterally_data() {
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QString>("text");
    for (const auto& [surface, make] : surfaces())
      for (const auto& [name, markup] : kMarkups)
        QTest::addRow("%s / %s", surface, name)
            << QString::fromLatin1(surface) << QString::fromUtf8(markup);
  }
  void shownLiterally() {
    QFETCH(QString, surface);
    QFETCH(QString, text);
    Surface make;
    for (const auto& [name, m] : surfaces())
      if (surface == QLatin1String(name)) make = m;
    QWidget* shown = make(*this, text);
    QVERIFY(shown != nullptr);
    // The text comes in through the core's events and the models: wait for a label (or, where
    // a label shows it cut short, its tooltip) to show it as written.
    auto literally = [&] {
      for (QLabel* label : labelsOf(shown))
        if (shownText(*label).contains(text)) return true;
      for (QWidget* widget : shown->findChildren<QWidget*>())
        if (shownToolTip(widget->toolTip()).contains(text)) return true;
      return false;
    };
    QVERIFY2(waitUntil(literally), qPrintable(surface + QStringLiteral(": not shown as written")));
    // And no label reads it as markup (a rich label may show it escaped, as the message box's
    // link-aware text does).
    for (QLabel* label : labelsOf(shown)) {
      const bool rich = shownText(*label) != label->text();
      QVERIFY2(!(rich && label->text().contains(text)),
               qPrintable(label->objectName() + QStringLiteral(": ") + label->text()));
    }
  }

  // The helper the pages use: plain before the first text and after every later one; the
  // tooltip form reads back as the characters given.
  void plainHelpers() {
    for (const auto& [name, markup] : kMarkups) {
      const QString text = QString::fromUtf8(markup);
      std::unique_ptr<QLabel> made(plainLabel(text));
      QCOMPARE(made->textFormat(), Qt::PlainText);
      QCOMPARE(shownText(*made), text);
      made->setText(text + QStringLiteral("<i>more</i>"));
      QCOMPARE(shownText(*made), text + QStringLiteral("<i>more</i>"));
      QLabel other(QStringLiteral("x"));
      setPlainText(&other, text);
      QCOMPARE(shownText(other), text);
      QCOMPARE(shownToolTip(plainToolTip(text)), text);
      QWidget widget;
      setPlainToolTip(&widget, text);
      QCOMPARE(shownToolTip(widget.toolTip()), text);
    }
    // Text without markup stays as it is.
    QCOMPARE(plainToolTip(QStringLiteral("Online")), QStringLiteral("Online"));
    QCOMPARE(shownToolTip(plainToolTip(QStringLiteral("a  b\nc"))), QStringLiteral("a  b\nc"));
  }
};

QTEST_MAIN(TestOutsideText)
#include "test_outside_text.moc"
