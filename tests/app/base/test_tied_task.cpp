// Tasks tied to their owner: a task ends at its next wait once its owner is gone, its locals go
// as on a return, and whoever awaits it gets the default result; while the owner lives it runs
// and fails as any task.
#include <QTest>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "base/tied_task.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A wait the test opens by hand.
struct Gate {
  std::coroutine_handle<> waiting;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiting = h; }
  void await_resume() const noexcept {}
  void open() {
    if (std::coroutine_handle<> h = std::exchange(waiting, {})) h.resume();
  }
};

struct Trace {
  int afterWait = 0;
  int localsDestroyed = 0;
};

struct Local {
  Trace* trace;
  ~Local() { ++trace->localsDestroyed; }
};

TiedTask<int> waitThenAnswer(Tied<QObject> owner, Gate* gate, Trace* trace) {
  Local local{trace};
  co_await *gate;
  ++trace->afterWait;
  co_return owner->objectName().size();
}

TiedTask<void> failAfterWait(Tied<QObject>, Gate* gate) {
  co_await *gate;
  throw std::runtime_error("broken");
}

// A caller tied to another owner, awaiting a tied task.
QCoro::Task<int> awaitFromPlainTask(TiedTask<int> task) {
  co_return co_await std::move(task);
}

class Page : public QObject {
 public:
  // A member that also uses another owner (as a page uses its window's context): tied to both.
  TiedTask<int> refreshWith(Tied<QObject> context, Gate* gate, Trace* trace) {
    co_await *gate;
    ++trace->afterWait;
    refreshed = true;
    co_return context->objectName().size();
  }
  TiedTask<bool> refresh(Gate* gate, Trace* trace) {
    co_await *gate;
    ++trace->afterWait;
    refreshed = true;
    co_return true;
  }
  bool refreshed = false;
};

// Opens its gate as it goes, as an engine dropping its ports resumes the tasks waiting on them.
class GateCloser : public QObject {
 public:
  GateCloser(Gate* gate, QObject* parent) : QObject(parent), gate_(gate) {}
  ~GateCloser() override { gate_->open(); }

 private:
  Gate* gate_;
};

// A page whose going ends a wait: through a child (a widget deletes its children while a
// guarded pointer to it still reads as alive) or in its own destructor. Its refresh awaits a
// task tied to another owner, as a page awaits a model's fetch, and then uses its members.
class GoingPage : public QWidget {
 public:
  GoingPage(Gate* gate, bool closeInDestructor)
      : gate_(gate), closeInDestructor_(closeInDestructor) {
    if (!closeInDestructor) new GateCloser(gate, this);
  }
  ~GoingPage() override {
    if (closeInDestructor_) {
      markOwnerGoing(*this);
      gate_->open();
    }
  }
  TiedTask<void> refresh(TiedTask<int> fetch, Trace* trace) {
    const int got = co_await std::move(fetch);
    ++trace->afterWait;
    *shown_ = got;
  }

 private:
  Gate* gate_;
  bool closeInDestructor_;
  std::unique_ptr<int> shown_ = std::make_unique<int>(0);
};

}  // namespace

class TestTiedTask : public QObject {
  Q_OBJECT

 private slots:
  void runsWhileTheOwnerLives() {
    QObject owner;
    owner.setObjectName(QStringLiteral("four"));
    Gate gate;
    Trace trace;
    QCoro::Task<int> task = awaitFromPlainTask(waitThenAnswer(owner, &gate, &trace));
    QVERIFY(!task.isReady());
    gate.open();
    QVERIFY(task.isReady());
    QCOMPARE(waitTask(std::move(task)), 4);
    QCOMPARE(trace.afterWait, 1);
    QCOMPARE(trace.localsDestroyed, 1);
  }

