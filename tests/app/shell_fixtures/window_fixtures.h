// Fixtures of the window tests: a fake core that also keeps the window-frame stores, the
// environment and the build switches; a recording sub-window host that answers the window
// channel from a table of windows and the inter-window calls from a script; and the main
// window's own plugins (main-window control, window size) on a real offscreen window.
#pragma once

#include <QHash>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>

#include "built_files.h"
#include "codec.h"
#include "plugin_channels.h"
#include "shell_window.h"

namespace orvanta::testing {

struct WindowFakeCore : FakeCore {
  QHash<QString, QString> localUi;  // get_local_ui_option / set_local_ui_option
  QHash<QString, QString> peerUi;   // "id/key"
  QHash<QString, QString> env;
  bool incomingOnly = false;
  bool outgoingOnly = false;
  bool disableSettings = false;
  bool wayland = false;
  QString displays;
  // What main_handle_relay_id answers for a typed id (else the id itself).
  QHash<QString, QString> relayIds;
  // The own ID, the one-time password and the server connection's "status_num", which the main
  // window's home screen polls.
  QString myId = QStringLiteral("123456789");
  QString temporaryPassword = QStringLiteral("k3x9ab");
  int statusNum = 1;
};

class WindowFakeBridge : public FakeBridge {
 public:
  WindowFakeBridge(WindowFakeCore& core, Engine& engine) : FakeBridge(core, engine), w_(core) {}

  QString getLocalUiOption(const QString& k) override {
    w_.record(QStringLiteral("get_local_ui_option"), {k});
    return w_.localUi.value(k);
  }
  QCoro::Task<void> setLocalUiOption(const QString& k, const QString& v) override {
    w_.record(QStringLiteral("set_local_ui_option"), {k, v});
    w_.localUi.insert(k, v);
    co_await later(alive_);
  }
  QString mainGetPeerUiOptionSync(const QString& id, const QString& k) override {
    w_.record(QStringLiteral("main_get_peer_ui_option_sync"), {id, k});
    return w_.peerUi.value(id + QLatin1Char('/') + k);
  }
  void mainSetPeerUiOptionSync(const QString& id, const QString& k, const QString& v) override {
    w_.record(QStringLiteral("main_set_peer_ui_option_sync"), {id, k, v});
    w_.peerUi.insert(id + QLatin1Char('/') + k, v);
  }
  QString mainGetEnv(const QString& key) override {
    w_.record(QStringLiteral("main_get_env"), {key});
    return w_.env.value(key);
  }
  bool isIncomingOnly() override { return w_.incomingOnly; }
  bool isOutgoingOnly() override { return w_.outgoingOnly; }
  bool isDisableSettings() override { return w_.disableSettings; }
  bool mainCurrentIsWayland() override { return w_.wayland; }
  QString mainGetDisplays() override { return w_.displays; }
  QCoro::Task<QString> mainHandleRelayId(const QString& id) override {
    w_.record(QStringLiteral("main_handle_relay_id"), {id});
    const QString answer = w_.relayIds.value(id, id);
    co_await later(alive_);
    co_return answer;
  }
  void mainInitInputSource() override { w_.record(QStringLiteral("main_init_input_source")); }
  QCoro::Task<QString> mainGetMyId() override {
    w_.record(QStringLiteral("main_get_my_id"));
    co_return w_.myId;
  }
  QCoro::Task<QString> mainGetTemporaryPassword() override {
    w_.record(QStringLiteral("main_get_temporary_password"));
    co_return w_.temporaryPassword;
  }
  QCoro::Task<void> mainUpdateTemporaryPassword() override {
    w_.record(QStringLiteral("main_update_temporary_password"));
    co_return;
  }
  // Not recorded: every session object's server model asks it once.
  QCoro::Task<bool> optionSynced() override { co_return true; }
  QCoro::Task<QString> mainGetConnectStatus() override {
    w_.record(QStringLiteral("main_get_connect_status"));
    co_return QStringLiteral("{\"status_num\":%1}").arg(w_.statusNum);
  }
  QCoro::Task<void> queryOnlines(const QStringList& ids) override {
    w_.record(QStringLiteral("query_onlines"), ids);
    co_return;
  }
  QCoro::Task<void> mainLoadRecentPeers() override {
    w_.record(QStringLiteral("main_load_recent_peers"));
    co_return;
  }

