// The remote cursor: peer-control protection on the fake clock, the cursor shapes from the peer
// cached by id (malformed or oversized colour arrays refused), the display origin; and the cursor
// images: key rule, minimum size rescale, one registration per key at the custom-cursor plugin,
// the built-in cursors, nothing left registered after the close.
#include <QSignalSpy>
#include <QTest>

#include "codec.h"
#include "plugin_channels.h"
#include "remote/model/canvas_model.h"
#include "remote/model/cursor_model.h"
#include "remote/model/custom_cursor.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"
#include "shell_fixtures/view_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// "[r,g,b,a,...]" of n pixels of one colour.
std::string colors(int pixels, int r = 255, int g = 0, int b = 0, int a = 255) {
  std::string out = "[";
  for (int i = 0; i < pixels; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(r) + ',' + std::to_string(g) + ',' + std::to_string(b) + ',' +
           std::to_string(a);
  }
  return out + "]";
}

EventMap cursorData(const char* id, int w, int h, const std::string& colorText,
                    const char* hotx = "3", const char* hoty = "7") {
  EventMap e = EventMap::object();
  e["name"] = "cursor_data";
  e["id"] = id;
  e["hotx"] = hotx;
  e["hoty"] = hoty;
  e["width"] = std::to_string(w);
  e["height"] = std::to_string(h);
  e["colors"] = colorText;
  return e;
}

EventMap position(const char* x, const char* y) {
  EventMap e = EventMap::object();
  e["name"] = "cursor_position";
  e["x"] = x;
  e["y"] = y;
  return e;
}

}  // namespace

class TestCursorModel : public QObject {
  Q_OBJECT

  ViewCore core_;
  std::unique_ptr<ShellWindow> window_;
  ManualClock* clock_ = nullptr;
  std::unique_ptr<FFI> ffi_;
  QStringList pluginCalls_;

  CursorModel& model() { return ffi_->model<CursorModel>(); }
  void shape(const EventMap& e) { waitTask(QCoro::Task<void>(model().updateCursorData(e))); }

 private slots:
  void init() {
    core_ = ViewCore();
    window_ = makeViewWindow(core_);
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    window_->ctx().setClock(std::move(clock));
    pluginCalls_.clear();
    window_->engine->messenger().setHandler(
        QString::fromLatin1(plugins::kCustomCursorChannel), ChannelSide::Platform,
        [this](MethodCall call) -> QCoro::Task<QVariant> {
          pluginCalls_ << call.method + QLatin1Char(' ') +
                              call.arguments.toMap().value(QStringLiteral("key")).toString();
          return [](QVariant v) -> QCoro::Task<QVariant> { co_return v; }(QVariant(true));
        });
    ffi_ = std::make_unique<FFI>(window_->ctx());
    model().peerId = QStringLiteral("123");
  }
  void cleanup() {
    ffi_.reset();
    window_.reset();
  }

  // Positions in the first 2 s after the first one leave the mouse with the local user; a later
  // one takes it for 1000 ms.
  void peerControlProtection() {
    ServiceLocator& store = window_->ctx().locator();
    RemoteCursorMovedState::init(store, QStringLiteral("p"));
    QVERIFY(!model().isPeerControlProtected());
    model().updateCursorPosition(position("10", "20"), QStringLiteral("p"));
    QCOMPARE(model().offset(), QPointF(10, 20));
    QVERIFY(RemoteCursorMovedState::find(store, QStringLiteral("p")).value());
    clock_->advance(std::chrono::milliseconds(1999));
    model().updateCursorPosition(position("11", "20"), QStringLiteral("p"));
    QVERIFY(model().gotMouseControl);
    QVERIFY(!model().isPeerControlProtected());
    clock_->advance(std::chrono::milliseconds(501));  // 2.5 s after the first
    model().updateCursorPosition(position("12.5", "20"), QStringLiteral("p"));
    QVERIFY(!model().gotMouseControl);
    QCOMPARE(model().x(), 12.5);
    clock_->advance(std::chrono::milliseconds(999));
    QVERIFY(model().isPeerControlProtected());
    clock_->advance(std::chrono::milliseconds(1));
    QVERIFY(!model().isPeerControlProtected());
    RemoteCursorMovedState::remove(store, QStringLiteral("p"));

    // Numbers that do not read change nothing; a missing shared state is ignored.
    QVERIFY_THROWS_EXCEPTION(EventValueError,
                             model().updateCursorPosition(position("x", "1"), QStringLiteral("q")));
    QCOMPARE(model().x(), 12.5);
    model().updateCursorPosition(position("1", "2"), QStringLiteral("q"));
    QCOMPARE(model().offset(), QPointF(1, 2));
  }

