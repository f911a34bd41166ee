// Every control of the Security and Network tabs keeps its value across a restart of the
// program: a first process changes each control through the UI over the stand-in core, a second
// process (a fresh core reading the same config folder) builds the tabs anew and finds each
// control showing the changed value. One table drives both runs.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>

#include "connection_manager/model/server_model.h"
#include "settings/ui/settings_controls.h"
#include "settings/ui/settings_network_tab.h"
#include "settings/ui/settings_safety_tab.h"
#include "shell/widgets/combo_box.h"
#include "shell_fixtures/core_page_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Name of the environment variable that tells the two kinds of process apart. Unset, the program
// runs as the test itself; the test starts it again with "write" or "check".
constexpr char kPhase[] = "ORVANTA_SETTINGS_PHASE";

// What a control's functions get to work with. It owns nothing: the window is a reference, and the
// tabs belong to the window's root once the layout has taken them.
struct Tabs {
  CorePageWindow& w;
  SafetyTab* safety;
  NetworkTab* network;

  // Searches both tabs by object name. A rebuilt tab can still hold old, hidden widgets of the
  // same name, so a visible match replaces an earlier one; with none visible, the first match is
  // returned, and null if there is none. Callers should search again after a write and not keep
  // the result.
  template <class W = QWidget>
  W* find(const QString& name) const {
    W* found = nullptr;
    for (QWidget* tab : {static_cast<QWidget*>(safety), static_cast<QWidget*>(network)})
      for (W* c : tab->findChildren<W*>(name))
        if (c->isVisible() || found == nullptr) found = c;
    return found;
  }
  QString option(const QString& key) const { return w.core().mainGetOptionSync(key); }
};

// One row of the table. write runs in the first process and check in the second, so the two can
// share nothing except what was stored.
struct Control {
  QString name;
  std::function<bool(Tabs&)> write;  // changes the control through the UI; true once stored
  std::function<bool(Tabs&)> check;  // true when the control shows the changed value
};

// An option check box: a click flips it; afterwards it shows `after`.
Control box(const char* key, bool after) {
  // Converted once and captured by value, since both functions run long after this call has
  // returned.
  const QString k = QString::fromLatin1(key);
  return {k,
          [k](Tabs& t) {
            // The box does not know what text its click will store ("Y" or "N"), so success means
            // that the option differs from its value before the click.
            const QString before = t.option(k);
            auto* b = t.find<OptionCheckBox>(k);
            if (b == nullptr) return false;
            QTest::mouseClick(b->row(), Qt::LeftButton);
            return waitUntil([&] { return t.option(k) != before; });
          },
          [k, after](Tabs& t) {
            auto* b = t.find<OptionCheckBox>(k);
            return b != nullptr && b->box()->isChecked() == after;
          }};
}

Control numeric(const char* key, const char* text) {
  const QString k = QString::fromLatin1(key);
  const QString v = QString::fromLatin1(text);
  return {k,
          [k, v](Tabs& t) {
            // The row appears when the tab rebuilds after its switch was turned on.
            NumericSubRow* row = nullptr;
            // The row is assigned inside the condition and looked up anew on each poll, so after
            // the wait it points to the row that is visible now.
            if (!waitUntil([&] { return (row = t.find<NumericSubRow>(k)) && row->isVisible(); }))
              return false;
            row->field()->clear();
            QTest::keyClicks(row->field(), v);
            QTest::mouseClick(row->applyButton(), Qt::LeftButton);
            return waitUntil([&] { return t.option(k) == v; });
          },
          [k, v](Tabs& t) {
            // No wait here: in the second process the switch above the row is already stored as
            // on, so the row is expected to be there once the tabs are built.
            auto* row = t.find<NumericSubRow>(k);
            return row != nullptr && row->field()->text() == v;
          }};
}

// value is the text on the radio and stored is what the option holds: choosing "Use one-time
// password" stores "use-temporary-password".
Control radio(const QString& value, const char* key, const char* stored) {
  const QString k = QString::fromLatin1(key);
  const QString s = QString::fromLatin1(stored);
  const QString name = QStringLiteral("radio:") + value;
  return {name,
          [name, k, s](Tabs& t) {
            auto* r = t.find<SettingRadio>(name);
            if (r == nullptr) return false;
            QTest::mouseClick(r, Qt::LeftButton);
            return waitUntil([&] { return t.option(k) == s; });
          },
          [name](Tabs& t) {
            // The card follows the server model, which reads the settings on its poll.
            return waitUntil([&] {
              auto* r = t.find<SettingRadio>(name);
              return r != nullptr && r->radio()->isChecked();
            });
          }};
}

