// The session object and its event model on the stand-in core: events posted on the session's
// stream through the core's test control change the state they should and nothing else, a
// handler that waits is overtaken by the next event, frames are acknowledged once each and never
// after the close; and the cache one window hands another.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "base/delay.h"
#include "forwarding_bridge.h"
#include "pendrell_test_sessions.h"
#include "remote/model/image_model.h"
#include "session/cached_peer_data.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "session_control.h"
#include "shell/frame/global_key.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Extends the core's test control with a flattened view of the first display's frame counters,
// which the frame tests read.
struct SessionControl : testing::CoreSessionControl {
  using CoreSessionControl::CoreSessionControl;
  // Takes one snapshot of the session's counters and copies the session-wide stray_acks into the
  // first display's object, so a test can compare notices, acks and stray acks from the same
  // moment.
  QJsonObject display0(const QUuid& id) const {
    const QJsonObject all = counters(id);
    // With no display counted yet, first() on the empty array gives an undefined value and
    // toObject() an empty object, so notices and acks then read as 0 and outstanding as false
    // instead of failing.
    QJsonObject d = all[QStringLiteral("displays")].toArray().first().toObject();
    d[QStringLiteral("stray_acks")] = all[QStringLiteral("stray_acks")];
    return d;
  }
};

// One value of the session's state by name, as text.
QString probe(FFI& ffi, const QString& key) {
  // The order of the checks below matters: the exact keys "displays" and "displaysCount" must be
  // tried before the "display" prefix, which they also begin with.
  FfiModel& m = ffi.ffiModel();
  const PeerInfo& pi = m.pi();
  ServiceLocator& store = ffi.context().locator();
  // Booleans become text because the test tables compare each probe with the part of a string
  // after "=".
  const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
  if (key == QLatin1String("currentDisplay")) return QString::number(pi.currentDisplay);
  if (key == QLatin1String("displays")) return QString::number(pi.displayCount());
  if (key == QLatin1String("displaysCount")) return QString::number(pi.displaysCount.value());
  if (key.startsWith(QLatin1String("display"))) {
    // display<N>.<field>
    const int dot = int(key.indexOf(QLatin1Char('.')));
    // 7 is the length of "display". For "display1.originalWidth" the dot is at 8, so one
    // character, "1", is the index and the rest after the dot is the field.
    const int n = key.mid(7, dot - 7).toInt();
    // A row may ask for a display that never arrived; this answer then fails the comparison
    // instead of reading past the list.
    if (n >= pi.displayCount()) return QStringLiteral("<none>");
    const orvanta::Display& d = pi.displays.value()[n];
    const QString field = key.mid(dot + 1);
    if (field == QLatin1String("width")) return QString::number(d.width);
    if (field == QLatin1String("x")) return QString::number(d.x);
    if (field == QLatin1String("scale")) return QString::number(d.scale);
    if (field == QLatin1String("originalWidth")) return QString::number(d.originalWidth);
    if (field == QLatin1String("virtual")) return b(d.isVirtualDisplayResolution());
    if (field == QLatin1String("cursorEmbedded")) return b(d.cursorEmbedded);
  }
  if (key == QLatin1String("resolutions")) {
    QStringList out;
    for (const Resolution& r : pi.resolutions) out << r.toString();
    return out.join(QLatin1Char(' '));
  }
  if (key == QLatin1String("version")) return pi.version;
  if (key == QLatin1String("platform")) return pi.platform;
  if (key == QLatin1String("wayland")) return b(pi.isWayland());
  if (key == QLatin1String("installed")) return b(pi.isInstalled());
  if (key == QLatin1String("keyboard")) return b(m.keyboard());
  // 11 is the length of "permission.". A permission missing from the map gives "<absent>", so a
  // row can tell it from one stored as false.
  if (key.startsWith(QLatin1String("permission.")))
    return m.permissions().contains(key.mid(11)) ? b(m.permissions().value(key.mid(11)))
                                                 : QStringLiteral("<absent>");
  // Reads the state shared under the peer's id in the locator, whereas "keyboard" asks the model
  // itself. Rows that check both show that an event updated the two together.
  if (key == QLatin1String("keyboardState"))
    return b(KeyboardEnabledState::find(store, ffi.id()).value());
  if (key == QLatin1String("viewOnly")) return b(m.viewOnly);
  // The value is an optional: until a connection event or a replayed cache sets it, the answer is
  // "<unset>", not "false".
  if (key == QLatin1String("secure")) return m.secure ? b(*m.secure) : QStringLiteral("<unset>");
  if (key == QLatin1String("streamType")) return m.cachedPeerData().streamType;
  if (key == QLatin1String("blockInput")) return b(BlockInputState::find(store, ffi.id()).value());
  if (key == QLatin1String("currentDisplayState"))
    return QString::number(CurrentDisplayState::find(store, ffi.id()).value());
  if (key == QLatin1String("displaysRect")) {
    // The last two numbers are the right and bottom edges, not a size: a display at x 2560 with
    // width 1920 prints 4480 as its third number.
    const auto r = m.displaysRect();
    return r ? QStringLiteral("%1,%2,%3,%4").arg(r->left).arg(r->top).arg(r->right).arg(r->bottom)
             : QStringLiteral("<none>");
  }
  if (key == QLatin1String("globalDisplaysRect")) {
    const auto r = m.globalDisplaysRect();
    return r ? QStringLiteral("%1,%2,%3,%4").arg(r->left).arg(r->top).arg(r->right).arg(r->bottom)
             : QStringLiteral("<none>");
  }
  // A mistyped key in a row ends here, and its text then fails the comparison and appears in the
  // failure message.
  return QStringLiteral("<unknown key %1>").arg(key);
}