 private:
  static QCoro::Task<void> later(std::weak_ptr<int> alive) {
    co_await delay(std::chrono::milliseconds(0));
    if (alive.expired())
      throw CoreCallError(QStringLiteral("FAKE"), QStringLiteral("the window's bridge is gone"));
  }
  WindowFakeCore& w_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Points a fresh context's bridge holder at the fake core (before init).
inline void useWindowFakeCore(WindowContext& ctx, WindowFakeCore& core, int windowsBuild = 22631) {
  PlatformFFI& ffi = ctx.platformFFI();
  ffi.setCoreLibraryPath(orvanta::testing::builtFile(ORVANTA_FRAME_CORE_LIBRARY));
  WindowFakeCore* fake = &core;
  ffi.setBridgeFactory([fake](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
    return std::make_unique<WindowFakeBridge>(*fake, engine);
  });
  ffi.setDeviceInfo(std::make_unique<FakeDeviceInfo>(QStringLiteral("/home/user/Documents"),
                                                     QStringLiteral("pc")));
  ffi.setWindowsBuildQuery(std::make_unique<ConfiguredWindowsBuild>(windowsBuild));
}

inline std::unique_ptr<ShellWindow> makeWindow(WindowFakeCore& core,
                                               ShellWindowOptions options = {}) {
  const bool init = options.init;
  options.init = false;
  auto w = makeShellWindow(core, options);
  useWindowFakeCore(w->ctx(), core, options.windowsBuild);
  if (init) waitTask(w->ffi().init(options.appType));
  return w;
}

// One message that reached a fake native side.
struct HostCall {
  QString method;
  QVariant arguments;
  // "method args" with the arguments in codec text.
  QString text() const { return method + QLatin1Char(' ') + codecText(arguments); }
};

// A sub-window host that records every message of one engine and answers from its own table:
// windows have ids from 1, frames, visibility and states; inter-window calls are answered by
// `answer` (null when it is not set), except calls to the engine's own window id, which reach the
// engine's own handler as the real host would deliver them.
class RecordingHost {
 public:
  struct Window {
    QRectF frame{0, 0, 800, 600};
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool preventClose = false;
    bool closed = false;
    QString title;
  };
  using Answer = std::function<QVariant(int target, const QString& method, const QVariant& args)>;

  RecordingHost(Engine& engine, int ownWindowId) : engine_(&engine), ownId_(ownWindowId) {
    engine.messenger().setHandler(
        QString::fromLatin1(plugins::kSubWindowChannel), ChannelSide::Platform,
        [this](MethodCall call) -> QCoro::Task<QVariant> { return ready(window(call)); });
    engine.messenger().setHandler(
        QString::fromLatin1(plugins::kSubWindowEventChannel), ChannelSide::Platform,
        [this](MethodCall call) -> QCoro::Task<QVariant> { return route(std::move(call)); });
  }

  QList<HostCall> windowCalls;
  // "target method arguments" of every inter-window call.
  QStringList interWindow;
  std::map<int, Window> windows;
  int nextWindowId = 1;
  Answer answer;
  // Answers a window-channel message instead of the table when it gives a value.
  std::function<std::optional<QVariant>(const MethodCall& call)> windowOverride;
  // Ids that "getAllSubWindowIds" lists (default: the windows not closed).
  std::optional<QVariant> subWindowIdsAnswer;

  QStringList windowMethods() const {
    QStringList out;
    for (const HostCall& c : windowCalls) out << c.method;
    return out;
  }
  QStringList windowTexts() const {
    QStringList out;
    for (const HostCall& c : windowCalls) out << c.text();
    return out;
  }
  QStringList interWindowOf(const QString& method) const {
    QStringList out;
    for (const QString& c : interWindow)
      if (c.section(QLatin1Char(' '), 1, 1) == method) out << c;
    return out;
  }
  void clear() {
    windowCalls.clear();
    interWindow.clear();
  }

