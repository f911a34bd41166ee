// Windows for the shell's tests: an engine with its top-level window and window context, its
// bridge holder wired to a FakeCore and, by default, initialised. And a capture of the debug
// output, for the exact lines.
#pragma once

#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "engine.h"
#include "fake_core.h"
#include "main.h"
#include "shell/frame/global_key.h"
#include "stand_in_core.h"
#include "task_wait.h"

namespace orvanta::testing {

// Collects every debug line while it lives.
class LogCapture {
 public:
  LogCapture() {
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  QStringList lines;

  int count(const QString& prefix) const {
    int n = 0;
    for (const QString& l : lines) n += l.startsWith(prefix) ? 1 : 0;
    return n;
  }
  bool has(const QString& prefix) const { return count(prefix) > 0; }
  // Index of the first line that starts with prefix, or -1.
  qsizetype indexOf(const QString& prefix) const {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].startsWith(prefix)) return i;
    return -1;
  }

 private:
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (current() != nullptr) current()->lines << message;
  }
  QtMessageHandler previous_ = nullptr;
};

struct ShellWindowOptions {
  std::optional<DesktopType> desktopType = DesktopType::main;
  std::optional<int> bootWindowId;
  QString appType = QStringLiteral("main");
  QString library = orvanta::testing::builtFile(ORVANTA_FRAME_CORE_LIBRARY);
  QString documents = QStringLiteral("/home/user/Documents");
  QString computer = QStringLiteral("desk-01");
  int windowsBuild = 22631;
  bool init = true;
};

struct ShellWindow {
  std::unique_ptr<Engine> engine;
  std::unique_ptr<QWidget> window;
  QPointer<WindowContext> context;

  WindowContext& ctx() const { return *context; }
  PlatformFFI& ffi() const { return context->platformFFI(); }
  // The port of this window's global event stream in core.
  int64_t streamPort(const FakeCore& core) const {
    const FakeCore::GlobalStream* s = core.streamOf(engine.get());
    return s ? s->port : -1;
  }
};

inline std::unique_ptr<ShellWindow> makeShellWindow(FakeCore& core,
                                                    ShellWindowOptions options = {}) {
  auto w = std::make_unique<ShellWindow>();
  w->engine = std::make_unique<Engine>();
  w->window = std::make_unique<QWidget>();
  w->engine->setWindow(w->window.get());
  w->context = WindowContext::create(*w->engine);
  WindowContext& ctx = *w->context;
  if (options.desktopType) ctx.setCurrentDesktopType(*options.desktopType);
  if (options.bootWindowId) {
    ctx.setBootWindowId(*options.bootWindowId);
    ctx.stateGlobal().setWindowId(*options.bootWindowId);
  }
  PlatformFFI& ffi = ctx.platformFFI();
  ffi.setCoreLibraryPath(options.library);
  FakeCore* fake = &core;
  ffi.setBridgeFactory([fake](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
    return std::make_unique<FakeBridge>(*fake, engine);
  });
  ffi.setDeviceInfo(std::make_unique<FakeDeviceInfo>(options.documents, options.computer));
  ffi.setWindowsBuildQuery(std::make_unique<ConfiguredWindowsBuild>(options.windowsBuild));
  if (options.init) waitTask(ffi.init(options.appType));
  return w;
}

// A bridge around the core library's own, for tests that script or watch a few operations.
using CoreBridgeWrapper = std::function<std::unique_ptr<Pendrell>(std::unique_ptr<Pendrell>)>;

// A remote-desktop window (window id 1) on a core library, its key handling on its top-level
// window, initialised; wrap, when given, wraps the window's bridge. The benchmarks, which name the
// core's folder themselves, give the library's path; a test gives its StandInCore (below).
inline std::unique_ptr<ShellWindow> makeCoreRemoteWindow(const QString& library,
                                                         QSize size = QSize(),
                                                         CoreBridgeWrapper wrap = {}) {
  auto w = std::make_unique<ShellWindow>();
  w->engine = std::make_unique<Engine>();
  w->window = std::make_unique<QWidget>();
  if (size.isValid()) w->window->resize(size);
  w->engine->setWindow(w->window.get());
  w->context = WindowContext::create(*w->engine);
  w->ctx().setCurrentDesktopType(DesktopType::remote);
  w->ctx().setBootWindowId(1);
  w->ctx().globalKey().setCurrentWidget(w->window.get());
  w->ffi().setCoreLibraryPath(library);
  if (wrap) {
    w->ffi().setBridgeFactory(
        [wrap](Engine& engine, const CoreLibrary& lib) -> std::unique_ptr<Pendrell> {
          return wrap(std::make_unique<PendrellImpl>(engine, lib));
        });
  }
  waitTask(w->ffi().init(QStringLiteral("remote")));
  return w;
}

// The same window on the stand-in core that the test has loaded.
inline std::unique_ptr<ShellWindow> makeCoreRemoteWindow(const StandInCore& core,
                                                         QSize size = QSize(),
                                                         CoreBridgeWrapper wrap = {}) {
  return makeCoreRemoteWindow(core.libraryPath(), size, std::move(wrap));
}

}  // namespace orvanta::testing
