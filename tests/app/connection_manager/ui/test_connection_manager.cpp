// The connection-manager window on the stand-in core with the window's fake clock: the width
// split, the click guard (its boundary, a missing time, the option that bypasses it), the
// permission board and the control panel by client, avatars, the chat list, the transfer log's
// reports, and the window end to end: accepting through the guard, permission switches that show
// only what the core took, remote input that presses nothing, the chat widening the window.
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "connection_manager/model/chat_message_cap.h"
#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/client.h"
#include "connection_manager/model/cm_file_model.h"
#include "connection_manager/model/server_model.h"
#include "connection_manager/ui/client_card.h"
#include "connection_manager/ui/connection_manager.h"
#include "connection_manager/ui/desktop_server_page.h"
#include "connection_manager/ui/file_transfer_log_page.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "pendrell_test_control.h"
#include "plugin_channels.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "shell/frame/tabbar_widget.h"
#include "shell/widgets/chat_page.h"
#include "shell/widgets/remote_block.h"
#include "shell/widgets/unread_message_count.h"
#include "shell_fixtures/cm_fixture.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

ClientRef makeClient(EventMap fields) {
  return Client::fromJson(cmClientJson(1, "111", std::move(fields)));
}

QString pngDataUrl(int size = 4) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

EventMap logEvent(const char* kind, const EventMap& report) {
  return EventMap{{"name", "cm_file_transfer_log"}, {kind, report.dump()}};
}

EventMap transfer(int connId, EventMap fields) {
  EventMap t = EventMap{{"connId", connId}};
  for (auto it = fields.begin(); it != fields.end(); ++it) t[it.key()] = it.value();
  return t;
}

}  // namespace

