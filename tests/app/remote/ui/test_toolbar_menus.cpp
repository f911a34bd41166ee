// The toolbar's Display, Keyboard and Control menus on a remote page against the stand-in core's
// simulated peer: every entry, chosen as a user would (open the toolbar button, click the row,
// through submenus), reaches the peer as the operation and values it names, or stores the value
// the core reads back; the entries that open a dialog open it. Beside the table: the custom
// scale's debounce on a fake clock, the consent dialog before typing on a Wayland peer, and the
// OS password taken only from the secure store.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

#include "base/clock.h"
#include "base/delay.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "engine.h"
#include "pendrell_test_control.h"
#include "pendrell_test_sessions.h"
#include "plugin_channels.h"
#include "remote/model/canvas_model.h"
#include "remote/model/image_model.h"
#include "remote/model/input_model.h"
#include "remote/ui/custom_scale_base.h"
#include "remote/ui/floating_overlays.h"
#include "remote/ui/kb_layout_type_chooser.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/toolbar_menu_model.h"
#include "remote/ui/toolbar_state.h"
#include "session/draggable_positions.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/session_pages_state.h"
#include "session_control.h"
#include "settings/model/plugin_events.h"
#include "settings/model/plugin_ui_models.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/menu/popup_menu.h"
#include "shell/menu/toolbar_buttons.h"
#include "shell/widgets/chat_page.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using SessionControl = testing::CoreSessionControl;

// The open menus of the window, newest last.
QList<PopupMenuRoute*> openRoutes(QWidget* window) {
  QList<PopupMenuRoute*> out;
  for (PopupMenuRoute* r : window->findChildren<PopupMenuRoute*>())
    if (!r->popped() && r->isVisible()) out << r;
  return out;
}

// The row labelled text in the newest open menu that has one.
QWidget* findRow(QWidget* window, const QString& text) {
  const QList<PopupMenuRoute*> routes = openRoutes(window);
  for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
    for (QLabel* label : (*it)->findChildren<QLabel*>())
      if (label->text() == text && label->isVisible()) return label;
  }
  return nullptr;
}

// Whether the row labelled text lies whole inside the card of its open menu, where the user sees
// it (a row can be visible while its card is still measured without it).
bool rowInItsCard(QWidget* window, const QString& text) {
  QWidget* row = findRow(window, text);
  PopupMenuRoute* route = row ? PopupMenuRoute::of(row) : nullptr;
  QWidget* card = route ? route->menu() : nullptr;
  if (card == nullptr || !card->isVisible()) return false;
  return card->rect().contains(QRect(row->mapTo(card, QPoint(0, 0)), row->size()));
}

bool clickRow(QWidget* window, const QString& text) {
  QWidget* row = nullptr;
  if (!waitUntil([&] { return (row = findRow(window, text)) != nullptr; }, 3000)) return false;
  QTest::mouseClick(row, Qt::LeftButton);
  return true;
}

}  // namespace