Control networkSwitch(const char* row, const char* key, const char* stored) {
  const QString name = QString::fromLatin1(row);
  const QString k = QString::fromLatin1(key);
  const QString s = QString::fromLatin1(stored);
  // Waits for the row first, because some rows appear only after the tab has learnt which server
  // is in use. If the wait runs out, r stays null and both callers report a failure.
  const auto sw = [name](Tabs& t) -> QCheckBox* {
    QWidget* r = nullptr;
    waitUntil([&] { return (r = t.find(name)) != nullptr; });
    return r ? r->findChild<QCheckBox*>(QStringLiteral("network-switch")) : nullptr;
  };
  return {name,
          [sw, k, s](Tabs& t) {
            QCheckBox* b = sw(t);
            if (b == nullptr) return false;
            QTest::mouseClick(b, Qt::LeftButton);
            return waitUntil([&] { return t.option(k) == s; });
          },
          [sw](Tabs& t) {
            QCheckBox* b = sw(t);
            return b != nullptr && b->isChecked();
          }};
}

// The order matters, as the write run works through the list on one pair of tabs: a switch has to
// come before the numeric row it brings up. The second value given to box is the tick after one
// click from the default.
QList<Control> controls() {
  QList<Control> list;
  for (const char* key : {"enable-keyboard", "enable-remote-printer", "enable-clipboard",
                          "enable-file-transfer", "enable-audio", "enable-camera",
                          "enable-terminal", "enable-tunnel", "enable-remote-restart",
                          "enable-record-session", "enable-block-input", "enable-privacy-mode"})
    list << box(key, false);
  list << box("allow-remote-config-modification", true);
  list << box("enable-lan-discovery", true);  // shown reversed: "Deny LAN discovery"
  // The port row exists only while direct-server is on, so the switch is written first. The
  // timeout row on the next line depends on its switch in the same way.
  list << box("direct-server", true) << numeric("direct-access-port", "2222");
  list << box("allow-auto-disconnect", true) << numeric("auto-disconnect-timeout", "15");
  list << box("keep-awake-during-incoming-sessions", false);
  // Written out by hand because the combo shows one text and stores another: the first entry
  // stores "password" and reads "Accept sessions via password".
  list << Control{QStringLiteral("approve-mode"),
                  [](Tabs& t) {
                    auto* c = t.find<ComboBox>(QStringLiteral("approve-mode"));
                    if (c == nullptr) return false;
                    c->pick(0);
                    return waitUntil([&] {
                      return t.option(QStringLiteral("approve-mode")) == QLatin1String("password");
                    });
                  },
                  [](Tabs& t) {
                    return waitUntil([&] {
                      auto* c = t.find<ComboBox>(QStringLiteral("approve-mode"));
                      return c && c->shownValue().value() ==
                                      QLatin1String("Accept sessions via password");
                    });
                  }};
  list << radio(QStringLiteral("Use one-time password"), "verification-method",
                "use-temporary-password");
  list << radio(QStringLiteral("8"), "temporary-password-length", "8");
  // This row is a SettingCheckRow and not an OptionCheckBox, so box() would not find it. Its check
  // polls, as the radios do.
  list << Control{
      QStringLiteral("allow-numeric-one-time-password"),
      [](Tabs& t) {
        auto* r = t.find<SettingCheckRow>(QStringLiteral("allow-numeric-one-time-password"));
        if (r == nullptr) return false;
        QTest::mouseClick(r, Qt::LeftButton);
        return waitUntil([&] {
          return t.option(QStringLiteral("allow-numeric-one-time-password")) == QLatin1String("Y");
        });
      },
      [](Tabs& t) {
        return waitUntil([&] {
          auto* r = t.find<SettingCheckRow>(QStringLiteral("allow-numeric-one-time-password"));
          return r && r->box()->isChecked();
        });
      }};
  // Ticking this row opens an editor instead of writing at once. The option is read as soon as the
  // dialog has closed, so the value has to be stored by then.
  list << Control{QStringLiteral("whitelist"),
                  [](Tabs& t) {
                    QTest::mouseClick(t.find<SettingCheckRow>(QStringLiteral("whitelist")),
                                      Qt::LeftButton);
                    if (!t.w.waitDialog()) return false;
                    auto* editor = t.w.dialog()->findChild<QPlainTextEdit*>();
                    if (editor == nullptr) return false;
                    editor->setPlainText(QStringLiteral("10.0.0.0/8"));
                    QTest::mouseClick(t.w.button(QStringLiteral("OK")), Qt::LeftButton);
                    return t.w.waitClosed() &&
                           t.option(QStringLiteral("whitelist")) == QLatin1String("10.0.0.0/8");
                  },
                  [](Tabs& t) {
                    auto* r = t.find<SettingCheckRow>(QStringLiteral("whitelist"));
                    return r && r->box()->isChecked() && r->warningIcon() != nullptr;
                  }};
  // These rows carry the same name as their option. The last two are built only when no public
  // server is in use, which the parent's settings take care of.
  list << networkSwitch("allow-websocket", "allow-websocket", "Y");
  list << networkSwitch("allow-insecure-tls-fallback", "allow-insecure-tls-fallback", "Y");
  list << networkSwitch("disable-udp", "disable-udp", "Y");
  list << Control{
      QStringLiteral("proxy"),
      [](Tabs& t) {
        QTest::mouseClick(t.find(QStringLiteral("proxy")), Qt::LeftButton);
        if (!t.w.waitDialog()) return false;
        t.w.dialog()
            ->findChild<QLineEdit*>(QStringLiteral("proxy-address"))
            ->setText(QStringLiteral("socks5://proxy.example:1080"));
        QTest::mouseClick(t.w.button(QStringLiteral("OK")), Qt::LeftButton);
        // Closing is the only sign of success here; the stored address itself is compared in the
        // second process.
        return t.w.waitClosed();
      },
      [](Tabs& t) {
        QTest::mouseClick(t.find(QStringLiteral("proxy")), Qt::LeftButton);
        if (!t.w.waitDialog()) return false;
        // Read before the dialog is dismissed, because its fields may not outlive it.
        const QString shown =
            t.w.dialog()->findChild<QLineEdit*>(QStringLiteral("proxy-address"))->text();
        t.w.dismissAll();
        return t.w.waitClosed() && shown == QLatin1String("socks5://proxy.example:1080");
      }};
  return list;
}

