// The plugin models without a core: the plugin list's decoding (bad elements end it, missing
// "source" or "meta" skip one), install and uninstall messages ("finished" ends both), the order
// with installed plugins first, the plugin message box event, the descriptors' replace-or-append
// rule, "plugin_reload" and "plugin_option", the exact text of a control's message, the one true
// option text, and "native_ui" (numbers are checked, never kept or called).
#include <QSignalSpy>
#include <QTest>

#include "settings/model/plugin_manager.h"
#include "settings/model/plugin_ui_models.h"
#include "shell/dialogs/native_ui_handler.h"

using namespace orvanta;

namespace {

// Global because Qt's message handler is a plain function pointer and cannot carry a capture.
// Tests read it to check what was logged.
QStringList g_log;

// Severity and context are dropped and the text is not passed on, so while this handler is
// installed, messages show up in g_log and not on the console.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
  g_log << text;
}

EventMap json(const char* text) {
  return EventMap::parse(text);
}

// A list element; drop names keys to leave out ("meta.author" for one inside "meta").
EventMap plugin(const std::string& id, const std::string& installed, const QStringList& drop = {}) {
  // Builds an element that decodes without error, so each test breaks just the part it is about.
  // An empty installed argument stands for a plugin that is not installed; the version on offer is
  // always "1.0".
  EventMap p = {{"source", {{"name", "src"}}},
                {"meta",
                 {{"id", id},
                  {"name", "Name " + id},
                  {"version", "1.0"},
                  {"author", "me"},
                  {"publish_info", {{"last_released", "2024-05-06T07:08:09+00:00"}}}}},
                {"installed_version", installed}};
  // At most two levels are understood: "source" erases a top-level key, while "meta.author" splits
  // into "meta" and "author" and erases the inner one. A third part would be ignored.
  for (const QString& d : drop) {
    const QStringList path = d.split(QLatin1Char('.'));
    if (path.size() == 1) {
      p.erase(path[0].toStdString());
    } else {
      p[path[0].toStdString()].erase(path[1].toStdString());
    }
  }
  return p;
}

EventMap array(std::initializer_list<EventMap> items) {
  // Starting from an explicit array keeps the result a list even when there are no items.
  EventMap a = EventMap::array();
  for (const EventMap& e : items) a.push_back(e);
  return a;
}

EventMap listEvent(std::initializer_list<EventMap> items) {
  // The list travels as JSON text inside the event, not as a nested array, hence the dump().
  // otherManagerEvents shows that a real array in this place is an error.
  return EventMap{{"name", "plugin_manager"}, {"plugin_list", array(items).dump()}};
}

QStringList ids(const PluginManager& m) {
  QStringList out;
  // Keeps the manager's own order, so comparing the result checks the sorting as well as the
  // contents.
  for (const PluginInfoRef& p : m.plugins()) out << p->meta.id;
  return out;
}

// The texts are read as Latin-1, so keep the arguments to plain ASCII.
UiType button(const char* key, const char* text) {
  return UiType{UiType::Kind::button, QString::fromLatin1(key), QString::fromLatin1(text)};
}

}  // namespace

