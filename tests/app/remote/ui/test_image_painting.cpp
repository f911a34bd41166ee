// The pieces of the session page that decide by rule: the image painter's filtering and its
// truncated offsets (checked on painted pixels), the centring blanks of the scroll view, the
// automatic-scroll scale of Linux peers, where the remote cursor is painted, which cursor shows
// over the image, the quality panel's lines, the stored panel positions with their one write per
// burst of moves, the tab's toolbar state, the privacy-mode boundary and the Wayland consent.
#include <QPainter>
#include <QTest>

#include "remote/ui/cursor_paint.h"
#include "remote/ui/floating_overlays.h"
#include "remote/ui/image_paint.h"
#include "remote/ui/image_painter.h"
#include "remote/ui/toolbar_state.h"
#include "session/draggable_positions.h"
#include "session/session_pages_state.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A bridge that also answers the session toggles, counting the reads.
class ToggleBridge : public WindowFakeBridge {
 public:
  // The core goes to the base class and is also kept as a reference in `c_`, so the fake core must
  // outlive every bridge built on it.
  ToggleBridge(WindowFakeCore& core, Engine& engine) : WindowFakeBridge(core, engine), c_(core) {}
  // Just "collapse_toolbar" gets an answer, true after a short wait. Any other option gets an
  // empty optional, which `toolbarState` below expects to end up as false for the hide switch.
  QCoro::Task<std::optional<bool>> sessionGetToggleOption(const QUuid&,
                                                          const QString& arg) override {
    // Recorded before the first suspension: a QCoro task starts running when it is called, so the
    // read is counted even while its answer is still outstanding.
    c_.record(QStringLiteral("session_get_toggle_option"), {arg});
    // Read before the wait: the caller's argument may be gone after it.
    const bool collapse = arg == QLatin1String("collapse_toolbar");
    // A real suspension, so that a second caller can start while the first still waits. With an
    // immediate answer the overlapping inits in `toolbarState` would simply run one after the
    // other.
    co_await delay(std::chrono::milliseconds(1));
    co_return collapse ? std::optional<bool>(true) : std::nullopt;
  }
  // Records the call and keeps no state, so a value that changes in a test was changed by the
  // caller itself. Nothing is awaited, so the task is complete when the call returns.
  QCoro::Task<void> sessionToggleOption(const QUuid&, const QString& value) override {
    c_.record(QStringLiteral("session_toggle_option"), {value});
    co_return;
  }

 private:
  WindowFakeCore& c_;
};

// Builds a window whose bridge is a `ToggleBridge`. The order matters: the window is made without
// its own init, the factory is set next, and init runs last so that it finds that factory.
std::unique_ptr<ShellWindow> toggleWindow(WindowFakeCore& core) {
  ShellWindowOptions options;
  options.init = false;
  auto w = makeShellWindow(core, options);
  useWindowFakeCore(w->ctx(), core);
  // The factory keeps a plain pointer to the core. A test must therefore declare its core before
  // the window, so that the window is destroyed first.
  WindowFakeCore* fake = &core;
  w->ffi().setBridgeFactory(
      [fake](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
        return std::make_unique<ToggleBridge>(*fake, engine);
      });
  waitTask(w->ffi().init(QStringLiteral("main")));
  return w;
}

