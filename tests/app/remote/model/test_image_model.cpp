// The image model on the frame road: the size is read first and a frame of another size is never
// read; every path acknowledges once; a frame that cannot be used keeps the image shown and is no
// first image; a frame of a changed peer is dropped; the first-image step runs once, in order,
// before anybody hears of the image, and again after a display switch; one image refilled.
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/pixel_convert.h"
#include "bridge/core_library.h"
#include "built_files.h"
#include "remote/model/canvas_model.h"
#include "remote/model/cursor_model.h"
#include "remote/model/image_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "shell_fixtures/frame_core.h"
#include "shell_fixtures/view_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

struct FrameCore {
  explicit FrameCore(const CoreLibrary& lib) {
#define RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.lookup(#name))
    RESOLVE(frame_core_set);
    RESOLVE(frame_core_call_count);
    RESOLVE(frame_core_reset);
#undef RESOLVE
  }
  decltype(&::frame_core_set) frame_core_set;
  decltype(&::frame_core_call_count) frame_core_call_count;
  decltype(&::frame_core_reset) frame_core_reset;
};

}  // namespace

class TestImageModel : public QObject {
  Q_OBJECT

  ViewCore core_;
  std::unique_ptr<ShellWindow> window_;
  std::unique_ptr<CoreLibrary> library_;
  std::unique_ptr<FrameCore> frames_;
  std::unique_ptr<FFI> ffi_;
  QByteArray idText_;
  // Display 0 is 2 x 2 at (100, 50); display 1 is 4 x 1 beside it.
  uint8_t frame_[16] = {};

  ImageModel& model() { return ffi_->model<ImageModel>(); }
  void setFrame(int display, quint64 size, const uint8_t* buffer) {
    core_.frameSizes.insert(display, size);
    frames_->frame_core_set(idText_.constData(), display, buffer);
  }
  void fill(uint8_t r, uint8_t g, uint8_t b) {
    for (int i = 0; i < 4; ++i) {
      frame_[i * 4] = r;
      frame_[i * 4 + 1] = g;
      frame_[i * 4 + 2] = b;
      frame_[i * 4 + 3] = 0x7f;  // not taken: frames are opaque
    }
  }
  void take(int display = 0, const QString& peer = QString()) {
    waitTask(QCoro::Task<void>(model().onRgba(display, peer)));
  }
  int acks() const { return int(core_.callsOf(QStringLiteral("session_next_rgba")).size()); }
  int viewStyleReads() const {
    return int(core_.callsOf(QStringLiteral("session_get_view_style")).size());
  }

 private slots:
  void init() {
    core_ = ViewCore();
    window_ = makeViewWindow(core_);
    library_ = std::make_unique<CoreLibrary>(builtFile(ORVANTA_FRAME_CORE_LIBRARY));
    frames_ = std::make_unique<FrameCore>(*library_);
    frames_->frame_core_reset();
    ffi_ = std::make_unique<FFI>(window_->ctx());
    idText_ = ffi_->sessionId().toString(QUuid::WithoutBraces).toUtf8();
    PeerInfo& pi = ffi_->ffiModel().pi();
    pi.displays.setValue({orvanta::Display{100, 50, 2, 2}, orvanta::Display{102, 50, 4, 1}});
    ffi_->ffiModel().currentDisplaysRect = EdgeRect{100, 50, 102, 52};
    ffi_->model<CanvasModel>().windowSizeSource = [] { return QSizeF(200, 128); };
    fill(10, 20, 30);
  }
  void cleanup() {
    for (int d : {0, 1, 5}) frames_->frame_core_set(idText_.constData(), d, nullptr);
    ffi_.reset();
    window_.reset();
  }

