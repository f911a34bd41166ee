// The small session models: the quality figures as the overlay shows them, recording started
// after a full refresh and confirmed by the peer, the elevation offer; and the texture model's
// creation and teardown order, where a texture is freed only after the core let go of it.
#include <QHash>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "plugin_channels.h"
#include "remote/model/elevation_model.h"
#include "remote/model/quality_monitor_model.h"
#include "remote/model/recording_model.h"
#include "remote/model/texture_model.h"
#include "remote/ui/floating_overlays.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"
#include "shell_fixtures/view_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Builds the event the quality tests feed to the model. Only the listed fields are set, so a
// figure left out of the list is absent from the event, not empty. Values may be of any kind,
// which lets a test send a number where a text is expected.
EventMap quality(std::initializer_list<std::pair<const char*, EventMap>> fields) {
  EventMap e = EventMap::object();
  e["name"] = "update_quality_status";
  for (const auto& [k, v] : fields) e[k] = v;
  return e;
}

// n displays of 100 by 100 side by side: for n = 3 they start at 0, 100 and 200. Zero gives an
// empty list.
QList<orvanta::Display> displays(int n) {
  QList<orvanta::Display> out;
  for (int i = 0; i < n; ++i) out << orvanta::Display{double(i * 100), 0, 100, 100};
  return out;
}

}  // namespace

// Each test runs on a fresh core, window and session object. The members are declared in the order
// they depend on each other, so the core outlives the window and the window outlives the session
// object.
class TestSessionModels : public QObject {
  Q_OBJECT

  ViewCore core_;
  std::unique_ptr<ShellWindow> window_;
  std::unique_ptr<FFI> ffi_;

  // The session id without braces, as it stands in the core's recorded calls, so that expected
  // call lines can be put together from it.
  QString id() const { return ffi_->sessionId().toString(QUuid::WithoutBraces); }
  // Starts the session's event listener and returns the function that takes its events. A test
  // passes it one parsed event and runs the returned task to its end with waitTask, so the effect
  // can be checked on the next line.
  FfiModel::Dispatcher dispatcher() {
    return ffi_->ffiModel().startEventListener(ffi_->sessionId(), QStringLiteral("peer"));
  }

 private slots:
  void init() {
    // Drops the recorded calls and the switches of the test before. This comes first because the
    // window is built on this core.
    core_ = ViewCore();
    window_ = makeViewWindow(core_);
    // This clock moves only when a test advances it, and no test here does: work that waited on
    // the window's clock would never finish.
    window_->ctx().setClock(std::make_unique<ManualClock>());
    ffi_ = std::make_unique<FFI>(window_->ctx());
  }
  // The session object was built on the window's context, so it goes before the window.
  void cleanup() {
    ffi_.reset();
    window_.reset();
  }

