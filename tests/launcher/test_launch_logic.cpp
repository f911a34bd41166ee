// The launcher's decisions without a window system: the decision table, the start-up steps
// against a scripted platform and core, argument conversion, the work-area clamp and the
// hand-over message.
#include <QTest>
#include <cstring>

#include "launch_logic.h"
#include "launcher_entry.h"

using namespace orvanta::launcher;

namespace {

// A scripted core: what pendrell_core_main_args answers, and what the launcher did with it.
struct ScriptedCore {
  // While set, scriptedMainArgs answers with a null list, which is how the core says that it has
  // dealt with the invocation itself.
  bool consumed = false;
  std::vector<std::string> answer;
  int mainArgsCalls = 0;
  // Starts at -1 so that a recorded 0 can only come from a call whose count the launcher had set
  // to zero beforehand.
  int countSeenOnEntry = -1;
  int freeCalls = 0;
  int freedCount = -1;
  int appNameCalls = 0;
  bool appNameBufferZeroed = false;
  int appNameLength = 0;
} g_core;

// The launcher receives this as a bare function pointer, so the script and the record of calls
// live in g_core rather than in an object. The caller owns the list and must give it back through
// scriptedFreeArgs, with the same count: the extra last slot is never filled, so nothing but the
// count marks the end.
char** scriptedMainArgs(int32_t* count) {
  ++g_core.mainArgsCalls;
  g_core.countSeenOnEntry = *count;
  // The count is left as it came in, so a caller has to go by the null list and not by the count.
  if (g_core.consumed) return nullptr;
  *count = static_cast<int32_t>(g_core.answer.size());
  auto** list = new char*[g_core.answer.size() + 1];
  for (size_t i = 0; i < g_core.answer.size(); ++i) list[i] = strdup(g_core.answer[i].c_str());
  return list;
}

// Undoes scriptedMainArgs piece by piece: the strings came from strdup and go to free, the list
// came from new[] and goes to delete[]. Changing one side means changing the other.
void scriptedFreeArgs(char** args, int32_t count) {
  ++g_core.freeCalls;
  g_core.freedCount = count;
  for (int32_t i = 0; i < count; ++i) {
    std::memset(args[i], 'X', std::strlen(args[i]));  // the launcher must have copied them
    free(args[i]);
  }
  delete[] args;
}

// Checks the whole buffer before writing to it, since the 'Z' stored afterwards would itself count
// as a non-zero unit. The answer 1 matches the single unit written.
int32_t scriptedAppName(uint16_t* buffer, int32_t length) {
  ++g_core.appNameCalls;
  g_core.appNameLength = length;
  g_core.appNameBufferZeroed = true;
  // The flag starts true and is and-ed with each unit, so one non-zero unit anywhere turns it
  // false for good.
  for (int32_t i = 0; i < length; ++i) g_core.appNameBufferZeroed &= buffer[i] == 0;
  buffer[0] = 'Z';
  return 1;
}

// Answers each platform call from its public fields and notes the calls whose order matters. A
// test sets the fields before runLauncher and reads the records after it.
class FakePlatform : public LauncherPlatform {
 public:
  std::string dir = "/opt/orvanta";
  bool libraryLoads = true;
  std::vector<std::string> missing;
  Arguments args;
  Instance running = Instance::NotRunning;
  std::vector<std::string> lines;
  // One list for instance, console, COM and (where a test adds it) UI steps, so that a single
  // comparison checks their order as well as their presence.
  std::vector<std::string> calls;
  std::string loadedPath;