  // Each row starts with an image shown, then hands one frame notice that cannot be used: the
  // image stays, nobody hears of anything, the frame is acknowledged once, and a frame of the
  // wrong size is never read.
  void unusableFramesKeepTheImage_data() {
    QTest::addColumn<int>("display");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<bool>("buffer");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("one row short") << 0 << quint64(8) << true << false << QString()
                                   << "onRgba error: the frame of display 0 has 8 bytes, not 2x2x4";
    QTest::newRow("larger than the display")
        << 0 << quint64(32) << true << false << QString()
        << "onRgba error: the frame of display 0 has 32 bytes, not 2x2x4";
    QTest::newRow("size 0") << 0 << quint64(0) << true << false << QString() << QString();
    QTest::newRow("no buffer") << 0 << quint64(16) << false << true << QString() << QString();
    QTest::newRow("a display the peer does not have")
        << 5 << quint64(16) << true << false << QString()
        << "onRgba error: the frame of display 5 has 16 bytes, not 0x0x4";
    QTest::newRow("the peer changed")
        << 0 << quint64(16) << true << true << QStringLiteral("another-peer") << QString();
  }
  void unusableFramesKeepTheImage() {
    QFETCH(int, display);
    QFETCH(quint64, size);
    QFETCH(bool, buffer);
    QFETCH(bool, read);
    QFETCH(QString, peer);
    QFETCH(QString, logLine);
    setFrame(0, 16, frame_);
    take();
    QVERIFY(!model().image().isNull());
    const qint64 shown = model().image().cacheKey();
    const int acksBefore = acks();
    const int readsBefore = frames_->frame_core_call_count();
    const int styleReads = viewStyleReads();

    fill(200, 200, 200);
    setFrame(display, size, buffer ? frame_ : nullptr);
    QSignalSpy changed(&model(), &ImageModel::imageChanged);
    LogCapture log;
    take(display, peer);
    QCOMPARE(acks(), acksBefore + 1);
    QCOMPARE(
        core_.calls.last(),
        QStringLiteral("session_next_rgba(%1, %2)").arg(QString::fromUtf8(idText_)).arg(display));
    QCOMPARE(frames_->frame_core_call_count() - readsBefore, read ? 1 : 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model().image().cacheKey(), shown);
    QCOMPARE(model().image().pixel(0, 0), qRgb(10, 20, 30));
    QCOMPARE(viewStyleReads(), styleReads);
    if (!logLine.isEmpty()) QVERIFY2(log.lines.contains(logLine), qPrintable(log.lines.join('\n')));
  }

  // A failed frame before any image is no first image: nothing of the view is touched, and the
  // peer's mouse does not move to the display origin.
  void aFailedFirstFrameIsNoFirstImage() {
    QSignalSpy moves(&ffi_->model<CursorModel>(), &CursorModel::peerMouseMoveRequested);
    setFrame(0, 12, frame_);
    take();
    QVERIFY(model().image().isNull());
    QCOMPARE(viewStyleReads(), 0);
    QCOMPARE(moves.count(), 0);
    QCOMPARE(acks(), 1);
  }

  // The first image: view style, scroll style, edge band, then the cursor and canvas origin, all
  // before the listeners hear of the image; later frames run none of it; after a display switch
  // the next frame runs it again.
  void firstImageStep() {
    QStringList seenAtImage;
    QPointF originAtImage;
    QObject::connect(&model(), &ImageModel::imageChanged, this, [&] {
      if (seenAtImage.isEmpty()) {
        seenAtImage = core_.calls.filter(QRegularExpression("^session_get_(view|scroll|edge)"));
        originAtImage = ffi_->model<CursorModel>().displayOrigin();
      }
    });
    QSignalSpy moves(&ffi_->model<CursorModel>(), &CursorModel::peerMouseMoveRequested);
    setFrame(0, 16, frame_);
    take();
    const QString id = QString::fromUtf8(idText_);
    QCOMPARE(seenAtImage, (QStringList{"session_get_view_style(" + id + ")",
                                       "session_get_scroll_style(" + id + ")",
                                       "session_get_edge_scroll_edge_thickness(" + id + ")"}));
    QCOMPARE(originAtImage, QPointF(100, 50));
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.first(), (QList<QVariant>{100.0, 50.0}));
    QCOMPARE(ffi_->model<CanvasModel>().scale(), 50.0);  // 2 x 2 fitted into 200 x 100
    QCOMPARE(model().image().format(), QImage::Format_RGB32);
    QCOMPARE(model().image().pixel(1, 1), qRgb(10, 20, 30));