  // The owner goes while the task waits, with the task awaited, dropped or spawned: nothing
  // after the wait runs, the locals go, and an awaiting caller gets the default result.
  void endsAtTheNextWaitOnceTheOwnerIsGone_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("awaited") << 0;
    QTest::newRow("dropped") << 1;
    QTest::newRow("spawned") << 2;
  }

  void endsAtTheNextWaitOnceTheOwnerIsGone() {
    QFETCH(int, how);
    auto owner = std::make_unique<QObject>();
    owner->setObjectName(QStringLiteral("four"));
    Gate gate;
    Trace trace;
    std::optional<QCoro::Task<int>> awaited;
    if (how == 0) {
      awaited = awaitFromPlainTask(waitThenAnswer(*owner, &gate, &trace));
    } else if (how == 1) {
      (void)waitThenAnswer(*owner, &gate, &trace);
    } else {
      spawn(waitThenAnswer(*owner, &gate, &trace), QStringLiteral("tied"));
    }
    QCOMPARE(trace.localsDestroyed, 0);
    owner.reset();
    gate.open();
    QCOMPARE(trace.afterWait, 0);
    QCOMPARE(trace.localsDestroyed, 1);
    if (awaited) {
      QVERIFY(awaited->isReady());
      QCOMPARE(waitTask(std::move(*awaited)), 0);
    }
  }

  void runsNothingWhenTheOwnerIsGoneAtTheStart() {
    Gate gate;
    Trace trace;
    QPointer<QObject> gone;
    TiedTask<int> task = waitThenAnswer(gone, &gate, &trace);
    QVERIFY(task.isReady());
    QVERIFY(!gate.waiting);
    QCOMPARE(trace.localsDestroyed, 0);
    QCOMPARE(waitTask(awaitFromPlainTask(std::move(task))), 0);
  }

  void aFailureReachesTheAwaitingTask() {
    QObject owner;
    Gate gate;
    QCoro::Task<void> task = [](TiedTask<void> t) -> QCoro::Task<void> {
      co_await std::move(t);
    }(failAfterWait(owner, &gate));
    gate.open();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitTask(std::move(task)));
  }

  // A member coroutine of a QObject is tied to its object.
  void aMemberIsTiedToItsObject() {
    Gate gate;
    Trace trace;
    auto page = std::make_unique<Page>();
    QCoro::Task<bool> task = QCoro::Task<bool>(page->refresh(&gate, &trace));
    page.reset();
    gate.open();
    QCOMPARE(trace.afterWait, 0);
    QCOMPARE(waitTask(std::move(task)), false);

    Page living;
    QCoro::Task<bool> other = QCoro::Task<bool>(living.refresh(&gate, &trace));
    gate.open();
    QCOMPARE(waitTask(std::move(other)), true);
    QVERIFY(living.refreshed);
  }

  // A task naming several owners ends once any of them is gone, whichever goes first, and runs
  // nothing when one is gone at its start; with all of them living it runs to its end.
  void aTaskEndsWhenAnyOfItsOwnersGoes_data() {
    QTest::addColumn<int>("gone");
    QTest::newRow("none") << 0;
    QTest::newRow("the object") << 1;
    QTest::newRow("the named owner") << 2;
    QTest::newRow("the named owner, marked going") << 3;
    QTest::newRow("the named owner, before the start") << 4;
  }
  void aTaskEndsWhenAnyOfItsOwnersGoes() {
    QFETCH(int, gone);
    auto page = std::make_unique<Page>();
    auto context = std::make_unique<QObject>();
    context->setObjectName(QStringLiteral("four"));
    Gate gate;
    Trace trace;
    if (gone == 4) context.reset();
    QCoro::Task<int> task = QCoro::Task<int>(page->refreshWith(context.get(), &gate, &trace));
    if (gone == 1) page.reset();
    if (gone == 2) context.reset();
    if (gone == 3) markOwnerGoing(*context);
    gate.open();
    QCOMPARE(trace.afterWait, gone == 0 ? 1 : 0);
    QCOMPARE(waitTask(std::move(task)), gone == 0 ? 4 : 0);
    if (page) QCOMPARE(page->refreshed, gone == 0);
  }

  // An owner marked going (first thing in its destructor) counts as gone for the tasks tied to
  // it or to an object below it, and for no other; the mark goes with the object.
  void anOwnerMarkedGoingCountsAsGone() {
    auto owner = std::make_unique<QObject>();
    auto* child = new QObject(owner.get());
    QObject bystander;
    Gate ownerGate, childGate, bystanderGate;
    Trace ownerTrace, childTrace, bystanderTrace;
    spawn(waitThenAnswer(*owner, &ownerGate, &ownerTrace));
    spawn(waitThenAnswer(*child, &childGate, &childTrace));
    spawn(waitThenAnswer(bystander, &bystanderGate, &bystanderTrace));
    markOwnerGoing(*owner);
    markOwnerGoing(*owner);
    ownerGate.open();
    childGate.open();
    bystanderGate.open();
    QCOMPARE(ownerTrace.afterWait, 0);
    QCOMPARE(ownerTrace.localsDestroyed, 1);
    QCOMPARE(childTrace.afterWait, 0);
    QCOMPARE(bystanderTrace.afterWait, 1);
    owner.reset();
    QObject later;
    Gate laterGate;
    Trace laterTrace;
    spawn(waitThenAnswer(later, &laterGate, &laterTrace));
    laterGate.open();
    QCOMPARE(laterTrace.afterWait, 1);
  }

  // A tied task awaiting another tied to a different owner: the inner ends with its owner, the
  // outer goes on with the default result.
  void nestedOwnersEndSeparately() {
    QObject outerOwner;
    auto innerOwner = std::make_unique<QObject>();
    innerOwner->setObjectName(QStringLiteral("four"));
    Gate gate;
    Trace trace;
    int outerGot = -1;
    auto outer = [](Tied<QObject>, TiedTask<int> inner, int* got) -> TiedTask<void> {
      *got = co_await std::move(inner);
    };
    spawn(outer(outerOwner, waitThenAnswer(*innerOwner, &gate, &trace), &outerGot));
    innerOwner.reset();
    gate.open();
    QCOMPARE(outerGot, 0);
    QCOMPARE(trace.afterWait, 0);
  }

  // The owner is gone from the moment its destruction starts: a wait that ends while it goes
  // (a child dropping what the inner task waits for, or its own destructor) resumes the inner
  // task, which goes on with its living owner, and the owner's task ends there instead of using
  // members already destroyed.
  void anOwnerIsGoneOnceItsDestructionStarts_data() {
    QTest::addColumn<bool>("closeInDestructor");
    QTest::newRow("a child ends the wait") << false;
    QTest::newRow("the destructor ends the wait") << true;
  }

  void anOwnerIsGoneOnceItsDestructionStarts() {
    QFETCH(bool, closeInDestructor);
    QObject model;
    model.setObjectName(QStringLiteral("four"));
    Gate gate;
    Trace inner;
    Trace outer;
    auto* page = new GoingPage(&gate, closeInDestructor);
    spawn(page->refresh(waitThenAnswer(model, &gate, &inner), &outer), QStringLiteral("refresh"));
    QVERIFY(gate.waiting);
    delete page;
    QCOMPARE(inner.afterWait, 1);
    QCOMPARE(outer.afterWait, 0);

    // A living page's refresh runs to its end.
    GoingPage living(&gate, true);
    Trace again;
    spawn(living.refresh(waitThenAnswer(model, &gate, &inner), &again), QStringLiteral("refresh"));
    gate.open();
    QCOMPARE(again.afterWait, 1);
  }
};

QTEST_MAIN(TestTiedTask)
#include "test_tied_task.moc"