  std::string programDirectory() override { return dir; }
  std::string coreLibraryFileName() const override { return "libpendrell.so"; }
  void* loadLibrary(const std::string& path) override {
    loadedPath = path;
    // Any non-null pointer will do as the handle, because findSymbol ignores it.
    return libraryLoads ? this : nullptr;
  }
  void* findSymbol(void*, const char* name) override {
    // Looked up before the scripted names, so that a test can hide a symbol that the core would
    // otherwise offer.
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) return nullptr;
    if (std::strcmp(name, kCoreMainArgsSymbol) == 0)
      return reinterpret_cast<void*>(&scriptedMainArgs);
    if (std::strcmp(name, kFreeArgsSymbol) == 0) return reinterpret_cast<void*>(&scriptedFreeArgs);
    if (std::strcmp(name, kAppNameSymbol) == 0) return reinterpret_cast<void*>(&scriptedAppName);
    return nullptr;
  }
  Arguments readCommandLineArguments() override { return args; }
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  // Gives the same answer with or without a claim; only the recorded text tells the two apart.
  Instance probeInstance(bool claim) override {
    calls.push_back(claim ? "probe+claim" : "probe");
    return running;
  }
  bool bringInstanceToFront() override {
    calls.push_back("front");
    return true;
  }
  // Joins the arguments with blanks into one entry, so {"a", "b"} is recorded as "handover a b".
  // An argument that itself contains a blank could not be told from two.
  bool handOverToInstance(const Arguments& a) override {
    std::string call = "handover";
    for (const auto& x : a) call += " " + x;
    calls.push_back(call);
    return handOverTaken;
  }
  bool handOverTaken = true;
  void attachConsole() override { calls.push_back("console"); }
  void initComApartment() override { calls.push_back("com"); }
  void uninitComApartment() override { calls.push_back("uncom"); }
};

class FixedAreas : public WorkAreas {
 public:
  // Left empty, these stand for a system that reports no monitor, which is what sends
  // initialGeometry to its fallback.
  std::optional<Rect> atPoint, atRect;
  // Mutable because nearestToRect is const and still has to record the rectangle it was asked
  // about.
  mutable Rect askedRect;
  std::optional<Rect> nearestToPoint(int32_t, int32_t) const override { return atPoint; }
  std::optional<Rect> nearestToRect(Rect r) const override {
    askedRect = r;
    return atRect;
  }
};

Arguments A(std::initializer_list<const char*> list) {
  Arguments out;
  for (const char* s : list) out.emplace_back(s);
  return out;
}

}  // namespace

// QTest::addColumn and QFETCH carry values through the meta-type system, so each custom column
// type has to be declared, and at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Arguments)
Q_DECLARE_METATYPE(Geometry)
Q_DECLARE_METATYPE(Rect)