// Builds the peer's description as the core would post it: booleans and numbers travel as text,
// and the displays, features and resolutions are JSON texts nested inside the outer JSON. The
// current display is a string so that rows can also pass one that cannot be read.
QByteArray peerInfo(const QJsonArray& displays, const QString& current,
                    const QJsonObject& extra = {}) {
  QJsonObject e{
      {"name", "peer_info"},
      {"version", "1.3.9"},
      {"username", "u"},
      {"hostname", "h"},
      {"platform", "Windows"},
      {"sas_enabled", "false"},
      {"current_display", current},
      {"displays", QString::fromUtf8(QJsonDocument(displays).toJson(QJsonDocument::Compact))},
      {"features", "{\"privacy_mode\":true}"},
      {"resolutions", "[]"}};
  // Applied last, and insert replaces an existing key, so a row can override a default such as the
  // version or the platform as well as add a field.
  for (auto it = extra.begin(); it != extra.end(); ++it) e.insert(it.key(), it.value());
  return QJsonDocument(e).toJson(QJsonDocument::Compact);
}

// Describes one display whose top is always 0 unless extra says otherwise, so rows place displays
// side by side by x alone. Fields left out here, such as scaled_width, test how the model treats
// their absence.
QJsonObject display(int x, int width, int height, const QJsonObject& extra = {}) {
  QJsonObject d{{"x", x}, {"y", 0}, {"width", width}, {"height", height}, {"cursor_embedded", 1}};
  for (auto it = extra.begin(); it != extra.end(); ++it) d.insert(it.key(), it.value());
  return d;
}

// The stand-in core's bridge, but the session option "touch-mode" (which the handling of the
// peer's description reads before it takes the displays) is answered only once *held is false.
class HeldTouchModeBridge : public ForwardingBridge {
 public:
  // The flag is shared, not copied: the test fixture keeps the other pointer and can hold or
  // release the option read while a session is already waiting in it.
  HeldTouchModeBridge(std::unique_ptr<Pendrell> inner, std::shared_ptr<bool> held)
      : ForwardingBridge(std::move(inner)), held_(std::move(held)) {}
  QCoro::Task<std::optional<QString>> sessionGetOption(const QUuid& id,
                                                       const QString& key) override {
    if (key == QLatin1String("touch-mode")) {
      // This copy lives in the coroutine's frame, so the flag stays alive across the waits and the
      // loop does not go back to the member after each one. The test changes the flag from the
      // same event loop between two checks.
      const std::shared_ptr<bool> held = held_;
      while (*held) co_await delay(std::chrono::milliseconds(1));
    }
    // Even a held read ends with the inner bridge's own answer, so holding changes only when the
    // session learns the option, not what it learns.
    co_return co_await inner_->sessionGetOption(id, key);
  }

 private:
  // Points to the same bool as the fixture's touchModeHeld_.
  std::shared_ptr<bool> held_;
};

}  // namespace

// One core and one window serve all tests. Each test opens its own sessions in them, mostly
// through openSession and finish, which must be paired because the states shared under a peer's id
// live in the window's locator and outlast the session object. Tests that need another start or
// end do those steps by hand.
class TestSession : public QObject {
  Q_OBJECT

  StandInCore core_;
  // Created only after the core is loaded, since it is built on the loaded library.
  std::unique_ptr<SessionControl> control_;
  std::unique_ptr<ShellWindow> window_;
  std::shared_ptr<bool> touchModeHeld_ = std::make_shared<bool>(false);

  // A started session to peer, connected and described.
  std::unique_ptr<FFI> openSession(const QString& peer) {
    // The peer's shared states are set up before start, because handlers and probes look them up
    // by peer id as soon as events flow.
    initSharedStates(window_->ctx().locator(), peer);
    auto ffi = std::make_unique<FFI>(window_->ctx());
    // The end of start does not mean that the peer has been described: the description comes later
    // on the stream. Hence the second wait on isSet, and the null result on a timeout, which
    // callers check with QVERIFY.
    waitTask(QCoro::Task<void>(ffi->start(peer, {})));
    if (!waitUntil([&] { return ffi->ffiModel().pi().isSet.value(); })) return nullptr;
    return ffi;
  }

  // Takes over the session, closes it and then removes the peer's shared states, in the reverse
  // order of openSession.
  void finish(std::unique_ptr<FFI> ffi) {
    // The id has to be copied first: after close it is empty, and the states could no longer be
    // removed by name.
    const QString peer = ffi->id();
    waitTask(QCoro::Task<void>(ffi->close()));
    removeSharedStates(window_->ctx().locator(), peer);
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    control_ = std::make_unique<SessionControl>(core_.library());
    // The lambda takes its own shared pointer, so the bridge it builds depends on the flag and not
    // on this object.
    const std::shared_ptr<bool> held = touchModeHeld_;
    // The holding bridge wraps the window's core for the whole run. While the flag is false it
    // passes the option read straight on, so the other tests are not slowed by it.
    window_ = makeCoreRemoteWindow(core_, QSize(), [held](std::unique_ptr<Pendrell> inner) {
      return std::make_unique<HeldTouchModeBridge>(std::move(inner), held);
    });
  }

  // Qt Test runs this before each test function and each data row. Releasing the flag here matters
  // when the early-frame test fails half way: a failed check returns at once and would leave the
  // option read held for the tests after it.
  void init() {
    control_->pendrell_test_sessions_reset();
    *touchModeHeld_ = false;
  }