class TestToolbarMenus : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<SessionControl> control_;
  std::unique_ptr<ShellWindow> window_;
  QPointer<RemotePage> page_;
  decltype(&::pendrell_test_ui_actions) uiActions_ = nullptr;
  decltype(&::pendrell_test_free) freeText_ = nullptr;

  RemotePage* openPage(const QString& peer) {
    WindowContext& ctx = window_->ctx();
    SessionPageArgs args;
    args.id = peer;
    auto* state = new ToolbarState(ctx);
    auto* page = new RemotePage(ctx, args, state, window_->window.get());
    state->setParent(page);
    const QSize size = window_->window->size();
    page->setGeometry(0, 28, size.width(), size.height() - 28);
    page->show();
    return page;
  }

  bool ready(RemotePage& page) {
    return waitUntil(
        [&] {
          FFI& f = page.ffi();
          return !f.model<ImageModel>().image().isNull() &&
                 !f.ffiModel().waitForFirstImage.value() &&
                 f.model<CanvasModel>().size().width() > 0 &&
                 !f.ffiModel().pi().version.isEmpty() &&
                 f.model<QualityMonitorModel>().data().codecFormat.has_value();
        },
        8000);
  }

  // Deletes the page and waits until its session is closed.
  void closePage(RemotePage* page) {
    const QString peer = page->id();
    delete page;
    QVERIFY(waitUntil([&] { return !window_->ctx().locator().isRegistered<FFI>(peer); }));
  }

  void closeMenus() {
    for (PopupMenuRoute* r : openRoutes(window_->window.get())) r->pop();
    QCoreApplication::processEvents();
  }

  IconSubmenuButton* button(const char* name) {
    IconSubmenuButton* b = nullptr;
    waitUntil([&] {
      b = page_ ? page_->findChild<IconSubmenuButton*>(QLatin1String(name)) : nullptr;
      return b != nullptr && b->isVisible();
    });
    return b;
  }

  // Opens the menu, then clicks each label of path in turn.
  bool choose(const char* menu, const QStringList& path) {
    closeMenus();
    // A closed menu goes on the next turn; until then its button would take a press as "close".
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The menu reads the session when it opens: a state that an earlier choice is still
    // settling shows at the next opening.
    for (int attempt = 0; attempt < 3; ++attempt) {
      IconSubmenuButton* b = button(menu);
      if (!b) return false;
      b->press();
      bool all = true;
      for (const QString& step : path)
        if (!clickRow(window_->window.get(), step)) {
          all = false;
          break;
        }
      if (all) return true;
      closeMenus();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QTest::qWait(300);
    }
    qWarning() << "no rows" << path;
    return false;
  }

  // The entries the peer received since mark.
  QJsonArray since(int mark) {
    const QJsonArray all = control_->record(page_->ffi().sessionId());
    QJsonArray out;
    for (int i = mark; i < all.size(); ++i) out.append(all[i]);
    return out;
  }
  // The peer option "os-password" the core keeps; the empty text forgets it.
  void keepOsPassword(FFI& ffi, const QString& password) {
    waitTask(orvanta::core(window_->ctx())
                 .sessionPeerOption(ffi.sessionId(), QStringLiteral("os-password"), password));
  }

  bool received(int mark, const QJsonObject& expected) {
    return waitUntil([&] {
      for (const QJsonValue& v : since(mark)) {
        const QJsonObject o = v.toObject();
        bool all = true;
        for (auto it = expected.begin(); it != expected.end(); ++it)
          all = all && o.value(it.key()) == it.value();
        if (all) return true;
      }
      return false;
    });
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    control_ = std::make_unique<SessionControl>(core_.library());
    uiActions_ = CORE_CONTROL(core_, pendrell_test_ui_actions);
    freeText_ = CORE_CONTROL(core_, pendrell_test_free);
    window_ = makeCoreRemoteWindow(core_, QSize(1300, 800));
    window_->window->show();
    // A peer whose every entry shows: SAS on, the cursor drawn apart, one implementation-less
    // privacy mode, the own virtual display driver, all codecs.
    control_->pendrell_test_sessions_configure_peer(
        "710000001",
        R"({"sas_enabled": true, "cursor_embedded": false, "display_sizes": [[1920, 1080]],
            "chat_reply_ms": 50,
            "codecs": {"vp8": true, "av1": true, "h264": true, "h265": true}})");
    page_ = openPage(QStringLiteral("710000001"));
    QVERIFY(ready(*page_));
  }

  // Every entry of the three menus, chosen on the real toolbar: what reaches the stand-in.
  void everyEntryReachesThePeer_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("path");
    // Either a record entry of the peer ("op" and fields), or a value read back from the core
    // ("get": view_style, scroll_style, image_quality, codec, keyboard_mode, reverse_wheel), or
    // "dialog": a dialog shows.
    QTest::addColumn<QJsonObject>("expected");
    const auto rec = [](const char* op, QJsonObject fields = {}) {
      fields.insert(QStringLiteral("op"), QLatin1String(op));
      return fields;
    };
    const auto get = [](const char* what, const char* value) {
      return QJsonObject{{"get", QLatin1String(what)}, {"value", QLatin1String(value)}};
    };
    const QJsonObject dialog{{"dialog", true}};
    const auto toggle = [&](const char* v) { return rec("session_toggle_option", {{"value", v}}); };
    const char* d = "toolbar-display";
    const char* k = "toolbar-keyboard";
    const char* c = "toolbar-control";
    // Display.
    QTest::newRow("adaptive") << d << QStringList{"Scale adaptive"}
                              << get("view_style", "adaptive");
    QTest::newRow("custom") << d << QStringList{"Scale custom"} << get("view_style", "custom");
    QTest::newRow("original") << d << QStringList{"Scale original"}
                              << get("view_style", "original");
    QTest::newRow("scrollbar") << d << QStringList{"Scrollbar"} << get("scroll_style", "scrollbar");
    QTest::newRow("scroll edge") << d << QStringList{"Scroll at the edges"}
                                 << get("scroll_style", "scrolledge");
    QTest::newRow("scroll auto") << d << QStringList{"Scroll automatically"}
                                 << get("scroll_style", "scrollauto");
    QTest::newRow("quality best") << d << QStringList{"Image Quality", "Good image quality"}
                                  << get("image_quality", "best");
    QTest::newRow("quality low") << d << QStringList{"Image Quality", "Optimize reaction time"}
                                 << get("image_quality", "low");
    QTest::newRow("quality balanced")
        << d << QStringList{"Image Quality", "Balanced"} << get("image_quality", "balanced");
    QTest::newRow("quality custom: stored, then the dialog")
        << d << QStringList{"Image Quality", "Custom"}
        << QJsonObject{{"get", "image_quality"}, {"value", "custom"}, {"dialog", true}};
    // VP9 last: "True color" is offered only while the peer encodes with VP9 or AV1.
    for (const char* codec : {"H264", "H265", "VP8", "AV1", "VP9"})
      QTest::newRow(qPrintable(QStringLiteral("codec ") + codec))
          << d << QStringList{"Codec", codec}
          << QJsonObject{{"get", "codec"},
                         {"value", QString::fromLatin1(codec).toLower()},
                         {"op", "session_change_prefer_codec"}};
    QTest::newRow("resolution") << d << QStringList{"Resolution", "1280x720"}
                                << rec("session_change_resolution",
                                       {{"display", 0}, {"width", 1280}, {"height", 720}});
    QTest::newRow("virtual display 2")
        << d << QStringList{"Virtual display", "Virtual display 2"}
        << rec("session_toggle_virtual_display", {{"index", 2}, {"on", true}});
    QTest::newRow("plug out all") << d << QStringList{"Virtual display", "Plug out all"}
                                  << rec("session_toggle_virtual_display",
                                         {{"index", -1}, {"on", false}});
    QTest::newRow("show remote cursor")
        << d << QStringList{"Show remote cursor"} << toggle("show-remote-cursor");
    QTest::newRow("quality monitor")
        << d << QStringList{"Show quality monitor"} << toggle("show-quality-monitor");
    QTest::newRow("mute") << d << QStringList{"Mute"} << toggle("disable-audio");
    QTest::newRow("disable clipboard")
        << d << QStringList{"Disable clipboard"} << toggle("disable-clipboard");
    QTest::newRow("lock after end")
        << d << QStringList{"Lock after session end"} << toggle("lock-after-session-end");
    QTest::newRow("true colour") << d << QStringList{"True color (4:4:4)"} << toggle("i444");
    QTest::newRow("privacy mode on") << d << QStringList{"Privacy mode"} << toggle("privacy-mode");
    QTest::newRow("privacy mode off") << d << QStringList{"Privacy mode"} << toggle("privacy-mode");
    QTest::newRow("zoom cursor (adaptive)")
        << d << QStringList{"Scale adaptive"} << get("view_style", "adaptive");
    QTest::newRow("zoom cursor") << d << QStringList{"Zoom cursor"} << toggle("zoom-cursor");
    // Keyboard.
    // Input source 2 (the stand-in's first) offers map mode alone.
    QTest::newRow("map mode") << k << QStringList{"Map mode"} << get("keyboard_mode", "map");
    QTest::newRow("input source 1")
        << k << QStringList{"Input source 1"} << get("input_source", "Input source 1");
    QTest::newRow("translate mode")
        << k << QStringList{"Translate mode beta"} << get("keyboard_mode", "translate");
    QTest::newRow("legacy mode") << k << QStringList{"Legacy mode"}
                                 << get("keyboard_mode", "legacy");
    QTest::newRow("reverse wheel")
        << k << QStringList{"Reverse mouse wheel"} << get("reverse_wheel", "Y");
    QTest::newRow("swap buttons") << k << QStringList{"Swap left-right mouse button"}
                                  << toggle("swap-left-right-mouse");
    QTest::newRow("trackpad speed") << k << QStringList{"Trackpad speed"} << dialog;
    QTest::newRow("view mode on") << k << QStringList{"View Mode"} << toggle("view-only");
    QTest::newRow("view mode off") << k << QStringList{"View Mode"} << toggle("view-only");
    QTest::newRow("show my cursor")
        << k << QStringList{"Show my cursor"} << toggle("show-my-cursor");
    QTest::newRow("view mode off again") << k << QStringList{"View Mode"} << toggle("view-only");
    // Control.
    QTest::newRow("ctrl alt del") << c << QStringList{"Insert Ctrl + Alt + Del"}
                                  << rec("session_ctrl_alt_del");
    QTest::newRow("lock") << c << QStringList{"Insert Lock"} << rec("session_lock_screen");
    QTest::newRow("block input") << c << QStringList{"Block user input"} << toggle("block-input");
    QTest::newRow("unblock input")
        << c << QStringList{"Unblock user input"} << toggle("unblock-input");
    QTest::newRow("refresh") << c << QStringList{"Refresh"}
                             << rec("session_refresh", {{"display", 0}});
    QTest::newRow("screenshot") << c << QStringList{"Take screenshot"}
                                << rec("session_take_screenshot", {{"display", 0}});
    QTest::newRow("clipboard keystrokes") << c << QStringList{"Send clipboard keystrokes"}
                                          << rec("session_input_string", {{"value", "menu text"}});
    QTest::newRow("os password (stored)")
        << c << QStringList{"OS Password"}
        << rec("session_input_os_password", {{"value_given", true}});
    QTest::newRow("restart") << c << QStringList{"Restart remote device"} << dialog;
    QTest::newRow("switch sides") << c << QStringList{"Switch Sides"} << dialog;
  }
  void everyEntryReachesThePeer() {
    QFETCH(QString, menu);
    QFETCH(QStringList, path);
    QFETCH(QJsonObject, expected);
    QVERIFY(page_);
    FFI& ffi = page_->ffi();
    OverlayDialogManager& dialogs = ffi.dialogManager();
    dialogs.dismissAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("menu text"));
    keepOsPassword(ffi, QStringLiteral("os-secret"));
    const int mark = int(control_->record(ffi.sessionId()).size());
    QVERIFY(choose(menu.toLatin1().constData(), path));
    Pendrell& core = orvanta::core(window_->ctx());
    const QUuid sid = ffi.sessionId();
    if (expected.contains(QLatin1String("get"))) {
      const QString what = expected.value(QLatin1String("get")).toString();
      const QString want = expected.value(QLatin1String("value")).toString();
      QVERIFY2(waitUntil([&] {
                 std::optional<QString> v;
                 if (what == QLatin1String("view_style"))
                   v = waitTask(core.sessionGetViewStyle(sid));
                 if (what == QLatin1String("scroll_style"))
                   v = waitTask(core.sessionGetScrollStyle(sid));
                 if (what == QLatin1String("image_quality"))
                   v = waitTask(core.sessionGetImageQuality(sid));
                 if (what == QLatin1String("codec"))
                   v = waitTask(core.sessionGetOption(sid, QStringLiteral("codec-preference")));
                 if (what == QLatin1String("keyboard_mode"))
                   v = waitTask(core.sessionGetKeyboardMode(sid));
                 if (what == QLatin1String("input_source")) v = core.mainGetInputSource();
                 if (what == QLatin1String("reverse_wheel"))
                   v = core.sessionGetReverseMouseWheelSync(sid);
                 return v == want;
               }),
               qPrintable(what + QStringLiteral(" != ") + want));
    }
    if (expected.contains(QLatin1String("op"))) {
      QJsonObject fields = expected;
      fields.remove(QLatin1String("get"));
      fields.remove(QLatin1String("value"));
      fields.remove(QLatin1String("dialog"));
      if (expected.contains(QLatin1String("value")) && !expected.contains(QLatin1String("get")))
        fields.insert(QLatin1String("value"), expected.value(QLatin1String("value")));
      QVERIFY2(received(mark, fields),
               QJsonDocument(since(mark)).toJson(QJsonDocument::Compact).constData());
    }
    if (expected.value(QLatin1String("dialog")).toBool())
      QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    dialogs.dismissAll();
    closeMenus();
    // What the choice started goes on after its first answer (read back, set the model).
    QTest::qWait(150);
  }

  // Which control entries show, over platform, permissions, view-only, version and SAS (the
  // session's state swapped in, then restored).
  void controlEntries_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("sas");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<QVariantMap>("permissions");
    QTest::addColumn<QStringList>("names");
    const QStringList common{"OS Password",   "Send clipboard keystrokes",
                             "Transfer file", "View camera",
                             "Terminal",      "TCP tunneling",
                             "Note",          "divider"};
    QTest::newRow("windows, sas, all granted")
        << "Windows"
        << "1.4.6" << true << false << QVariantMap{}
        << common + QStringList{"Insert Ctrl + Alt + Del", "Restart remote device", "Insert Lock",
                                "Block user input",        "Switch Sides",          "Refresh",
                                "Take screenshot"};
    QTest::newRow("windows without sas: no ctrl+alt+del")
        << "Windows"
        << "1.4.6" << false << false << QVariantMap{}
        << common + QStringList{"Restart remote device", "Insert Lock", "Block user input",
                                "Switch Sides",          "Refresh",     "Take screenshot"};
    QTest::newRow("linux: ctrl+alt+del, no block input")
        << "Linux"
        << "1.4.6" << false << false << QVariantMap{}
        << common + QStringList{"Insert Ctrl + Alt + Del",
                                "Restart remote device",
                                "Insert Lock",
                                "Switch Sides",
                                "Refresh",
                                "Take screenshot"};
    QTest::newRow("view only: no ctrl+alt+del, no lock")
        << "Windows"
        << "1.4.6" << true << true << QVariantMap{}
        << common + QStringList{"Restart remote device", "Block user input", "Switch Sides",
                                "Refresh", "Take screenshot"};
    QTest::newRow("keyboard denied")
        << "Windows"
        << "1.4.6" << true << false << QVariantMap{{"keyboard", false}}
        << QStringList{"Transfer file",         "View camera", "Terminal",
                       "TCP tunneling",         "Note",        "divider",
                       "Restart remote device", "Refresh",     "Take screenshot"};
    QTest::newRow("restart and block input denied")
        << "Windows"
        << "1.4.6" << true << false
        << QVariantMap{{"restart", false}, {"block_input", false}, {"keyboard", true}}
        << common + QStringList{"Insert Ctrl + Alt + Del", "Insert Lock", "Switch Sides", "Refresh",
                                "Take screenshot"};
    QTest::newRow("android: no clipboard keystrokes, restart or switch sides")
        << "Android"
        << "1.4.6" << false << false << QVariantMap{}
        << QStringList{"OS Password",   "Transfer file",  "View camera", "Terminal",
                       "TCP tunneling", "Note",           "divider",     "Insert Lock",
                       "Refresh",       "Take screenshot"};
    QTest::newRow("old peer: no switch sides")
        << "Mac OS"
        << "1.1.9" << false << false << QVariantMap{}
        << common +
               QStringList{"Restart remote device", "Insert Lock", "Refresh", "Take screenshot"};
    QTest::newRow("no version yet: no refresh")
        << "Mac OS"
        << "" << false << false << QVariantMap{}
        << common + QStringList{"Restart remote device", "Insert Lock", "Take screenshot"};
  }
  void controlEntries() {
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(bool, sas);
    QFETCH(bool, viewOnly);
    QFETCH(QVariantMap, permissions);
    QFETCH(QStringList, names);
    FfiModel& model = page_->ffi().ffiModel();
    PeerInfo& pi = model.pi();
    const QString platform0 = pi.platform, version0 = pi.version;
    const bool sas0 = pi.sasEnabled, viewOnly0 = model.viewOnly;
    const PermissionMap permissions0 = model.permissions();
    pi.platform = platform;
    pi.version = version;
    pi.sasEnabled = sas;
    model.viewOnly = viewOnly;
    PermissionMap map;
    for (auto it = permissions.begin(); it != permissions.end(); ++it)
      map.insert(it.key(), it.value().toBool());
    model.setPermissions(map);
    QStringList got;
    for (const ControlEntry& e : toolbarControls(nullptr, page_->ffi().id(), page_->ffi()))
      got << e.name;
    pi.platform = platform0;
    pi.version = version0;
    pi.sasEnabled = sas0;
    model.viewOnly = viewOnly0;
    model.setPermissions(permissions0);
    QCOMPARE(got, names);
  }

  // "Note" without an account token: the account login dialog comes first, and a login that is
  // closed opens no note; with a token the note dialog opens at once.
  void noteAsksForTheLoginFirst() {
    Pendrell& core = orvanta::core(window_->ctx());
    // Every window of the program has its global session object, which shows the login.
    FFI* global = window_->ctx().globalFFI();
    if (global == nullptr) global = &window_->ctx().initGlobalFFI();
    OverlayDialogManager& accountDialogs = global->dialogManager();
    OverlayDialogManager& sessionDialogs = page_->ffi().dialogManager();
    accountDialogs.dismissAll();
    sessionDialogs.dismissAll();
    const QString token = QStringLiteral("access_token");
    waitTask(core.mainSetLocalOption(token, QString()));
    QVERIFY(choose("toolbar-control", {"Note"}));
    QVERIFY(waitUntil([&] { return !accountDialogs.tags().isEmpty(); }));
    QVERIFY(sessionDialogs.tags().isEmpty());
    accountDialogs.dismissAll();
    QVERIFY(waitUntil([&] { return accountDialogs.tags().isEmpty(); }));
    QVERIFY(settle());
    QVERIFY(sessionDialogs.tags().isEmpty());

    waitTask(core.mainSetLocalOption(token, QStringLiteral("token-1")));
    QVERIFY(choose("toolbar-control", {"Note"}));
    QVERIFY(waitUntil([&] { return !sessionDialogs.tags().isEmpty(); }));
    QVERIFY(accountDialogs.tags().isEmpty());
    sessionDialogs.dismissAll();
    waitTask(core.mainSetLocalOption(token, QString()));
  }

  // A main window that does not answer for the screen it lies on (hidden, busy, or still
  // starting) holds no menu: the Display menu opens on the first press with its entries in its
  // card, and every other toolbar menu too.
  void menusOpenWhileTheMainWindowIsSilent() {
    Engine& engine = *window_->engine;
    const QString channel = QString::fromLatin1(plugins::kSubWindowEventChannel);
    int asked = 0;
    engine.messenger().setHandler(channel, ChannelSide::Platform,
                                  [&asked](MethodCall) -> QCoro::Task<QVariant> {
                                    ++asked;
                                    // Far longer than any menu may wait.
                                    co_await delay(std::chrono::seconds(30));
                                    co_return QVariant();
                                  });
    const struct {
      const char* menu;
      QString row;
    } menus[] = {{"toolbar-display", "Scale original"},
                 {"toolbar-control", "Refresh"},
                 {"toolbar-keyboard", "Map mode"}};
    for (const auto& m : menus) {
      closeMenus();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      IconSubmenuButton* b = button(m.menu);
      QVERIFY(b);
      b->press();
      QVERIFY2(waitUntil([&] { return rowInItsCard(window_->window.get(), m.row); }, 3000), m.menu);
    }
    QVERIFY(asked > 0);
    closeMenus();
    engine.messenger().setHandler(channel, ChannelSide::Platform, nullptr);
  }

  // Choosing "Scale custom" keeps the menu: it opens again showing the scale controls.
  void customScaleReopensWithControls() {
    QVERIFY(choose("toolbar-display", {"Scale adaptive"}));
    Pendrell& core = orvanta::core(window_->ctx());
    const QUuid sid = page_->ffi().sessionId();
    QVERIFY(waitUntil([&] { return waitTask(core.sessionGetViewStyle(sid)) == "adaptive"; }));
    QVERIFY(choose("toolbar-display", {"Scale custom"}));
    QVERIFY(waitUntil([&] {
      return window_->window->findChild<QWidget*>(QStringLiteral("custom-scale-controls")) &&
             !openRoutes(window_->window.get()).isEmpty();
    }));
    closeMenus();
  }

  // A burst of slider moves stores only the last percent, 300 ms after it; going away within
  // 300 ms stores nothing.
  void customScaleDebounce() {
    FFI& ffi = page_->ffi();
    Pendrell& core = orvanta::core(window_->ctx());
    const QUuid sid = ffi.sessionId();
    waitTask(core.sessionSetUiOption(sid, QStringLiteral("custom_scale_percent"), "100"));
    ManualClock clock;
    QList<int> changes;
    auto* controls = new CustomScaleControls(
        ffi, [&](int p) { changes << p; }, nullptr, &clock);
    controls->onSliderChanged(0.5);
    clock.advance(std::chrono::milliseconds(200));
    controls->onSliderChanged(0.6);
    clock.advance(std::chrono::milliseconds(200));
    controls->nudgeScale(+1);
    QCOMPARE(controls->scaleValue(), 461);
    clock.advance(std::chrono::milliseconds(299));
    QCOMPARE(waitTask(core.sessionGetUiOption(sid, QStringLiteral("custom_scale_percent"))),
             std::optional<QString>("100"));
    clock.advance(std::chrono::milliseconds(1));
    QVERIFY(waitUntil([&] {
      return waitTask(core.sessionGetUiOption(sid, QStringLiteral("custom_scale_percent"))) ==
             std::optional<QString>("461");
    }));
    QVERIFY(waitUntil([&] { return waitTask(core.sessionGetViewStyle(sid)) == "custom"; }));
    // The ends hold.
    for (int i = 0; i < 1000; ++i) controls->nudgeScale(+1);
    QCOMPARE(controls->scaleValue(), 1000);
    controls->onSliderChanged(0.0);
    controls->nudgeScale(-1);
    QCOMPARE(controls->scaleValue(), 5);
    // Closed within 300 ms: nothing stored.
    controls->onSliderChanged(0.25);
    clock.advance(std::chrono::milliseconds(100));
    delete controls;
    clock.advance(std::chrono::milliseconds(1000));
    QTest::qWait(100);
    QCOMPARE(waitTask(core.sessionGetUiOption(sid, QStringLiteral("custom_scale_percent"))),
             std::optional<QString>("461"));
  }

  // The edit icon of "OS Password" opens the dialog with the kept password and types nothing;
  // without one kept the entry opens the dialog, whose field starts empty.
  void osPasswordEditIcon() {
    FFI& ffi = page_->ffi();
    OverlayDialogManager& dialogs = ffi.dialogManager();
    dialogs.dismissAll();
    keepOsPassword(ffi, QStringLiteral("os-secret"));
    closeMenus();
    IconSubmenuButton* b = button("toolbar-control");
    QVERIFY(b);
    b->press();
    QAbstractButton* edit = nullptr;
    QVERIFY(waitUntil([&] {
      return (edit = window_->window->findChild<QAbstractButton*>(
                  QStringLiteral("os-password-edit"))) != nullptr;
    }));
    const int mark = int(control_->record(ffi.sessionId()).size());
    edit->click();
    QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    QLineEdit* field = nullptr;
    QVERIFY(waitUntil([&] {
      for (QLineEdit* e : window_->window->findChildren<QLineEdit*>())
        if (e->isVisible() && e->echoMode() == QLineEdit::Password) field = e;
      return field != nullptr;
    }));
    QCOMPARE(field->text(), QStringLiteral("os-secret"));
    QTest::qWait(100);
    for (const QJsonValue& v : since(mark))
      QVERIFY(v.toObject().value(QLatin1String("op")) !=
              QLatin1String("session_input_os_password"));
    dialogs.dismissAll();
    closeMenus();
    // Nothing kept: the entry opens the dialog with an empty field.
    keepOsPassword(ffi, QString());
    QVERIFY(choose("toolbar-control", {"OS Password"}));
    QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    field = nullptr;
    QVERIFY(waitUntil([&] {
      for (QLineEdit* e : window_->window->findChildren<QLineEdit*>())
        if (e->isVisible() && e->echoMode() == QLineEdit::Password) field = e;
      return field != nullptr;
    }));
    QVERIFY(field->text().isEmpty());
    dialogs.dismissAll();
  }

  // Typing on a Wayland peer asks first: Cancel sends nothing; OK with remember sends, stores the
  // permission and needs no dialog next time; the reset entry asks again.
  void waylandConsent() {
    control_->pendrell_test_sessions_configure_peer(
        "710000002", R"({"platform": "Linux", "wayland": true, "version": "1.4.6"})");
    QPointer<RemotePage> old = page_;
    old->hide();
    page_ = openPage(QStringLiteral("710000002"));
    QVERIFY(waitUntil([&] { return !page_->ffi().ffiModel().pi().version.isEmpty(); }, 8000));
    FFI& ffi = page_->ffi();
    OverlayDialogManager& dialogs = ffi.dialogManager();
    QGuiApplication::clipboard()->setText(QStringLiteral("wayland text"));
    const auto consent = [&] {
      return window_->window->findChild<QWidget*>(QStringLiteral("wayland-keyboard-consent"));
    };
    int mark = int(control_->record(ffi.sessionId()).size());
    QVERIFY(choose("toolbar-control", {"Send clipboard keystrokes"}));
    QVERIFY(waitUntil([&] { return consent() != nullptr; }));
    QVERIFY(!ffi.model<InputModel>().keyboardInputEnabled);
    window_->window->findChild<QAbstractButton*>(QStringLiteral("wayland-keyboard-cancel"))
        ->click();
    QVERIFY(waitUntil([&] { return dialogs.tags().isEmpty(); }));
    QTest::qWait(50);
    for (const QJsonValue& v : since(mark))
      QVERIFY(v.toObject().value(QLatin1String("op")) != QLatin1String("session_input_string"));
    QVERIFY(!ffi.model<InputModel>().keyboardInputEnabled);
    // OK with remember.
    QVERIFY(choose("toolbar-control", {"Send clipboard keystrokes"}));
    QVERIFY(waitUntil([&] { return consent() != nullptr; }));
    window_->window->findChild<QCheckBox*>(QStringLiteral("wayland-keyboard-remember"))->click();
    window_->window->findChild<QAbstractButton*>(QStringLiteral("wayland-keyboard-ok"))->click();
    QVERIFY(received(mark, {{"op", "session_input_string"}, {"value", "wayland text"}}));
    QVERIFY(waitUntil([&] { return dialogs.tags().isEmpty(); }));
    QVERIFY(ffi.model<InputModel>().keyboardInputEnabled);
    Pendrell& core = orvanta::core(window_->ctx());
    QCOMPARE(core.mainGetPeerOptionSync(ffi.id(), QStringLiteral("allow-wayland-keyboard")),
             QStringLiteral("Y"));
    // Next time at once.
    mark = int(control_->record(ffi.sessionId()).size());
    QVERIFY(choose("toolbar-control", {"Send clipboard keystrokes"}));
    QVERIFY(received(mark, {{"op", "session_input_string"}}));
    QVERIFY(!consent());
    // The reset asks again.
    QVERIFY(choose("toolbar-control", {"Reset Wayland keyboard choice"}) ||
            choose("toolbar-control", {"wayland-keyboard-input-reset-choice-tip"}));
    QVERIFY(waitUntil([&] {
      return core.mainGetPeerOptionSync(ffi.id(), QStringLiteral("allow-wayland-keyboard")) !=
             QLatin1String("Y");
    }));
    QVERIFY(waitUntil([&] {
      return !isWaylandKeyboardPromptSuppressedForConnection(
          window_->ctx(), ffi.sessionId().toString(QUuid::WithoutBraces));
    }));
    QVERIFY(choose("toolbar-control", {"Send clipboard keystrokes"}));
    QVERIFY(waitUntil([&] { return consent() != nullptr; }));
    dialogs.dismissAll();
    closeMenus();
    closePage(page_.data());
    page_ = old;
    page_->show();
  }

  // A session to a Mac shows the local keyboard type with the value the window holds, and the
  // entry opens the chooser for this computer's platform; other peers do not show it.
  void localKeyboardTypeForMacPeers() {
    const auto entryLabel = [&]() -> QLabel* {
      for (PopupMenuRoute* r : openRoutes(window_->window.get()))
        for (QLabel* label : r->findChildren<QLabel*>())
          if (label->isVisible() && label->text().startsWith(QStringLiteral("Local keyboard type")))
            return label;
      return nullptr;
    };
    IconSubmenuButton* b = button("toolbar-keyboard");
    QVERIFY(b);
    closeMenus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b->press();
    QVERIFY(waitUntil([&] { return !openRoutes(window_->window.get()).isEmpty(); }));
    QTest::qWait(100);
    QVERIFY(!entryLabel());
    closeMenus();

    control_->pendrell_test_sessions_configure_peer(
        "710000003", R"({"platform": "Mac OS", "version": "1.4.6"})");
    QPointer<RemotePage> old = page_;
    old->hide();
    page_ = openPage(QStringLiteral("710000003"));
    QVERIFY(ready(*page_));
    OverlayDialogManager& dialogs = page_->ffi().dialogManager();
    dialogs.dismissAll();
    kbLayoutType(window_->ctx()) = QStringLiteral("ISO");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    IconSubmenuButton* keyboard = button("toolbar-keyboard");
    QVERIFY(keyboard);
    keyboard->press();
    QLabel* label = nullptr;
    QVERIFY(waitUntil([&] { return (label = entryLabel()) != nullptr; }));
    QCOMPARE(label->text(), QStringLiteral("Local keyboard type: ISO"));
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(waitUntil([&] {
      for (QLabel* l : window_->window->findChildren<QLabel*>())
        if (l->isVisible() && l->text().contains(QStringLiteral("Select local keyboard type")) &&
            l->text().contains(QStringLiteral("Windows")))
          return true;
      return false;
    }));
    dialogs.dismissAll();
    closeMenus();
    closePage(page_.data());
    page_ = old;
    page_->show();
  }

  // The toolbar's "Text chat" opens the draggable chat window over the page, where it was last
  // dragged to (also in another session of the window); what the user types reaches the peer,
  // whose answer shows in it. A click on the page beside it dims its title and frees the page's
  // input there; a press in it makes it active again.
  void floatingChatFromToolbar() {
    closeMenus();
    DraggableKeyPosition& stored = draggablePositions(window_->ctx()).chat;
    ChatModel& chat = page_->ffi().model<ChatModel>();
    QVERIFY(choose("toolbar-chat", {"Text chat"}));
    QVERIFY(waitUntil([&] { return !chat.isChatOverlayHide(); }));
    auto* win = qobject_cast<DraggableChatWindow*>(chat.chatWindowEntry());
    QVERIFY(win != nullptr);
    QCOMPARE(win->parentWidget(), static_cast<QWidget*>(page_->overlay()));
    QVERIFY(win->isVisible());
    QCOMPARE(win->size(), QSize(250, 350));
    QVERIFY(!stored.isInvalid());
    QCOMPARE(QPointF(win->pos()), stored.pos());

    auto* view = win->findChild<ChatPage*>();
    QVERIFY(view != nullptr && !view->readOnly());
    const int mark = int(control_->record(page_->ffi().sessionId()).size());
    view->input()->setFocus();
    QTest::keyClicks(view->input(), QStringLiteral("hello peer"));
    QTest::keyClick(view->input(), Qt::Key_Return);
    QVERIFY(received(mark, {{"op", "session_send_chat"}, {"text", "hello peer"}}));
    QVERIFY(waitUntil(
        [&] { return view->shownTexts().contains(QStringLiteral("You wrote: hello peer")); }));
    QCOMPARE(view->messageList()->findChildren<QWidget*>(QStringLiteral("ChatOwnRow")).size(), 1);

    // While the window is active the page beside it is blocked; a click there dims the window
    // and hands the page its input back, the window still taking its own.
    BlockableOverlay* overlay = page_->overlay();
    const QPoint beside(win->geometry().right() + 60, win->geometry().center().y());
    const auto onOverlay = [&](QWidget* w) { return w == overlay || overlay->isAncestorOf(w); };
    QWidget* hit = page_->childAt(beside);
    QVERIFY(hit != nullptr && onOverlay(hit));
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(page_, beside));
    QVERIFY(waitUntil([&] { return !chat.windowActive().value(); }));
    hit = page_->childAt(beside);
    QVERIFY(hit != nullptr && !onOverlay(hit));
    QWidget* inside = page_->childAt(win->geometry().center());
    QVERIFY(inside == win || win->isAncestorOf(inside));
    QTest::mouseClick(view->input(), Qt::LeftButton);
    QVERIFY(chat.windowActive().value());
    QVERIFY(onOverlay(page_->childAt(beside)));

    // Dragged by its title bar, closed, opened again: where it was left.
    const QPoint from = win->pos();
    QTest::mousePress(win->titleBar(), Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(win->titleBar(), QPoint(160, 50));
    QTest::mouseRelease(win->titleBar(), Qt::LeftButton, {}, QPoint(160, 50));
    QCOMPARE(win->pos(), from + QPoint(60, 40));
    QCOMPARE(stored.pos(), QPointF(from + QPoint(60, 40)));
    QTest::mouseClick(win->findChild<QWidget*>(QStringLiteral("ChatWindowClose")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return chat.isChatOverlayHide(); }));
    QVERIFY(waitUntil([&] { return !page_->overlay()->isVisible(); }));
    QVERIFY(choose("toolbar-chat", {"Text chat"}));
    QVERIFY(waitUntil([&] { return !chat.isChatOverlayHide(); }));
    QCOMPARE(qobject_cast<QWidget*>(chat.chatWindowEntry())->pos(), from + QPoint(60, 40));
    chat.hideChatWindowOverlay();
  }

  // The Display menu ends with the plugins' controls for it: the stand-in's "Privacy Screen",
  // once enabled, places a checkbox there (through the window's "plugin_reload" events); a click
  // sends the plugin the new state with the peer's id, and the stand-in's answer checks it.
  void pluginControlsEndTheDisplayMenu() {
    WindowContext& ctx = window_->ctx();
    Pendrell& core = orvanta::core(ctx);
    registerPluginEventHandlers(ctx);
    const QString plugin = QStringLiteral("privacy-screen");
    core.pluginEnable(plugin, true);
    waitTask(core.pluginSyncUi(QStringLiteral("remote")));
    QVERIFY(waitUntil([&] {
      const std::shared_ptr<LocationModel> model = ctx.pluginUiModels().getLocationModel();
      return model && model->find(plugin) != nullptr;
    }));
    const QString text = QStringLiteral("Blank the remote screen");
    const auto actions = [&] {
      char* raw = uiActions_();
      const QJsonArray all = QJsonDocument::fromJson(QByteArray(raw)).array();
      freeText_(raw);
      QList<QJsonObject> out;
      for (const QJsonValue& v : all)
        if (v.toObject().value(QStringLiteral("op")).toString() == QLatin1String("plugin_event"))
          out << v.toObject();
      return out;
    };
    const qsizetype before = actions().size();
    QVERIFY(choose("toolbar-display", {text}));
    QVERIFY(waitUntil([&] { return actions().size() == before + 1; }));
    const QJsonObject sent = actions().last();
    QCOMPARE(sent.value("id").toString(), plugin);
    QCOMPARE(sent.value("peer").toString(), page_->ffi().id());
    QCOMPARE(sent.value("event").toString(),
             QStringLiteral(R"({"id":"privacy-screen","name":"","location":"client|remote|)"
                            R"(toolbar|display","key":"blank-remote-screen","value":"1",)"
                            R"("action":""})"));
    std::shared_ptr<OptionModel> option = ctx.pluginUiModels().getOptionModel(
        QString::fromLatin1(kLocationClientRemoteToolbarDisplay), plugin, page_->ffi().id(),
        QStringLiteral("blank-remote-screen"));
    QVERIFY(waitUntil([&] { return option->value() == std::optional(QStringLiteral("1")); }));
    // Opened again, the menu shows it checked.
    closeMenus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    IconSubmenuButton* display = button("toolbar-display");
    QVERIFY(display);
    display->press();
    QWidget* row = nullptr;
    QVERIFY(waitUntil([&] { return (row = findRow(window_->window.get(), text)) != nullptr; }));
    QCheckBox* box = nullptr;
    for (QWidget* w = row; w != nullptr && box == nullptr; w = w->parentWidget())
      box = w->findChild<QCheckBox*>(QStringLiteral("menu-entry-checkbox"));
    QVERIFY(box != nullptr);
    QVERIFY(box->isChecked());
    closeMenus();
    core.pluginEnable(plugin, false);
  }

  void cleanupTestCase() {
    closeMenus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (page_) closePage(page_.data());
    window_.reset();
  }
};

QTEST_MAIN(TestToolbarMenus)
#include "test_toolbar_menus.moc"
