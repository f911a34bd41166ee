// The texture plugins: ids and native handles by key, frames written from another thread
// through the C entry, bad frames and late frames after close.
#include <QTest>
#include <thread>

#include "channel_call.h"
#include "engine.h"
#include "native_plugins.h"
#include "plugin_channels.h"
#include "task_wait.h"
#include "texture_plugins.h"
#include "texture_registry.h"
#include "texture_sink.h"

using namespace orvanta;
using namespace orvanta::plugins;
using orvanta::testing::call;
using orvanta::testing::waitUntil;

namespace {
// The channel carries a native handle as a 64-bit integer; this turns it back into the pointer the
// C entry takes.
void* handleOf(const QVariant& v) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(v.toLongLong()));
}
}  // namespace

class TestTexturePlugins : public QObject {
  Q_OBJECT

 private slots:
  // A key has one texture at a time: a second createTexture with it answers -1, and an unknown key
  // gives a handle of 0. The id serves the registry, while the handle is what a writer thread
  // uses.
  void rgbaTextureByKey() {
    Engine engine;
    registerSubWindowPlugins(engine);
    TextureRegistry& registry = TextureRegistry::of(engine);
    QList<qint64> announced;
    connect(&registry, &TextureRegistry::frameAvailable, [&](qint64 id) { announced << id; });

    const qint64 id =
        call(engine, kRgbaTextureChannel, "createTexture", QVariantMap{{"key", 7}}).toLongLong();
    QVERIFY(id > 0);
    QCOMPARE(call(engine, kRgbaTextureChannel, "createTexture", QVariantMap{{"key", 7}}),
             QVariant(qint64(-1)));
    const QVariant ptr =
        call(engine, kRgbaTextureChannel, "getTexturePtr", QVariantMap{{"key", 7}});
    QVERIFY(ptr.toLongLong() != 0);
    QCOMPARE(call(engine, kRgbaTextureChannel, "getTexturePtr", QVariantMap{{"key", 8}}),
             QVariant(qint64(0)));

    // The core writes a 2x2 frame with padded rows from its own thread.
    const std::vector<uint8_t> frame{255, 0, 0,   255, 0,   255, 0,   255, 9, 9,
                                     0,   0, 255, 255, 255, 255, 255, 255, 9, 9};
    // Written by the thread and read only after join(), so a plain bool is enough.
    bool taken = false;
    // The numbers after the data are its length, the width, the height and the bytes per row: two
    // rows of 8 pixel bytes and 2 bytes of padding make 20.
    std::thread core(
        [&] { taken = orvanta_texture_rgba_on_rgba(handleOf(ptr), frame.data(), 20, 2, 2, 10); });
    core.join();
    QVERIFY(taken);
    QVERIFY(waitUntil([&] { return announced == QList<qint64>{id}; }));
    const QImage image = registry.texture(id)->frame();
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(image.pixelColor(1, 0), QColor(0, 255, 0));
    // Row 1 starts at byte 10, where the data reads 0, 0, 255, 255. Rows taken as 8 bytes long
    // would start in the padding and give another colour.
    QCOMPARE(image.pixelColor(0, 1), QColor(0, 0, 255));

    // Frames that do not fit their buffer are refused.
    QVERIFY(!orvanta_texture_rgba_on_rgba(handleOf(ptr), frame.data(), 17, 2, 2,
                                          10));  // the last row may lack its padding, not pixels
    // Three pixels need 12 bytes, more than the 10 of a row. The length of 17 above is one short
    // of the least possible, 10 + 8 = 18.
    QVERIFY(!orvanta_texture_rgba_on_rgba(handleOf(ptr), frame.data(), 20, 3, 2, 10));
    QVERIFY(!orvanta_texture_rgba_on_rgba(handleOf(ptr), nullptr, 20, 2, 2, 10));
    QVERIFY(!orvanta_texture_rgba_on_rgba(handleOf(ptr), frame.data(), 20, 0, 2, 10));

    QCOMPARE(call(engine, kRgbaTextureChannel, "closeTexture", QVariantMap{{"key", 7}}),
             QVariant(true));
    QCOMPARE(call(engine, kRgbaTextureChannel, "closeTexture", QVariantMap{{"key", 7}}),
             QVariant(false));
    QCOMPARE(registry.count(), 0);
    // A late frame for a closed texture is ignored, not written into freed memory.
    QVERIFY(!orvanta_texture_rgba_on_rgba(handleOf(ptr), frame.data(), 20, 2, 2, 10));
  }

  // Here the plugin hands out the id, and output turns it into a handle for the same C entry.
  // Unregistering answers 0 once and -1 after that; the output of an id that is gone is 0.
  void gpuTextureOutput() {
    Engine engine;
    registerSubWindowPlugins(engine);
    const QVariant id = call(engine, kGpuTextureChannel, "registerTexture");
    QVERIFY(id.toLongLong() > 0);
    const QVariant output = call(engine, kGpuTextureChannel, "output", QVariantMap{{"id", id}});
    QVERIFY(output.toLongLong() != 0);
    const uint8_t pixel[] = {1, 2, 3, 4};
    QVERIFY(orvanta_texture_rgba_on_rgba(handleOf(output), pixel, 4, 1, 1, 4));
    QCOMPARE(call(engine, kGpuTextureChannel, "unregisterTexture", QVariantMap{{"id", id}}),
             QVariant(qint64(0)));
    QCOMPARE(call(engine, kGpuTextureChannel, "unregisterTexture", QVariantMap{{"id", id}}),
             QVariant(qint64(-1)));
    QCOMPARE(call(engine, kGpuTextureChannel, "output", QVariantMap{{"id", id}}),
             QVariant(qint64(0)));
    QVERIFY(!orvanta_texture_rgba_on_rgba(handleOf(output), pixel, 4, 1, 1, 4));
  }

  void framesWhileTheEngineGoes() {
    // A core thread that keeps writing while the textures' engine is torn down.
    auto engine = std::make_unique<Engine>();
    registerSubWindowPlugins(*engine);
    const QVariant ptr = [&] {
      call(*engine, kRgbaTextureChannel, "createTexture", QVariantMap{{"key", 1}});
      return call(*engine, kRgbaTextureChannel, "getTexturePtr", QVariantMap{{"key", 1}});
    }();
    // Atomic, since it is set here while the writer thread reads it on every turn.
    std::atomic<bool> stop{false};
    // 64 * 64 * 4 = 16384 bytes in rows of 64 * 4 = 256 without padding, so each frame is well
    // formed and its size is no reason to refuse it.
    std::vector<uint8_t> frame(64 * 64 * 4, 7);
    std::thread core([&] {
      while (!stop)
        orvanta_texture_rgba_on_rgba(handleOf(ptr), frame.data(), int32_t(frame.size()), 64, 64,
                                     256);
    });
    // The waits keep the writer busy for about 20 ms before and after the engine is deleted, so
    // that writes can meet the teardown itself.
    QTest::qWait(20);
    engine.reset();
    QTest::qWait(20);
    stop = true;
    core.join();
    QVERIFY(!orvanta_texture_rgba_on_rgba(handleOf(ptr), frame.data(), int32_t(frame.size()), 64,
                                          64, 256));
  }
};

QTEST_MAIN(TestTexturePlugins)
#include "test_texture_plugins.moc"