  // Each row posts its events on a connected session's stream; afterwards each probe reads the
  // value given. Rows with malformed events show that those change nothing.
  void eventsChangeTheirState_data() {
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QStringList>("probes");  // key=value

    // Two displays side by side: the first spans x 0 to 2560 and the second 2560 to 4480. Only the
    // first has a scaled width, and only the second an original width.
    const QJsonArray two{display(0, 2560, 1440, {{"scaled_width", 1280}}),
                         display(2560, 1920, 1080, {{"original_width", 1920}})};
    // Scale is width over scaled width: 2560 / 1280 = 2, and 1 where none is given; a missing
    // original width reads -1. With display 1 current, displaysRect covers that display alone. The
    // global rect ends at 1080 and not 1440: divided by its scale, display 0 is 1440 / 2 = 720
    // high, so display 1 reaches lower.
    QTest::newRow("displays with and without a scaled width")
        << QList<QByteArray>{peerInfo(two, QStringLiteral("1"))}
        << QStringList{"displays=2",
                       "displaysCount=2",
                       "display0.scale=2",
                       "display1.scale=1",
                       "display0.originalWidth=-1",
                       "display1.originalWidth=1920",
                       "currentDisplay=1",
                       "currentDisplayState=1",
                       "displaysRect=2560,0,4480,1080",
                       "globalDisplaysRect=0,0,4480,1080"};
    // A current display of -1 stands for all of them, so the rect is the union of both in unscaled
    // pixels: right edge 2560 + 1920 = 4480, bottom the larger of 1440 and 1080.
    QTest::newRow("all displays shown")
        << QList<QByteArray>{peerInfo(two, QStringLiteral("-1"))}
        << QStringList{"currentDisplay=-1", "displaysRect=0,0,4480,1440"};
    // "abc" is no number, and 3000 is wider than the display itself, which would give a scale
    // below 1 (2560 / 3000); both fall back to 1. The third display shows that an original size of
    // 0 by 0 marks a virtual display.
    QTest::newRow("an invalid scaled width keeps the scale 1")
        << QList<QByteArray>{peerInfo(
               QJsonArray{display(0, 2560, 1440, {{"scaled_width", "abc"}}),
                          display(0, 2560, 1440, {{"scaled_width", 3000}}),
                          display(0, 0, 0, {{"original_width", 0}, {"original_height", 0}})},
               QStringLiteral("0"))}
        << QStringList{"display0.scale=1", "display1.scale=1", "display2.virtual=true"};
    // Five entries go in and three come out: a width of 0 and a width given as a string are
    // dropped. At the same width of 1920 the height decides, so 1200 comes before 1080. The list
    // is wrapped in an object here, unlike the bare array in the switch_display row.
    QTest::newRow("resolutions: valid ones, largest first")
        << QList<QByteArray>{peerInfo(
               QJsonArray{display(0, 1920, 1080)}, QStringLiteral("0"),
               {{"resolutions",
                 R"({"resolutions":[{"width":1280,"height":720},{"width":1920,"height":1080},{"width":1920,"height":1200},{"width":0,"height":600},{"width":"9","height":9}]})"}})}
        << QStringList{
               "resolutions=Resolution(1920,1200) Resolution(1920,1080) "
               "Resolution(1280,720)"};
    // The additions are a JSON text of their own. The platform overrides the helper's default of
    // Windows, and nothing in the event says whether the peer is installed, yet the answer must be
    // true.
    QTest::newRow("platform additions")
        << QList<QByteArray>{peerInfo(
               QJsonArray{display(0, 800, 600)}, QStringLiteral("0"),
               {{"platform", "Linux"}, {"platform_additions", R"({"is_wayland":true})"}})}
        << QStringList{"platform=Linux", "wayland=true", "installed=true"};
    // Only the refusal is posted here; the next row adds the grant. The clipboard permission is
    // not named in the event and must keep the value it got when the session started.
    QTest::newRow("keyboard refused, then granted again; others kept")
        << QList<QByteArray>{R"({"name":"permission","keyboard":"false"})"}
        << QStringList{"keyboard=false", "keyboardState=false", "permission.clipboard=true"};
    // Both events are applied in the order posted: were they swapped or the second lost, the
    // keyboard would end refused.
    QTest::newRow("keyboard granted again")
        << QList<QByteArray>{R"({"name":"permission","keyboard":"false"})",
                             R"({"name":"permission","keyboard":"true"})"}
        << QStringList{"keyboard=true", "keyboardState=true", "permission.clipboard=true"};
    QTest::newRow("view-only from the peer")
        << QList<QByteArray>{R"({"name":"sync_peer_option","k":"view-only","v":true})"}
        << QStringList{"viewOnly=true"};
    // This event carries a real JSON boolean, unlike the permission event, whose values are the
    // texts "true" and "false". The text "true" is therefore ignored here.
    QTest::newRow("view-only that is no boolean changes nothing")
        << QList<QByteArray>{R"({"name":"sync_peer_option","k":"view-only","v":"true"})"}
        << QStringList{"viewOnly=false"};
    QTest::newRow("a connection without a stream type")
        << QList<QByteArray>{R"({"name":"connection_ready","secure":"true","direct":"false"})"}
        << QStringList{"secure=true", "streamType="};
    QTest::newRow("blocked input")
        << QList<QByteArray>{R"({"name":"update_block_input_state","input_state":"on"})"}
        << QStringList{"blockInput=true"};
    // With one display the only index in the list is 0, so 5 must leave the list, the current
    // display and the old width of 1920 as they were.
    QTest::newRow("a switch to a display outside the list changes nothing")
        << QList<
               QByteArray>{R"({"name":"switch_display","display":"5","x":"0","y":"0","width":"640","height":"480","cursor_embedded":"1"})"}
        << QStringList{"displays=1", "currentDisplay=0", "display0.width=1920"};
    // Numbers and the cursor flag arrive as text. The switch overwrites the display's entry in the
    // list and also replaces the resolutions offered.
    QTest::newRow("a switch within the list takes the new geometry")
        << QList<QByteArray>{QJsonDocument(
                                 QJsonObject{{"name", "switch_display"},
                                             {"display", "0"},
                                             {"x", "10"},
                                             {"y", "0"},
                                             {"width", "640"},
                                             {"height", "480"},
                                             {"cursor_embedded", "0"},
                                             {"resolutions", R"([{"width":640,"height":480}])"}})
                                 .toJson(QJsonDocument::Compact)}
        << QStringList{"display0.width=640", "display0.x=10", "display0.cursorEmbedded=false",
                       "resolutions=Resolution(640,480)"};
    // The whole display list is replaced while the current display stays 0, which is still inside
    // the new list.
    QTest::newRow("displays plugged in")
        << QList<
               QByteArray>{QJsonDocument(
                               QJsonObject{
                                   {"name", "sync_peer_info"},
                                   {"displays",
                                    R"([{"x":0,"y":0,"width":800,"height":600},{"x":800,"y":0,"width":800,"height":600}])"}})
                               .toJson(QJsonDocument::Compact)}
        << QStringList{"displays=2", "displaysCount=2", "currentDisplay=0"};
    // The version 9.9.9 is a tracer: had any part of the bad description been taken before the
    // error was found, it would replace the 1.4.6 of the first one. A description is accepted
    // whole or not at all.
    QTest::newRow("malformed description: unreadable current display")
        << QList<QByteArray>{peerInfo(QJsonArray{display(0, 10, 10)}, QStringLiteral("abc"),
                                      {{"version", "9.9.9"}})}
        << QStringList{"version=1.4.6", "displays=1", "display0.width=1920"};
    // The first has a width that is a word. The second has no displays and a current display of
    // twenty digits, more than a 64-bit integer can hold.
    QTest::newRow("malformed description: displays of the wrong kinds")
        << QList<QByteArray>{peerInfo(QJsonArray{QJsonObject{{"width", "wide"}}},
                                      QStringLiteral("0"), {{"version", "9.9.9"}}),
                             peerInfo(QJsonArray{}, QStringLiteral("99999999999999999999"),
                                      {{"version", "9.9.9"}})}
        << QStringList{"version=1.4.6", "displays=1"};
    // A number for a permission is not ignored: it is not the text "true", so the keyboard ends
    // refused. The other events leave the current display and the list alone. The last two texts
    // do not begin with a brace and are skipped by the posting loop.
    QTest::newRow("hostile values of the small events")
        << QList<QByteArray>{R"({"name":"permission","keyboard":1e308,"":"true"})",
                             R"({"name":"follow_current_display","display_idx":"x"})",
                             R"({"name":"clipboard","content":5})",
                             R"({"name":"switch_display","display":[1]})",
                             "{\"name\":\"sync_peer_info\",\"displays\":\"{\"}",
                             R"({"name":7})",
                             "not json",
                             "[1,2]"}
        << QStringList{"keyboard=false", "permission.=<absent>", "currentDisplay=0", "displays=1"};
  }