// Paints the image once on a black canvas and returns the result. Black means "not painted" in the
// checks, so test images must have no black pixels where they are compared.
QImage paintWith(const QImage& image, double x, double y, double scale, QSize canvas) {
  QImage out(canvas, QImage::Format_RGB32);
  // A new QImage holds undefined pixels; without the fill the checks for untouched black would be
  // meaningless.
  out.fill(Qt::black);
  QPainter painter(&out);
  ImagePainter(&image, x, y, scale).paint(painter, QSizeF(canvas));
  // Painting must be finished before the image is handed back, and the painter would otherwise
  // still be active on it at the return.
  painter.end();
  return out;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name has a twin ending in `_data` runs
// once per row of that twin, with QFETCH reading the row's columns by name.
class TestImagePainting : public QObject {
  Q_OBJECT

 private slots:
  // The rows sit on both sides of each limit: 0.0005 away from 1 still counts as unscaled while
  // 0.002 does not, and exactly 10 is still medium.
  void filtering_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("filter");
    QTest::newRow("1") << 1.0 << int(ImagePainter::Filter::none);
    QTest::newRow("1.0005: within a thousandth") << 1.0005 << int(ImagePainter::Filter::none);
    QTest::newRow("0.9995") << 0.9995 << int(ImagePainter::Filter::none);
    QTest::newRow("1.002") << 1.002 << int(ImagePainter::Filter::medium);
    QTest::newRow("0.5") << 0.5 << int(ImagePainter::Filter::medium);
    QTest::newRow("10: not above 10") << 10.0 << int(ImagePainter::Filter::medium);
    QTest::newRow("12") << 12.0 << int(ImagePainter::Filter::high);
  }
  void filtering() {
    QFETCH(double, scale);
    QFETCH(int, filter);
    QCOMPARE(int(ImagePainter::filterFor(scale)), filter);
  }

  // The painted pixels: the offset truncates toward zero, scale 1 copies pixel for pixel, and
  // nothing is drawn for a NaN offset or without an image.
  void paintedPixels() {
    // Red counts columns and green counts rows, so every pixel has its own colour and a shift by a
    // single pixel shows up. The blue of 200 keeps them all apart from the black background.
    QImage image(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) image.setPixel(x, y, qRgb(10 * x, 10 * y, 200));
    // (-10.7, 3.9) at scale 1 draws at (-10, 3): the image's pixel (x, y) lands at (x-10, y+3).
    QImage wide(16, 4, QImage::Format_RGB32);
    // Row 0 alone is given colours; the other rows stay undefined, so the checks below compare
    // just that row, which lands at y = 3.
    for (int x = 0; x < 16; ++x) wide.setPixel(x, 0, qRgb(x, 1, 2));
    QImage out = paintWith(wide, -10.7, 3.9, 1.0, QSize(8, 8));
    // Rounding down would give an offset of -11 and put pixel 11 here; truncation gives -10 and
    // pixel 10.
    QCOMPARE(out.pixel(0, 3), wide.pixel(10, 0));
    QCOMPARE(out.pixel(5, 3), wide.pixel(15, 0));
    // The last column, 15, lands at 5, so 6 is the first position past the image's right edge.
    QCOMPARE(out.pixel(6, 3), qRgb(0, 0, 0));
    QCOMPARE(out.pixel(0, 2), qRgb(0, 0, 0));
    // Drawn at (1, 2), where rounding would have given x = 2. The 4 x 4 image then covers x from 1
    // to 4 and y from 2 to 5, and the four checks take its two opposite corners and a pixel just
    // outside.
    out = paintWith(image, 1.6, 2.2, 1.0, QSize(8, 8));
    QCOMPARE(out.pixel(1, 2), image.pixel(0, 0));
    QCOMPARE(out.pixel(4, 5), image.pixel(3, 3));
    QCOMPARE(out.pixel(5, 5), qRgb(0, 0, 0));
    QCOMPARE(out.pixel(0, 2), qRgb(0, 0, 0));
    // A negative offset: -1.9 truncates to -1, so the image's column 1 is at 0.
    out = paintWith(image, -1.9, 0, 1.0, QSize(8, 8));
    QCOMPARE(out.pixel(0, 0), image.pixel(1, 0));
    // Scale 2 without smoothing between pixels of one colour: offset (1, 1) lands at (2, 2).
    QImage flat(2, 2, QImage::Format_RGB32);
    flat.fill(qRgb(255, 0, 0));
    out = paintWith(flat, 1, 1, 2.0, QSize(8, 8));
    // The offset is truncated in image pixels and then multiplied by the scale: 1 * 2 = 2. Two
    // pixels at scale 2 are 4 wide, so the image covers 2 to 5 and both 1 and 6 stay black.
    QCOMPARE(out.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(out.pixel(5, 5), qRgb(255, 0, 0));
    QCOMPARE(out.pixel(6, 6), qRgb(0, 0, 0));
    QCOMPARE(out.pixel(1, 1), qRgb(0, 0, 0));
    QCOMPARE(ImagePainter(&flat, 1, 1, 2.0).targetRect(), QRectF(2, 2, 4, 4));
    // Nothing for NaN, nothing without an image.
    out = paintWith(flat, std::nan(""), 0, 1.0, QSize(4, 4));
    // One NaN coordinate is enough to draw nothing: x here, y in the next check.
    QCOMPARE(out.pixel(0, 0), qRgb(0, 0, 0));
    QVERIFY(ImagePainter(&flat, 0, std::nan(""), 1).targetRect().isEmpty());
    QImage none;
    QVERIFY(ImagePainter(&none, 0, 0, 1).targetRect().isEmpty());
    // Every new painter repaints.
    ImagePainter a(&flat, 0, 0, 1);
    ImagePainter b(&flat, 0, 0, 1);
    // Both painters have the same image, offset and scale, so equal values do not prevent a
    // repaint; only comparing a painter with itself does.
    QVERIFY(a.shouldRepaint(&b));
    QVERIFY(!a.shouldRepaint(&a));
  }

  // The blank is half of the spare room, cut to a whole number and not below 0: (1001 - 900) / 2 =
  // 50.5 gives 50, and content larger than the view gives 0 rather than -50.
  void centringBlanks_data() {
    QTest::addColumn<double>("view");
    QTest::addColumn<double>("content");
    QTest::addColumn<int>("blank");
    QTest::newRow("100 narrower") << 1000.0 << 900.0 << 50;
    QTest::newRow("101 narrower: truncated") << 1001.0 << 900.0 << 50;
    QTest::newRow("equal") << 900.0 << 900.0 << 0;
    QTest::newRow("larger content") << 800.0 << 900.0 << 0;
    // The result is an int, and converting NaN to int is undefined in C++, so this input needs an
    // answer of its own: 0.
    QTest::newRow("NaN") << std::nan("") << 900.0 << 0;
  }
  void centringBlanks() {
    QFETCH(double, view);
    QFETCH(double, content);
    QFETCH(int, blank);
    QCOMPARE(crossScrollBlank(view, content), blank);
  }

  void linuxDisplayScale() {
    orvanta::Display d;
    d.scale = 2;
    // The image scale is divided by the display's scale: 1.0 / 2 = 0.5.
    QCOMPARE(autoScrollImageScale(1.0, QStringLiteral("Linux"), QList<orvanta::Display>{d}), 0.5);
    // Only the remote page, only Linux, only a scale above 1.
    QCOMPARE(autoScrollImageScale(1.0, QStringLiteral("Linux"), QList<orvanta::Display>{d}, false),
             1.0);
    QCOMPARE(autoScrollImageScale(1.0, QStringLiteral("Windows"), QList<orvanta::Display>{d}), 1.0);
    // The list in each call copies `d`, so the change takes effect from the next call on. Dividing
    // by 0.5 would have enlarged the image to 1.6; it stays at 0.8.
    d.scale = 0.5;
    QCOMPARE(autoScrollImageScale(0.8, QStringLiteral("Linux"), QList<orvanta::Display>{d}), 0.8);
    // Without a display there is no scale to divide by, and the image scale comes back unchanged.
    QCOMPARE(autoScrollImageScale(0.8, QStringLiteral("Linux"), {}), 0.8);
  }

  // Where the cursor image is painted (painter offset and scale), zoomed and unzoomed; the
  // hotspot lands on the same view point either way.
  void cursorPlacement_data() {
    QTest::addColumn<QString>("viewStyle");
    QTest::addColumn<int>("scrollStyle");
    QTest::addColumn<bool>("zoom");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("canvas");
    QTest::addColumn<QPointF>("scroll");
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<QPointF>("corner");  // where the image's corner lands in the view
    QTest::addColumn<double>("paintScale");
    const int autoStyle = int(ScrollStyle::scrollauto);
    const int bar = int(ScrollStyle::scrollbar);
    QTest::newRow("adaptive, unzoomed")
        << "adaptive" << autoStyle << false << 2.0 << QPointF(100, 50) << QPointF()
        << QPointF(10, 10) << QPointF() << QPointF(116, 64) << 1.0;
    // The painter multiplies its offset by the paint scale, so the offset behind this corner is
    // (58, 32): 58 * 2 = 116 and 32 * 2 = 64.
    QTest::newRow("adaptive, zoomed: same corner, twice as large")
        << "adaptive" << autoStyle << true << 2.0 << QPointF(100, 50) << QPointF()
        << QPointF(10, 10) << QPointF() << QPointF(116, 64) << 2.0;
    QTest::newRow("display origin taken off")
        << "adaptive" << autoStyle << false << 1.0 << QPointF(0, 0) << QPointF()
        << QPointF(1930, 20) << QPointF(1920, 0) << QPointF(8, 17) << 1.0;
    QTest::newRow("original at scale 1: drawn at the canvas scale")
        << "original" << autoStyle << false << 1.0 << QPointF(-100, -40) << QPointF()
        << QPointF(500, 300) << QPointF() << QPointF(398, 257) << 1.0;
    // The canvas x of -5 gives way to the scrolled distance, 0.5 * 1920 = 960, so x is 1000 - 2 -
    // 960 = 38. The canvas y of 10 stays despite the scroll of 0.25: 10 + 20 - 3 = 27.
    QTest::newRow("original with scroll bars, scrolled halfway: x from the scroll")
        << "original" << bar << false << 1.0 << QPointF(-5, 10) << QPointF(0.5, 0.25)
        << QPointF(1000, 20) << QPointF() << QPointF(38, 27) << 1.0;
    // Outside the original style the scroll fractions are ignored: -5 + 98 * 0.5 = 44 and -6 + 97
    // * 0.5 = 42.5.
    QTest::newRow("scroll bars in adaptive: the canvas offset stays")
        << "adaptive" << bar << false << 0.5 << QPointF(-5, -6) << QPointF(0.5, 0.5)
        << QPointF(100, 100) << QPointF() << QPointF(44, 42.5) << 1.0;
  }
  void cursorPlacement() {
    QFETCH(QString, viewStyle);
    QFETCH(int, scrollStyle);
    QFETCH(bool, zoom);
    QFETCH(double, scale);
    QFETCH(QPointF, canvas);
    QFETCH(QPointF, scroll);
    QFETCH(QPointF, cursor);
    QFETCH(QPointF, origin);
    QFETCH(QPointF, corner);
    QFETCH(double, paintScale);
    CursorPaintInput in;
    in.viewStyle = viewStyle;
    in.scrollStyle = ScrollStyle(scrollStyle);
    in.zoomCursor = zoom;
    in.scale = scale;
    in.canvas = canvas;
    in.scroll = scroll;
    in.cursor = cursor;
    in.origin = origin;
    in.hot = QPointF(2, 3);
    in.imageSize = QSizeF(32, 32);
    in.displaysRect = EdgeRect{0, 0, 1920, 1080};
    const auto at = cursorPaintPlacement(in);
    QVERIFY(at.has_value());
    QCOMPARE(at->scale, paintScale);
    // The position is given before scaling, as the image painter takes it, so it is multiplied
    // here to compare places in the view.
    QCOMPARE(at->pos * at->scale, corner);
  }

  void cursorPlacementEdges() {
    CursorPaintInput in;
    in.viewStyle = QStringLiteral("original");
    in.scrollStyle = ScrollStyle::scrollbar;
    in.canvas = QPointF(-100, -100);
    in.scroll = QPointF(0.5, 0);
    // A 1920 wide display at scale 1 scrolled halfway: the canvas x reads as -960.
    in.displaysRect = EdgeRect{0, 0, 1920, 1080};
    // Cursor and hotspot are left at their defaults, so the result is the canvas offset alone.
    // Both -100 values are replaced by the scroll: x by -0.5 * 1920 and y by 0.
    QCOMPARE(cursorPaintPlacement(in)->pos, QPointF(-960, 0));
    // Without the displays rectangle nothing is painted, and the line says why.
    LogCapture log;
    in.displaysRect.reset();
    QVERIFY(!cursorPaintPlacement(in));
    QVERIFY(log.lines.contains(QStringLiteral("unreachable! The displays rect is null.")));
    // The default cursor's hotspot is its centre.
    CursorPaintInput d;
    d.viewStyle = QStringLiteral("adaptive");
    d.defaultImage = true;
    d.imageSize = QSizeF(32, 20);
    d.hot = QPointF(2, 3);
    d.cursor = QPointF(100, 100);
    // The given hotspot (2, 3) is ignored, as it would give (98, 97). Half the image size is taken
    // off instead: 100 - 16 = 84 and 100 - 10 = 90.
    QCOMPARE(cursorPaintPlacement(d)->pos, QPointF(84, 90));
  }

  // Which cursor shows over the image.
  void cursorRegion_data() {
    QTest::addColumn<bool>("over");
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<int>("choice");
    const int defer = int(CursorRegionChoice::defer);
    const int none = int(CursorRegionChoice::none);
    const int custom = int(CursorRegionChoice::custom);
    const int forbidden = int(CursorRegionChoice::forbidden);
    QTest::newRow("outside: whatever lies below") << false << true << true << true << true << defer;
    QTest::newRow("embedded cursor: none") << true << true << false << false << false << none;
    QTest::newRow("relative mouse mode: none") << true << false << true << true << false << none;
    QTest::newRow("peer moved its cursor: none") << true << false << false << true << true << none;
    QTest::newRow("the peer's cursor") << true << false << false << true << false << custom;
    QTest::newRow("no keyboard: forbidden") << true << false << false << false << true << forbidden;
  }
  void cursorRegion() {
    QFETCH(bool, over);
    QFETCH(bool, embedded);
    QFETCH(bool, relative);
    QFETCH(bool, keyboard);
    QFETCH(bool, moved);
    QFETCH(int, choice);
    // Five booleans filled by position: a changed field order would still compile and mix up the
    // columns, so keep both in step.
    const CursorRegionInput in{over, embedded, relative, keyboard, moved};
    QCOMPARE(int(cursorRegionChoice(in)), choice);
  }

  void cursorRegionScale() {
    // The `orvanta::` is needed because this test slot has the same name and hides the free
    // function. The two factors are multiplied, 2 * 1.5 = 3; with the flag off, or in the original
    // style, the scale is 1.
    QCOMPARE(orvanta::cursorRegionScale(2, 1.5, true, QStringLiteral("adaptive")), 3.0);
    QCOMPARE(orvanta::cursorRegionScale(2, 1.5, false, QStringLiteral("adaptive")), 1.0);
    QCOMPARE(orvanta::cursorRegionScale(2, 1.5, true, QStringLiteral("original")), 1.0);
  }

  void qualityLines_data() {
    QTest::addColumn<QString>("fps");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("shown");
    QTest::newRow("frames arrive") << "30"
                                   << "15"
                                   << "15ms";
    QTest::newRow("no frames: nothing is late") << "0"
                                                << "15"
                                                << "0ms";
    // The rate holds one number per display, separated by spaces. All of them must be zero, "00"
    // included, for the delay to read 0; in the next row a single 10 is enough to show it.
    QTest::newRow("all displays without frames") << "0 0 00"
                                                 << "15"
                                                 << "0ms";
    QTest::newRow("one display with frames") << "0 10"
                                             << "15"
                                             << "15ms";
    QTest::newRow("no rate yet") << "<none>"
                                 << "15"
                                 << "0ms";
    // A missing delay shows as a dash, not as 0. It also wins when the rate is missing too, as the
    // empty panel in `qualityLinesAll` shows.
    QTest::newRow("no delay") << "30"
                              << "<none>"
                              << "-ms";
  }
  void qualityLines() {
    QFETCH(QString, fps);
    QFETCH(QString, delay);
    QFETCH(QString, shown);
    QualityMonitorData data;
    if (fps != QLatin1String("<none>")) data.fps = fps;
    if (delay != QLatin1String("<none>")) data.delay = delay;
    const auto lines = qualityMonitorLines(data);
    QCOMPARE(lines[2], (QPair<QString, QString>(QStringLiteral("Delay"), shown)));
  }

  void qualityLinesAll() {
    const auto empty = qualityMonitorLines({});
    QStringList text;
    for (const auto& [label, value] : empty) text << label + QLatin1Char('=') + value;
    // One comparison covers the labels, their order and the placeholders; delay and bitrate keep
    // their units even without a value.
    QCOMPARE(text, QStringList({"Speed=-", "FPS=-", "Delay=-ms", "Target Bitrate=-kb", "Codec=-",
                                "Chroma=-"}));
    QualityMonitorData data;
    data.targetBitrate = QStringLiteral("512");
    QCOMPARE(qualityMonitorLines(data)[3].second, QStringLiteral("512kb"));
  }

  void storedPositionParse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPointF>("pos");
    // An unreadable text makes both coordinates invalid: "10," does not keep its 10.
    const QPointF invalid(DraggableKeyPosition::kInvalid, DraggableKeyPosition::kInvalid);
    QTest::newRow("two numbers") << "10,20" << QPointF(10, 20);
    QTest::newRow("reals") << "120.0,84.5" << QPointF(120, 84.5);
    QTest::newRow("negative") << "-5,7" << QPointF(-5, 7);
    QTest::newRow("empty") << "" << invalid;
    QTest::newRow("one number") << "10" << invalid;
    QTest::newRow("three numbers") << "1,2,3" << invalid;
    QTest::newRow("not numbers") << "a,b" << invalid;
    QTest::newRow("one part empty") << "10," << invalid;
    // Qt's own text-to-double conversion accepts "nan" and "inf", so a successful conversion alone
    // does not make a usable position.
    QTest::newRow("not finite") << "nan,inf" << invalid;
  }
  void storedPositionParse() {
    QFETCH(QString, text);
    QFETCH(QPointF, pos);
    QCOMPARE(DraggableKeyPosition::parse(text), pos);
  }

  void storedPositionFormat() {
    // Whole numbers keep one decimal, so the stored text has the same shape as "120.0,84.5", which
    // `parse` reads back.
    QCOMPARE(DraggableKeyPosition::format({20, 80}), QStringLiteral("20.0,80.0"));
    QCOMPARE(DraggableKeyPosition::format({120, 84.5}), QStringLiteral("120.0,84.5"));
  }

  // The largest x is the screen width less the scaled panel width: 1920 - 200 = 1720, or 1920 -
  // 400 = 1520 at scale 2. The largest y leaves 28 more, not scaled: 1080 - 45 - 28 = 1007, or
  // 1080 - 90 - 28 = 962.
  void tryAdjust_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSizeF>("screen");
    QTest::addColumn<QPointF>("to");
    QTest::newRow("off the bottom right")
        << QPointF(1900, 1020) << 200.0 << 45.0 << 1.0 << QSizeF(1920, 1080) << QPointF(1720, 1007);
    QTest::newRow("scaled") << QPointF(1900, 1020) << 200.0 << 45.0 << 2.0 << QSizeF(1920, 1080)
                            << QPointF(1520, 962);
    // The largest x would be 150 - 200 = -50. The limit at 0 wins, so the panel's left edge stays
    // on the screen.
    QTest::newRow("screen narrower than the panel")
        << QPointF(50, 10) << 200.0 << 45.0 << 1.0 << QSizeF(150, 1080) << QPointF(0, 10);
    QTest::newRow("negative to 0")
        << QPointF(-30, -4) << 200.0 << 45.0 << 1.0 << QSizeF(1920, 1080) << QPointF(0, 0);
    QTest::newRow("inside: unchanged")
        << QPointF(100, 100) << 200.0 << 45.0 << 1.0 << QSizeF(1920, 1080) << QPointF(100, 100);
  }
  void tryAdjust() {
    QFETCH(QPointF, from);
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, scale);
    QFETCH(QSizeF, screen);
    QFETCH(QPointF, to);
    DraggableKeyPosition position(QStringLiteral("k"));
    position.update(from);
    position.tryAdjust(w, h, scale, screen);
    QCOMPARE(position.pos(), to);
  }

  // Ten moves within 500 ms write once, 500 ms after the last; a move the window did not wait
  // out is written when the positions go.
  void oneWriteForTenMoves() {
    WindowFakeCore core;
    core.localUi.insert(QStringLiteral("draggablePositionMobile"), QStringLiteral("3,4"));
    auto w = makeWindow(core);
    // The context owns the clock; the raw pointer is kept to move the time by hand and is valid
    // only while the context keeps this clock.
    auto* clock = new ManualClock;
    w->ctx().setClock(std::unique_ptr<Clock>(clock));
    {
      // The inner scope destroys the positions while window, clock and core still exist, since the
      // last write happens in that destruction.
      DraggablePositions positions;
      positions.load(w->ctx());
      QCOMPARE(positions.mobileActions.pos(), QPointF(3, 4));
      QVERIFY(positions.chat.isInvalid());
      core.calls.clear();
      // Each move comes 40 ms after the one before, well within 500 ms, so the wait starts over
      // every time. After the loop 40 ms have passed since the last move.
      for (int i = 1; i <= 10; ++i) {
        positions.mobileActions.update(QPointF(10 * i, 20));
        clock->advance(std::chrono::milliseconds(40));
      }
      QVERIFY(core.callsOf(QStringLiteral("set_local_ui_option")).isEmpty());
      // 40 + 459 = 499 ms since the last move: still one short. The next single millisecond
      // triggers the write, which carries just the tenth position, x = 10 * 10.
      clock->advance(std::chrono::milliseconds(459));
      QVERIFY(core.callsOf(QStringLiteral("set_local_ui_option")).isEmpty());
      clock->advance(std::chrono::milliseconds(1));
      QCOMPARE(core.callsOf(QStringLiteral("set_local_ui_option")),
               QStringList{"set_local_ui_option(draggablePositionMobile, 100.0,20.0)"});
      // A last move 100 ms before the positions go is not lost.
      positions.chat.update(QPointF(7, 8));
      clock->advance(std::chrono::milliseconds(100));
    }
    // The earlier mobile write and the chat write made at destruction; the mobile position,
    // already stored, is not written again.
    QCOMPARE(core.callsOf(QStringLiteral("set_local_ui_option")).size(), 2);
    QCOMPARE(core.callsOf(QStringLiteral("set_local_ui_option")).last(),
             QStringLiteral("set_local_ui_option(draggablePositionChat, 7.0,8.0)"));
    QCoreApplication::processEvents();
  }

  // The toolbar state: the pin from its stored form, init reading once, the collapse and hide
  // switches, the pin's store.
  void toolbarState() {
    WindowFakeCore core;
    auto w = toggleWindow(core);
    const QUuid session = QUuid::createUuid();
    {
      core.localUi.insert(QStringLiteral("remoteMenubarState"), QStringLiteral("{\"pin\":true}"));
      ToolbarState state(w->ctx());
      QVERIFY(state.pin());
    }
    {
      LogCapture log;
      // A number is not accepted in place of a boolean: the pin falls back to false and the
      // failure is logged. Text that is no JSON at all falls back the same way.
      core.localUi.insert(QStringLiteral("remoteMenubarState"), QStringLiteral("{\"pin\":1}"));
      ToolbarState state(w->ctx());
      QVERIFY(!state.pin());
      QVERIFY(log.lines.join('\n').contains(QStringLiteral("Failed to decode toolbar state ")));
      core.localUi.insert(QStringLiteral("remoteMenubarState"), QStringLiteral("not json"));
      ToolbarState broken(w->ctx());
      QVERIFY(!broken.pin());
    }
    core.localUi.remove(QStringLiteral("remoteMenubarState"));
    ToolbarState state(w->ctx());
    QVERIFY(!state.pin());
    core.calls.clear();
    // Two inits in a row read the two options once.
    QCoro::Task<void> first = state.init(session);
    QCoro::Task<void> second = state.init(session);
    // The second is awaited first on purpose: it has to finish even though nobody has waited for
    // the first yet.
    waitTask(std::move(second));
    waitTask(std::move(first));
    // Two reads are one per option; two independent inits would have made four. A third init after
    // completion, below, adds none.
    QCOMPARE(core.callsOf(QStringLiteral("session_get_toggle_option")).size(), 2);
    QVERIFY(state.initialized.value());
    QVERIFY(state.collapse.value());
    QVERIFY(!state.hide.value());
    waitTask(state.init(session));
    QCOMPARE(core.callsOf(QStringLiteral("session_get_toggle_option")).size(), 2);

    state.switchCollapse(session);
    QVERIFY(!state.collapse.value());
    state.switchHide(session);
    QVERIFY(state.hide.value());
    // The two option names are spelled differently, one with an underscore and one with a hyphen,
    // and must reach the core exactly so.
    QCOMPARE(core.callsOf(QStringLiteral("session_toggle_option")),
             QStringList({"session_toggle_option(collapse_toolbar)",
                          "session_toggle_option(hide-toolbar)"}));
    waitTask(state.switchPin());
    QVERIFY(state.pin());
    QCOMPARE(core.localUi.value(QStringLiteral("remoteMenubarState")),
             QStringLiteral("{\"pin\":true}"));
    // A state made afterwards starts pinned.
    QVERIFY(ToolbarState(w->ctx()).pin());
  }

  void privacyBoundary() {
    SessionPagesState state;
    // With no toggle time stored the state counts as settled, whatever the current time is.
    QVERIFY(privacyToggleSettled(state, 0));
    state.togglePrivacyModeTime = 10'000;
    // Exactly 3000 ms after the toggle is still too early; it takes strictly more, 3001 ms.
    QVERIFY(!privacyToggleSettled(state, 13'000));
    QVERIFY(privacyToggleSettled(state, 13'001));
  }

  void waylandConsent() {
    WindowFakeCore core;
    auto w = makeWindow(core);
    WindowContext& ctx = w->ctx();
    const QString a = QStringLiteral("a");
    // The prompt needs the second argument false and the last one true; these three checks change
    // one of them at a time around the case that shows it.
    QVERIFY(!shouldShowWaylandKeyboardPrompt(ctx, false, a, false));
    QVERIFY(!shouldShowWaylandKeyboardPrompt(ctx, true, a, true));
    QVERIFY(shouldShowWaylandKeyboardPrompt(ctx, false, a, true));
    setWaylandKeyboardPromptSuppressedForConnection(ctx, a);
    // Suppressing an already suppressed connection is allowed, as is clearing one twice below. The
    // suppression belongs to one connection, so "b" still gets its prompt.
    setWaylandKeyboardPromptSuppressedForConnection(ctx, a);
    QVERIFY(!shouldShowWaylandKeyboardPrompt(ctx, false, a, true));
    QVERIFY(shouldShowWaylandKeyboardPrompt(ctx, false, QStringLiteral("b"), true));
    clearWaylandKeyboardPromptSuppressedForConnection(ctx, a);
    clearWaylandKeyboardPromptSuppressedForConnection(ctx, a);
    QVERIFY(shouldShowWaylandKeyboardPrompt(ctx, false, a, true));
  }

  void mobileActionsScale() {
    QCOMPARE(orvanta::mobileActionsScale(0.3), 0.85);
    QCOMPARE(orvanta::mobileActionsScale(1.0), 2.0);
    // NaN is passed on rather than replaced, so a caller has to deal with it. It never equals
    // itself, hence the `isnan` check.
    QVERIFY(std::isnan(orvanta::mobileActionsScale(std::nan(""))));
  }
};

// Supplies `main` with the Qt application object that the window tests need. The moc file follows
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestImagePainting)
#include "test_image_painting.moc"