// The slots feed hand-written events straight into the models and check three things: the
// resulting state, the number of change signals and the captured log. Faults in decoded content
// tend to be logged, while event fields of the wrong kind throw EventValueError, and the tests
// tell the two apart.
class TestPluginModels : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this before every test function and each data row, so log checks never see
  // messages of an earlier row.
  void init() {
    g_log.clear();
    qInstallMessageHandler(captureLog);
  }
  // A null handler brings back Qt's default one, so nothing writes to g_log between tests.
  void cleanup() { qInstallMessageHandler(nullptr); }

  // --- The plugin list --------------------------------------------------------------------------

  void listDecoding_data() {
    // Each row gives the list text, the ids expected in order, and whether decoding must log a
    // failure. A skipped element logs nothing; one that ends the list does.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("logged");
    const auto text = [](std::initializer_list<EventMap> items) {
      return QString::fromStdString(array(items).dump());
    };
    // b and d are installed and move ahead, a and c follow. Inside each group the order of the
    // list is kept, which an unstable sort would not ensure.
    QTest::newRow("installed first, stable")
        << text({plugin("a", ""), plugin("b", "1.0"), plugin("c", ""), plugin("d", "0.9")})
        << QStringList{"b", "d", "a", "c"} << false;
    // Decoding stops at c, so the sound element d is not reached. What was read before, a and b,
    // is kept and still sorted, giving b, a.
    QTest::newRow("third lacks meta.author: the first two stay")
        << text({plugin("a", ""), plugin("b", "1.0"), plugin("c", "", {"meta.author"}),
                 plugin("d", "")})
        << QStringList{"b", "a"} << true;
    // Here a lacks "source" and is passed over while b and c are still read. The null "meta" case
    // has the next row to itself.
    QTest::newRow("no source or null meta: skipped silently")
        << text({plugin("a", "", {"source"}), EventMap(plugin("b", "")), plugin("c", "")})
        << QStringList{"b", "c"} << false;
    EventMap nullMeta = plugin("n", "");
    nullMeta["meta"] = nullptr;
    QTest::newRow("null meta") << text({nullMeta, plugin("c", "")}) << QStringList{"c"} << false;
    // A missing key differs from an empty text: "" is a valid "not installed", whereas leaving the
    // key out is a fault that stops decoding at b.
    QTest::newRow("no installed_version ends the list")
        << text({plugin("a", ""), plugin("b", "", {"installed_version"}), plugin("c", "")})
        << QStringList{"a"} << true;
    QTest::newRow("an element that is not an object")
        << text({plugin("a", ""), 7, plugin("c", "")}) << QStringList{"a"} << true;
    // The number 2 is not converted to "2"; the element counts as faulty and a alone remains.
    EventMap wrongKind = plugin("w", "");
    wrongKind["meta"]["version"] = 2;
    QTest::newRow("a number where a text is due")
        << text({plugin("a", ""), wrongKind}) << QStringList{"a"} << true;
    // Text that does not parse and JSON of the wrong shape both end in an empty list and a log
    // entry, not in an exception.
    QTest::newRow("not JSON") << QStringLiteral("[{") << QStringList{} << true;
    QTest::newRow("not a list") << QStringLiteral("{}") << QStringList{} << true;
  }
  void listDecoding() {
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    QFETCH(bool, logged);
    PluginManager m;
    QSignalSpy told(&m, &PluginManager::changed);
    m.handleEvent(EventMap{{"name", "plugin_manager"}, {"plugin_list", list.toStdString()}});
    QCOMPARE(ids(m), expected);
    // Listeners are told exactly once in every row, even when decoding failed, since the list may
    // have changed up to the faulty element.
    QCOMPARE(told.size(), 1);
    const bool failed = !g_log.filter(QStringLiteral("Failed to decode ")).isEmpty();
    QCOMPARE(failed, logged);
    // The log must quote the complete list text as received, so a failure can be traced to its
    // input.
    if (logged) QVERIFY(g_log.join('\n').contains(QStringLiteral(",  plugin list '") + list + "'"));
  }

  void decodedFields() {
    PluginManager m;
    EventMap p = plugin("a", "0.9");
    // An unreadable date must not make the element faulty: it falls back to the epoch, checked
    // below as 0 milliseconds, and the plugin stays in the list without an invalid reason.
    p["meta"]["publish_info"]["published"] = "not a date";
    m.handleEvent(listEvent({p}));
    const PluginInfoRef a = m.getPlugin(QStringLiteral("a"));
    QVERIFY(a);
    QCOMPARE(a->invalidReason, QString());
    QCOMPARE(a->meta.publishInfo.lastReleased,
             QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    QCOMPARE(a->meta.publishInfo.published.toMSecsSinceEpoch(), 0);
    QVERIFY(a->installed());
    // Installed is "0.9" and the offered version is "1.0", so an update is due.
    QVERIFY(a->needUpdate());
    QVERIFY(!m.getPlugin(QStringLiteral("zz")));
  }

  // "finished" or an empty message ends an install and an uninstall alike; any other message is
  // progress. The plugin's listeners and the manager's are told every time.
  void installAndUninstallMessages_data() {
    // The kind column is used as the key of the event, with the message as its value, so one test
    // body serves both install and uninstall.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // An install message carries no version. The "1.0" expected afterwards can come only from the
    // plugin's own metadata in the list.
    QTest::newRow("install finished") << "plugin_install"
                                      << "finished"
                                      << ""
                                      << "1.0";
    QTest::newRow("install empty") << "plugin_install"
                                   << ""
                                   << ""
                                   << "1.0";
    QTest::newRow("install progress") << "plugin_install"
                                      << "Downloading 40%"
                                      << ""
                                      << "";
    QTest::newRow("uninstall finished") << "plugin_uninstall"
                                        << "finished"
                                        << "1.0"
                                        << "";
    QTest::newRow("uninstall empty") << "plugin_uninstall"
                                     << ""
                                     << "1.0"
                                     << "";
    // An error text is handled like progress: the installed version stays, so a failed uninstall
    // does not make the plugin look removed.
    QTest::newRow("uninstall error") << "plugin_uninstall"
                                     << "Access denied"
                                     << "1.0"
                                     << "1.0";
  }
  void installAndUninstallMessages() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, before);
    QFETCH(QString, after);
    PluginManager m;
    // x is installed and listed first, so the order x, a holds whether a is installed or not, and
    // one order check at the end fits every row.
    m.handleEvent(listEvent({plugin("x", "2.0"), plugin("a", before.toStdString())}));
    // The reference and the spy are taken before the message. They see the change only if the
    // manager updates this same object instead of swapping in a new one.
    PluginInfoRef a = m.getPlugin(QStringLiteral("a"));
    QSignalSpy pluginTold(a.get(), &PluginInfo::changed);
    QSignalSpy managerTold(&m, &PluginManager::changed);
    m.handleEvent(EventMap{
        {"name", "plugin_manager"}, {kind.toStdString(), message.toStdString()}, {"id", "a"}});
    QCOMPARE(a->installedVersion, after);
    QCOMPARE(pluginTold.size(), 1);
    QCOMPARE(managerTold.size(), 1);
    QVERIFY(g_log.join('\n').contains(QStringLiteral("Plugin 'a' ")));
    QCOMPARE(ids(m), (QStringList{"x", "a"}));
  }

  // Sorting must run again after an install: with a installed, finishing c turns a, b, c into a,
  // c, b.
  void installMovesThePluginForward() {
    PluginManager m;
    m.handleEvent(listEvent({plugin("a", "1.0"), plugin("b", ""), plugin("c", "")}));
    m.handleEvent(json(R"({"name":"plugin_manager","plugin_install":"","id":"c"})"));
    QCOMPARE(ids(m), (QStringList{"a", "c", "b"}));
  }

  void otherManagerEvents() {
    PluginManager m;
    m.handleEvent(listEvent({plugin("a", "")}));
    // Created after the list event, so that event's own signal is not counted.
    QSignalSpy told(&m, &PluginManager::changed);
    // Unknown id: logged, nobody told.
    m.handleEvent(json(R"({"name":"plugin_manager","plugin_install":"finished","id":"zz"})"));
    QCOMPARE(told.size(), 0);
    // An install message without an id.
    m.handleEvent(json(R"({"name":"plugin_manager","plugin_install":"finished"})"));
    // A missing id is caught and logged by the manager, whereas the non-text list below reaches
    // the caller as an exception.
    QVERIFY(g_log.last().startsWith(QStringLiteral("Failed to handle manager event: ")));
    // A list that is not a text is an error of the event; nothing changes.
    QVERIFY_THROWS_EXCEPTION(EventValueError,
                             m.handleEvent(json(R"({"name":"plugin_manager","plugin_list":[]})")));
    // The failed event must leave the earlier list as it was, not emptied.
    QCOMPARE(ids(m), QStringList{"a"});
  }

  void pluginEventMessageBox() {
    QList<EventMap> boxes;
    // The box is passed in as a callback, so the test can collect what would be shown without
    // opening a dialog.
    auto box = [&boxes](const EventMap& c) { boxes << c; };
    const auto event = [](const std::string& content) {
      return EventMap{{"name", "plugin_event"}, {"content", content}};
    };
    const EventMap msgBox{{"type", "info"}, {"title", "T"}, {"text", "x"}, {"link", ""}};
    // The content is JSON text again: "t" selects the type and "c" holds what the callback
    // receives.
    handlePluginEvent(event(EventMap{{"t", "MsgBox"}, {"c", msgBox}}.dump()), box);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]["title"].get<std::string>(), std::string("T"));
    handlePluginEvent(event(EventMap{{"t", "Other"}, {"c", EventMap::object()}}.dump()), box);
    handlePluginEvent(event("not json"), box);
    // Neither the unknown type nor the unparseable content reached the callback, so the count is
    // still the 1 from the first event. Of the two, the bad JSON is what the last log entry
    // reports.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(g_log.last().startsWith(QStringLiteral("Json decode plugin event content failed: ")));
    QVERIFY_THROWS_EXCEPTION(
        EventValueError, handlePluginEvent(event(EventMap{{"t", "MsgBox"}, {"c", 3}}.dump()), box));
  }

  // --- Descriptors and options --------------------------------------------------------------

  void pluginModelAdd_data() {
    QTest::addColumn<QList<QList<UiType>>>("batches");
    QTest::addColumn<QList<UiType>>("expected");
    QTest::newRow("replace in place, append new")
        << QList<QList<UiType>>{{button("A", "1"), button("B", "1")},
                                {button("A", "2"), button("C", "1")}}
        << QList<UiType>{button("A", "2"), button("B", "1"), button("C", "1")};
    // The rule also holds inside a single batch: the second X replaces the first, so the later
    // text wins and no duplicate key is left.
    QTest::newRow("repeated key in one batch")
        << QList<QList<UiType>>{{button("X", "1"), button("X", "2")}}
        << QList<UiType>{button("X", "2")};
    // Descriptors are matched by key alone. A different kind does not make a second entry; it
    // takes over the place of the old one.
    QTest::newRow("a checkbox replaces a button of its key")
        << QList<QList<UiType>>{{button("K", "b")}, {UiType{UiType::Kind::checkbox, "K", "c"}}}
        << QList<UiType>{UiType{UiType::Kind::checkbox, "K", "c"}};
  }
  void pluginModelAdd() {
    QFETCH(QList<QList<UiType>>, batches);
    QFETCH(QList<UiType>, expected);
    PluginModel model;
    QSignalSpy told(&model, &PluginModel::changed);
    for (const auto& batch : batches) model.add(batch);
    QCOMPARE(model.uiList(), expected);
    // One signal per add() call, not per descriptor: two batches with four buttons between them
    // give two signals.
    QCOMPARE(told.size(), batches.size());
  }

  void reloadingAndOptions() {
    PluginUiModels models;
    const auto reload = [&](const char* location, const char* ui) {
      // Like the plugin list, "ui" is passed as text that holds JSON.
      models.handleReloading(
          EventMap{{"name", "plugin_reload"}, {"id", "p"}, {"location", location}, {"ui", ui}});
    };
    // Only unknown kinds: no location model.
    reload("client|remote|toolbar|display", R"([{"t":"Slider","c":{"key":"s"}}])");
    // Kinds that are not known are left out, and with nothing left to add the model is not even
    // created, so a view can take a null model to mean no controls.
    QVERIFY(!models.getLocationModel());
    // A faulty element: logged, nothing of the event added.
    reload("host|main|settings|plugin",
           R"([{"t":"Button","c":{"key":"ok"}},{"t":"Checkbox","c":{"key":5}}])");
    // The button "ok" decodes before the checkbox with the numeric key fails, yet no model exists
    // for the plugin. The whole list must therefore be decoded before anything is added.
    QVERIFY(!models.getPluginModel(QStringLiteral("p")));
    QVERIFY(g_log.last().startsWith(QStringLiteral("Failed handleReloading, json decode of ui, ")));
    // The message ends in a space even with nothing after it; this pins the exact log text.
    QVERIFY(g_log.last().endsWith(QLatin1Char(' ')));
    reload("host|main|settings|plugin",
           R"([{"t":"Checkbox","c":{"key":"k","text":"Label","tooltip":"","action":""}}])");
    auto model = models.getPluginModel(QStringLiteral("p"));
    QVERIFY(model);
    QCOMPARE(model->uiList(), (QList<UiType>{UiType{UiType::Kind::checkbox, "k", "Label"}}));

    // An option event for a key no control has built is dropped; one that exists is set.
    const EventMap option{{"name", "plugin_option"},
                          {"location", "host|main|settings|plugin"},
                          {"id", "p"},
                          {"key", "k"},
                          {"value", "1"}};
    models.handleOption(option);
    // Asking for the option model is what creates it, as a control would. The event just before
    // came too early and left nothing behind, so the value is still unset.
    auto opt = models.getOptionModel(QStringLiteral("host|main|settings|plugin"),
                                     QStringLiteral("p"), QString(), QStringLiteral("k"));
    QVERIFY(!opt->value());
    QSignalSpy told(opt.get(), &OptionModel::changed);
    // The same event sent again now finds a model, sets it and signals once.
    models.handleOption(option);
    QCOMPARE(opt->value(), std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(told.size(), 1);
    // The value must be a text: the number 1 is refused with an exception and not turned into "1".
    EventMap bad = option;
    bad["value"] = 1;
    QVERIFY_THROWS_EXCEPTION(EventValueError, models.handleOption(bad));

    // Disabling the plugin takes its descriptors away.
    models.clearPlugin(QStringLiteral("p"));
    QVERIFY(!models.getPluginModel(QStringLiteral("p")));
  }

  // The message's keys in their order, all texts; names outside ASCII as UTF-8.
  void messageText() {
    const MsgFromUi msg{.id = QStringLiteral("p"),
                        .name = QStringLiteral("Écran ☂"),
                        .location = QStringLiteral("host|main|settings|plugin"),
                        .key = QStringLiteral("k"),
                        .value = QStringLiteral("0"),
                        .action = QString()};
    // The "c" after É is written as \x63 on purpose: a hex escape takes in every hex digit that
    // follows, so \x89 with a plain c behind it would be read as one longer escape. É is C3 89 in
    // UTF-8 and ☂ is E2 98 82. The comparison is byte for byte, so the order of the keys matters
    // too.
    QCOMPARE(msg.toUtf8(), QByteArray("{\"id\":\"p\",\"name\":\"\xC3\x89\x63ran \xE2\x98\x82\","
                                      "\"location\":\"host|main|settings|plugin\",\"key\":\"k\","
                                      "\"value\":\"0\",\"action\":\"\"}"));
  }

  // The comparison is with the exact text "1". Other common spellings of true, and an option that
  // was never set, count as false.
  void onlyOneIsTrue_data() {
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<bool>("isTrue");
    QTest::newRow("1") << std::optional<QString>(QStringLiteral("1")) << true;
    QTest::newRow("true") << std::optional<QString>(QStringLiteral("true")) << false;
    QTest::newRow("Y") << std::optional<QString>(QStringLiteral("Y")) << false;
    QTest::newRow("none") << std::optional<QString>() << false;
  }
  void onlyOneIsTrue() {
    QFETCH(std::optional<QString>, value);
    QFETCH(bool, isTrue);
    QCOMPARE(ConfigItem::isTrue(value), isTrue);
  }

  // --- native_ui ------------------------------------------------------------------------------

  void nativeUi() {
    PluginUiManager entries;
    NativeUiHandler handler(entries);
    // The return value says whether the event was taken. A foreign name and an unknown action both
    // give false, even when the other fields look right.
    QVERIFY(!handler.onEvent(json(R"({"name":"other","action":"select_peers","cb":1})")));
    QVERIFY(!handler.onEvent(json(R"({"name":"native_ui","action":"unknown"})")));
    // A peer selection is taken and dropped: nothing is kept, nothing called.
    QVERIFY(handler.onEvent(json(R"({"name":"native_ui","action":"select_peers","cb":4096})")));
    // Being accepted does not mean being stored: the selection leaves no entry behind.
    QVERIFY(entries.entries().isEmpty());
    // An entry without a title goes under the empty one; the same title replaces.
    QVERIFY(handler.onEvent(
        json(R"({"name":"native_ui","action":"register_ui_entry","on_tap_cb":12})")));
    // Entries are filed by title, so a missing title and the empty title in the next event mean
    // the same key.
    QVERIFY(entries.entries().contains(QString()));
    // A QPointer turns null once its widget is destroyed, which lets the test watch the replaced
    // widget go away.
    QPointer<QWidget> first = entries.entries().value(QString());
    QVERIFY(handler.onEvent(json(
        R"({"name":"native_ui","action":"register_ui_entry","on_tap_cb":13,"user_data":2,"title":""})")));
    QCOMPARE(entries.entries().size(), 1);
    QVERIFY(entries.entries().value(QString()) != first);
    // Waits while events are processed, because the old widget need not be deleted at the moment
    // of replacement. A plain check could fail too early.
    QTRY_VERIFY(!first);
    // Wrong kinds are errors of the event.
    for (const char* bad :
         {R"({"name":"native_ui","action":"select_peers"})",
          R"({"name":"native_ui","action":"select_peers","cb":"0x7fff"})",
          R"({"name":"native_ui","action":"select_peers","cb":1.5})",
          R"({"name":"native_ui","action":"select_peers","cb":1,"user_data":"x"})",
          R"({"name":"native_ui","action":"register_ui_entry","on_tap_cb":1,"title":3})"}) {
      // The list covers a missing number, a text in place of one, a fraction, a wrong user_data
      // and a numeric title. Callback numbers must be whole, so 1.5 fails as the text does.
      QVERIFY_THROWS_EXCEPTION(EventValueError, handler.onEvent(json(bad)));
    }
    // The refused registration has neither added an entry nor removed the existing one.
    QCOMPARE(entries.entries().size(), 1);
  }
};

QTEST_MAIN(TestPluginModels)
#include "test_plugin_models.moc"