  void eventsChangeTheirState() {
    QFETCH(QList<QByteArray>, events);
    QFETCH(QStringList, probes);
    LogCapture log;
    auto ffi = openSession(QStringLiteral("peer-table"));
    QVERIFY(ffi);
    for (const QByteArray& e : events) {
      // Texts that are no JSON object cannot be posted; they reach the dispatcher's decoder in
      // the global fallback test.
      if (!e.startsWith('{')) continue;
      // 0 means that the core took the event for the stream; it says nothing yet about the event
      // being handled.
      QCOMPARE(control_->post(ffi->sessionId(), e), 0);
    }
    // A marker after them: once it is handled, so are they.
    QCOMPARE(control_->post(ffi->sessionId(), R"({"name":"fingerprint","fingerprint":"done"})"), 0);
    // The core also posts a fingerprint of its own when the session starts, so the wait is for the
    // exact marker text and not for just some value.
    QVERIFY(waitUntil([&] {
      return FingerprintState::find(window_->ctx().locator(), ffi->id()).value() == "done";
    }));
    for (const QString& p : probes) {
      const QString key = p.section(QLatin1Char('='), 0, 0);
      // Everything after the first "=" is the value, so "streamType=" expects an empty text.
      const QString value = p.section(QLatin1Char('='), 1);
      // The marker can be handled while a description is still waiting for its option read, since
      // later events overtake a waiting handler. Each probe is therefore polled for up to two
      // seconds rather than read once.
      QVERIFY2(waitUntil([&] { return probe(*ffi, key) == value; }, 2000),
               qPrintable(key + QStringLiteral(": ") + probe(*ffi, key)));
    }
    finish(std::move(ffi));
  }