    take();
    take();
    QCOMPARE(viewStyleReads(), 1);

    // A switch to one display of all drops the image: the next frame is a first image again.
    model().disposeImage();
    take();
    QCOMPARE(viewStyleReads(), 2);
    QCOMPARE(moves.count(), 2);
  }

  // Frames that arrive while the first-image step waits: the newest is shown once the step is
  // done, and the step runs once.
  void framesDuringTheFirstImageStep() {
    QSignalSpy changed(&model(), &ImageModel::imageChanged);
    setFrame(0, 16, frame_);
    auto first = model().onRgba(0, QString());
    fill(40, 50, 60);
    auto second = model().onRgba(0, QString());
    waitTask(QCoro::Task<void>(std::move(second)));
    waitTask(QCoro::Task<void>(std::move(first)));
    QCOMPARE(viewStyleReads(), 1);
    QCOMPARE(model().image().pixel(0, 0), qRgb(40, 50, 60));
    QCOMPARE(acks(), 2);
    QVERIFY(changed.count() >= 1);

    // Closed while the step waits: nothing is installed.
    model().disposeImage();
    auto third = model().onRgba(0, QString());
    model().disposeImage();
    waitTask(QCoro::Task<void>(std::move(third)));
    QVERIFY(model().image().isNull());
  }

  // The wide paths of the conversion and their tails agree with the one-pixel rule at every
  // length around their step sizes, and a pixel lands in the toolkit's 0xffRRGGBB form.
  void conversionMatchesThePixelRule() {
    const std::vector<uint8_t> one{0x12, 0x34, 0x56, 0x00};
    std::vector<uint8_t> out(4);
    rgbaToRgb32(one.data(), out.data(), 1);
    uint32_t converted = 0;
    std::memcpy(&converted, out.data(), 4);
    QCOMPARE(converted, 0xff123456u);
    std::vector<uint8_t> src(4 * 40), dst(4 * 40 + 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t pixels = 0; pixels <= 40; ++pixels) {
      std::fill(dst.begin(), dst.end(), 0xAB);
      rgbaToRgb32(src.data(), dst.data(), pixels);
      for (size_t p = 0; p < pixels; ++p) {
        uint32_t in, out;
        std::memcpy(&in, &src[p * 4], 4);
        std::memcpy(&out, &dst[p * 4], 4);
        QCOMPARE(out, rgbaPixelToRgb32(in));
      }
      QCOMPARE(dst[pixels * 4], uint8_t{0xAB});  // nothing written past the end
    }
  }

  // Streaming and ordinary stores, on every path, write exactly what the one-pixel rule writes,
  // whatever the lengths and the alignments of both buffers (a destination off its four-byte
  // grid included), and nothing past the end. The automatic choice is checked on a frame large
  // enough to stream, of an odd length.
  void conversionStoresMatchTheScalarPath() {
    std::vector<uint8_t> src(4 * 200 + 64);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> want(4 * 200 + 64), got(4 * 200 + 64 + 4);
    const PixelStores modes[] = {PixelStores::automatic, PixelStores::cached,
                                 PixelStores::streaming};
    for (const PixelStores mode : modes) {
      for (size_t srcOffset : {0, 1, 3, 4, 13, 32}) {
        for (size_t dstOffset : {0, 1, 2, 4, 12, 16, 20, 28, 32}) {
          for (size_t pixels : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 127, 199}) {
            rgbaToRgb32Scalar(src.data() + srcOffset, want.data(), pixels);
            std::fill(got.begin(), got.end(), 0xAB);
            rgbaToRgb32(src.data() + srcOffset, got.data() + dstOffset, pixels, mode);
            QVERIFY2(std::equal(want.begin(), want.begin() + pixels * 4, got.begin() + dstOffset),
                     qPrintable(QStringLiteral("mode %1, src +%2, dst +%3, %4 pixels")
                                    .arg(static_cast<int>(mode))
                                    .arg(srcOffset)
                                    .arg(dstOffset)
                                    .arg(pixels)));
            QCOMPARE(got[dstOffset + pixels * 4], uint8_t{0xAB});
          }
        }
      }
    }
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The SSE2 path on its own (where AVX2 is there, the dispatch never streams through it).
    alignas(16) uint8_t aligned[4 * 41];
    rgbaToRgb32Scalar(src.data() + 5, want.data(), 41);
    for (const bool stream : {false, true}) {
      const size_t wide = rgbaToRgb32Sse2(src.data() + 5, aligned, 41, stream);
      QCOMPARE(wide, size_t{40});
      QVERIFY(std::equal(want.begin(), want.begin() + 40 * 4, aligned));
    }