  // In these rows a current display of -1 stands for all displays. The rates arrive as a JSON text
  // keyed by display index.
  void qualityFigures_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("displayCount");
    QTest::addColumn<QString>("fps");
    QTest::addColumn<QString>("expected");  // "<unset>" when unchanged from unset
    QTest::newRow("all displays: one rate each, 0 for a missing one")
        << -1 << 3 << R"({"0":30,"1":25})"
        << "30 25 0";
    // With no rates at all the figure stays unset; it does not become "0 0".
    QTest::newRow("all displays, no rates") << -1 << 2 << "{}"
                                            << "<unset>";
    QTest::newRow("one display") << 1 << 3 << R"({"0":30,"1":60})"
                                 << "60";
    // Display 0 is shown but only display 1 has a rate. For a single display a missing rate leaves
    // the figure unset, where the all-displays view would show 0.
    QTest::newRow("one display without its rate") << 0 << 2 << R"({"1":60})"
                                                  << "<unset>";
  }
  void qualityFigures() {
    QFETCH(int, current);
    QFETCH(int, displayCount);
    QFETCH(QString, fps);
    QFETCH(QString, expected);
    PeerInfo& pi = ffi_->ffiModel().pi();
    // The number of displays comes from the peer's description, not from the rates: that is how
    // the first row gets a 0 for display 2.
    pi.displays.setValue(displays(displayCount));
    pi.currentDisplay = current;
    QualityMonitorModel& m = ffi_->model<QualityMonitorModel>();
    QSignalSpy changed(&m, &QualityMonitorModel::changed);
    m.updateQualityStatus(quality({{"fps", fps.toStdString()}, {"speed", "1.2kB/s"}}));
    QCOMPARE(m.data().fps.value_or(QStringLiteral("<unset>")), expected);
    // The speed sent along is taken in every row, so rates that give no figure do not stop the
    // rest of the update.
    QCOMPARE(m.data().speed, std::optional<QString>(QStringLiteral("1.2kB/s")));
    QCOMPARE(changed.count(), 1);
  }

  // Empty texts leave a figure alone; a figure of another kind ends the update there, silently.
  void qualityFiguresThatDoNotRead() {
    QualityMonitorModel& m = ffi_->model<QualityMonitorModel>();
    // Starting values, so that a figure left alone can be told from one never set. The spy is made
    // afterwards and does not count this update.
    m.updateQualityStatus(quality({{"speed", "1"}, {"delay", "20ms"}, {"chroma", "4:2:0"}}));
    QSignalSpy changed(&m, &QualityMonitorModel::changed);
    m.updateQualityStatus(quality({{"speed", ""}, {"delay", "30ms"}}));
    QCOMPARE(m.data().speed, std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(m.data().delay, std::optional<QString>(QStringLiteral("30ms")));
    // Both of these updates break off before the delay is taken, at the unreadable rates and at
    // the numeric delay. The speed is read earlier, so it ends at 3 while the delay keeps 30ms.
    m.updateQualityStatus(quality({{"speed", "2"}, {"fps", "not json"}, {"delay", "40ms"}}));
    m.updateQualityStatus(quality({{"speed", "3"}, {"delay", 5}}));
    QCOMPARE(m.data().speed, std::optional<QString>(QStringLiteral("3")));
    QCOMPARE(m.data().delay, std::optional<QString>(QStringLiteral("30ms")));
    // The one signal is from the update to 30ms. The two that broke off sent none, even though the
    // speed had changed.
    QCOMPARE(changed.count(), 1);

    core_.showQualityMonitor = true;
    waitTask(QCoro::Task<void>(m.checkShowQualityMonitor(ffi_->sessionId())));
    QVERIFY(m.show());
    // Asking again with the setting unchanged sends no signal: one from before plus one for the
    // switch to shown makes 2.
    waitTask(QCoro::Task<void>(m.checkShowQualityMonitor(ffi_->sessionId())));
    QCOMPARE(changed.count(), 2);
  }

  // The panel over the image shows the figures as plain text and repaints only when one of
  // them changes (the toolkit recomposes it with every frame below it anyway); a long figure
  // keeps the panel within its width.
  void qualityMonitorPanel() {
    QualityMonitorModel& m = ffi_->model<QualityMonitorModel>();
    core_.showQualityMonitor = true;
    waitTask(QCoro::Task<void>(m.checkShowQualityMonitor(ffi_->sessionId())));
    QWidget host;
    host.resize(400, 300);
    // The host is the parent and frees the panel. The model belongs to the session object, which
    // lives until cleanup.
    auto& panel = *new QualityMonitor(m, &host);
    host.show();
    QVERIFY(panel.isVisible());
    // The first paints must be over before counting starts, or they would pass for repaints caused
    // by an update.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    struct PaintCount : QObject {
      int paints = 0;
      // Returning false lets the event go on to the panel, so counting does not keep it from
      // painting.
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } count;
    panel.installEventFilter(&count);
    // The markup in the speed must come back character for character, not be read as rich text.
    m.updateQualityStatus(quality({{"speed", "<b>1.2kB/s</b>"}, {"codec_format", "VP9"}}));
    QCOMPARE(panel.valueOf(QStringLiteral("Speed")), QStringLiteral("<b>1.2kB/s</b>"));
    QCOMPARE(panel.valueOf(QStringLiteral("Codec")), QStringLiteral("VP9"));
    QVERIFY(QTest::qWaitFor([&] { return count.paints > 0; }));
    // The same figures again: nothing to repaint (an update would be posted at once).
    count.paints = 0;
    m.updateQualityStatus(quality({{"speed", "<b>1.2kB/s</b>"}, {"codec_format", "VP9"}}));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(count.paints, 0);
    const QString longCodec(300, QLatin1Char('x'));
    m.updateQualityStatus(quality({{"codec_format", longCodec.toStdString()}}));
    QCOMPARE(panel.valueOf(QStringLiteral("Codec")), longCodec);
    QVERIFY(panel.width() <= 200);
    // The count was still 0 before this update, so a paint seen here is due to the long text.
    QVERIFY(QTest::qWaitFor([&] { return count.paints > 0; }));
  }

  // Given what lies beneath it, the panel paints it itself under its translucent ground: a
  // change of a figure repaints the panel alone, not the widgets around it (the page's pointer
  // regions) nor the one below it (the image).
  void qualityMonitorOverBackdrop() {
    QualityMonitorModel& m = ffi_->model<QualityMonitorModel>();
    core_.showQualityMonitor = true;
    waitTask(QCoro::Task<void>(m.checkShowQualityMonitor(ffi_->sessionId())));
    // The figures are set before the size is taken from the hint. The later change from 1.0kB/s to
    // 2.0kB/s has the same length, so the panel should keep its size and no change of layout can
    // repaint the widgets around it.
    m.updateQualityStatus(quality({{"speed", "1.0kB/s"}, {"codec_format", "VP9"}}));
    QWidget host;
    host.resize(400, 300);
    auto* below = new QWidget(&host);
    below->setGeometry(host.rect());
    below->setAutoFillBackground(true);
    QPalette red = below->palette();
    red.setColor(QPalette::Window, Qt::red);
    below->setPalette(red);
    auto* outer = new QWidget(&host);
    auto* inner = new QWidget(outer);
    auto* panel = new QualityMonitor(m, inner);
    int backdrops = 0;
    // Paints the same red as the widget below and counts how often the panel asks for it.
    panel->setBackdrop([&](QPainter& p, const QRect& rect) {
      ++backdrops;
      p.fillRect(rect, Qt::red);
    });
    const QSize size = panel->sizeHint();
    // The outer widget is placed in the host; the inner one and the panel fill it exactly. A
    // repaint that spread beyond the panel would therefore show in their counts.
    outer->setGeometry(QRect(QPoint(100, 10), size));
    inner->setGeometry(QRect(QPoint(), size));
    panel->setGeometry(QRect(QPoint(), size));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    struct PaintCount : QObject {
      // Paints per widget; a widget that never painted reads as 0.
      QHash<QObject*, int> paints;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
      }
    } count;
    for (QWidget* w : {below, outer, inner, static_cast<QWidget*>(panel)})
      w->installEventFilter(&count);
    // Showing the window may already have used the backdrop, so the count starts again for the
    // update under test.
    backdrops = 0;
    m.updateQualityStatus(quality({{"speed", "2.0kB/s"}, {"codec_format", "VP9"}}));
    QCOMPARE(panel->size(), size);
    QTRY_VERIFY(count.paints.value(panel) > 0);
    // One more round of events, so that a late repaint of the other widgets is counted before they
    // are compared with 0.
    QCoreApplication::processEvents();
    QCOMPARE(count.paints.value(outer), 0);
    QCOMPARE(count.paints.value(inner), 0);
    QCOMPARE(count.paints.value(below), 0);
    QVERIFY(backdrops > 0);
    // The ground is see-through: the backdrop's red shows under it.
    const QColor shown = panel->grab().toImage().pixelColor(2, 2);
    // A neutral ground alone would have equal red and green, so a red lead of more than 40 must
    // come from the backdrop.
    QVERIFY2(shown.red() > shown.green() + 40, qPrintable(shown.name()));
  }

  // Starting refreshes the shown displays first; stopping does not; the flag follows the peer's
  // "record_status", in remote-desktop windows only.
  void recording() {
    PeerInfo& pi = ffi_->ffiModel().pi();
    RecordingModel& m = ffi_->model<RecordingModel>();
    // Without a peer description the toggle must not reach the core.
    waitTask(QCoro::Task<void>(m.toggle()));  // no peer description yet
    QVERIFY(core_.callsOf(QStringLiteral("session_record_screen")).isEmpty());
    pi.displays.setValue(displays(2));
    // All displays are shown, so both 0 and 1 must be refreshed before recording starts.
    pi.currentDisplay = -1;
    pi.isSet.setValue(true);
    waitTask(QCoro::Task<void>(m.toggle()));
    // The filter keeps the order in which the core was called, so this checks the sequence as well
    // as the calls.
    QCOMPARE(core_.calls.filter(QRegularExpression("^session_(refresh|record_screen)")),
             (QStringList{"session_refresh(" + id() + ", 0)", "session_refresh(" + id() + ", 1)",
                          "session_record_screen(" + id() + ", true)"}));
    // Asking is not enough: the flag stays off until the peer's status arrives.
    QVERIFY(!m.isRecording());
    waitTask(dispatcher()(EventMap::parse(R"({"name":"record_status","start":"true"})")));
    QVERIFY(m.isRecording());
    core_.calls.clear();
    waitTask(QCoro::Task<void>(m.toggle()));
    QCOMPARE(core_.calls.filter(QRegularExpression("^session_(refresh|record_screen)")),
             QStringList{"session_record_screen(" + id() + ", false)"});

    window_->ctx().setCurrentDesktopType(DesktopType::main);
    waitTask(dispatcher()(EventMap::parse(R"({"name":"record_status","start":"false"})")));
    // The flag is still on from the earlier status, although this event said "false": a window of
    // the main type does not take it.
    QVERIFY(m.isRecording());
  }

  // The offer appears only for a Windows peer with sasEnabled off; turning that on, or changing
  // the platform to Linux, hides it. A new peer description also clears running, which is set by
  // hand first so that the clearing shows.
  void elevation() {
    ElevationModel e;
    PeerInfo pi;
    pi.platform = QStringLiteral("Windows");
    e.running = true;
    e.onPeerInfo(pi);
    QVERIFY(e.showRequestMenu);
    QVERIFY(!e.running);
    pi.sasEnabled = true;
    e.onPeerInfo(pi);
    QVERIFY(!e.showRequestMenu);
    pi.sasEnabled = false;
    pi.platform = QStringLiteral("Linux");
    e.onPeerInfo(pi);
    QVERIFY(!e.showRequestMenu);

    // From here the session's own model is used, reached through the event table. The state comes
    // as the text "true" or "false", not as a boolean.
    waitTask(
        dispatcher()(EventMap::parse(R"({"name":"portable_service_running","running":"true"})")));
    QVERIFY(ffi_->model<ElevationModel>().running);
    waitTask(
        dispatcher()(EventMap::parse(R"({"name":"portable_service_running","running":"false"})")));
    QVERIFY(!ffi_->model<ElevationModel>().running);
  }

  // Textures per display: all three created for "all displays"; one display keeps its own and
  // withdraws the others from the core before the plugin frees them, without waiting on a clock
  // (the window's clock here never moves).
  void textures() {
    core_.gpuTextureRender = true;
    // Both kinds of texture draw their ids from this one counter, starting at 41, so an RGBA id
    // never equals a GPU id and the checks on textureID can tell which is shown.
    int nextTexture = 40;
    // Plays both texture plugins. Each call goes into the core's own list, so plugin calls and
    // core calls can be compared in one order. The line holds only the first argument, which in a
    // QVariantMap is the one whose key sorts first.
    const auto answer = [&](const QString& channel, const MethodCall& call) -> QVariant {
      const QVariantMap a = call.arguments.toMap();
      core_.record(channel + QLatin1Char('.') + call.method,
                   a.isEmpty() ? QStringList{} : QStringList{a.first().toString()});
      if (call.method == QLatin1String("createTexture")) return ++nextTexture;
      // The pointer is made from the key, so key 1 gives 1001 and the value handed to the core can
      // be traced back to its texture.
      if (call.method == QLatin1String("getTexturePtr")) return 1000 + a.value("key").toInt();
      if (call.method == QLatin1String("registerTexture")) return ++nextTexture;
      if (call.method == QLatin1String("output")) return 2000 + a.value("id").toInt();
      return true;
    };
    for (const char* channel : {plugins::kRgbaTextureChannel, plugins::kGpuTextureChannel}) {
      // The part of the channel name after the last slash is the prefix of the recorded lines.
      const QString name = QString::fromLatin1(channel).section(QLatin1Char('/'), -1);
      window_->engine->messenger().setHandler(
          QString::fromLatin1(channel), ChannelSide::Platform,
          [answer, name](MethodCall call) -> QCoro::Task<QVariant> {
            // The answer is worked out first and passed by value, so the coroutine holds its own
            // copy and depends on no capture of the handler.
            return [](QVariant v) -> QCoro::Task<QVariant> { co_return v; }(answer(name, call));
          });
    }
    ServiceLocator& store = window_->ctx().locator();
    PeerInfo& pi = ffi_->ffiModel().pi();
    pi.displays.setValue(displays(3));
    pi.currentDisplay = -1;
    TextureModel& m = ffi_->model<TextureModel>();
    m.updateCurrentDisplay(-1);
    // The textures are made asynchronously; registration with the core is the last step waited
    // for.
    QVERIFY(waitUntil([&] {
      return core_.callsOf(QStringLiteral("session_register_pixelbuffer_texture")).size() == 3 &&
             core_.callsOf(QStringLiteral("session_register_gpu_texture")).size() == 3;
    }));
    QCOMPARE(m.pixelbufferTextures.size(), size_t(3));
    // The keys run 1, 2, 3 for displays 0, 1, 2, so a display's key is its index plus one. The
    // closing checks below rely on this.
    QCOMPARE(core_.callsOf(QStringLiteral("texture_rgba_renderer.createTexture")),
             (QStringList{"texture_rgba_renderer.createTexture(1)",
                          "texture_rgba_renderer.createTexture(2)",
                          "texture_rgba_renderer.createTexture(3)"}));
    QCOMPARE(core_.callsOf(QStringLiteral("session_register_pixelbuffer_texture")).first(),
             "session_register_pixelbuffer_texture(" + id() + ", 0, 1001)");
    // Display 1's view shows the RGBA texture until a notice says GPU.
    const int rgba1 = m.ensureControl(1).rgbaTextureId();
    const int gpu1 = m.ensureControl(1).gpuTextureId();
    QVERIFY(rgba1 > 0 && gpu1 > 0);
    QCOMPARE(m.ensureControl(1).textureID.value(), rgba1);

    core_.calls.clear();
    m.updateCurrentDisplay(1);
    QVERIFY(waitUntil([&] {
      return core_.callsOf(QStringLiteral("gpu_texture_renderer.unregisterTexture")).size() == 2 &&
             core_.callsOf(QStringLiteral("texture_rgba_renderer.closeTexture")).size() == 2;
    }));
    const QStringList order = core_.calls.filter(
        QRegularExpression("^(session_register_pixelbuffer_texture|texture_rgba_renderer.close)"));
    // A pointer of 0 withdraws a texture from the core. Displays 0 and 2 are both withdrawn before
    // keys 1 and 3 are closed; freeing first would leave the core with a pointer to a freed
    // texture.
    QCOMPARE(order, (QStringList{"session_register_pixelbuffer_texture(" + id() + ", 0, 0)",
                                 "session_register_pixelbuffer_texture(" + id() + ", 2, 0)",
                                 "texture_rgba_renderer.closeTexture(1)",
                                 "texture_rgba_renderer.closeTexture(3)"}));
    const QStringList gpuOrder = core_.calls.filter(
        QRegularExpression("^(session_register_gpu_texture|gpu_texture_renderer.unregister)"));
    // Two withdrawals and two frees. The first line must be a withdrawal and the last a free.
    QCOMPARE(gpuOrder.size(), 4);
    QVERIFY(gpuOrder[0].startsWith(QStringLiteral("session_register_gpu_texture(")));
    QVERIFY(gpuOrder[0].endsWith(QStringLiteral(", 0)")));
    QVERIFY(gpuOrder[3].startsWith(QStringLiteral("gpu_texture_renderer.unregisterTexture")));
    QCOMPARE(m.pixelbufferTextures.size(), size_t(1));
    QVERIFY(m.controls.count(0) == 0 && m.controls.count(1) == 1);

    // A notice for display 0 from a peer of one UI session, while display 1 is shown: both.
    CurrentDisplayState::init(store, QString());
    CurrentDisplayState::find(store, QString()).setValue(1);
    m.setTextureType(0, true);
    // Display 0 lost its control when the view changed to display 1, so it has a new one by now,
    // already set to GPU.
    QVERIFY(m.ensureControl(0).isGpu());
    QCOMPARE(m.ensureControl(1).textureID.value(), gpu1);
    m.ensureControl(1).setTextureType(false);
    QCOMPARE(m.ensureControl(1).textureID.value(), rgba1);
    CurrentDisplayState::remove(store, QString());

    // The page goes without ending the session: freed, the core is not told.
    core_.calls.clear();
    waitTask(m.onRemotePageDispose(false));
    // Only display 1 still had textures, so one of each kind is freed.
    QCOMPARE(core_.callsOf(QStringLiteral("texture_rgba_renderer.closeTexture")).size(), 1);
    QCOMPARE(core_.callsOf(QStringLiteral("gpu_texture_renderer.unregisterTexture")).size(), 1);
    QVERIFY(core_.callsOf(QStringLiteral("session_register_pixelbuffer_texture")).isEmpty());
    QVERIFY(core_.callsOf(QStringLiteral("session_register_gpu_texture")).isEmpty());
    // A second teardown finds nothing left to free.
    waitTask(m.onRemotePageDispose(true));
    QCOMPARE(core_.callsOf(QStringLiteral("texture_rgba_renderer.closeTexture")).size(), 1);
  }

  void noGpuTexturesWithoutSupport() {
    PeerInfo& pi = ffi_->ffiModel().pi();
    pi.displays.setValue(displays(1));
    // Answers every call with -1, which stands for a texture that could not be made.
    window_->engine->messenger().setHandler(
        QString::fromLatin1(plugins::kRgbaTextureChannel), ChannelSide::Platform,
        [](MethodCall) -> QCoro::Task<QVariant> {
          return [](QVariant v) -> QCoro::Task<QVariant> { co_return v; }(QVariant(-1));
        });
    TextureModel& m = ffi_->model<TextureModel>();
    m.updateCurrentDisplay(0);
    // An id of -1 is also what a texture never made shows, as the GPU one does below. The request
    // for a key proves that creation has begun.
    QVERIFY(waitUntil([&] {
      return m.pixelbufferTextures.at(0)->textureId == -1 &&
             !core_.callsOf("get_next_texture_key").isEmpty();
    }));
    // A call that must not happen cannot be waited for, so a short real delay gives it time to
    // appear.
    QTest::qWait(20);
    // The plugin could not make it: nothing is handed to the core.
    QVERIFY(core_.callsOf(QStringLiteral("session_register_pixelbuffer_texture")).isEmpty());
    QCOMPARE(m.gpuTextures.at(0)->textureId, -1);
    waitTask(m.onRemotePageDispose(true));
    // Even a teardown that does tell the core has no GPU texture to withdraw, since none was
    // registered.
    QVERIFY(core_.callsOf(QStringLiteral("session_register_gpu_texture")).isEmpty());
  }
};

// Runs each private slot as a test, with init and cleanup around it. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestSessionModels)
#include "test_session_models.moc"