  // The dispatcher takes every name of its table, prints the others, and serves as the window's
  // fallback for global events that no handler takes.
  void namesAndTheGlobalFallback() {
    // Capturing starts before the session does, so the check for unhandled events below also
    // covers those the core posts at the start.
    LogCapture log;
    auto ffi = openSession(QStringLiteral("peer-names"));
    QVERIFY(ffi);
    QStringList names = FfiModel::eventNames();
    // The size of the table is pinned: adding or removing an event name means changing this number
    // too.
    QCOMPARE(names.size(), 55);
    QCOMPARE(names.removeDuplicates(), 0);
    // The returned dispatcher is called directly here, past the stream, so each call can be
    // awaited and its log lines read straight after.
    FfiModel::Dispatcher dispatch = ffi->ffiModel().startEventListener(ffi->sessionId(), ffi->id());
    // The names must match the table letter for letter, "send_emptry_dirs" included. The events
    // carry no other field, so their handlers must also cope with missing values.
    for (const char* name : {"selected_files", "send_emptry_dirs", "record_status", "msgbox"})
      waitTask(dispatch(EventMap{{"name", name}}));
    QVERIFY(!log.has(QStringLiteral("Event is not handled")));
    // One letter short of the table's "selected_files", so it must be reported as unknown, exactly
    // once.
    waitTask(dispatch(EventMap{{"name", "selected_file"}}));
    QCOMPARE(log.lines.filter(QStringLiteral("Event is not handled")),
             QStringList{"Event is not handled in the fixed branch: selected_file"});

    // A global event that no registered handler takes reaches the installed dispatcher.
    ffi->ffiModel().updateEventListener(ffi->sessionId(), ffi->id());
    CORE_CONTROL(core_, pendrell_test_post_global_event)
    ("remote", R"({"name":"fingerprint","fingerprint":"from the window"})");
    QVERIFY(waitUntil([&] {
      return FingerprintState::find(window_->ctx().locator(), ffi->id()).value() ==
             QStringLiteral("from the window");
    }));
    // The window outlives this session, so the dispatcher is replaced by one that does nothing
    // before the session is closed.
    waitTask(window_->ffi().setEventCallback([](QJsonObject) -> QCoro::Task<void> { co_return; }));
    finish(std::move(ffi));
  }

  // A handler that waits is overtaken by the event after it, and both results stand: the
  // description waits for an option read, the permission that came next is applied meanwhile.
  void aWaitingHandlerIsOvertaken() {
    auto ffi = openSession(QStringLiteral("peer-order"));
    QVERIFY(ffi);
    FfiModel& model = ffi->ffiModel();
    std::optional<int> displaysWhenRefused;
    // Records the display count at the first change that shows the keyboard refused. The optional
    // is filled once, so a later change, when all three displays are in, cannot overwrite it.
    QObject::connect(&model, &FfiModel::changed, &model, [&] {
      if (!model.keyboard() && !displaysWhenRefused)
        displaysWhenRefused = model.pi().displayCount();
    });
    const QJsonArray three{display(0, 100, 100), display(100, 100, 100), display(200, 100, 100)};
    // The description is posted first and the permission second. The held flag is not needed here:
    // the ordinary option read is wait enough for the second to pass the first.
    QCOMPARE(control_->post(ffi->sessionId(), peerInfo(three, QStringLiteral("0"))), 0);
    QCOMPARE(control_->post(ffi->sessionId(), R"({"name":"permission","keyboard":"false"})"), 0);
    QVERIFY(waitUntil([&] { return model.pi().displayCount() == 3 && !model.keyboard(); }));
    // 1 is the count from the session's first description: the refusal took effect while the three
    // new displays were still waiting. Had the events run strictly one after the other, this would
    // be 3.
    QCOMPARE(displaysWhenRefused, std::optional<int>(1));
    finish(std::move(ffi));
  }

  // An event long enough to be read off the window's thread (a listing of a big folder) keeps
  // its place: the events and frames behind it wait for it, and it never lands after them.
  void aLongEventKeepsItsPlace() {
    auto ffi = openSession(QStringLiteral("peer-long"));
    QVERIFY(ffi);
    auto& fingerprint = FingerprintState::find(window_->ctx().locator(), ffi->id());
    QStringList seen;
    // The core posts the peer's own fingerprint when the session starts, whenever it likes: only
    // the values posted here count.
    const QStringList posted{"before", "long", "after-1", "after-2"};
    // The list is filled from the change signal, so it keeps the order in which the values were
    // applied and not just the last one.
    QObject::connect(&fingerprint, &ObservableBase::changed, &fingerprint, [&] {
      if (posted.contains(fingerprint.value())) seen << fingerprint.value();
    });
    QJsonObject longEvent{{"name", "fingerprint"}, {"fingerprint", "long"}};
    // 400 * 1024 = 409600 characters of padding make the text long without changing what the
    // handler reads from it.
    longEvent[QStringLiteral("padding")] = QString(400 * 1024, QLatin1Char('x'));
    // A null entry stands for the long event. It sits between short ones so that both directions
    // are tested, and no two neighbours carry the same value, so each event is a real change that
    // gets signalled.
    for (const char* value :
         std::initializer_list<const char*>{"before", nullptr, "after-1", nullptr, "after-2"}) {
      const QByteArray event =
          value ? QByteArray(R"({"name":"fingerprint","fingerprint":")") + value + "\"}"
                : QJsonDocument(longEvent).toJson(QJsonDocument::Compact);
      QCOMPARE(control_->post(ffi->sessionId(), event), 0);
    }
    QVERIFY(waitUntil([&] { return seen.size() == 5; }));
    // All five must appear in the order posted. A long event overtaken by a short one would show
    // up as "after-1" before "long".
    QCOMPARE(seen, (QStringList{"before", "long", "after-1", "long", "after-2"}));
    finish(std::move(ffi));
  }