  // The colour arrays: exactly width × height × 4 integers 0 … 255, blanks allowed.
  void colourArrays_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("bytes");  // empty: refused
    QTest::newRow("packed") << QByteArray("[1,2,3,255]") << 4 << QByteArray("\x01\x02\x03\xff");
    QTest::newRow("blanks") << QByteArray(" [ 0 ,\n10,\t200 , 7 ] ") << 4
                            << QByteArray("\x00\x0a\xc8\x07", 4);
    QTest::newRow("empty for no pixels") << QByteArray("[]") << 0 << QByteArray();
    QTest::newRow("too few") << QByteArray("[1,2,3]") << 4 << QByteArray();
    QTest::newRow("too many") << QByteArray("[1,2,3,4,5]") << 4 << QByteArray();
    QTest::newRow("out of range") << QByteArray("[1,2,3,256]") << 4 << QByteArray();
    QTest::newRow("negative") << QByteArray("[1,2,3,-4]") << 4 << QByteArray();
    QTest::newRow("leading zeros overflow") << QByteArray("[1,2,3,0255]") << 4 << QByteArray();
    QTest::newRow("leading zero") << QByteArray("[1,02,3,254]") << 4 << QByteArray();
    QTest::newRow("real") << QByteArray("[1,2,3,4.0]") << 4 << QByteArray();
    QTest::newRow("text") << QByteArray("[1,2,3,\"4\"]") << 4 << QByteArray();
    QTest::newRow("trailing comma") << QByteArray("[1,2,3,4,]") << 4 << QByteArray();
    QTest::newRow("unclosed") << QByteArray("[1,2,3,4") << 4 << QByteArray();
    QTest::newRow("after the end") << QByteArray("[1,2,3,4]x") << 4 << QByteArray();
    QTest::newRow("not a list") << QByteArray("{}") << 4 << QByteArray();
    QTest::newRow("empty text") << QByteArray() << 4 << QByteArray();
  }
  void colourArrays() {
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QFETCH(QByteArray, bytes);
    const auto parsed = parseCursorColors(std::string_view(text.constData(), size_t(text.size())),
                                          size_t(expected));
    const bool accepted = !bytes.isEmpty() || (expected == 0 && text == "[]");
    QCOMPARE(parsed.has_value(), accepted);
    if (parsed) QCOMPARE(*parsed, bytes);
  }

  // Shapes by id: data then id shows it; an id never sent as data warns, keeps the image and
  // empties the record; a second shape for an id replaces the first; a shape that does not read
  // changes nothing.
  void shapesById() {
    QSignalSpy changed(&model(), &CursorModel::changed);
    model().cursorId = QStringLiteral("7");
    shape(cursorData("7", 2, 2, colors(4)));
    QVERIFY(!model().image().isNull());
    QCOMPARE(model().image().pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(model().hotx(), 3.0);
    QVERIFY(model().cache());
    QCOMPARE(model().cache()->data, QByteArray("\x00\x00\xff\xff", 4).repeated(4));
    model().updateCursorId();
    const qint64 shown = model().image().cacheKey();

    LogCapture log;
    model().cursorId = QStringLiteral("9");
    model().updateCursorId();
    QVERIFY(
        log.lines.contains("WARNING: updateCursorId 9, cache is null. without notifyListeners()"));
    QCOMPARE(model().image().cacheKey(), shown);
    QVERIFY(!model().cache());

    model().cursorId = QStringLiteral("7");
    shape(cursorData("7", 1, 1, colors(1, 0, 255, 0)));
    QCOMPARE(model().image().size(), QSize(1, 1));
    QCOMPARE(model().cachedImages().size(), 1);

    // Malformed or too large for its size, sizes that do not read: refused, nothing changes.
    const int before = int(changed.count());
    shape(cursorData("8", 2, 2, colors(5)));
    shape(cursorData("8", 2, 2, "[1,2,3"));
    shape(cursorData("8", 0, 2, "[]"));
    shape(cursorData("8", 70000, 70000, colors(1)));
    QVERIFY_THROWS_EXCEPTION(EventValueError, shape(cursorData("8", 2, 2, colors(4), "a")));
    EventMap noColors = cursorData("8", 1, 1, colors(1));
    noColors["colors"] = 5;
    QVERIFY_THROWS_EXCEPTION(EventValueError, shape(noColors));
    QCOMPARE(model().cachedImages().size(), 1);
    QCOMPARE(changed.count(), before);
  }

  void displayOrigin() {
    QSignalSpy moves(&model(), &CursorModel::peerMouseMoveRequested);
    model().updateDisplayOrigin(1920, 0);
    QCOMPARE(model().offset(), QPointF(1921, 1));
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.first(), (QList<QVariant>{1920.0, 0.0}));
    model().updateDisplayOrigin(0, 0, /*updateCursorPos=*/false);
    QCOMPARE(model().offset(), QPointF(1921, 1));
    QCOMPARE(moves.count(), 1);

    // The view shows the peer's desktop from the origin less the canvas offset.
    ffi_->ffiModel().currentDisplaysRect = EdgeRect{0, 0, 100, 100};
    ffi_->model<CanvasModel>().windowSizeSource = [] { return QSizeF(100, 128); };
    ffi_->model<CanvasModel>().updateSize();
    model().updateDisplayOrigin(0, 0, /*updateCursorPos=*/false);  // recentres the canvas
    QCOMPARE(ffi_->model<CanvasModel>().x(), 0.0);
    QVERIFY(model().isInRemoteRect(QPointF(0, 0)));
    QCOMPARE(model().getRemotePosInRect(QPointF(50, 60)), std::optional<QPointF>(QPointF(50, 60)));
    QVERIFY(!model().isInRemoteRect(QPointF(101, 5)));
  }

  // The key rule and the rescale: at least 12 pixels below 1.0, the pixels rebuilt only when the
  // scale changes, one registration per key.
  void cursorImages() {
    model().cursorId = QStringLiteral("5");
    shape(cursorData("5", 32, 32, colors(32 * 32, 0, 0, 255)));
    CursorData* record = model().cache();
    QVERIFY(record);
    QCOMPARE(record->hoty, 7.0);
    QCOMPARE(record->keyAt(1.0), QStringLiteral("123_5_320000000_320000000"));

    LogCapture log;
    MouseCursor c = buildCursorOfCache(model(), record, 0.25);
    QCOMPARE(record->scale, 0.375);
    QCOMPARE(c,
             (MouseCursor{MouseCursor::Kind::custom, QStringLiteral("123_5_120000000_120000000")}));
    QCOMPARE(record->data.size(), 12 * 12 * 4);
    QCOMPARE(uint8_t(record->data[0]), uint8_t(255));  // blue first: BGRA
    buildCursorOfCache(model(), record, 0.25);
    buildCursorOfCache(model(), record, 2.0);
    QCOMPARE(record->hoty, 14.0);
    QCOMPARE(record->data.size(), 64 * 64 * 4);
    QCOMPARE(log.count(QStringLiteral("Register custom cursor with key ")), 2);
    QVERIFY(waitUntil([&] { return pluginCalls_.size() == 2; }));
    QCOMPARE(pluginCalls_, (QStringList{"createCursor 123_5_120000000_120000000",
                                        "createCursor 123_5_640000000_640000000"}));
    QCOMPARE(buildCursorOfCache(model(), nullptr, 1.0), MouseCursor{});

    // No minimum at 1.0, whatever the size.
    CursorData small(QStringLiteral("p"), QStringLiteral("1"),
                     QImage(8, 8, QImage::Format_RGBA8888), 1.0, QByteArray(8 * 8 * 4, 0), 0, 0, 8,
                     8);
    QCOMPARE(small.checkUpdateScale(1.0), 1.0);
    QCOMPARE(small.checkUpdateScale(0.5), 1.5);

    // The close leaves nothing registered at the plugin.
    pluginCalls_.clear();
    model().clear();
    QVERIFY(waitUntil([&] { return pluginCalls_.size() == 2; }));
    QCOMPARE(pluginCalls_.filter(QStringLiteral("deleteCursor ")).size(), 2);
    QVERIFY(model().cachedKeys().isEmpty());
    QVERIFY(!model().cache());
    QCOMPARE(model().x(), -10000.0);
  }

  // A peer ID that came in a link may carry its key; the cursor keys are made from the peer ID,
  // and their log lines do not show it.
  void logLinesHideAKeyInThePeerId() {
    model().peerId = QStringLiteral("123?key=S3cr3t");
    model().cursorId = QStringLiteral("1");
    LogCapture log;
    shape(cursorData("1", 2, 2, colors(4)));
    const MouseCursor c = buildCursorOfCache(model(), model().cache(), 1.0);
    QVERIFY(c.key.contains(QStringLiteral("S3cr3t")));  // the plugin's name for it
    model().clear();
    QCOMPARE(log.count(QStringLiteral("Register custom cursor with key ")), 1);
    QCOMPARE(log.count(QStringLiteral("deleting cursor with key ")), 1);
    QVERIFY2(!log.lines.join(QLatin1Char('\n')).contains(QStringLiteral("S3cr3t")),
             qPrintable(log.lines.join(QLatin1Char('\n'))));
  }

  void builtInCursors() {
    PredefinedCursor& arrow = preDefaultCursor(window_->ctx());
    QVERIFY(arrow.cache());
    QCOMPARE(arrow.cache()->id, QStringLiteral("-1"));
    QCOMPARE(QPointF(arrow.cache()->hotx, arrow.cache()->hoty), QPointF(16, 16));
    QCOMPARE(arrow.image().size(), QSize(32, 32));
    QCOMPARE(qAlpha(arrow.image().pixel(0, 0)), 0);
    QVERIFY(qAlpha(arrow.image().pixel(16, 16)) > 0);
    QCOMPARE(&preDefaultCursor(window_->ctx()), &arrow);
    PredefinedCursor& forbidden = preForbiddenCursor(window_->ctx());
    QVERIFY(forbidden.cache());
    QCOMPARE(QPointF(forbidden.cache()->hotx, forbidden.cache()->hoty), QPointF(0, 0));
    QCOMPARE(forbidden.cache()->data.size(), 32 * 32 * 4);

    PredefinedCursor broken(QByteArray("not a png"), QStringLiteral("-3"));
    QVERIFY(!broken.cache());
    QVERIFY(broken.image().isNull());
    QCOMPARE(buildCursorOfCache(model(), broken.cache(), 1.0), MouseCursor{});
  }

  void cursorCoords() {
    CursorCoords c{QPointF(3, -2.5)};
    QCOMPARE(c.toJson(), QStringLiteral(R"({"offset_x":3.0,"offset_y":-2.5})"));
    QCOMPARE(CursorCoords::fromJson(QJsonObject{{"offset_x", 3.0}, {"offset_y", -2.5}})->offset,
             QPointF(3, -2.5));
    QVERIFY(!CursorCoords::fromJson(QJsonObject{{"offset_x", "3"}, {"offset_y", 1.0}}));
    QVERIFY(!CursorCoords::fromJson(QJsonObject{{"offset_x", 3.0}}));
  }
};

QTEST_MAIN(TestCursorModel)
#include "test_cursor_model.moc"