class TestConnectionManager : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  ManualClock* clock_ = nullptr;
  QPointer<DesktopServerPage> page_;
  QList<QSize> resizes_;
  QStringList windowCalls_;

  QJsonArray actionsOf(const QString& op) const { return core_.actionsOf(op); }

  FFI& global() const { return *window_->ctx().globalFFI(); }
  ServerModel& server() const { return global().model<ServerModel>(); }
  Pendrell& core() const { return orvanta::core(window_->ctx()); }

  // A connection-manager window on the stand-in core with the fake clock; with page, its root
  // page is built (cards, chat, log). The window actions of the server model do nothing.
  void openWindow(bool page) {
    window_ = std::make_unique<ShellWindow>();
    auto clock = std::make_unique<ManualClock>();
    // Real time: the stand-in's simulated peer stamps its input with the real clock.
    clock->setNow(QDateTime::currentMSecsSinceEpoch());
    clock_ = clock.get();
    windowCalls_.clear();
    openCmShellWindow(core_, *window_, std::move(clock), [this](Engine& engine) {
      // The window control's native side answers every call and records it.
      engine.messenger().setHandler(QString::fromLatin1(plugins::kWindowManagerChannel),
                                    ChannelSide::Platform,
                                    [this](MethodCall call) -> QCoro::Task<QVariant> {
                                      windowCalls_ << call.method;
                                      if (call.method == QLatin1String("getOpacity"))
                                        co_return QVariant(1.0);
                                      if (call.method.startsWith(QLatin1String("is")))
                                        co_return QVariant(false);
                                      co_return QVariant();
                                    });
    });
    window_->window->resize(300, 490);
    WindowContext& ctx = window_->ctx();
    server().setWindowActions({[] {}, [] {}, [] {}, [] {}, [] {}});
    resizes_.clear();
    global().model<ChatModel>().resizeCmWindow = [this](QSize size) -> QCoro::Task<void> {
      resizes_.append(size);
      co_return;
    };
    if (page) {
      page_ = new DesktopServerPage(ctx, window_->window.get());
      auto* layout = new QVBoxLayout(window_->window.get());
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(page_);
      window_->window->show();
    } else {
      global().ffiModel().updateEventListener(global().sessionId(), QString());
    }
  }

  // A file-transfer client with id 4, listed by the core and the model.
  void addFileClient() {
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":4,"peer_id":"444","authorized":true,"is_file_transfer":true})"));
    QVERIFY(waitUntil([&] { return server().clients().size() == 1; }));
  }

  ClientCard* card(int id) const {
    return window_->window->findChild<ClientCard*>(QStringLiteral("ClientCard_") +
                                                   QString::number(id));
  }

  // Clicks a card button and lets its guard run.
  void clickGuarded(QWidget* button) {
    QVERIFY(button != nullptr);
    const auto checks = actionsOf(QStringLiteral("cm_check_click_time")).size();
    const qint64 due = clock_->nowMs() + 120;
    QTest::mouseClick(button, Qt::LeftButton);
    // The guard's wait starts once the core's answer to the check is back: advancing the clock
    // before it would leave the wait pending for good.
    QVERIFY(waitUntil(
        [&] { return actionsOf(QStringLiteral("cm_check_click_time")).size() > checks; }));
    QVERIFY(waitUntil([&] { return clock_->hasTimerDueAt(due); }));
    clock_->advance(120ms);
    QTest::qWait(50);
  }

 private slots:
  void initTestCase() { QVERIFY(core_.load()); }
  void init() {
    CORE_CONTROL(core_, pendrell_test_cm_reset)();
    CORE_CONTROL(core_, pendrell_test_clear_ui_actions)();
    CORE_CONTROL(core_, pendrell_test_cm_set_click_time)(0);
    CORE_CONTROL(core_, pendrell_test_set_mouse_time)(0);
  }
  void cleanup() {
    delete page_;
    window_.reset();
  }

  // Width split -----------------------------------------------------------------------------
  void widthSplit_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("side");
    QTest::newRow("closed") << 300 << 300 << 0;
    QTest::newRow("closed, frame 4") << 296 << 296 << 0;
    QTest::newRow("open") << 700 << 300 << 400;
    QTest::newRow("open, frame 4") << 696 << 296 << 400;
    QTest::newRow("resizing: frame share above 50") << 500 << 300 << 200;
    QTest::newRow("frame share exactly 50") << 650 << 250 << 400;
    QTest::newRow("wider than open") << 720 << 300 << 420;
  }
  void widthSplit() {
    QFETCH(int, width);
    const CmWidthSplit split = cmWidthSplit(width);
    QFETCH(int, card);
    QFETCH(int, side);
    QCOMPARE(split.card, card);
    QCOMPARE(split.side, side);
  }

  // The click guard --------------------------------------------------------------------------
  void clickGuardRule_data() {
    QTest::addColumn<double>("core");
    QTest::addColumn<bool>("runs");
    QTest::newRow("121 ms before") << 1000.0 - 121 << true;
    QTest::newRow("exactly 120 ms before") << 1000.0 - 120 << false;
    QTest::newRow("119 ms before") << 1000.0 - 119 << false;
    QTest::newRow("after the click") << 1100.0 << false;
    QTest::newRow("no time (NaN)") << std::nan("") << false;
    QTest::newRow("long ago") << 0.0 << true;
  }
  void clickGuardRule() {
    QFETCH(double, core);
    QFETCH(bool, runs);
    QCOMPARE(clickGuardPasses(1000, core), runs);
  }

  void clickGuardThroughCore_data() {
    QTest::addColumn<qint64>("before");
    QTest::addColumn<bool>("runs");
    QTest::newRow("121") << qint64(121) << true;
    QTest::newRow("120") << qint64(120) << false;
  }
  void clickGuardThroughCore() {
    QFETCH(qint64, before);
    QFETCH(bool, runs);
    const bool expected = runs;
    openWindow(false);
    CORE_CONTROL(core_, pendrell_test_cm_set_click_time)(double(window_->ctx().nowMs() - before));
    int ran = 0;
    const qint64 due = clock_->nowMs() + 120;
    QCoro::Task<void> guard = checkClickTime(window_->ctx(), 5, [&ran] { ++ran; });
    QVERIFY(
        waitUntil([&] { return actionsOf(QStringLiteral("cm_check_click_time")).size() == 1; }));
    QVERIFY(waitUntil([&] { return clock_->hasTimerDueAt(due); }));
    QCOMPARE(ran, 0);  // not before the 120 ms
    clock_->advance(120ms);
    waitTask(std::move(guard));
    QCOMPARE(ran, expected ? 1 : 0);
  }

  void clickGuardBypassedByOption() {
    openWindow(false);
    waitTask(core().mainSetLocalOption(QStringLiteral("allow-remote-cm-modification"),
                                       QStringLiteral("Y")));
    CORE_CONTROL(core_, pendrell_test_cm_set_click_time)(double(window_->ctx().nowMs()));
    int runs = 0;
    QCoro::Task<void> guard = checkClickTime(window_->ctx(), 5, [&runs] { ++runs; });
    QCOMPARE(runs, 1);  // at once
    waitTask(std::move(guard));
    QVERIFY(actionsOf(QStringLiteral("cm_check_click_time")).isEmpty());
    waitTask(core().mainSetLocalOption(QStringLiteral("allow-remote-cm-modification"), QString()));
  }

  // Card pieces ----------------------------------------------------------------------------
  void durationText_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "00:00:00";
    QTest::newRow("125") << qint64(125) << "00:02:05";
    QTest::newRow("99 h") << qint64(359999) << "99:59:59";
    QTest::newRow("100 h") << qint64(360000) << "100:00:00";
  }
  void durationText() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatDurationToTime(seconds), text);
  }

  void permissionBoard_data() {
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<bool>("privacy");
    QTest::addColumn<QStringList>("names");
    const QStringList remote{"keyboard", "clipboard", "audio",      "file",
                             "restart",  "recording", "block_input"};
    QTest::newRow("remote, no privacy mode") << QByteArray("{}") << false << remote;
    QTest::newRow("remote, privacy mode")
        << QByteArray("{}") << true << (remote + QStringList{"privacy_mode"});
    QTest::newRow("camera") << QByteArray(R"({"is_view_camera":true})") << true
                            << QStringList{"audio", "recording"};
    QTest::newRow("file transfer")
        << QByteArray(R"({"is_file_transfer":true})") << true << QStringList{};
    QTest::newRow("terminal") << QByteArray(R"({"is_terminal":true})") << true << QStringList{};
    QTest::newRow("port forward") << QByteArray(R"({"port_forward":"80:host:80"})") << true
                                  << QStringList{};
    QTest::newRow("disconnected") << QByteArray(R"({"authorized":true,"disconnected":true})")
                                  << true << QStringList{};
  }
  void permissionBoard() {
    QFETCH(QByteArray, fields);
    QFETCH(bool, privacy);
    const ClientRef client = makeClient(EventMap::parse(fields.toStdString()));
    QFETCH(QStringList, names);
    QStringList shown;
    for (const PermissionIcon& icon : permissionIcons(*client, privacy)) shown << icon.name;
    QCOMPARE(shown, names);
  }

  void controlPanel_data() {
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("approveMode");
    QTest::addColumn<bool>("elevation");
    QTest::addColumn<QString>("rows");
    QTest::newRow("request") << QByteArray("{}") << "" << false << "Accept,Cancel";
    QTest::newRow("request, elevation")
        << QByteArray("{}") << "both" << true << "Accept and Elevate|Accept,Cancel";
    QTest::newRow("request, password approval")
        << QByteArray("{}") << "password" << true << "Cancel";
    QTest::newRow("authorized") << QByteArray(R"({"authorized":true})") << "password" << false
                                << "Disconnect";
    QTest::newRow("authorized, everything")
        << QByteArray(
               R"({"authorized":true,"in_voice_call":true,"incoming_voice_call":true,"from_switch":true})")
        << "" << true
        << "Audio input,Stop voice call|Accept,Dismiss|Switch Sides|Elevate|Disconnect";
    QTest::newRow("disconnected") << QByteArray(R"({"authorized":true,"disconnected":true})") << ""
                                  << true << "Close";
    QTest::newRow("disconnected before accepted")
        << QByteArray(R"({"disconnected":true})") << "" << false << "Accept,Cancel";
  }
  void controlPanel() {
    QFETCH(QByteArray, fields);
    const ClientRef client = makeClient(EventMap::parse(fields.toStdString()));
    QFETCH(QString, approveMode);
    QFETCH(bool, elevation);
    QFETCH(QString, rows);
    QStringList shown;
    for (const QStringList& row : controlPanelRows(*client, approveMode, elevation))
      shown << row.join(QLatin1Char(','));
    QCOMPARE(shown.join(QLatin1Char('|')), rows);
  }

  void avatarDecoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("image");
    QTest::newRow("valid") << pngDataUrl() << true;
    QTest::newRow("valid, blanks around") << (QStringLiteral("  ") + pngDataUrl() + " ") << true;
    QTest::newRow("no comma") << "data:image/png;base64" << false;
    QTest::newRow("not base64") << "data:image/png;base64,@@not base64@@" << false;
    QTest::newRow("base64 of no image") << "data:image/png;base64,aGVsbG8=" << false;
    QTest::newRow("too large") << (pngDataUrl() + QString(kMaxAvatarTextBytes, QLatin1Char('A')))
                               << false;
    QTest::newRow("http address") << "http://203.0.113.5/avatar.png" << false;
    QTest::newRow("https address") << "https://example.com/a.png" << false;
    QTest::newRow("empty") << "" << false;
  }
  void avatarDecoding() {
    QFETCH(QString, text);
    QFETCH(bool, image);
    QCOMPARE(decodeAvatar(text).has_value(), image);
  }

  // A big picture is decoded down to what covers the size it is drawn at (here one device pixel
  // a pixel), and one whose header claims an absurd size is refused before it is decoded: a
  // small text can describe gigabytes of pixels.
  void avatarDecodedToItsDrawnSize() {
    QImage wide(3000, 1000, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(wide.save(&buffer, "PNG"));
    const QString text =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    const qreal ratio = qGuiApp->devicePixelRatio();
    const std::optional<QImage> drawn = decodeAvatar(text, QSize(70, 70));
    QVERIFY(drawn);
    QCOMPARE(drawn->size(), (QSizeF(210, 70) * ratio).toSize());
    // A picture of one bit a pixel keeps its colours.
    QImage mono(700, 700, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    mono.fill(1);
    QByteArray monoBytes;
    QBuffer monoBuffer(&monoBytes);
    monoBuffer.open(QIODevice::WriteOnly);
    QVERIFY(mono.save(&monoBuffer, "PNG"));
    const std::optional<QImage> monoDrawn = decodeAvatar(
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(monoBytes.toBase64()),
        QSize(70, 70));
    QVERIFY(monoDrawn);
    QCOMPARE(monoDrawn->size(), (QSizeF(70, 70) * ratio).toSize());
    QCOMPARE(QColor(monoDrawn->pixel(10, 10)), QColor(0, 0, 255));
    // A picture smaller than the drawn size is not made larger.
    QCOMPARE(decodeAvatar(pngDataUrl(4), QSize(70, 70))->size(), QSize(4, 4));

    // The same small picture, its header saying 30000 x 30000 pixels.
    QByteArray huge = QByteArray::fromBase64(pngDataUrl(4).section(QLatin1Char(','), 1).toLatin1());
    QCOMPARE(huge.mid(12, 4), QByteArray("IHDR"));
    for (int at : {16, 20}) {
      huge[at] = 0;
      huge[at + 1] = 0;
      huge[at + 2] = char(30000 >> 8);
      huge[at + 3] = char(30000 & 0xff);
    }
    // The header's checksum (CRC-32 of the chunk's type and data).
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 12 + 4 + 13; ++i) {
      crc ^= quint8(huge[i]);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) huge[29 + k] = char(crc >> (24 - 8 * k));
    QBuffer hugeBuffer(&huge);
    QCOMPARE(QImageReader(&hugeBuffer).size(), QSize(30000, 30000));
    QVERIFY(!decodeAvatar(QStringLiteral("data:image/png;base64,") +
                          QString::fromLatin1(huge.toBase64()))
                 .has_value());
    QVERIFY(!decodeAvatar(
                 QStringLiteral("data:image/png;base64,") + QString::fromLatin1(huge.toBase64()),
                 QSize(70, 70))
                 .has_value());
  }

  // Chat list ------------------------------------------------------------------------------
  void chatRowsAndTimes() {
    const QDateTime day1(QDate(2026, 3, 1), QTime(9, 5));
    const QDateTime day2(QDate(2026, 3, 2), QTime(14, 30));
    const ChatUser me{QStringLiteral("me-id"), QStringLiteral("Me")};
    const ChatUser peer{QStringLiteral("111"), QStringLiteral("Ana")};
    // Newest first, as the model keeps them.
    const QList<ChatMessage> messages{
        {me, day2.addSecs(60), "c"}, {peer, day2, "b"}, {peer, day1, "a"}};
    const QList<ChatRow> rows = chatRows(messages);
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows[0].separator && rows[0].day == day1.date());
    QCOMPARE(rows[1].messageIndex, 2);
    QVERIFY(rows[2].separator && rows[2].day == day2.date());
    QCOMPARE(rows[3].messageIndex, 1);
    QCOMPARE(rows[4].messageIndex, 0);
    QVERIFY(chatRows({}).isEmpty());
    QCOMPARE(chatTimeText(day1), QStringLiteral("9:05"));
    QCOMPARE(chatTimeText(day2), QStringLiteral("14:30"));
    // Own messages by the own user's id; a blank author id is not the own user.
    QVERIFY(isOwnMessage(messages[0], me));
    QVERIFY(!isOwnMessage(messages[1], me));
    QVERIFY(!isOwnMessage(ChatMessage{ChatUser{QString(), {}}, day1, "x"}, me));
  }

  // Transfer log -------------------------------------------------------------------------------
  void logReports() {
    openWindow(false);
    addFileClient();
    CmFileModel& log = global().model<CmFileModel>();
    // A report before the connection's log exists is lost.
    log.onFileTransferLog(logEvent("transfer", transfer(4, {{"id", 1}, {"totalSize", 10}})));
    QVERIFY(!log.jobTables().contains(4));
    log.updateCurrentClientId(4);
    QVERIFY(waitUntil([&] { return &log.currentJobTable() == log.jobTables().value(4).get(); }));
    const QList<CmFileLog>& rows = log.currentJobTable().rows;
    const ClientRef client = server().clients().first();

    // An object, then a list; the id as an int or as its text.
    log.onFileTransferLog(logEvent("transfer", transfer(4, {{"id", 1},
                                                            {"dataSource", "/a"},
                                                            {"totalSize", 100},
                                                            {"finishedSize", 40},
                                                            {"transferred", 40}})));
    log.onFileTransferLog(logEvent(
        "transfer",
        EventMap::array(
            {transfer(
                 4, {{"id", "1"}, {"totalSize", 100}, {"finishedSize", 60}, {"dataSource", "/a"}}),
             transfer(4,
                      {{"id", 2}, {"isRemote", true}, {"totalSize", 50}, {"finishedSize", 80}})})));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].finishedSize, 60);
    QCOMPARE(rows[0].state, JobState::inProgress);
    QCOMPARE(rows[0].action, CmFileAction::localToRemote);
    // Clamped to the total, and so done.
    QCOMPARE(rows[1].finishedSize, 50);
    QCOMPARE(rows[1].state, JobState::done);
    QCOMPARE(rows[1].action, CmFileAction::remoteToLocal);
    QCOMPARE(client->unreadChatMessageCount.value(), 2);

    // A text id that is no integer is 0; skipped, cancelled and failed transfers.
    log.onFileTransferLog(logEvent("transfer", transfer(4, {{"id", "x"}, {"error", "skipped"}})));
    log.onFileTransferLog(logEvent("transfer", transfer(4, {{"id", 3}, {"cancel", true}})));
    log.onFileTransferLog(logEvent("transfer", transfer(4, {{"id", 5}, {"error", "disk full"}})));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[2].id, 0);
    QCOMPARE(rows[2].err, QStringLiteral("skipped"));
    QCOMPARE(rows[2].display(window_->ctx()), QStringLiteral("Skipped"));
    QCOMPARE(rows[3].err, QStringLiteral("skipped"));
    QCOMPARE(rows[4].state, JobState::error);
    QCOMPARE(rows[4].err, QStringLiteral("disk full"));

    // A value of the wrong kind fails its report; in a list, the elements after it too.
    log.onFileTransferLog(logEvent("transfer", transfer(4, {{"id", 9}, {"totalSize", "12"}})));
    log.onFileTransferLog(
        logEvent("transfer",
                 EventMap::array({transfer(4, {{"id", 10}}), transfer(4, {{"id", 11}, {"done", 1}}),
                                  transfer(4, {{"id", 12}})})));
    log.onFileTransferLog(EventMap{{"name", "cm_file_transfer_log"}, {"transfer", "{not json"}});
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows[5].id, 10);
    // None of the four keys: nothing.
    log.onFileTransferLog(EventMap{{"name", "cm_file_transfer_log"}, {"other", "{}"}});
    QCOMPARE(rows.size(), 6);

    // A rename shows both names; a new folder is born done.
    log.onFileTransferLog(
        logEvent("rename", EventMap{{"connId", 4}, {"path", "/x"}, {"newName", "y"}}));
    log.onFileTransferLog(
        logEvent("create_dir", EventMap{{"connId", 4}, {"id", 8}, {"path", "/d"}}));
    QCOMPARE(rows[6].fileName, QStringLiteral("/x -> y"));
    QCOMPARE(rows[6].action, CmFileAction::rename);
    QVERIFY(cmFileLogLines(window_->ctx(), rows[6]).isEmpty());
    QCOMPARE(rows[7].action, CmFileAction::createDir);
    QCOMPARE(rows[7].state, JobState::done);
  }

  void logPrunesBelowRemovedFolder() {
    openWindow(false);
    addFileClient();
    CmFileModel& log = global().model<CmFileModel>();
    log.updateCurrentClientId(4);
    const ClientRef client = server().clients().first();
    auto remove = [&](const char* path, bool dir) {
      log.onFileTransferLog(
          logEvent("remove", EventMap{{"connId", 4}, {"id", 1}, {"path", path}, {"dir", dir}}));
    };
    remove("C:\\data\\a.txt", false);
    remove("C:/data/b.txt", false);
    remove("C:\\database.txt", false);  // a sibling that merely begins with the name
    QCOMPARE(client->unreadChatMessageCount.value(), 3);
    remove("C:\\data", true);
    const QList<CmFileLog>& rows = log.jobTables().value(4)->rows;
    QStringList names;
    for (const CmFileLog& row : rows) names << row.fileName;
    QCOMPARE(names, (QStringList{"C:/data/b.txt", "C:\\database.txt", "C:\\data"}));
    // Lowered by the one pruned row, raised by the folder's.
    QCOMPARE(client->unreadChatMessageCount.value(), 3);
    QVERIFY(isBelowPath(QStringLiteral("C:\\data/x"), QStringLiteral("C:\\data")));
    QVERIFY(!isBelowPath(QStringLiteral("C:\\data"), QStringLiteral("C:\\data")));
  }

  void logSpeedIsBytesPerSecond() {
    openWindow(false);
    addFileClient();
    CmFileModel& log = global().model<CmFileModel>();
    log.updateCurrentClientId(4);
    auto report = [&](qint64 transferred) {
      log.onFileTransferLog(logEvent("transfer", transfer(4, {{"id", 1},
                                                              {"totalSize", 1'000'000},
                                                              {"finishedSize", transferred},
                                                              {"transferred", transferred}})));
    };
    report(1000);  // starts the time base: no tick
    const QList<CmFileLog>& rows = log.jobTables().value(4)->rows;
    QCOMPARE(rows[0].speed, 0);
    clock_->advance(500ms);
    report(2000);  // within a second: unchanged
    QCOMPARE(rows[0].speed, 0);
    clock_->advance(1500ms);
    report(6000);  // 6000 bytes over 2 s
    QCOMPARE(rows[0].speed, 3000);
    clock_->advance(4000ms);
    report(10000);  // 4000 bytes over 4 s
    QCOMPARE(rows[0].speed, 1000);
    const QStringList lines = cmFileLogLines(window_->ctx(), rows[0]);
    QVERIFY2(lines.last().endsWith(QStringLiteral("/s")), qPrintable(lines.join('|')));
  }

  // The window end to end ----------------------------------------------------------------------
  void acceptThroughGuardAndPermissions() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_,
                         pendrell_test_cm_add_client)(R"({"id":7,"name":"Ana","peer_id":"111"})"));
    QVERIFY(waitUntil([&] { return card(7) != nullptr && card(7)->isVisible(); }));
    // A re-read of the client list may replace the card at any time: each step finds it anew.
    QVERIFY(card(7)->panelButton(QStringLiteral("Accept")) != nullptr);
    QVERIFY(!card(7)->sidePageButton()->isVisible());
    clickGuarded(card(7)->panelButton(QStringLiteral("Accept")));
    QVERIFY(waitUntil([&] { return actionsOf(QStringLiteral("cm_login_res")).size() == 1; }));
    QVERIFY(
        waitUntil([&] { return card(7)->panelButton(QStringLiteral("Disconnect")) != nullptr; }));
    QVERIFY(card(7)->client()->authorized);

    // A switch reaches the core and shows its new state once taken.
    QVERIFY(card(7)->client()->keyboard);
    clickGuarded(card(7)->permissionButton(QStringLiteral("keyboard")));
    QVERIFY(waitUntil([&] { return !card(7)->client()->keyboard; }));
    const QJsonArray switches = actionsOf(QStringLiteral("cm_switch_permission"));
    QCOMPARE(switches.size(), 1);
    QCOMPARE(switches[0][QStringLiteral("name")].toString(), QStringLiteral("keyboard"));
    QCOMPARE(switches[0][QStringLiteral("enabled")].toBool(), false);
    QVERIFY(card(7)
                ->permissionButton(QStringLiteral("keyboard"))
                ->toolTip()
                .endsWith(QStringLiteral(": OFF")));

    // A refused switch changes nothing on the card.
    CORE_CONTROL(core_, pendrell_test_cm_fail_permissions)(true);
    clickGuarded(card(7)->permissionButton(QStringLiteral("clipboard")));
    QVERIFY(
        waitUntil([&] { return actionsOf(QStringLiteral("cm_switch_permission")).size() == 2; }));
    QTest::qWait(50);
    QVERIFY(card(7) != nullptr);
    QVERIFY(server().clients().first()->clipboard);
  }

  // The outlined "Cancel" reads as a working button: its text is in the window's text colour,
  // not in the grey of its outline.
  void cancelButtonLooksEnabled() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_,
                         pendrell_test_cm_add_client)(R"({"id":7,"name":"Ana","peer_id":"111"})"));
    QVERIFY(waitUntil([&] { return card(7) != nullptr && card(7)->isVisible(); }));
    QWidget* cancel = card(7)->panelButton(QStringLiteral("Cancel"));
    QVERIFY(cancel != nullptr);
    QVERIFY(cancel->isEnabled());
    const QImage shot = cancel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor inside = shot.pixelColor(4, shot.height() / 2);
    // The pixel of the label that stands out most from the button's surface.
    QColor ink = inside;
    int best = 0;
    for (int x = 4; x < shot.width() - 4; ++x) {
      for (int y = 4; y < shot.height() - 4; ++y) {
        const QColor c = shot.pixelColor(x, y);
        const int d = std::abs(c.red() - inside.red()) + std::abs(c.green() - inside.green()) +
                      std::abs(c.blue() - inside.blue());
        if (d > best) {
          best = d;
          ink = c;
        }
      }
    }
    const QColor text = cancel->palette().color(QPalette::ButtonText);
    const int off = std::abs(ink.red() - text.red()) + std::abs(ink.green() - text.green()) +
                    std::abs(ink.blue() - text.blue());
    QVERIFY2(off < 120, qPrintable(ink.name() + " instead of " + text.name()));
  }

  // The click waits out its guard while a re-read of the client list replaces the card: the
  // answer belongs to the client and still goes.
  void acceptSurvivesCardReplaced() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_,
                         pendrell_test_cm_add_client)(R"({"id":7,"name":"Ana","peer_id":"111"})"));
    QVERIFY(waitUntil([&] { return card(7) != nullptr && card(7)->isVisible(); }));
    const qint64 due = clock_->nowMs() + 120;
    QTest::mouseClick(card(7)->panelButton(QStringLiteral("Accept")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return clock_->hasTimerDueAt(due); }));
    const QPointer<ClientCard> before = card(7);
    waitTask(server().updateClientState());
    QVERIFY(waitUntil([&] { return before.isNull() && card(7) != nullptr; }));
    clock_->advance(120ms);
    QVERIFY(waitUntil([&] { return actionsOf(QStringLiteral("cm_login_res")).size() == 1; }));
    // The record the list holds now is the one accepted.
    QVERIFY(server().clients().first()->authorized);
    QVERIFY(
        waitUntil([&] { return card(7)->panelButton(QStringLiteral("Disconnect")) != nullptr; }));
  }

  // The controlling peer drives this computer's mouse and keyboard (the stand-in records its
  // input as the core would; the test then delivers the events that input makes): no card button
  // acts and the side page's chat takes no text while "allow-remote-cm-modification" is off.
  void remoteInputPressesNothing() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":9,"name":"Bia","peer_id":"222","authorized":true})"));
    QVERIFY(waitUntil([&] { return card(9) != nullptr && card(9)->isVisible(); }));
    // The client's message opens the chat beside the card.
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(9, "hello");
    QVERIFY(waitUntil([&] { return global().model<ChatModel>().isShowCMSidePage(); }));
    window_->window->resize(700, 490);
    CmPageArea* area = page_->connectionManager()->pageArea();
    QVERIFY(waitUntil([&] { return qobject_cast<ChatPage*>(area->sidePage()) != nullptr; }));
    auto* chat = qobject_cast<ChatPage*>(area->sidePage());
    const int sentBefore = int(actionsOf(QStringLiteral("cm_send_chat")).size());

    // The controlling peer clicks this computer's mouse: its click is the one the core saw. The
    // stand-in stamps it with the real time, which is not before the window's clock.
    const auto remoteInput = [&] {
      CORE_CONTROL(core_, pendrell_test_cm_play_script)(R"([{"at_ms":0,"do":"remote_input"}])");
      return waitUntil([&] { return !CORE_CONTROL(core_, pendrell_test_cm_script_playing)(); });
    };
    QVERIFY(remoteInput());
    clickGuarded(card(9)->panelButton(QStringLiteral("Disconnect")));
    QTest::qWait(50);
    QCOMPARE(actionsOf(QStringLiteral("cm_check_click_time")).size(), 1);
    QVERIFY(actionsOf(QStringLiteral("cm_close_connection")).isEmpty());
    QVERIFY(remoteInput());
    clickGuarded(card(9)->permissionButton(QStringLiteral("audio")));
    QTest::qWait(50);
    QVERIFY(actionsOf(QStringLiteral("cm_switch_permission")).isEmpty());
    QVERIFY(card(9)->client()->audio);
    // The header's button would close the side page.
    QVERIFY(remoteInput());
    clickGuarded(card(9)->sidePageButton());
    QTest::qWait(50);
    QVERIFY(global().model<ChatModel>().isShowCMSidePage());

    // The remote pointer entering the side page blocks it: what the peer then types or clicks
    // there reaches neither the input nor the send button.
    QVERIFY(!area->sidePageInputBlocked().value());
    QVERIFY(remoteInput());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(area->sideBox(), &enter);
    QVERIFY(waitUntil([&] { return area->sidePageInputBlocked().value(); }));
    QCOMPARE(chat->input()->focusPolicy(), Qt::NoFocus);
    chat->input()->setFocus();
    QTest::keyClicks(chat->input(), QStringLiteral("typed by the peer"));
    QTest::keyClick(chat->input(), Qt::Key_Return);
    QVERIFY(chat->input()->toPlainText().isEmpty());
    // A click lands on whatever lies at the pointer: the cover, not the input.
    const QPoint at = chat->input()->mapTo(area->sideBox(), chat->input()->rect().center());
    QWidget* hit = area->sideBox()->childAt(at);
    QVERIFY(hit != nullptr && hit != chat && !chat->isAncestorOf(hit));
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(area->sideBox(), at));
    QTest::qWait(50);
    QCOMPARE(int(actionsOf(QStringLiteral("cm_send_chat")).size()), sentBefore);
    // The card takes no keyboard focus: a key the peer sends presses no button.
    for (QWidget* w : card(9)->findChildren<QWidget*>()) QCOMPARE(w->focusPolicy(), Qt::NoFocus);

    // The pointer leaving ends the block: the local user types again.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(area->sideBox(), &leave);
    QVERIFY(waitUntil([&] { return !area->sidePageInputBlocked().value(); }));
    chat->input()->setFocus();
    QTest::keyClicks(chat->input(), QStringLiteral("local"));
    QCOMPARE(chat->input()->toPlainText(), QStringLiteral("local"));

    // Later, a local click (the remote one long past) goes through.
    clock_->advance(10s);
    clickGuarded(card(9)->panelButton(QStringLiteral("Disconnect")));
    QVERIFY(
        waitUntil([&] { return actionsOf(QStringLiteral("cm_close_connection")).size() == 1; }));
  }

  // With "allow-remote-cm-modification" on, the peer's input acts: no guard, no block.
  void optionLetsRemoteInputThrough() {
    openWindow(false);
    waitTask(core().mainSetLocalOption(QStringLiteral("allow-remote-cm-modification"),
                                       QStringLiteral("Y")));
    const auto reset = qScopeGuard([this] {
      waitTask(
          core().mainSetLocalOption(QStringLiteral("allow-remote-cm-modification"), QString()));
    });
    auto* layout = new QVBoxLayout(window_->window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new DesktopServerPage(window_->ctx(), window_->window.get());
    layout->addWidget(page_);
    window_->window->show();
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":9,"name":"Bia","peer_id":"222","authorized":true})"));
    QVERIFY(waitUntil([&] { return card(9) != nullptr && card(9)->isVisible(); }));
    CmPageArea* area = page_->connectionManager()->pageArea();
    QVERIFY(qobject_cast<RemoteBlock*>(area->sideBox()) == nullptr);
    QVERIFY(qobject_cast<RemoteBlock*>(area->cardBox()) == nullptr);
    CORE_CONTROL(core_, pendrell_test_cm_play_script)(R"([{"at_ms":0,"do":"remote_input"}])");
    QVERIFY(waitUntil([&] { return !CORE_CONTROL(core_, pendrell_test_cm_script_playing)(); }));
    QTest::mouseClick(card(9)->panelButton(QStringLiteral("Disconnect")), Qt::LeftButton);
    QVERIFY(
        waitUntil([&] { return actionsOf(QStringLiteral("cm_close_connection")).size() == 1; }));
    QVERIFY(actionsOf(QStringLiteral("cm_check_click_time")).isEmpty());
  }

  void chatWidensAndLogShows() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":1,"name":"Ana","peer_id":"111","authorized":true})"));
    QVERIFY(waitUntil([&] { return card(1) != nullptr; }));
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, "Hello there");
    QVERIFY(waitUntil([&] { return global().model<ChatModel>().isShowCMSidePage(); }));
    QCOMPARE(resizes_.value(0), QSize(700, 490));
    window_->window->resize(700, 490);
    CmPageArea* area = page_->connectionManager()->pageArea();
    QVERIFY(waitUntil([&] { return qobject_cast<ChatPage*>(area->sidePage()) != nullptr; }));
    auto* chat = qobject_cast<ChatPage*>(area->sidePage());
    QVERIFY(waitUntil([&] { return chat->shownTexts().contains(QStringLiteral("Hello there")); }));
    QVERIFY(!chat->readOnly());
    QVERIFY(
        waitUntil([&] { return area->sideBox()->isVisible() && area->cardBox()->width() == 300; }));

    // Typing and Enter send to the client; own messages sit on the right.
    chat->input()->setFocus();
    QTest::keyClicks(chat->input(), QStringLiteral("Hi Ana"));
    QTest::keyClick(chat->input(), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return actionsOf(QStringLiteral("cm_send_chat")).size() == 1; }));
    QVERIFY(waitUntil([&] {
      return chat->messageList()->findChildren<QWidget*>(QStringLiteral("ChatOwnRow")).size() == 1;
    }));

    // The client's connection drops: its chat stays, read-only.
    CORE_CONTROL(core_, pendrell_test_cm_remove_client)(1, false);
    QVERIFY(waitUntil([&] { return chat->readOnly(); }));

    // A file-transfer client's tab shows its log with a running transfer.
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":2,"name":"Bruno","peer_id":"222","authorized":true,"is_file_transfer":true})"));
    QVERIFY(waitUntil([&] { return global().model<CmFileModel>().jobTables().contains(2); }));
    CORE_CONTROL(core_, pendrell_test_cm_play_script)
    (R"([{"at_ms":0,"do":"file","id":2,"path":"/r.pdf","size":1000,"finished":400}])");
    QVERIFY(
        waitUntil([&] { return qobject_cast<FileTransferLogPage*>(area->sidePage()) != nullptr; }));
    auto* logPage = qobject_cast<FileTransferLogPage*>(area->sidePage());
    QVERIFY(waitUntil([&] { return logPage->cards().size() == 1; }));
    auto* bar = logPage->findChild<QProgressBar*>(QStringLiteral("CmLogProgress"));
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->text(), QStringLiteral("40%"));
  }

  // What a client chooses is shown as it is and kept in bounds: a name with a right-to-left
  // override shows set apart and not reversed, and a chat message of a megabyte is kept (and
  // shown) cut to its first characters with a mark, message after message.
  void hostileClientNameAndChat() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        "{\"id\":1,\"name\":\"\u202Eevil Ana\",\"peer_id\":\"111\",\"authorized\":true}"));
    QVERIFY(waitUntil([&] { return card(1) != nullptr; }));
    auto* name = card(1)->findChild<QLabel*>(QStringLiteral("CmClientName"));
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("\u2068evil Ana\u2069"));

    std::string huge(1 << 20, 'x');
    huge.replace(0, 5, "start");
    for (int i = 0; i < 3; ++i) CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, huge.c_str());
    window_->window->resize(700, 490);
    CmPageArea* area = page_->connectionManager()->pageArea();
    const QString capped = QStringLiteral("start") +
                           QString(kMaxChatMessageChars - 5, QLatin1Char('x')) +
                           QString::fromUtf16(kChatTruncatedMark);
    QVERIFY(waitUntil([&] {
      auto* chat = qobject_cast<ChatPage*>(area->sidePage());
      return chat != nullptr && chat->shownTexts() == QStringList(3, capped);
    }));
    const MessageBody* body =
        global().model<ChatModel>().conversation(global().model<ChatModel>().currentKey());
    QVERIFY(body);
    QCOMPARE(body->chatMessages.size(), 3);
    for (const ChatMessage& m : body->chatMessages) QCOMPARE(m.text, capped);
  }

  // A burst of long messages goes into the chat a few rows per turn of the event loop, and a
  // change of the client list that brings no message builds no row again (twenty capped messages
  // of a megabyte each held the window at every change of the list).
  void chatRowsAreBuiltAFewPerTurn() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":1,"name":"Ana","peer_id":"111","authorized":true})"));
    QVERIFY(waitUntil([&] { return card(1) != nullptr; }));
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, "first");
    window_->window->resize(700, 490);
    CmPageArea* area = page_->connectionManager()->pageArea();
    QVERIFY(waitUntil([&] {
      auto* chat = qobject_cast<ChatPage*>(area->sidePage());
      return chat != nullptr && chat->shownTexts() == QStringList{QStringLiteral("first")};
    }));
    const QPointer<ChatPage> chat = qobject_cast<ChatPage*>(area->sidePage());
    QList<int> builtPerTurn;
    connect(chat, &ChatPage::rowsBuilt, this, [&](int count) {
      if (count > 0) builtPerTurn << count;
    });

    const std::string huge(1 << 20, 'x');
    for (int i = 0; i < 20; ++i) CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, huge.c_str());
    QVERIFY(waitUntil([&] { return chat && chat->shownTexts().size() == 21; }));
    int built = 0;
    for (int count : builtPerTurn) {
      QVERIFY2(count <= ChatPage::kMaxRowsPerTurn, qPrintable(QString::number(count)));
      built += count;
    }
    QCOMPARE(built, 20);

    // The client list changes (it does every second while a client is connected): the chat's
    // rows stay as they are.
    QList<QPointer<QLabel>> texts;
    for (QLabel* label : chat->messageList()->findChildren<QLabel*>(QStringLiteral("ChatText")))
      texts << label;
    QCOMPARE(texts.size(), 21);
    const qsizetype turns = builtPerTurn.size();
    emit server().changed();
    QCoreApplication::sendPostedEvents(chat, QEvent::MetaCall);
    QCOMPARE(chat->shownTexts().size(), 21);
    for (const QPointer<QLabel>& label : texts) QVERIFY(!label.isNull());
    QCOMPARE(builtPerTurn.size(), turns);

    // A message's height follows its font: a larger one wraps the same text to more lines.
    QLabel* longText = *std::find_if(texts.begin(), texts.end(), [](const QPointer<QLabel>& l) {
      return l->text().size() > 1000;
    });
    const int before = longText->heightForWidth(300);
    QFont larger = longText->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    longText->setFont(larger);
    QVERIFY2(longText->heightForWidth(300) > before, qPrintable(QString::number(before)));
  }

  // A re-read of the client list empties the tabs and adds them again: the chat shown, and what
  // the user is typing in it, stay.
  void chatPageOutlivesAReRead() {
    openWindow(true);
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":1,"name":"Ana","peer_id":"111","authorized":true})"));
    QVERIFY(waitUntil([&] { return card(1) != nullptr; }));
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, "Hello there");
    window_->window->resize(700, 490);
    CmPageArea* area = page_->connectionManager()->pageArea();
    QVERIFY(waitUntil([&] {
      auto* chat = qobject_cast<ChatPage*>(area->sidePage());
      return chat != nullptr && chat->shownTexts().contains(QStringLiteral("Hello there"));
    }));
    const QPointer<ChatPage> chat = qobject_cast<ChatPage*>(area->sidePage());
    QTest::keyClicks(chat->input(), QStringLiteral("half a sentence"));
    waitTask(server().updateClientState());
    QVERIFY(waitUntil([&] { return server().clients().size() == 1 && card(1) != nullptr; }));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!chat.isNull());
    QCOMPARE(area->sidePage(), chat.data());
    QCOMPARE(chat->input()->toPlainText(), QStringLiteral("half a sentence"));
  }

  // The badge of a tab's title counts the messages of its client that came while the user
  // chatted with another one; selecting the tab shows that chat and clears the count.
  void unreadBadgeOnTabTitles() {
    openWindow(true);
    window_->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_->window.get()));
    // The window's first status poll has found the empty list: a poll that compared the count
    // while the clients below were being added would re-read the list later, making new records
    // (their unread counts at 0) and a new tab selection in the middle of the chats.
    QVERIFY(waitUntil([&] { return server().emptyPollCount() > 0; }));
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":1,"name":"Ana","peer_id":"111","authorized":true})"));
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":2,"name":"Bruno","peer_id":"222","authorized":true})"));
    QVERIFY(waitUntil([&] { return card(1) != nullptr && card(2) != nullptr; }));
    DesktopTab* tabs = page_->connectionManager()->tabWindow();
    QVERIFY(waitUntil([&] { return tabs->tabItems().size() == 2; }));
    // Nor may the window's own first read of the list land after this point.
    waitTask(server().updateClientState());
    QVERIFY(waitUntil([&] { return tabs->tabItems().size() == 2; }));
    auto badge = [&](int index) {
      return tabs->tabItems().value(index)->findChild<QWidget*>(QStringLiteral("CmTabBadge"));
    };
    auto badgeText = [&](int index) {
      auto* count = badge(index)->findChild<UnreadMessageCount*>();
      return badge(index)->isHidden() || count == nullptr ? QString() : count->text();
    };
    QVERIFY(badge(0) != nullptr && badge(1) != nullptr);
    QCOMPARE(badgeText(0), QString());
    const int plainWidth = tabs->tabItems()[0]->width();

    // Chatting with Bruno (his chat open, its input focused) when Ana writes.
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(2, "from Bruno");
    QVERIFY(waitUntil([&] { return global().model<ChatModel>().isShowCMSidePage(); }));
    window_->window->resize(700, 490);
    CmPageArea* area = page_->connectionManager()->pageArea();
    QVERIFY(waitUntil([&] {
      auto* chat = qobject_cast<ChatPage*>(area->sidePage());
      return chat != nullptr && chat->shownTexts().contains(QStringLiteral("from Bruno"));
    }));
    auto* chat = qobject_cast<ChatPage*>(area->sidePage());
    chat->input()->setFocus();
    QVERIFY(waitUntil([&] { return global().model<ChatModel>().inputHasFocus(); }));
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, "from Ana");
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, "again");
    QVERIFY(waitUntil([&] { return badgeText(0) == QStringLiteral("2"); }));
    QCOMPARE(badgeText(1), QString());
    QCOMPARE(server().tabController().selectedKey(), std::optional<QString>(QStringLiteral("2")));
    // The badge sits after the label: the tab widens for it.
    QVERIFY(waitUntil([&] { return tabs->tabItems()[0]->width() > plainWidth; }));
    QVERIFY(badge(0)->geometry().right() < tabs->tabItems()[0]->width());

    // A click on the tab shows Ana's chat and clears her count.
    QTest::mouseClick(tabs->tabItems()[0], Qt::LeftButton, {}, QPoint(15, 10));
    QVERIFY(waitUntil([&] { return badgeText(0).isEmpty(); }));
    QCOMPARE(server().clients()[0]->unreadChatMessageCount.value(), 0);
    QVERIFY(waitUntil([&] {
      auto* shown = qobject_cast<ChatPage*>(area->sidePage());
      return shown != nullptr && shown->shownTexts().contains(QStringLiteral("from Ana"));
    }));
    QVERIFY(waitUntil([&] { return tabs->tabItems()[0]->width() == plainWidth; }));

    // A re-read of the client list replaces the records: the badge follows the new one.
    waitTask(server().updateClientState());
    QVERIFY(waitUntil([&] { return server().clients().size() == 2; }));
    server().clients()[1]->unreadChatMessageCount.setValue(3);
    QVERIFY(waitUntil([&] { return badgeText(1) == QStringLiteral("3"); }));
  }

  void waitingViewAfterLastClient() {
    openWindow(true);
    QVERIFY(!page_->connectionManager()->waitingView()->isHidden());
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
        R"({"id":3,"name":"Caio","peer_id":"333","authorized":true})"));
    QVERIFY(waitUntil([&] { return card(3) != nullptr; }));
    QVERIFY(page_->connectionManager()->waitingView()->isHidden());
    QVERIFY(!windowCalls_.contains(QStringLiteral("close")));
    CORE_CONTROL(core_, pendrell_test_cm_remove_client)(3, true);
    QVERIFY(waitUntil([&] { return !page_->connectionManager()->waitingView()->isHidden(); }));
    // The last tab's removal closes the window at once.
    QVERIFY(waitUntil([&] { return windowCalls_.contains(QStringLiteral("close")); }));
  }
};

QTEST_MAIN(TestConnectionManager)
#include "test_connection_manager.moc"