  // 300 frames through the session object: each acknowledged exactly once, never two out for a
  // display, and the one that comes after the close is never acknowledged.
  void framesAreAcknowledgedOnceAndNotAfterTheClose() {
    // Set before the session starts, so that the peer is small and fast from its first frame. At
    // 120 frames a second, 300 frames take about 2.5 seconds, well inside the 30 seconds allowed
    // below.
    QCOMPARE(control_->pendrell_test_sessions_configure_peer(
                 "peer-frames", R"({"width": 64, "height": 48, "fps": 120})"),
             0);
    auto ffi = openSession(QStringLiteral("peer-frames"));
    QVERIFY(ffi);
    int images = 0;
    // Changes that leave no image, as closing does, are not counted as frames.
    QObject::connect(&ffi->model<ImageModel>(), &ImageModel::imageChanged, ffi.get(), [&] {
      if (!ffi->model<ImageModel>().image().isNull()) ++images;
    });
    QVERIFY(waitUntil([&] { return images >= 300; }, 30000));
    QCOMPARE(ffi->model<ImageModel>().image().size(), QSize(64, 48));
    // Both counts come from one reading. Two separate readings could have frames arriving between
    // them and make the difference meaningless.
    QJsonObject counters = control_->display0(ffi->sessionId());
    const int notices = counters[QStringLiteral("notices")].toInt();
    const int acks = counters[QStringLiteral("acks")].toInt();
    // A difference of 1 is a frame announced but not yet acknowledged. 2 or more would mean a
    // second notice went out before the first was answered, below 0 a frame acknowledged twice.
    QVERIFY(notices - acks == 0 || notices - acks == 1);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
    QVERIFY(!ffi->ffiModel().waitForFirstImage.value());

    // Closed without ending the core's session (a tab handed over): the next notice stays out.
    waitTask(QCoro::Task<void>(ffi->close(/*closeSession=*/false)));
    QVERIFY(ffi->closed());
    // The session id still works for the control after the close, although id(), the peer's, is
    // already empty.
    const int acksAtClose = control_->display0(ffi->sessionId())[QStringLiteral("acks")].toInt();
    // Waits until a frame has been announced and left unanswered. Without it the unchanged ack
    // count below would prove nothing, as no frame might have come since the close.
    QVERIFY(waitUntil([&] {
      return control_->display0(ffi->sessionId())[QStringLiteral("outstanding")].toBool();
    }));
    counters = control_->display0(ffi->sessionId());
    QCOMPARE(counters[QStringLiteral("acks")].toInt(), acksAtClose);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
    QVERIFY(ffi->model<ImageModel>().image().isNull());
    QVERIFY(ffi->id().isEmpty());
    // The close above left the core's session running, so it is ended here directly. finish cannot
    // be used, because the id it needs is gone; the shared states are removed by the literal name.
    waitTask(core(window_->ctx()).sessionClose(ffi->sessionId()));
    removeSharedStates(window_->ctx().locator(), QStringLiteral("peer-frames"));
  }

  // A camera's first frame can reach the session while the peer's description, which came
  // before it, still waits for the core (here: its option read is held until the frame is in).
  // The frame waits, unanswered, for the display's size; then it is shown at that size, answered
  // once, and nothing is refused on the way.
  void aFrameBeforeTheDisplaysWaitsForThem() {
    QCOMPARE(control_->pendrell_test_sessions_configure_peer("peer-early-frame",
                                                             R"({"camera": [64, 48]})"),
             0);
    LogCapture log;
    *touchModeHeld_ = true;
    // openSession does not serve here: it waits for the description, which cannot be applied while
    // the option read is held.
    initSharedStates(window_->ctx().locator(), QStringLiteral("peer-early-frame"));
    auto ffi = std::make_unique<FFI>(window_->ctx());
    FFI::StartOptions options;
    options.isViewCamera = true;
    waitTask(QCoro::Task<void>(ffi->start(QStringLiteral("peer-early-frame"), options)));
    const QString refused = QStringLiteral("onRgba error");
    // The log is part of the condition so that a refused frame ends the wait at once and the next
    // check fails with the refusal's text, not with a bare timeout.
    QVERIFY(waitUntil([&] {
      return control_->display0(ffi->sessionId())[QStringLiteral("notices")].toInt() >= 1 &&
             (ffi->framesAwaitingSizeCount() == 1 || log.has(refused));
    }));
    QVERIFY2(!log.has(refused), qPrintable(log.lines.filter(refused).join('\n')));
    // Confirms that the hold worked: the frame is in while the description is not. If this failed,
    // the rest would not be testing an early frame.
    QVERIFY(!ffi->ffiModel().pi().isSet.value());
    // An acknowledgement now would tell the core that the frame is done with, although nothing has
    // been shown.
    QCOMPARE(control_->display0(ffi->sessionId())[QStringLiteral("acks")].toInt(), 0);

    *touchModeHeld_ = false;
    // With the option read released, the description goes on, gives the display its size and lets
    // the queued frame through; no new event has to be posted for that.
    QVERIFY(waitUntil([&] { return ffi->model<ImageModel>().hasImage(); }));
    QCOMPARE(ffi->model<ImageModel>().image().size(), QSize(64, 48));
    QCOMPARE(ffi->framesAwaitingSizeCount(), 0);
    QVERIFY(waitUntil([&] { return !ffi->ffiModel().waitForFirstImage.value(); }));
    QVERIFY2(!log.has(refused), qPrintable(log.lines.filter(refused).join('\n')));
    const QJsonObject counters = control_->display0(ffi->sessionId());
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
    finish(std::move(ffi));
  }