#endif
    const size_t large = kStreamingStoreBytes / 4 + 1001;
    std::vector<uint8_t> frame(large * 4 + 3), bigWant(large * 4), bigGot(large * 4 + 8);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i ^ (i >> 9));
    rgbaToRgb32Scalar(frame.data() + 3, bigWant.data(), large);
    rgbaToRgb32(frame.data() + 3, bigGot.data() + 4, large);
    QVERIFY(std::equal(bigWant.begin(), bigWant.end(), bigGot.begin() + 4));
  }

  // In the steady state each frame is written over the image shown: one image per session, no
  // new pixels per frame, and every frame still announced. Pixels a painter still holds are never
  // written over.
  void oneImageRefilled() {
    setFrame(0, 16, frame_);
    take();
    take();
    const uchar* pixels = model().image().constBits();
    QSignalSpy changed(&model(), &ImageModel::imageChanged);
    for (int i = 0; i < 4; ++i) {
      fill(static_cast<uint8_t>(40 + i), 0, 0);
      take();
      QCOMPARE(model().image().constBits(), pixels);
      QCOMPARE(model().image().pixel(1, 1), qRgb(40 + i, 0, 0));
    }
    QCOMPARE(changed.count(), 4);
    const QImage painted = model().image();
    fill(90, 91, 92);
    take();
    QVERIFY(model().image().constBits() != painted.constBits());
    QCOMPARE(painted.pixel(1, 1), qRgb(43, 0, 0));
    QCOMPARE(model().image().pixel(1, 1), qRgb(90, 91, 92));
    QCOMPARE(changed.count(), 5);
  }

  // A frame converted over the one before is compared with it on the way: the result is the
  // frame's conversion, and the damage is exactly the changed blocks (any width, at the edges,
  // across the wide paths' steps), nothing for an unchanged frame, one bounding rectangle when too
  // many places changed.
  void damageOfAFrame_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("changed");
    QTest::addColumn<QRegion>("want");
    const auto rects = [](QList<QRect> list) {
      QRegion r;
      for (const QRect& x : list) r += x;
      return r;
    };
    const QList<QRect> none;
    QTest::newRow("nothing") << QSize(37, 9) << none << QRegion();
    QTest::newRow("one pixel") << QSize(37, 9) << QList<QRect>{{17, 4, 1, 1}}
                               << QRegion(17, 4, 1, 1);
    QTest::newRow("one column wide")
        << QSize(1, 5) << QList<QRect>{{0, 2, 1, 2}} << QRegion(0, 2, 1, 2);
    const QList<QRect> corners{{0, 0, 3, 2}, {130, 29, 3, 2}};
    QTest::newRow("first and last rows and columns") << QSize(133, 31) << corners << rects(corners);
    const QList<QRect> block{{5, 3, 21, 7}};
    QTest::newRow("a block across steps") << QSize(133, 31) << block << rects(block);
    const QList<QRect> apart{{2, 2, 5, 5}, {100, 2, 9, 3}, {40, 20, 7, 6}};
    QTest::newRow("blocks apart") << QSize(133, 31) << apart << rects(apart);
    QTest::newRow("whole frame") << QSize(41, 13) << QList<QRect>{{0, 0, 41, 13}}
                                 << QRegion(0, 0, 41, 13);
    // A row changed from edge to edge starts a band of 64 rows converted whole (a frame that
    // changed everywhere is not compared row by row); the damage covers the band, to the
    // frame's bottom at most. Narrow rows are always compared.
    QTest::newRow("row changed from edge to edge")
        << QSize(300, 100) << QList<QRect>{{0, 5, 300, 1}, {10, 80, 4, 4}}
        << rects({{0, 5, 300, 64}, {10, 80, 4, 4}});
    QTest::newRow("edge to edge near the bottom")
        << QSize(300, 100) << QList<QRect>{{0, 90, 300, 2}} << QRegion(0, 90, 300, 10);
    QTest::newRow("everything changed, wide")
        << QSize(333, 70) << QList<QRect>{{0, 0, 333, 70}} << QRegion(0, 0, 333, 70);
    QTest::newRow("edge to edge in a narrow frame")
        << QSize(255, 20) << QList<QRect>{{0, 5, 255, 1}} << QRegion(0, 5, 255, 1);
    QList<QRect> scattered;
    for (int i = 0; i < 40; ++i) scattered.append(QRect(3 + (i % 8) * 90, 2 + (i / 8) * 60, 2, 2));
    QTest::newRow("too many places")
        << QSize(725, 245) << scattered << QRegion(QRect(3, 2, 7 * 90 + 2, 4 * 60 + 2));
  }
  void damageOfAFrame() {
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, changed);
    QFETCH(QRegion, want);
    const int w = size.width();
    const int h = size.height();
    std::vector<uint8_t> before(size_t(w) * h * 4);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 13 + i / 7);
    std::vector<uint8_t> after = before;
    for (const QRect& r : changed)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) after[(size_t(y) * w + x) * 4 + 1] ^= 0x40;
    // Alpha is not read: a frame differing only there changes nothing.
    for (size_t i = 3; i < after.size(); i += 4) after[i] ^= 0xff;
    // The image shown holds the frame before, in rows with padding of their own.
    QImage shown(w, h, QImage::Format_RGB32);
    const qsizetype stride = shown.bytesPerLine();
    std::vector<uint8_t> image(size_t(stride) * h + 4, 0xee);
    for (int y = 0; y < h; ++y)
      rgbaToRgb32Scalar(before.data() + size_t(y) * w * 4, image.data() + y * stride, size_t(w));
    const QRegion damage = rgbaToRgb32Damage(after.data(), image.data(), w, h, stride);
    QCOMPARE(damage, want);
    QVERIFY(damage.rectCount() <= kMaxDamageRects);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
      rgbaToRgb32Scalar(after.data() + size_t(y) * w * 4, row.data(), size_t(w));
      QVERIFY2(std::memcmp(row.data(), image.data() + y * stride, row.size()) == 0,
               qPrintable(QStringLiteral("row %1").arg(y)));
    }
    // Nothing past the rows' pixels is written.
    QCOMPARE(image.back(), uint8_t(0xee));
  }

  // Each wide path records the same spans and writes the same pixels as the pixel-by-pixel rule;
  // a row with more changing places than spans ends in one span up to its last change.
  void changedSpansMatchThePixelRule() {
    const int pixels = 301;
    std::vector<uint8_t> src(size_t(pixels) * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 29 + 3);
    for (const QList<int>& changes :
         {QList<int>{}, QList<int>{0}, QList<int>{300}, QList<int>{7, 8, 9},
          QList<int>{3, 100, 220}, QList<int>{1, 40, 80, 120, 160, 200, 240, 299},
          QList<int>{10, 30, 60}}) {
      std::vector<uint8_t> old(src.size());
      rgbaToRgb32Scalar(src.data(), old.data(), size_t(pixels));
      for (int x : changes) old[size_t(x) * 4] ^= 0x01;
      std::vector<uint8_t> want = old;
      PixelSpan wantSpans[4];
      pixel_convert_detail::SpanRecorder wantOut{wantSpans, 4};
      pixel_convert_detail::rgbaToRgb32ChangesScalar(src.data(), want.data(), 0, pixels, wantOut);
      const auto check = [&](const char* path, int count, const PixelSpan* spans,
                             const std::vector<uint8_t>& got) {
        QVERIFY2(count == wantOut.count, path);
        for (int k = 0; k < count; ++k) {
          QVERIFY2(spans[k].begin == wantSpans[k].begin, path);
          QVERIFY2(spans[k].end == wantSpans[k].end, path);
        }
        QVERIFY2(got == want, path);
      };
      {
        std::vector<uint8_t> got = old;
        PixelSpan spans[4];
        const int n = rgbaToRgb32Changes(src.data(), got.data(), pixels, spans, 4);
        check("dispatch", n, spans, got);
      }
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
      {
        std::vector<uint8_t> got = old;
        PixelSpan spans[4];
        pixel_convert_detail::SpanRecorder out{spans, 4};
        const int done =
            pixel_convert_detail::rgbaToRgb32ChangesSse2(src.data(), got.data(), 0, pixels, out);
        pixel_convert_detail::rgbaToRgb32ChangesScalar(src.data(), got.data(), done, pixels, out);
        check("sse2", out.count, spans, got);
      }
#endif
    }
    // Changes 0, 40, ..., 240 and 299 are more than four spans apart: the fourth runs to 300.
    std::vector<uint8_t> old(src.size());
    rgbaToRgb32Scalar(src.data(), old.data(), size_t(pixels));
    for (int x : {1, 40, 80, 120, 160, 299}) old[size_t(x) * 4] ^= 0x01;
    PixelSpan spans[4];
    QCOMPARE(rgbaToRgb32Changes(src.data(), old.data(), pixels, spans, 4), 4);
    QCOMPARE(spans[0].begin, 1);
    QCOMPARE(spans[0].end, 2);
    QCOMPARE(spans[3].begin, 120);
    QCOMPARE(spans[3].end, 300);
  }

  // The model tells where each frame written over the image changed: the whole image for a new
  // one, the changed pixels for a frame in place, nothing for a frame that changed nothing; and
  // after frames that changed everything, whatever it tells still covers every change.
  void damageOfEachFrame() {
    setFrame(0, 16, frame_);
    take();
    QCOMPARE(model().damage(), QRegion(0, 0, 2, 2));
    QSignalSpy changed(&model(), &ImageModel::imageChanged);
    take();
    QCOMPARE(model().damage(), QRegion());
    frame_[3 * 4] = 99;  // pixel (1, 1)
    take();
    QCOMPARE(model().damage(), QRegion(1, 1, 1, 1));
    QCOMPARE(changed.count(), 2);
    // Frames that change everything, then frames that change one pixel each.
    for (int i = 0; i < 20; ++i) {
      const bool all = i < 4;
      if (all) {
        fill(static_cast<uint8_t>(i), 1, 2);
      } else {
        frame_[(i % 4) * 4 + 1] = static_cast<uint8_t>(i);
      }
      const QImage before = model().image().copy();
      take();
      const QImage& now = model().image();
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
          const uint8_t* p = frame_ + (y * 2 + x) * 4;
          QCOMPARE(now.pixel(x, y), qRgb(p[0], p[1], p[2]));
          if (before.pixel(x, y) != now.pixel(x, y))
            QVERIFY2(model().damage().contains(QPoint(x, y)), qPrintable(QString::number(i)));
        }
    }
    // Once frames change little again, the damage is exact again.
    QCOMPARE(model().damage(), QRegion(3 % 2, 3 / 2, 1, 1));
  }

  void textureRenderSwitch() {
    QSignalSpy changed(&model(), &ImageModel::useTextureRenderChanged);
    model().updateUserTextureRender();
    QCOMPARE(changed.count(), 0);
    core_.useTextureRender = true;
    model().updateUserTextureRender();
    QVERIFY(model().useTextureRender());
    QCOMPARE(changed.count(), 1);
    model().setUseTextureRender(false);
    QCOMPARE(changed.count(), 2);
  }
};

QTEST_MAIN(TestImageModel)
#include "test_image_model.moc"
