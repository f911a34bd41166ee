// The features' parts of a session object, with three probe parts registered around the
// features' own: a session object makes the parts in rank order and ends them in reverse, hands
// each out by its type, tells them of its start, its peer's description and its close in that
// order; and the event table holds the features' rows beside the session's, refusing a name
// taken already.
#include <QTest>

#include "remote/model/image_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/session_parts.h"
#include "session/shared_state.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// What the probes saw, in order: "<step> <probe>".
QStringList& seen() {
  static QStringList lines;
  return lines;
}

class Probe : public SessionPart {
 public:
  Probe(FFI& ffi, const char* name) : ffi_(ffi), name_(QString::fromLatin1(name)) {
    note(QStringLiteral("made"));
    // The screen's part (the remote feature's) is made at its rank, between these probes.
    screenWhenMade = ffi.screen() != nullptr;
  }
  ~Probe() override { note(QStringLiteral("gone")); }

  void sessionStarting(const QString&, ConnType) override { note(QStringLiteral("starting")); }
  void sessionAdded(ConnType, std::optional<int>) override { note(QStringLiteral("added")); }
  void sessionClosing() override {
    note(QStringLiteral("closing"));
    peerSetAtClosing = ffi_.ffiModel().pi().isSet.value();
  }
  void sessionClosed() override {
    note(QStringLiteral("closed"));
    peerSetAtClosed = ffi_.ffiModel().pi().isSet.value();
  }
  void peerDescribing() override { note(QStringLiteral("describing")); }
  void displaysDescribed(const PeerInfo&) override { note(QStringLiteral("displays")); }
  void peerDescribed(ConnType) override { note(QStringLiteral("described")); }
  void peerInfoHandled(ConnType) override { note(QStringLiteral("handled")); }

  bool screenWhenMade = false;
  bool peerSetAtClosing = false;
  bool peerSetAtClosed = true;

 private:
  void note(const QString& step) { seen() << step + QLatin1Char(' ') + name_; }
  FFI& ffi_;
  QString name_;
};

// Before every feature's model, among the features' parts, after them all.
class EarlyProbe final : public Probe {
 public:
  static const int sessionSlot;
  explicit EarlyProbe(FFI& ffi) : Probe(ffi, "early") {}
};
class MiddleProbe final : public Probe {
 public:
  static const int sessionSlot;
  explicit MiddleProbe(FFI& ffi) : Probe(ffi, "middle") {}
};
class LateProbe final : public Probe {
 public:
  static const int sessionSlot;
  explicit LateProbe(FFI& ffi) : Probe(ffi, "late") {}
};
const int LateProbe::sessionSlot = registerSessionPart<LateProbe>(5000);
const int MiddleProbe::sessionSlot = registerSessionPart<MiddleProbe>(1015);
const int EarlyProbe::sessionSlot = registerSessionPart<EarlyProbe>(0);

using M = FfiModel;
using Bound = SessionEventBinding;
// "selected_files" is the session's own (taken and ignored): this second row is refused.
const bool kProbeEventsWhole = session_parts::addEvents({
    {"probe_event", [](M&, const EventMap&, const Bound&) { seen() << QStringLiteral("event"); }},
    {"selected_files",
     [](M&, const EventMap&, const Bound&) { seen() << QStringLiteral("selected_files"); }},
});

// The lines of seen() that start with step, in order.
QStringList steps(const QString& step) {
  QStringList out;
  for (const QString& line : seen())
    if (line.startsWith(step + QLatin1Char(' '))) out << line;
  return out;
}

QStringList inOrder(const QString& step) {
  return {step + QStringLiteral(" early"), step + QStringLiteral(" middle"),
          step + QStringLiteral(" late")};
}

}  // namespace

class TestSessionParts : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  QStringList refusals_;

 private slots:
  void initTestCase() {
    {
      // The refusal is told when the table is first read.
      LogCapture log;
      FfiModel::eventNames();
      refusals_ = log.lines.filter(QStringLiteral("Session events registered twice"));
    }
    QVERIFY(core_.load());
    window_ = makeCoreRemoteWindow(core_, QSize());
  }

  void init() { seen().clear(); }

  void partsAreMadeInRankOrderAndEndInReverse() {
    {
      FFI ffi(window_->ctx());
      QCOMPARE(seen(), inOrder(QStringLiteral("made")));
      // Each is handed out by its type.
      QVERIFY(!ffi.model<EarlyProbe>().screenWhenMade);
      QVERIFY(ffi.model<MiddleProbe>().screenWhenMade);
      QVERIFY(ffi.model<LateProbe>().screenWhenMade);
      QVERIFY(!ffi.model<ImageModel>().hasImage());
      // Two session objects have parts of their own.
      FFI other(window_->ctx());
      QVERIFY(&other.model<MiddleProbe>() != &ffi.model<MiddleProbe>());
      seen().clear();
    }
    QCOMPARE(seen().mid(0, 3), (QStringList{"gone late", "gone middle", "gone early"}));
    QCOMPARE(seen().mid(3), (QStringList{"gone late", "gone middle", "gone early"}));
  }

  // start, the peer's description and close reach every part, in rank order, each step in turn.
  void hooksFollowTheSessionsLife() {
    const QString peer = QStringLiteral("peer-parts");
    initSharedStates(window_->ctx().locator(), peer);
    auto ffi = std::make_unique<FFI>(window_->ctx());
    seen().clear();
    waitTask(QCoro::Task<void>(ffi->start(peer, {})));
    QVERIFY(waitUntil([&] { return steps(QStringLiteral("handled")).size() == 3; }));
    const QStringList order{"starting", "added", "describing", "displays", "described", "handled"};
    QStringList expected;
    for (const QString& step : order) expected << inOrder(step);
    QCOMPARE(seen().mid(0, expected.size()), expected);

    seen().clear();
    waitTask(QCoro::Task<void>(ffi->close()));
    QCOMPARE(seen(), inOrder(QStringLiteral("closing")) + inOrder(QStringLiteral("closed")));
    // The event model forgets the peer between the two steps.
    QVERIFY(ffi->model<LateProbe>().peerSetAtClosing);
    QVERIFY(!ffi->model<EarlyProbe>().peerSetAtClosed);
    ffi.reset();
    removeSharedStates(window_->ctx().locator(), peer);
  }

  void featureEventsJoinTheTable() {
    QVERIFY(!kProbeEventsWhole);
    QCOMPARE(refusals_,
             QStringList{"Session events registered twice (the first row stays): selected_files"});
    QStringList names = FfiModel::eventNames();
    // The session's own 55 names, each feature's among them, and the probe's.
    QCOMPARE(names.size(), 56);
    QCOMPARE(names.removeDuplicates(), 0);
    for (const char* name : {"peer_info", "file_dir", "terminal_response", "add_connection",
                             "cm_file_transfer_log", "sync_peer_hash_password_to_personal_ab",
                             "plugin_event", "cursor_position", "probe_event"})
      QVERIFY2(names.contains(QString::fromLatin1(name)), name);

    FFI ffi(window_->ctx());
    FfiModel::Dispatcher dispatch =
        ffi.ffiModel().startEventListener(ffi.sessionId(), QStringLiteral("peer"));
    seen().clear();
    waitTask(dispatch(EventMap{{"name", "probe_event"}}));
    waitTask(dispatch(EventMap{{"name", "selected_files"}}));
    QCOMPARE(seen(), QStringList{"event"});
  }
};

QTEST_MAIN(TestSessionParts)
#include "test_session_parts.moc"