  // Each kind's start flag (the kind table's startFlag, a member of the start options) reaches
  // the core as that kind's parameter of the session-add operation, and the session takes the
  // kind's connection type; RDP is a port forward's session for the session, its own for the core.
  void startFlagsReachTheCoreByKind() {
    using Options = FFI::StartOptions;
    // One way to start a session. The flag is a pointer to a member of the start options and null
    // for the desktop, which is the kind that results when no flag is set.
    struct Case {
      WindowType kind;
      bool Options::*flag;
      bool rdp;
      const char* coreKind;
      ConnType connType;
    };
    const Case cases[] = {
        {WindowType::RemoteDesktop, nullptr, false, "desktop", ConnType::defaultConn},
        {WindowType::FileTransfer, &Options::isFileTransfer, false, "file-transfer",
         ConnType::fileTransfer},
        {WindowType::ViewCamera, &Options::isViewCamera, false, "camera", ConnType::viewCamera},
        {WindowType::PortForward, &Options::isPortForward, false, "port-forward",
         ConnType::portForward},
        {WindowType::PortForward, &Options::isPortForward, true, "rdp", ConnType::portForward},
        {WindowType::Terminal, &Options::isTerminal, false, "terminal", ConnType::terminal},
    };
    // One case per window kind plus one, because the port forward appears twice, without and with
    // RDP. A new kind makes this fail until it gets a case.
    QCOMPARE(int(std::size(cases)), kWindowKindCount + 1);
    int started = 0;
    for (const Case& c : cases) {
      const QString name = windowTypeName(c.kind) + (c.rdp ? QStringLiteral(" RDP") : QString());
      Options options;
      // Only a case that has a flag may go through the member pointer, since using a null one is
      // undefined.
      if (c.flag != nullptr) options.*c.flag = true;
      options.isRdp = c.rdp;
      // Compares addresses and not values: kindFlag has to give the very member of this options
      // object that the case names, or null for the desktop.
      QVERIFY2(options.kindFlag(c.kind) == (c.flag != nullptr ? &(options.*c.flag) : nullptr),
               qPrintable(name));
      // The opposite direction: the kind is worked out again from the flags just set. RDP must not
      // change it, so both port forward cases give the same kind.
      QCOMPARE(options.kind(), c.kind);
      // A fresh peer name per case, peer-kind-1 to peer-kind-6, keeps their shared states apart.
      const QString peer = QStringLiteral("peer-kind-%1").arg(++started);
      initSharedStates(window_->ctx().locator(), peer);
      auto ffi = std::make_unique<FFI>(window_->ctx());
      waitTask(QCoro::Task<void>(ffi->start(peer, options)));
      // The core's record for a session starts with the operation that added it, so its first
      // entry holds the kind it was given. No description is needed for that, hence no wait after
      // start.
      const QJsonObject added = control_->record(ffi->sessionId()).first().toObject();
      QCOMPARE(added[QStringLiteral("op")].toString(), QStringLiteral("session_add_sync"));
      QVERIFY2(added[QStringLiteral("kind")].toString() == QLatin1String(c.coreKind),
               qPrintable(name));
      QVERIFY2(ffi->connType() == c.connType, qPrintable(name));
      finish(std::move(ffi));
    }
  }

  // What start registers: a new session is added; a display opened from another window without
  // its display list opens no stream.
  void startRegistration() {
    LogCapture log;
    auto ffi = openSession(QStringLiteral("peer-start"));
    QVERIFY(ffi);
    const QJsonArray record = control_->record(ffi->sessionId());
    QCOMPARE(record.first().toObject()[QStringLiteral("op")].toString(),
             QStringLiteral("session_add_sync"));
    QCOMPARE(ffi->connType(), ConnType::defaultConn);
    finish(std::move(ffi));
    QVERIFY(log.has(QStringLiteral("model peer-start closed")));

    // Refused inside start, so it needs no shared states and no finish, unlike the session above.
    FFI orphan(window_->ctx());
    FFI::StartOptions options;
    // A source window together with a display asks to join a session that exists already. The list
    // of displays is left out, which is the case to be refused.
    options.tabWindowId = 7;
    options.display = 1;
    waitTask(QCoro::Task<void>(orphan.start(QStringLiteral("peer-start"), options)));
    QVERIFY(
        log.has(QStringLiteral("Unreachable, failed to add existed session to peer-start, the "
                               "displays is null while display is 1")));
    // The refused start must leave no peer id behind, so the object still counts as not started.
    QVERIFY(orphan.id().isEmpty());
  }