// One run of the program: the tabs over a fresh core in the test's folder; writes or checks every
// control.
int runPhase(const QString& phase) {
  // Uses the folder handed down by the parent process. Both runs share it, which is how the second
  // one finds what the first one stored.
  StandInCore core(StandInCore::ParentsFolder{});
  if (!core.load()) return 1;
  std::unique_ptr<CorePageWindow> w = makeCorePageWindow(core);
  auto* layout = new QHBoxLayout(w->root());
  // The tabs are created without a parent; addWidget hands them to the root widget, which deletes
  // them along with the window.
  Tabs tabs{*w, new SafetyTab(w->ctx()), new NetworkTab(w->ctx())};
  layout->addWidget(tabs.safety);
  layout->addWidget(tabs.network);
  // Brings the password settings into the model before the first control is touched; the pause
  // after it lets remaining answers arrive and the tabs settle.
  waitTask(w->ctx().globalFFI()->model<ServerModel>().updatePasswordModel());
  QTest::qWait(200);
  int failures = 0;
  for (const Control& c : controls()) {
    // A failed control does not stop the run, so one run names all the controls that fail. The
    // exit code then tells the parent.
    const bool ok = phase == QLatin1String("write") ? c.write(tabs) : c.check(tabs);
    if (!ok) {
      std::fprintf(stderr, "%s: %s failed\n", qPrintable(phase), qPrintable(c.name));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

class TestSettingsRestart : public QObject {
  Q_OBJECT

 private slots:
  void everyControlRoundTripsAcrossARestart() {
    // The core is loaded in the runs only.
    StandInCore core;
    // An own server makes the TLS fallback and UDP rows appear, and "not installed" keeps the
    // Security tab from starting locked. Either one set the other way would leave controls that
    // cannot be found or clicked.
    QVERIFY(
        core.writeSettings("{\"system\": {\"using_public_server\": false, \"installed\": false}}"));
    for (const char* phase : {"write", "check"}) {
      QProcess run;
      // Starts from the environment of this core, so that the child process works in the same
      // folder.
      QProcessEnvironment env = core.environment();
      env.insert(QString::fromLatin1(kPhase), QString::fromLatin1(phase));
      run.setProcessEnvironment(env);
      // Passes the child's error output through, so the names of failed controls show up in the
      // test's own output.
      run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      run.start(QCoreApplication::applicationFilePath(), {});
      // Allows two minutes per run. Waiting also keeps the runs apart: the check starts after the
      // writing process has ended.
      QVERIFY(run.waitForFinished(120000));
      // Both parts are needed, since the exit code means nothing after a crash.
      QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, phase);
    }
  }
};

// Takes the place of QTEST_MAIN because the program has two roles. With a phase set it works
// through the controls and returns before QTest starts; otherwise it runs the test, which starts
// the program again twice.
int main(int argc, char** argv) {
  const QString phase = qEnvironmentVariable(kPhase);
  if (!phase.isEmpty()) {
    QApplication app(argc, argv);
    return runPhase(phase);
  }
  QApplication app(argc, argv);
  TestSettingsRestart test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_settings_restart.moc"