 private:
  static QCoro::Task<QVariant> ready(QVariant value) { co_return value; }

  QVariant window(const MethodCall& call) {
    windowCalls << HostCall{call.method, call.arguments};
    if (windowOverride)
      if (std::optional<QVariant> v = windowOverride(call)) return *v;
    const QString& m = call.method;
    if (m == QLatin1String("createWindow")) {
      const int id = nextWindowId++;
      windows[id] = Window{};
      return qint64(id);
    }
    if (m == QLatin1String("getAllSubWindowIds")) {
      if (subWindowIdsAnswer) return *subWindowIdsAnswer;
      QVariantList ids;
      for (const auto& [id, w] : windows)
        if (!w.closed) ids << qint64(id);
      return ids;
    }
    const QVariantMap a = call.arguments.toMap();
    const int id =
        a.isEmpty() ? call.arguments.toInt() : a.value(QStringLiteral("windowId")).toInt();
    Window& w = windows[id];
    if (m == QLatin1String("show")) w.visible = true;
    if (m == QLatin1String("hide")) w.visible = false;
    if (m == QLatin1String("close")) w.closed = !w.preventClose, w.visible = w.visible && !w.closed;
    if (m == QLatin1String("maximize")) w.maximized = true;
    if (m == QLatin1String("unmaximize")) w.maximized = false;
    if (m == QLatin1String("minimize")) w.minimized = true;
    if (m == QLatin1String("isMaximized")) return w.maximized;
    if (m == QLatin1String("isMinimized")) return w.minimized;
    if (m == QLatin1String("isHidden")) return !w.visible;
    if (m == QLatin1String("setPreventClose"))
      w.preventClose = a.value(QStringLiteral("setPreventClose")).toBool();
    if (m == QLatin1String("setTitle")) w.title = a.value(QStringLiteral("title")).toString();
    if (m == QLatin1String("setFrame"))
      w.frame = QRectF(a.value(QStringLiteral("left")).toDouble(),
                       a.value(QStringLiteral("top")).toDouble(),
                       a.value(QStringLiteral("width")).toDouble(),
                       a.value(QStringLiteral("height")).toDouble());
    if (m == QLatin1String("getFrame")) {
      if (w.closed)
        throw MethodCallError(QStringLiteral("window_not_found"), QStringLiteral("closed"));
      return QVariantMap{{QStringLiteral("x"), w.frame.x()},
                         {QStringLiteral("y"), w.frame.y()},
                         {QStringLiteral("width"), w.frame.width()},
                         {QStringLiteral("height"), w.frame.height()}};
    }
    if (m == QLatin1String("startResizing")) return true;
    return {};
  }

  QCoro::Task<QVariant> route(MethodCall call) {
    const QVariantMap a = call.arguments.toMap();
    const int target = a.value(QStringLiteral("targetWindowId")).toInt();
    const QVariant args = a.value(QStringLiteral("arguments"));
    interWindow << QStringLiteral("%1 %2 %3").arg(target).arg(call.method, codecText(args));
    if (target == ownId_ && engine_) {
      QVariantMap forwarded{{QStringLiteral("fromWindowId"), ownId_},
                            {QStringLiteral("arguments"), args}};
      MethodCall delivered{call.method, forwarded};
      const QString channel = QString::fromLatin1(plugins::kSubWindowEventChannel);
      co_return co_await engine_->messenger().send(channel, ChannelSide::Platform,
                                                   std::move(delivered));
    }
    co_return answer ? answer(target, call.method, args) : QVariant();
  }

  QPointer<Engine> engine_;
  int ownId_;
};

// Answers "onEvent" deliveries and window events by name, as the host would send them.
inline void sendWindowEvent(Engine& engine, const QString& eventName) {
  QVariantMap event{{QStringLiteral("eventName"), eventName}};
  waitTask(engine.messenger().send(
      QString::fromLatin1(plugins::kSubWindowEventChannel), ChannelSide::Platform,
      MethodCall{QStringLiteral("onEvent"), QVariantMap{{QStringLiteral("arguments"), event}}}));
}

}  // namespace orvanta::testing