  // The cache: a fresh one's exact text, a round trip, what it refuses, and the newest image
  // per cursor kept in arrival order.
  void cachedPeerData() {
    // The exact text is pinned, including the order of the members and the empty defaults, because
    // one window writes it and another reads it.
    CachedPeerData fresh;
    QCOMPARE(
        fresh.toString(),
        QStringLiteral(
            R"({"updatePrivacyMode":{},"peerInfo":{},"cursorDataList":[],"lastCursorId":{},"permissions":{},"secure":false,"direct":false,"streamType":""})"));
    CachedPeerData data;
    // 1.0 must be written back as 1.0 and not as 1, so the map keeps a number's kind through the
    // round trip.
    data.peerInfo = EventMap::parse(R"({"name":"peer_info","scale":1.0,"n":2})");
    data.addCursorData(EventMap::parse(R"({"id":"1","colors":"a"})"));
    data.addCursorData(EventMap::parse(R"({"id":"2","colors":"b"})"));
    // The second image for cursor 1 removes the first and goes to the end of the list. Added as
    // 1:a, 2:b, 1:c, the result is 2:b, 1:c.
    data.addCursorData(EventMap::parse(R"({"id":"1","colors":"c"})"));
    data.lastCursorId = EventMap::parse(R"({"name":"cursor_id","id":"1"})");
    data.permissions->insert(QStringLiteral("keyboard"), false);
    data.secure = true;
    data.streamType = QStringLiteral("x");
    const QString text = data.toString();
    QVERIFY(text.contains(QStringLiteral(R"("peerInfo":{"name":"peer_info","scale":1.0,"n":2})")));
    QVERIFY(text.contains(
        QStringLiteral(R"("cursorDataList":[{"id":"2","colors":"b"},{"id":"1","colors":"c"}])")));
    const auto back = CachedPeerData::fromString(text);
    QVERIFY(back);
    QCOMPARE(back->toString(), text);
    // The fallback is true, so only a value really read back as false can pass.
    QCOMPARE(back->permissions->value(QStringLiteral("keyboard"), true), false);

    LogCapture log;
    // Each text but the first two is a copy of the good one with a single edit, as replace changes
    // its string in place. If the format changed and an edit no longer matched, the copy would
    // stay valid and the loop below would fail, showing that the edit needs updating.
    const QStringList refused = {
        QStringLiteral("not json"),
        QStringLiteral("[]"),
        QString(text).replace(QStringLiteral(R"(,"streamType":"x")"), QString()),
        QString(text).replace(QStringLiteral(R"("secure":true)"), QStringLiteral(R"("secure":1)")),
        QString(text).replace(QStringLiteral(R"("permissions":{"keyboard":false})"),
                              QStringLiteral(R"("permissions":{"keyboard":"false"})")),
        QString(text).replace(QStringLiteral("\"cursorDataList\":["),
                              QStringLiteral("\"cursorDataList\":[1,")),
        QString(text).replace(QStringLiteral("\"lastCursorId\":{"),
                              QStringLiteral("\"lastCursorId\":[{"))};
    for (const QString& t : refused) QVERIFY2(!CachedPeerData::fromString(t), qPrintable(t));
    // One log line per refused text, so no refusal goes unreported and none is reported twice.
    QCOMPARE(log.count(QStringLiteral("Failed to parse CachedPeerData: ")), refused.size());
  }

  // A session's cache replayed into another session object: the description without
  // recomputing resolutions, the connection kind, the permissions, the cursors.
  void cacheReplay() {
    auto source = openSession(QStringLiteral("peer-cache"));
    QVERIFY(source);
    // A permission that differs from the default makes it visible later that the map really
    // travelled with the cache.
    QCOMPARE(control_->post(source->sessionId(), R"({"name":"permission","audio":"false"})"), 0);
    QVERIFY(waitUntil(
        [&] { return !source->ffiModel().permissions().value(QStringLiteral("audio"), true); }));
    // The cursor arrives in its own time after the description, so the cache is taken only once it
    // holds one.
    QVERIFY(waitUntil([&] { return !source->ffiModel().cachedPeerData().cursorDataList.empty(); }));
    // Goes through the text form, as between two windows, so the replay works with what survives
    // writing and parsing.
    const auto cache = CachedPeerData::fromString(source->ffiModel().cachedPeerData().toString());
    QVERIFY(cache);

    initSharedStates(window_->ctx().locator(), QStringLiteral("peer-cache-2"));
    FFI target(window_->ctx());
    // The replay is not relied on for the permissions; they are handed over separately and before
    // it.
    target.ffiModel().setPermissions(*cache->permissions);
    waitTask(QCoro::Task<void>(
        target.ffiModel().handleCachedPeerData(*cache, QStringLiteral("peer-cache-2"))));
    const FfiModel& m = target.ffiModel();
    QCOMPARE(m.pi().hostname, source->ffiModel().pi().hostname);
    QCOMPARE(m.pi().displayCount(), source->ffiModel().pi().displayCount());
    // The resolutions belong to the live session's description and are not worked out in a replay,
    // so the list stays empty.
    QVERIFY(m.pi().resolutions.isEmpty());
    QCOMPARE(m.permissions().value(QStringLiteral("audio"), true), false);
    QCOMPARE(m.secure, std::optional<bool>(true));
    QCOMPARE(target.ffiModel().cachedPeerData().cursorDataList.size(),
             cache->cursorDataList.size());
    QVERIFY(target.ffiModel().cachedPeerData().lastCursorId == cache->lastCursorId);
    // The target was never started, so only its shared states have to be removed; the source, a
    // real session, goes through finish.
    removeSharedStates(window_->ctx().locator(), QStringLiteral("peer-cache-2"));
    finish(std::move(source));
  }

  // After clear the permissions are empty and the cache still shares the same map.
  void clearKeepsTheSharedPermissionMap() {
    // No start is needed: the model and its cache exist as soon as the session object does.
    FFI ffi(window_->ctx());
    FfiModel& m = ffi.ffiModel();
    m.setPermissions({{QStringLiteral("keyboard"), false}});
    QCOMPARE(m.cachedPeerData().permissions->value(QStringLiteral("keyboard"), true), false);
    m.clear();
    QVERIFY(m.permissions().isEmpty());
    // With no entry for it in the map, the keyboard counts as allowed, so clearing also lifts the
    // earlier refusal.
    QVERIFY(m.keyboard());
    m.setPermissions({{QStringLiteral("clipboard"), false}});
    // The cache sees the permission set after the clear, which it could not if clear had given the
    // model a new map. A size of 1 also shows that the old keyboard entry is gone.
    QCOMPARE(m.cachedPeerData().permissions->size(), 1);
  }

  // Lets the window and its bridge go while the loaded core and its control still exist.
  void cleanupTestCase() { window_.reset(); }
};

QTEST_MAIN(TestSession)
#include "test_session.moc"
