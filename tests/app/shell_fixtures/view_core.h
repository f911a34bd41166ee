// A fake core for the session view models: FakeCore plus the answers of the view operations
// (view, scroll and edge styles, toggles, texture switches and keys) that a test sets, and a
// remote-desktop window wired to it. Calls are recorded in FakeCore::calls as "op(args)".
#pragma once

#include <QUuid>
#include <optional>

#include "base/delay.h"
#include "shell_window.h"

namespace orvanta::testing {

// Scripts the core's view answers as plain fields that a bridge hands to the window. Each bridge
// operation first records its name and arguments in the core; the getters then answer from a
// field, and the asynchronous operations pass through a zero delay before they finish. The bridge
// keeps only a reference, so the core must outlive the window and everything that still calls it.
// An optional left unset is answered as nullopt.
struct ViewCore : FakeCore {
  std::optional<QString> viewStyle = QStringLiteral("adaptive");
  std::optional<QString> scrollStyle;
  std::optional<int> edgeThickness;
  // The answer to sessionGetToggleOption whatever the key; the key appears only in the recorded
  // call.
  std::optional<bool> showQualityMonitor;
  bool useTextureRender = false;
  bool gpuTextureRender = false;
  // The last key handed out. It is raised before it is returned, so a fresh core gives 1, then 2,
  // and windows sharing the core never get the same key twice.
  int textureKeys = 0;
};

class ViewBridge : public FakeBridge {
 public:
  ViewBridge(ViewCore& core, Engine& engine) : FakeBridge(core, engine), core_(core) {}

  QCoro::Task<std::optional<QString>> sessionGetViewStyle(const QUuid& id) override {
    core_.record(QStringLiteral("session_get_view_style"), {text(id)});
    // Copied before the suspension: the caller gets the value as it was at the call, even if the
    // test changes the field meanwhile, and nothing of the bridge is read after resuming. The
    // other optional getters do the same.
    const auto v = core_.viewStyle;
    co_await later();
    co_return v;
  }
  QCoro::Task<std::optional<QString>> sessionGetScrollStyle(const QUuid& id) override {
    core_.record(QStringLiteral("session_get_scroll_style"), {text(id)});
    const auto v = core_.scrollStyle;
    co_await later();
    co_return v;
  }
  QCoro::Task<std::optional<int>> sessionGetEdgeScrollEdgeThickness(const QUuid& id) override {
    core_.record(QStringLiteral("session_get_edge_scroll_edge_thickness"), {text(id)});
    const auto v = core_.edgeThickness;
    co_await later();
    co_return v;
  }
  QCoro::Task<void> sessionSetUiOption(const QUuid& id, const QString& key,
                                       const QString& value) override {
    // Recorded only: no field changes, so a later getter still answers what the test set.
    core_.record(QStringLiteral("session_set_ui_option"), {text(id), key, value});
    co_await later();
  }
  QCoro::Task<std::optional<bool>> sessionGetToggleOption(const QUuid& id,
                                                          const QString& key) override {
    core_.record(QStringLiteral("session_get_toggle_option"), {text(id), key});
    const auto v = core_.showQualityMonitor;
    co_await later();
    co_return v;
  }
  QCoro::Task<void> sessionRefresh(const QUuid& id, quint64 display) override {
    core_.record(QStringLiteral("session_refresh"), {text(id), QString::number(display)});
    co_await later();
  }
  QCoro::Task<void> sessionRecordScreen(const QUuid& id, bool start) override {
    core_.record(QStringLiteral("session_record_screen"),
                 {text(id), start ? QStringLiteral("true") : QStringLiteral("false")});
    co_await later();
  }
  bool mainGetUseTextureRender() override {
    core_.record(QStringLiteral("main_get_use_texture_render"));
    return core_.useTextureRender;
  }
  bool mainHasGpuTextureRender() override {
    core_.record(QStringLiteral("main_has_gpu_texture_render"));
    return core_.gpuTextureRender;
  }
  qint32 getNextTextureKey() override {
    core_.record(QStringLiteral("get_next_texture_key"));
    return ++core_.textureKeys;
  }

 private:
  static QString text(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }
  static QCoro::Task<void> later() { return delay(std::chrono::milliseconds(0)); }
  ViewCore& core_;
};

// A remote-desktop window (id 1) whose bridge answers from core; the frames come from the frame
// test core.
inline std::unique_ptr<ShellWindow> makeViewWindow(ViewCore& core) {
  ShellWindowOptions options;
  options.desktopType = DesktopType::remote;
  options.bootWindowId = 1;
  // Held back because makeShellWindow installs a factory for the plain FakeBridge, which must be
  // replaced below before init runs.
  options.init = false;
  auto w = makeShellWindow(core, options);
  // The factory holds a pointer, not a copy, so fields the test sets after this function returns
  // still reach the bridge.
  ViewCore* c = &core;
  w->ffi().setBridgeFactory([c](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
    return std::make_unique<ViewBridge>(*c, engine);
  });
  waitTask(w->ffi().init(QStringLiteral("remote")));
  return w;
}

}  // namespace orvanta::testing
