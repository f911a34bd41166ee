// Messages to the native plugins as a window's UI side sends them: the secure store, the
// sub-window host (calls and windows between engines), the window manager, screens, cursors,
// file drop and textures. Each call carries a method (one the plugin knows, or any text) and a
// value the codec can carry; it runs on the event loop to its answer.
#include <QWidget>

#include "engine.h"
#include "fuzz_support.h"
#include "method_channel.h"
#include "native_plugins.h"
#include "plugin_channels.h"

using namespace orvanta;

namespace {

Engine& engine() {
  static Engine* made = [] {
    fuzz::ensureApplication();
    auto* e = new Engine;
    static QWidget window;
    e->setWindow(&window);
    plugins::registerNativePlugins(*e);
    return e;
  }();
  return *made;
}

// The URL launcher is left out: it hands links to the desktop.
constexpr const char* kChannels[] = {
    plugins::kSecureStorageChannel,   plugins::kSubWindowChannel,   plugins::kWindowManagerChannel,
    plugins::kScreenRetrieverChannel, plugins::kWindowSizeChannel,  plugins::kCustomCursorChannel,
    plugins::kDesktopDropChannel,     plugins::kRgbaTextureChannel, plugins::kGpuTextureChannel,
    plugins::kUniLinksChannel};

constexpr const char* kMethods[] = {"read",
                                    "write",
                                    "delete",
                                    "readAll",
                                    "deleteAll",
                                    "containsKey",
                                    "createWindow",
                                    "getAllSubWindowIds",
                                    "invokeMethod",
                                    "show",
                                    "hide",
                                    "close",
                                    "focus",
                                    "center",
                                    "setFrame",
                                    "getFrame",
                                    "setTitle",
                                    "setFullscreen",
                                    "setPreventClose",
                                    "showTitleBar",
                                    "startDragging",
                                    "getPrimaryDisplay",
                                    "getAllDisplays",
                                    "getWindowInfo",
                                    "updateCursor",
                                    "setSystemCursor",
                                    "deleteCursor",
                                    "createTexture",
                                    "closeTexture",
                                    "onTexture",
                                    "getInitialLink",
                                    "listen",
                                    "setSize",
                                    "setPosition",
                                    "setAlwaysOnTop",
                                    "isMaximized",
                                    "setOpacity"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Engine& e = engine();
  FuzzedDataProvider data(bytes, size);
  const QString channel = QString::fromLatin1(data.PickValueInArray(kChannels));
  const QString method = data.ConsumeBool() ? QString::fromLatin1(data.PickValueInArray(kMethods))
                                            : fuzz::text(data, 32);
  const fuzz::PostedTree tree(data, /*external=*/false);
  {
    const QVariant arguments = tree.copy();
    MethodChannel ui(e, channel);
    fuzz::runToEnd([](MethodChannel ui, QString method, QVariant arguments) -> QCoro::Task<void> {
      co_await ui.invokeMethod(method, arguments);
    }(ui, method, arguments));
  }
  return 0;
}
