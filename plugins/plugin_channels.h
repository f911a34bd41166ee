// The channels of the native plugins and what their UI side sends on them. Header only, so that
// the app module can name the channels without linking the plugins. Arguments are codec values;
// "map {a, b}" is a QVariantMap with those keys; integers may arrive as int or qint64.
#pragma once

namespace orvanta::plugins {

// Registrar names, in the order the launcher registers them on the main window's engine.
inline constexpr char kDesktopDropPlugin[] = "desktop_drop";
inline constexpr char kSubWindowHostPlugin[] = "sub_window_host";
inline constexpr char kFileSelectorPlugin[] = "file_selector";
inline constexpr char kCustomCursorPlugin[] = "custom_cursor";
inline constexpr char kGpuTexturePlugin[] = "gpu_texture_renderer";
inline constexpr char kSecureStoragePlugin[] = "secure_storage";
inline constexpr char kScreenRetrieverPlugin[] = "screen_retriever";
inline constexpr char kRgbaTexturePlugin[] = "texture_rgba_renderer";
inline constexpr char kUniLinksPlugin[] = "uni_links";
inline constexpr char kUrlLauncherPlugin[] = "url_launcher";
inline constexpr char kWindowManagerPlugin[] = "window_manager";
inline constexpr char kWindowSizePlugin[] = "window_size";

// Main-window control (main engine only).
//   UI -> native: "ensureInitialized"; "waitUntilReadyToShow" with optional map {size: {width,
//   height}, center, alwaysOnTop, skipTaskbar, titleBarStyle: "hidden" | "normal"} (applies
//   them); "show", "hide", "focus", "blur", "minimize", "restore", "maximize", "unmaximize",
//   "center", "close" (a close request: prevent-close turns it into the "close" event),
//   "destroy" (closes even with prevent-close), "startDragging", "startResizing" {resizeEdge};
//   "isVisible", "isFocused", "isMaximized", "isMinimized", "isFullScreen", "isAlwaysOnTop",
//   "isSkipTaskbar", "isPreventClose", "isResizable" -> bool; "setFullScreen" {isFullScreen},
//   "setAlwaysOnTop" {isAlwaysOnTop}, "setSkipTaskbar" {isSkipTaskbar}, "setPreventClose"
//   {isPreventClose}, "setResizable" {isResizable}, "setTitleBarStyle" {titleBarStyle},
//   "setOpacity" {opacity}, "getOpacity" -> double, "setTitle" {title}, "getTitle" -> text,
//   "setMinimumSize" / "setMaximumSize" / "setSize" {width, height}, "setPosition" {x, y},
//   "getBounds" -> {x, y, width, height}, "setBounds" {x, y, width, height} (any of them).
//   native -> UI: "onEvent" {eventName}: "close", "focus", "blur", "maximize", "unmaximize",
//   "minimize", "restore", "resize", "resized", "move", "moved", "enter-full-screen",
//   "leave-full-screen".
inline constexpr char kWindowManagerChannel[] = "orvanta/window_manager";

// The sub-window host (every engine of the process; the main window is id 0). Two channels:
// the window channel, UI -> native: "createWindow" with the argument text -> the new window's id
// (the host starts an engine in it that runs the app with "multi_window", the id as decimal text
// and the argument text); "getAllSubWindowIds" -> [ids]; "show", "hide", "close", "focus",
// "center", "minimize", "maximize", "unmaximize", "startDragging" with the window id;
// "isMaximized", "isMinimized", "isHidden" with the window id -> bool; "setFrame" {windowId,
// left, top, width, height}; "getFrame" {windowId} -> {x, y, width, height}; "setTitle"
// {windowId, title}; "setFullscreen" {windowId, fullscreen}; "setPreventClose"
// {setPreventClose, windowId}; "showTitleBar" {windowId, show}; "setInitBackgroundColor"
// {windowId, a, r, g, b}; "startResizing" {windowId, resizeEdge, top, bottom, right, left} ->
// bool. Frames are logical pixels, the space of the screens' rectangles. An unknown window id
// answers the error "window_not_found".
// The inter-window channel: UI -> native: any method with {targetWindowId, arguments}; the host
// delivers it to the target window's UI side as the same method with {fromWindowId, arguments}
// and answers the caller with the target's answer or error ("window_not_found" when there is no
// such window). native -> UI: "onEvent" {arguments: {eventName}} with the names of the main
// window's events ("close" only while the close is prevented).
inline constexpr char kSubWindowChannel[] = "orvanta/multi_window";
inline constexpr char kSubWindowEventChannel[] = "orvanta/multi_window_event";

// Screens and the cursor. A display is the map {id, name, size: {width, height},
// visiblePosition: {dx, dy}, visibleSize: {width, height}, scaleFactor} in logical pixels.
//   "getPrimaryDisplay" -> display; "getAllDisplays" -> {displays: [display...]};
//   "getCursorScreenPoint" -> {dx, dy}.
inline constexpr char kScreenRetrieverChannel[] = "orvanta/screen_retriever";

// Window-size queries of the main window: "getWindowInfo" -> {frame: {left, top, width,
// height}, scaleFactor, screen: display or null}; "getScreenList" -> [{frame: {left, top, width,
// height}, visibleFrame: {...}, scaleFactor}]; "setWindowFrame" {left, top, width, height}.
inline constexpr char kWindowSizeChannel[] = "orvanta/window_size";

// RGBA texture that native code fills (every engine). Keys are the core's texture keys.
//   "createTexture" {key} -> texture id (-1 on failure or when the key is taken);
//   "getTexturePtr" {key} -> native handle (0 when the key is unknown); "closeTexture" {key}
//   -> bool. The core writes frames through orvanta_texture_rgba_on_rgba (texture_sink.h).
inline constexpr char kRgbaTextureChannel[] = "orvanta/texture_rgba_renderer";

// GPU texture output (every engine): "registerTexture" -> texture id; "output" {id} -> native
// output handle (0 when unknown); "unregisterTexture" {id} -> 0 or -1. Without a GPU path the
// output takes RGBA frames like the RGBA texture.
inline constexpr char kGpuTextureChannel[] = "gpu_texture_renderer";

// Custom mouse cursors from BGRA pixels (rows packed, 4 bytes a pixel):
//   "createCursor" {key, buffer (bytes or list of ints), width, height, hotX, hotY} -> key;
//   "setCursor" {key} -> bool (false for an unknown key); "deleteCursor" {key} -> bool;
//   "setSystemCursor" {cursor: "basic" | "none" | "text" | "click" | "grab" | "move"} -> null.
inline constexpr char kCustomCursorChannel[] = "orvanta/custom_cursor";

// Files dropped from the system onto the main window. native -> UI: "entered" {x, y},
// "updated" {x, y}, "exited", "performOperation" {x, y, paths: [local paths]}.
inline constexpr char kDesktopDropChannel[] = "orvanta/desktop_drop";

// Secure key-value store (a map of texts kept by the system's secret store):
//   "read" {key} -> text or null; "write" {key, value}; "delete" {key}; "containsKey" {key} ->
//   bool; "readAll" -> map; "deleteAll". A store that cannot be reached answers the error
//   "secure_storage_unavailable"; nothing is ever kept in the clear instead.
inline constexpr char kSecureStorageChannel[] = "orvanta/secure_storage";

// Opening a URL in the default browser: "canLaunch" {url} -> bool; "launch" {url} -> bool.
// Only http, https and mailto links open.
inline constexpr char kUrlLauncherChannel[] = "orvanta/url_launcher";

// Deep links. UI -> native: "getInitialLink" -> the program link among the start arguments, or
// null; "listen" (events queued until then are delivered after it). native -> UI: "onLink"
// {link} for a program link that a second launch handed over; "onArguments" {arguments} for a
// second launch's other arguments.
inline constexpr char kUniLinksChannel[] = "orvanta/uni_links";

}  // namespace orvanta::plugins