class TestLaunchLogic : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs this before each test function and each data row, so counters and answers from one
  // row cannot leak into the next.
  void init() { g_core = ScriptedCore{}; }

  // Each row gives the three inputs of decide and the outcome. Where exitCode is not -1 there is
  // no window, and the title, taskbar and ui columns are only fillers that decisionTable does not
  // compare.
  void decisionTable_data() {
    QTest::addColumn<Arguments>("args");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("instance");
    QTest::addColumn<int>("exitCode");  // -1: goes on to the window
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("taskbar");
    QTest::addColumn<Arguments>("ui");
    // The enums travel as int, which spares them a meta-type declaration; decisionTable converts
    // them back.
    const int none = int(InstanceAction::None), front = int(InstanceAction::BringToFront),
              hand = int(InstanceAction::HandOver);
    const int notRunning = int(Instance::NotRunning), running = int(Instance::Running),
              notAsked = int(Instance::NotAsked);
    // The core's answer in every row. Where the launch goes on to the window, it comes after the
    // launcher's own arguments.
    const Arguments core = A({"--core-extra"});
    QTest::newRow("core takes it, even with a running instance")
        << A({"--service"}) << true << running << 0 << none << "" << true << Arguments{};
    QTest::newRow("first launch, no arguments")
        << Arguments{} << false << notRunning << -1 << none << "Orvanta" << true << core;
    QTest::newRow("second launch, no arguments: to the front")
        << Arguments{} << false << running << 1 << front << "" << true << Arguments{};
    QTest::newRow("second launch with a link: handed over")
        << A({"orvanta://connect/123"}) << false << running << 1 << hand << "" << true
        << Arguments{};
    QTest::newRow("--cm bypasses and has no taskbar button")
        << A({"--cm"}) << false << notAsked << -1 << none << "Orvanta - Connection Manager" << false
        << A({"--cm", "--core-extra"});
    // Bypassing needs an argument equal to --cm, while the role is taken from a prefix of the
    // first argument. So --cm-extra is handed over to a running instance, but becomes a connection
    // manager when there is none.
    QTest::newRow("a --cm prefix alone does not bypass")
        << A({"--cm-extra"}) << false << running << 1 << hand << "" << true << Arguments{};
    QTest::newRow("a --cm prefix sets the role when no instance runs")
        << A({"--cm-extra"}) << false << notRunning << -1 << none << "Orvanta - Connection Manager"
        << false << A({"--cm-extra", "--core-extra"});
    // The bypass looks at all arguments and the title at the first alone, so --install in third
    // place starts a process of its own under the main title.
    QTest::newRow("--install later bypasses but keeps the main title")
        << A({"--connect", "1", "--install"}) << false << notAsked << -1 << none << "Orvanta"
        << true << A({"--connect", "1", "--install", "--core-extra"});
    QTest::newRow("--install first: install title")
        << A({"--install"}) << false << notAsked << -1 << none << "Orvanta - Install" << true
        << A({"--install", "--core-extra"});
    QTest::newRow("--cm second: main role, full process")
        << A({"x", "--cm"}) << false << notAsked << -1 << none << "Orvanta" << true
        << A({"x", "--cm", "--core-extra"});
  }
  void decisionTable() {
    QFETCH(Arguments, args);
    QFETCH(bool, consumed);
    QFETCH(int, instance);
    QFETCH(int, exitCode);
    QFETCH(int, action);
    QFETCH(QString, title);
    QFETCH(bool, taskbar);
    QFETCH(Arguments, ui);
    // The core's extra arguments are supplied even in the consumed row, where they must have no
    // effect on the exit code or the action.
    const Decision d = decide(args, CoreAnswer{consumed, A({"--core-extra"})}, Instance(instance));
    QCOMPARE(d.exitCode.value_or(-1), exitCode);
    QCOMPARE(int(d.action), action);
    if (exitCode == -1) {
      QCOMPARE(QString::fromStdString(d.title), title);
      QCOMPARE(d.showOnTaskbar, taskbar);
      QCOMPARE(d.uiArguments, ui);
    }
  }

  void startUpStepsInOrder() {
    FakePlatform p;
    // The trailing blank in "42 " must come through to the UI arguments untrimmed.
    p.args = A({"--connect", "42 "});
    g_core.answer = {"--from-core"};
    std::optional<LaunchPlan> seen;
    const int code = runLauncher(p, [&](const LaunchPlan& plan) {
      seen = plan;
      // Written to the platform's own list, so the comparison below can show that the UI runs
      // between initComApartment and uninitComApartment.
      p.calls.push_back("ui");
      return 0;
    });
    QCOMPARE(code, 0);
    QCOMPARE(p.loadedPath, std::string("/opt/orvanta/libpendrell.so"));
    // The count handed to the core has to be zero on entry, not left over or uninitialised.
    QCOMPARE(g_core.countSeenOnEntry, 0);
    QCOMPARE(g_core.freeCalls, 1);
    QCOMPARE(g_core.freedCount, 1);
    QCOMPARE(g_core.appNameCalls, 1);
    QCOMPARE(g_core.appNameLength, 512);
    QVERIFY(g_core.appNameBufferZeroed);
    QCOMPARE(p.calls, (std::vector<std::string>{"probe+claim", "console", "com", "ui", "uncom"}));
    QVERIFY(seen);
    QCOMPARE(seen->decision.title, std::string("Orvanta"));  // the core's name changes nothing
    // The core's strings were overwritten with 'X' when they were released, so "--from-core" is
    // intact here only if it was copied before that.
    QCOMPARE(seen->decision.uiArguments, A({"--connect", "42 ", "--from-core"}));
    QCOMPARE(seen->dataDirectory, std::string("/opt/orvanta/data"));
    QVERIFY(p.lines.empty());
  }

  void failuresAndExitCodes_data() {
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("uiResult");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    QTest::newRow("no library") << false << "" << false << 0 << 1
                                << "Failed to load libpendrell.so.";
    QTest::newRow("no main args") << true << "pendrell_core_main_args" << false << 0 << 1
                                  << "Failed to get pendrell_core_main.";
    QTest::newRow("no free") << true << "free_c_args" << false << 0 << 1
                             << "Failed to get free_c_args.";
    // The app name is optional: unlike the two symbols above, its absence gives neither an error
    // line nor a failing exit code.
    QTest::newRow("no app name is fine")
        << true << "get_pendrell_app_name" << false << 0 << 0 << "";
    QTest::newRow("consumed") << true << "" << true << 0 << 0 << "";
    // The UI callback's result becomes the exit code, and the launcher adds no line of its own.
    QTest::newRow("window fails") << true << "" << false << 1 << 1 << "";
  }
  void failuresAndExitCodes() {
    QFETCH(bool, loads);
    QFETCH(QString, missing);
    QFETCH(bool, consumed);
    QFETCH(int, uiResult);
    QFETCH(int, code);
    QFETCH(QString, line);
    FakePlatform p;
    p.libraryLoads = loads;
    if (!missing.isEmpty()) p.missing.push_back(missing.toStdString());
    g_core.consumed = consumed;
    bool uiRan = false;
    // The comma expression notes that the callback ran and then returns uiResult.
    QCOMPARE(runLauncher(p, [&](const LaunchPlan&) { return uiRan = true, uiResult; }), code);
    // A null QString compares equal to the empty text in the rows, so rows without a message need
    // no special case.
    QCOMPARE(p.lines.empty() ? QString() : QString::fromStdString(p.lines.front()), line);
    QCOMPARE(uiRan, loads && missing != "pendrell_core_main_args" && missing != "free_c_args" &&
                        !consumed);
    if (consumed) QCOMPARE(g_core.freeCalls, 0);  // a null list is not released
  }

  void runningInstanceGetsTheLaunch() {
    FakePlatform bare;
    bare.running = Instance::Running;
    QCOMPARE(runLauncher(bare, [](const LaunchPlan&) { return 0; }), 1);
    // The whole list is compared, so it also shows that a launch that ends here attaches no
    // console and sets up no COM apartment.
    QCOMPARE(bare.calls, (std::vector<std::string>{"probe+claim", "front"}));

    FakePlatform link;
    link.running = Instance::Running;
    link.args = A({"orvanta://connect/1", "--relay"});
    QCOMPARE(runLauncher(link, [](const LaunchPlan&) { return 0; }), 1);
    QCOMPARE(link.calls,
             (std::vector<std::string>{"probe+claim", "handover orvanta://connect/1 --relay"}));

    QVERIFY(link.lines.empty());

    // Arguments the running instance does not take: the later launch says so and why.
    const auto refused = [](Arguments args) {
      // QCOMPARE leaves the enclosing function with a plain return, which a lambda that returns a
      // string cannot do. A wrong exit code or number of lines is therefore reported as a marker
      // text, which then fails the caller's comparison.
      FakePlatform later;
      later.running = Instance::Running;
      later.handOverTaken = false;
      later.args = std::move(args);
      if (runLauncher(later, [](const LaunchPlan&) { return 0; }) != 1)
        return std::string("<code>");
      return later.lines.size() == 1 ? later.lines[0] : std::string("<lines>");
    };
    // One argument over the limit, 4096 + 1 = 4097; each is short, so it is the number and not the
    // size that gets reported.
    const std::string tooMany = refused(Arguments(kHandOverMaxArguments + 1, "--relay"));
    QVERIFY2(tooMany.find("4097 arguments, more than the 4096") != std::string::npos,
             tooMany.c_str());
    // Only two arguments, but each is as long as the whole byte limit, so together they exceed it
    // and the message speaks of size.
    const std::string tooLarge = refused(Arguments(2, std::string(kHandOverMaxBytes, 'a')));
    QVERIFY2(tooLarge.find("larger than the 1 MiB") != std::string::npos, tooLarge.c_str());
    // Within both limits, so the launcher can give no more precise reason than the refusal itself.
    QCOMPARE(refused(A({"--connect", "1"})),
             std::string("The running instance did not take the arguments."));

    // A connection manager looks for the main window but never becomes the one found.
    FakePlatform cm;
    // --cmx has the connection manager's prefix without being a bypass argument, so the search
    // still takes place, but without a claim.
    cm.args = A({"--cmx"});
    QCOMPARE(runLauncher(cm, [](const LaunchPlan&) { return 0; }), 0);
    QCOMPARE(cm.calls.front(), std::string("probe"));

    // Bypass: no search; a main-role process still claims the instance.
    FakePlatform install;
    // An instance is reported as running, yet the launch ends with the UI's 0 and not with 1: the
    // answer to the probe is not acted on.
    install.running = Instance::Running;
    install.args = A({"--x", "--install"});
    QCOMPARE(runLauncher(install, [](const LaunchPlan&) { return 0; }), 0);
    QCOMPARE(install.calls.front(), std::string("probe+claim"));
    FakePlatform bypassCm;
    bypassCm.args = A({"--cm"});
    QCOMPARE(runLauncher(bypassCm, [](const LaunchPlan&) { return 0; }), 0);
    // With both a bypass and the connection manager's role there is nothing to search for or
    // claim, so the console is the first call and no probe comes before it.
    QCOMPARE(bypassCm.calls.front(), std::string("console"));
  }

  void utf16Conversion() {
    // Covers one unit that becomes two bytes (U+00E9), a surrogate pair that becomes four
    // (U+1F600) and trailing blanks that must stay.
    const std::u16string plain = u"caf\u00e9 \U0001F600  ";
    QCOMPARE(utf16ToUtf8(plain.data(), plain.size()),
             std::string("caf\xc3\xa9 \xf0\x9f\x98\x80  "));
    // One unpaired surrogate empties the whole result; the valid 'a' and 'b' around it are not
    // kept.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    QCOMPARE(utf16ToUtf8(lone, 3), std::string());
    // Both halves are present but in the wrong order, so they do not form a pair.
    const char16_t lowFirst[] = {0xDC00, 0xD800};
    QCOMPARE(utf16ToUtf8(lowFirst, 2), std::string());
    // The high surrogate is the last unit, so a converter that looks for its partner must check
    // the length first.
    const char16_t highLast[] = {u'a', 0xDBFF};
    QCOMPARE(utf16ToUtf8(highLast, 2), std::string());
    QCOMPARE(utf16ToUtf8(nullptr, 3), std::string());
    QCOMPARE(utf16ToUtf8(u"", 0), std::string());

    QCOMPARE(strictUtf8("ok \xc3\xa9 "), std::string("ok \xc3\xa9 "));
    // These three bytes would decode to U+D800, which UTF-8 does not allow even though the byte
    // pattern looks regular.
    QCOMPARE(strictUtf8("\xed\xa0\x80"), std::string());  // an encoded surrogate
    QCOMPARE(strictUtf8("\xc0\xaf"), std::string());      // overlong
    // 0xC3 announces one continuation byte, and the text ends before it.
    QCOMPARE(strictUtf8("a\xc3"), std::string());         // cut short
    QCOMPARE(strictUtf8("\xff"), std::string());
  }

  void workAreaClamp_data() {
    QTest::addColumn<Geometry>("in");
    QTest::addColumn<Rect>("area");
    QTest::addColumn<Geometry>("out");
    // Geometry holds x, y, width and height, while Rect holds left, top, right and bottom. Here
    // the right edge is 10 + 800 = 810 and the bottom 10 + 600 = 610, both inside the area.
    QTest::newRow("fits") << Geometry{10, 10, 800, 600} << Rect{0, 0, 1920, 1040}
                          << Geometry{10, 10, 800, 600};
    QTest::newRow("700 high") << Geometry{10, 10, 800, 600} << Rect{0, 0, 1920, 700}
                              << Geometry{10, 10, 800, 600};
    // The origin stays and the height gives way: 700 - 10 = 690.
    QTest::newRow("short area") << Geometry{10, 10, 800, 800} << Rect{0, 0, 1920, 700}
                                << Geometry{10, 10, 800, 690};
    // Each coordinate is raised to the area's edge, x from -50 to 0 and y from 5 to 30. The size
    // is kept because 0 + 800 and 30 + 600 both end before 1000.
    QTest::newRow("origin pulled in")
        << Geometry{-50, 5, 800, 600} << Rect{0, 30, 1000, 1000} << Geometry{0, 30, 800, 600};
    // A monitor left of the primary: negative coordinates compare as numbers, not as huge
    // unsigned values.
    QTest::newRow("negative area") << Geometry{-1900, 10, 800, 600} << Rect{-1920, 0, 0, 1040}
                                   << Geometry{-1900, 10, 800, 600};
    // The space left would be 1920 - 2000 = -80, so the width stops at 0 instead of going
    // negative; x is not moved back into the area.
    QTest::newRow("nothing left") << Geometry{2000, 10, 800, 600} << Rect{0, 0, 1920, 1040}
                                  << Geometry{2000, 10, 0, 600};
  }
  void workAreaClamp() {
    QFETCH(Geometry, in);
    QFETCH(Rect, area);
    QFETCH(Geometry, out);
    QCOMPARE(clampToWorkArea(in, area), out);
  }

  void initialGeometryUsesWorkAreasOrFallback() {
    FixedAreas areas;
    areas.atPoint = Rect{0, 0, 1920, 1040};
    areas.atRect = Rect{0, 0, 1920, 700};
    QCOMPARE(initialGeometry(areas), (Geometry{10, 10, 800, 600}));
    // The second query gets edges, not a size: the default window from (10, 10) ends at 10 + 800
    // and 10 + 600.
    QCOMPARE(areas.askedRect, (Rect{10, 10, 810, 610}));
    areas.atPoint = Rect{100, 40, 1920, 1040};
    areas.atRect = Rect{100, 40, 1920, 500};
    // The origin is the first area's corner plus 10 each way, (110, 50). The second area then
    // limits the height to 500 - 50 = 450, while 110 + 800 = 910 still fits the width.
    QCOMPARE(initialGeometry(areas), (Geometry{110, 50, 800, 450}));
    FixedAreas none;  // no monitor information: (0, 0) to (1280, 984)
    QCOMPARE(initialGeometry(none), (Geometry{10, 10, 800, 600}));
    FixedAreas small;
    // The two queries fall back separately: without an area at the point the origin is (10, 10),
    // but the rectangle's area still cuts the size to 640 - 10 = 630 by 480 - 10 = 470.
    small.atPoint = std::nullopt;
    small.atRect = Rect{0, 0, 640, 480};
    QCOMPARE(initialGeometry(small), (Geometry{10, 10, 630, 470}));
  }

  void handOverMessage() {
    // An empty argument, a line break and a non-ASCII character must all survive, which an
    // encoding that merely joined the arguments with line breaks could not manage.
    const HandOver message{InstanceAction::HandOver, A({"--connect", "", "x\ny", "\xc3\xa9"})};
    const std::string bytes = encodeHandOver(message);
    QCOMPARE(decodeHandOver(bytes), std::optional<HandOver>(message));
    const HandOver front{InstanceAction::BringToFront, {}};
    QCOMPARE(decodeHandOver(encodeHandOver(front)), std::optional<HandOver>(front));

    size_t size = 0;
    // Tries every proper prefix, the empty one included: a message that arrives in pieces must
    // never be taken for complete or broken before its last byte.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      QCOMPARE(scanHandOver(std::string_view(bytes).substr(0, cut), &size), HandOverScan::NeedMore);
    // The scan accepts bytes after the message and reports where it ends, whereas decodeHandOver
    // below wants exactly one message and refuses even a single extra byte.
    QCOMPARE(scanHandOver(bytes + "trailing", &size), HandOverScan::Complete);
    QCOMPARE(size, bytes.size());
    QVERIFY(!decodeHandOver(bytes + "x"));
    // Foreign data is refused at once rather than answered with NeedMore, which would keep a
    // reader waiting.
    QCOMPARE(scanHandOver("GET / HTTP/1.1", &size), HandOverScan::Broken);
    std::string badVersion = bytes;
    badVersion[4] = 9;
    QCOMPARE(scanHandOver(badVersion, &size), HandOverScan::Broken);
    // A length beyond the limit is refused before anything is buffered.
    std::string huge = encodeHandOver(HandOver{InstanceAction::HandOver, A({"a"})});
    // Overwrites the length of the only argument with a value far beyond the 1 MiB limit. The
    // bytes it promises are not there, yet the answer must be Broken and not NeedMore.
    huge[10] = '\xff', huge[11] = '\xff', huge[12] = '\xff', huge[13] = '\x7f';
    QCOMPARE(scanHandOver(huge, &size), HandOverScan::Broken);
    std::string many = encodeHandOver(front);
    // The same for the number of arguments: the message carries none, and the inflated count has
    // to be refused without waiting for them to arrive.
    many[6] = '\xff', many[7] = '\xff';
    QCOMPARE(scanHandOver(many, &size), HandOverScan::Broken);
  }
};

// Runs the tests without creating an application object, so nothing tested here may depend on an
// event loop or a window system.
QTEST_APPLESS_MAIN(TestLaunchLogic)
#include "test_launch_logic.moc"
