// The methods of the native plugins' channels (plugin_channels.h), typed: one struct per method
// with its channel, its name on the wire, its request and answer types and the one codec between
// them and the codec values the channel carries. The native side answers through a
// ChannelCallTable; the UI side asks with callChannel<Call>(engine, request).
//
// Decoding a request is as lenient as the plugins always were: a map where a map is due or an
// empty one, a value of the wrong type reads as absent (the handler applies its fallback).
// Requests that cannot be served at all (a window operation without a window id, a new window
// without its argument text) are answered with the error "bad_arguments"; a method the channel
// does not know with MissingPluginError. Header only, so that the app module can use it without
// linking the plugins.
#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"

namespace orvanta::plugins {

// The request of a method without arguments (its arguments are ignored).
struct NoArgs {};

namespace codec {

// The value as a map; empty when it is not one.
inline QVariantMap mapOf(const QVariant& value) {
  return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// An integer of the codec (int or qint64 kinds; not bool, double or text).
inline std::optional<qint64> integerOf(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      return value.toLongLong();
    case QMetaType::ULongLong:
      if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
      return value.toLongLong();
    default:
      return std::nullopt;
  }
}

// A number: a double or an integer.
inline std::optional<double> numberOf(const QVariant& value) {
  if (value.metaType().id() == QMetaType::Double) return value.toDouble();
  if (const auto i = integerOf(value)) return double(*i);
  return std::nullopt;
}

inline std::optional<bool> flagOf(const QVariant& value) {
  if (value.metaType().id() == QMetaType::Bool) return value.toBool();
  return std::nullopt;
}

inline std::optional<QString> textOf(const QVariant& value) {
  if (value.metaType().id() == QMetaType::QString) return value.toString();
  return std::nullopt;
}

inline QVariant key(const QVariantMap& map, const char* name) {
  return map.value(QLatin1String(name));
}

template <class T>
void putIf(QVariantMap& map, const char* name, const std::optional<T>& value) {
  if (value) map.insert(QLatin1String(name), *value);
}

// How a type travels: encode(value) and decode(value, method). The primary template is for the
// types the codec carries as they are.
template <class T>
struct Codec;

template <>
struct Codec<NoArgs> {
  static QVariant encode(const NoArgs&) { return {}; }
  static NoArgs decode(const QVariant&, const char*) { return {}; }
  // As the body of a map request: no values.
  static void into(QVariantMap&, const NoArgs&) {}
  static NoArgs from(const QVariantMap&) { return {}; }
};
// An answer read as a flag: anything but true reads as false.
template <>
struct Codec<bool> {
  static QVariant encode(bool value) { return value; }
  static bool decode(const QVariant& value, const char*) { return flagOf(value).value_or(false); }
};
template <>
struct Codec<double> {
  static QVariant encode(double value) { return value; }
  static double decode(const QVariant& value, const char*) { return value.toDouble(); }
};
template <>
struct Codec<qint64> {
  static QVariant encode(qint64 value) { return value; }
  static qint64 decode(const QVariant& value, const char*) { return value.toLongLong(); }
};
template <>
struct Codec<QString> {
  static QVariant encode(const QString& value) { return value; }
  static QString decode(const QVariant& value, const char*) { return value.toString(); }
};
// Text or null.
template <>
struct Codec<std::optional<QString>> {
  static QVariant encode(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
  }
  static std::optional<QString> decode(const QVariant& value, const char*) { return textOf(value); }
};
template <>
struct Codec<QVariantMap> {
  static QVariant encode(const QVariantMap& value) { return value; }
  static QVariantMap decode(const QVariant& value, const char*) { return mapOf(value); }
};

// A request map of one named value.
template <const char* Key, class T>
struct One {
  std::optional<T> value;
};
template <const char* Key, class T>
struct Codec<One<Key, T>> {
  static QVariant encode(const One<Key, T>& request) {
    QVariantMap map;
    putIf(map, Key, request.value);
    return map;
  }
  static One<Key, T> decode(const QVariant& value, const char*) {
    const QVariant v = key(mapOf(value), Key);
    if constexpr (std::is_same_v<T, bool>) {
      return {flagOf(v)};
    } else if constexpr (std::is_same_v<T, double>) {
      return {numberOf(v)};
    } else if constexpr (std::is_same_v<T, qint64>) {
      return {integerOf(v)};
    } else {
      static_assert(std::is_same_v<T, QString>);
      return {textOf(v)};
    }
  }
};

}  // namespace codec

// A request map of one named value, by the value's type.
template <const char* Key>
using FlagArg = codec::One<Key, bool>;
template <const char* Key>
using TextArg = codec::One<Key, QString>;
template <const char* Key>
using NumberArg = codec::One<Key, double>;
template <const char* Key>
using IntegerArg = codec::One<Key, qint64>;

// The four codec functions of a call, from its request and answer types. A void answer is null.
template <class Self, class RequestType, class AnswerType>
struct ChannelCall {
  using Request = RequestType;
  using Answer = AnswerType;
  static QVariant encodeRequest(const Request& request) {
    return codec::Codec<Request>::encode(request);
  }
  static Request decodeRequest(const QVariant& value) {
    return codec::Codec<Request>::decode(value, Self::kName);
  }
  static QVariant encodeAnswer(const Answer& answer) {
    return codec::Codec<Answer>::encode(answer);
  }
  static Answer decodeAnswer(const QVariant& value) {
    return codec::Codec<Answer>::decode(value, Self::kName);
  }
};
template <class Self, class RequestType>
struct ChannelCall<Self, RequestType, void> {
  using Request = RequestType;
  using Answer = void;
  static QVariant encodeRequest(const Request& request) {
    return codec::Codec<Request>::encode(request);
  }
  static Request decodeRequest(const QVariant& value) {
    return codec::Codec<Request>::decode(value, Self::kName);
  }
};

// A call of the channel named kThisChannel in the namespace where it is used.
#define ORVANTA_CHANNEL_CALL(Type, NameText, RequestType, AnswerType) \
  struct Type : ChannelCall<Type, RequestType, AnswerType> {          \
    static constexpr const char* kChannel = kThisChannel;             \
    static constexpr char kName[] = NameText;                         \
  };

// The names of request values.
namespace keys {
inline constexpr char kIsFullScreen[] = "isFullScreen";
inline constexpr char kIsAlwaysOnTop[] = "isAlwaysOnTop";
inline constexpr char kIsSkipTaskbar[] = "isSkipTaskbar";
inline constexpr char kIsPreventClose[] = "isPreventClose";
inline constexpr char kIsResizable[] = "isResizable";
inline constexpr char kTitleBarStyle[] = "titleBarStyle";
inline constexpr char kOpacity[] = "opacity";
inline constexpr char kTitle[] = "title";
inline constexpr char kResizeEdge[] = "resizeEdge";
inline constexpr char kKey[] = "key";
inline constexpr char kId[] = "id";
inline constexpr char kCursor[] = "cursor";
inline constexpr char kUrl[] = "url";
inline constexpr char kEventName[] = "eventName";
}  // namespace keys

// ---------------------------------------------------------------------------------------------
// Main-window control.
namespace window_manager {

inline constexpr const char* kThisChannel = kWindowManagerChannel;

// "waitUntilReadyToShow": the window options; each applies when present.
struct ReadyToShow {
  std::optional<double> width, height;  // "size": {width, height}
  bool center = false;
  std::optional<bool> alwaysOnTop;
  std::optional<QColor> backgroundColor;  // {a, r, g, b}; the window does not use it
  std::optional<bool> skipTaskbar;
  std::optional<QString> titleBarStyle;  // "hidden" | "normal"
};
// A size; an absent side keeps the handler's fallback.
struct Size {
  std::optional<double> width, height;
};
// A position ("x", "y") and a size; each absent part keeps the window's own.
struct Bounds {
  std::optional<double> x, y, width, height;
};

ORVANTA_CHANNEL_CALL(EnsureInitialized, "ensureInitialized", NoArgs, void)
ORVANTA_CHANNEL_CALL(WaitUntilReadyToShow, "waitUntilReadyToShow", ReadyToShow, void)
ORVANTA_CHANNEL_CALL(Show, "show", NoArgs, void)
ORVANTA_CHANNEL_CALL(Hide, "hide", NoArgs, void)
ORVANTA_CHANNEL_CALL(Focus, "focus", NoArgs, void)
ORVANTA_CHANNEL_CALL(Blur, "blur", NoArgs, void)
ORVANTA_CHANNEL_CALL(Minimize, "minimize", NoArgs, void)
ORVANTA_CHANNEL_CALL(Restore, "restore", NoArgs, void)
ORVANTA_CHANNEL_CALL(Unmaximize, "unmaximize", NoArgs, void)
ORVANTA_CHANNEL_CALL(Maximize, "maximize", NoArgs, void)
ORVANTA_CHANNEL_CALL(Center, "center", NoArgs, void)
// A close request: with prevent-close it becomes the "close" event.
ORVANTA_CHANNEL_CALL(Close, "close", NoArgs, void)
// Closes even with prevent-close.
ORVANTA_CHANNEL_CALL(Destroy, "destroy", NoArgs, void)
ORVANTA_CHANNEL_CALL(StartDragging, "startDragging", NoArgs, void)
ORVANTA_CHANNEL_CALL(StartResizing, "startResizing", TextArg<keys::kResizeEdge>, bool)
ORVANTA_CHANNEL_CALL(IsVisible, "isVisible", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsFocused, "isFocused", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsMaximized, "isMaximized", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsMinimized, "isMinimized", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsFullScreen, "isFullScreen", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsAlwaysOnTop, "isAlwaysOnTop", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsSkipTaskbar, "isSkipTaskbar", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsPreventClose, "isPreventClose", NoArgs, bool)
ORVANTA_CHANNEL_CALL(IsResizable, "isResizable", NoArgs, bool)
ORVANTA_CHANNEL_CALL(SetFullScreen, "setFullScreen", FlagArg<keys::kIsFullScreen>, void)
ORVANTA_CHANNEL_CALL(SetAlwaysOnTop, "setAlwaysOnTop", FlagArg<keys::kIsAlwaysOnTop>, void)
ORVANTA_CHANNEL_CALL(SetSkipTaskbar, "setSkipTaskbar", FlagArg<keys::kIsSkipTaskbar>, void)
ORVANTA_CHANNEL_CALL(SetPreventClose, "setPreventClose", FlagArg<keys::kIsPreventClose>, void)
ORVANTA_CHANNEL_CALL(SetResizable, "setResizable", FlagArg<keys::kIsResizable>, void)
ORVANTA_CHANNEL_CALL(SetTitleBarStyle, "setTitleBarStyle", TextArg<keys::kTitleBarStyle>, void)
ORVANTA_CHANNEL_CALL(SetOpacity, "setOpacity", NumberArg<keys::kOpacity>, void)
ORVANTA_CHANNEL_CALL(GetOpacity, "getOpacity", NoArgs, double)
ORVANTA_CHANNEL_CALL(SetTitle, "setTitle", TextArg<keys::kTitle>, void)
ORVANTA_CHANNEL_CALL(GetTitle, "getTitle", NoArgs, QString)
ORVANTA_CHANNEL_CALL(SetMinimumSize, "setMinimumSize", Size, void)
ORVANTA_CHANNEL_CALL(SetMaximumSize, "setMaximumSize", Size, void)
ORVANTA_CHANNEL_CALL(SetSize, "setSize", Size, void)
ORVANTA_CHANNEL_CALL(SetPosition, "setPosition", Bounds, void)
// The frame's origin and the content's size. Whole pixels: integers on the wire.
ORVANTA_CHANNEL_CALL(GetBounds, "getBounds", NoArgs, QRect)
ORVANTA_CHANNEL_CALL(SetBounds, "setBounds", Bounds, void)

// native -> UI: the window's events.
ORVANTA_CHANNEL_CALL(OnEvent, "onEvent", TextArg<keys::kEventName>, void)

}  // namespace window_manager

// ---------------------------------------------------------------------------------------------
// The sub-window host's window channel.
namespace sub_windows {

inline constexpr const char* kThisChannel = kSubWindowChannel;

// An operation on one window: the window id alone, or with the operation's values a map with
// "windowId" and them.
template <class Body>
struct OnWindow {
  qint64 windowId = 0;
  Body body{};
};
// No values, yet sent as the map {windowId}.
struct IdInMap {};
struct Frame {
  std::optional<double> left, top, width, height;
};
struct Flag {
  std::optional<bool> value;
};
struct Color {
  qint64 a = 0, r = 0, g = 0, b = 0;
};
struct Edges {
  QString resizeEdge;
  bool top = false, bottom = false, right = false, left = false;
};
struct TitleText {
  QString title;
};

// Each body's values in the map. The flag bodies differ by their key only.
inline constexpr char kFullscreen[] = "fullscreen";
inline constexpr char kSetPreventClose[] = "setPreventClose";
inline constexpr char kShow[] = "show";
template <const char* Key>
struct KeyedFlag : Flag {};

// The argument text of the app in the new window; anything but a text is refused.
struct ArgumentText {
  QString text;
};
ORVANTA_CHANNEL_CALL(CreateWindow, "createWindow", ArgumentText, std::optional<qint64>)
ORVANTA_CHANNEL_CALL(GetAllSubWindowIds, "getAllSubWindowIds", NoArgs, QList<qint64>)
ORVANTA_CHANNEL_CALL(Show, "show", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(Hide, "hide", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(Close, "close", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(Focus, "focus", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(Center, "center", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(Minimize, "minimize", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(Maximize, "maximize", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(Unmaximize, "unmaximize", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(StartDragging, "startDragging", OnWindow<NoArgs>, void)
ORVANTA_CHANNEL_CALL(IsMaximized, "isMaximized", OnWindow<NoArgs>, bool)
ORVANTA_CHANNEL_CALL(IsMinimized, "isMinimized", OnWindow<NoArgs>, bool)
ORVANTA_CHANNEL_CALL(IsHidden, "isHidden", OnWindow<NoArgs>, bool)
ORVANTA_CHANNEL_CALL(SetFrame, "setFrame", OnWindow<Frame>, void)
// {x, y, width, height}: the frame's origin and the content's size, as numbers.
ORVANTA_CHANNEL_CALL(GetFrame, "getFrame", OnWindow<IdInMap>, QRectF)
ORVANTA_CHANNEL_CALL(SetTitle, "setTitle", OnWindow<TitleText>, void)
ORVANTA_CHANNEL_CALL(SetFullscreen, "setFullscreen", OnWindow<KeyedFlag<kFullscreen>>, void)
ORVANTA_CHANNEL_CALL(SetPreventClose, "setPreventClose", OnWindow<KeyedFlag<kSetPreventClose>>,
                     void)
ORVANTA_CHANNEL_CALL(ShowTitleBar, "showTitleBar", OnWindow<KeyedFlag<kShow>>, void)
ORVANTA_CHANNEL_CALL(SetInitBackgroundColor, "setInitBackgroundColor", OnWindow<Color>, void)
ORVANTA_CHANNEL_CALL(StartResizing, "startResizing", OnWindow<Edges>, bool)

}  // namespace sub_windows

// The inter-window channel's own message, native -> UI: a window event.
namespace sub_window_events {
inline constexpr const char* kThisChannel = kSubWindowEventChannel;
// {arguments: {eventName}}
struct Event {
  QString eventName;
};
ORVANTA_CHANNEL_CALL(OnEvent, "onEvent", Event, void)
}  // namespace sub_window_events

// ---------------------------------------------------------------------------------------------
// Screens and the cursor; the main window's size queries.
struct Display {
  QString id, name;
  QSizeF size;
  QPointF visiblePosition;
  QSizeF visibleSize;
  double scaleFactor = 1;
};
// A screen of the window-size list.
struct ScreenFrames {
  QRectF frame, visibleFrame;
  double scaleFactor = 1;
};
struct WindowInfo {
  QRectF frame;
  double scaleFactor = 1;
  std::optional<Display> screen;
};

namespace screen_retriever {
inline constexpr const char* kThisChannel = kScreenRetrieverChannel;
// An empty map when there is no primary screen.
ORVANTA_CHANNEL_CALL(GetPrimaryDisplay, "getPrimaryDisplay", NoArgs, std::optional<Display>)
ORVANTA_CHANNEL_CALL(GetAllDisplays, "getAllDisplays", NoArgs, QList<Display>)
ORVANTA_CHANNEL_CALL(GetCursorScreenPoint, "getCursorScreenPoint", NoArgs, QPointF)
}  // namespace screen_retriever

namespace window_size {
inline constexpr const char* kThisChannel = kWindowSizeChannel;
ORVANTA_CHANNEL_CALL(GetScreenList, "getScreenList", NoArgs, QList<ScreenFrames>)
ORVANTA_CHANNEL_CALL(GetWindowInfo, "getWindowInfo", NoArgs, WindowInfo)
ORVANTA_CHANNEL_CALL(SetWindowFrame, "setWindowFrame", sub_windows::Frame, void)
}  // namespace window_size

// ---------------------------------------------------------------------------------------------
// Textures.
namespace rgba_texture {
inline constexpr const char* kThisChannel = kRgbaTextureChannel;
using Key = IntegerArg<keys::kKey>;
ORVANTA_CHANNEL_CALL(CreateTexture, "createTexture", Key, qint64)
ORVANTA_CHANNEL_CALL(GetTexturePtr, "getTexturePtr", Key, qint64)
ORVANTA_CHANNEL_CALL(CloseTexture, "closeTexture", Key, bool)
}  // namespace rgba_texture

namespace gpu_texture {
inline constexpr const char* kThisChannel = kGpuTextureChannel;
using Id = IntegerArg<keys::kId>;
ORVANTA_CHANNEL_CALL(RegisterTexture, "registerTexture", NoArgs, qint64)
ORVANTA_CHANNEL_CALL(Output, "output", Id, qint64)
ORVANTA_CHANNEL_CALL(UnregisterTexture, "unregisterTexture", Id, qint64)
}  // namespace gpu_texture

// ---------------------------------------------------------------------------------------------
// Custom cursors.
namespace custom_cursor {
inline constexpr const char* kThisChannel = kCustomCursorChannel;
using Key = TextArg<keys::kKey>;
// BGRA pixels; the buffer is absent when it is neither bytes nor a list of integers 0..255.
struct CursorImage {
  QString key;
  std::optional<QByteArray> buffer;
  qint64 width = 0, height = 0;
  double hotX = 0, hotY = 0;
};
ORVANTA_CHANNEL_CALL(CreateCursor, "createCursor", CursorImage, QString)
ORVANTA_CHANNEL_CALL(SetCursor, "setCursor", Key, bool)
ORVANTA_CHANNEL_CALL(DeleteCursor, "deleteCursor", Key, bool)
ORVANTA_CHANNEL_CALL(SetSystemCursor, "setSystemCursor", TextArg<keys::kCursor>, void)
}  // namespace custom_cursor

// ---------------------------------------------------------------------------------------------
// The secure store.
namespace secure_storage {
inline constexpr const char* kThisChannel = kSecureStorageChannel;
using Key = TextArg<keys::kKey>;
// Writing null (or anything but a text) deletes.
struct Entry {
  QString key;
  std::optional<QString> value;
};
ORVANTA_CHANNEL_CALL(Read, "read", Key, std::optional<QString>)
ORVANTA_CHANNEL_CALL(Write, "write", Entry, void)
ORVANTA_CHANNEL_CALL(Delete, "delete", Key, void)
ORVANTA_CHANNEL_CALL(ContainsKey, "containsKey", Key, bool)
ORVANTA_CHANNEL_CALL(ReadAll, "readAll", NoArgs, QVariantMap)
ORVANTA_CHANNEL_CALL(DeleteAll, "deleteAll", NoArgs, void)
}  // namespace secure_storage

// ---------------------------------------------------------------------------------------------
// Links.
namespace url_launcher {
inline constexpr const char* kThisChannel = kUrlLauncherChannel;
using Url = TextArg<keys::kUrl>;
ORVANTA_CHANNEL_CALL(CanLaunch, "canLaunch", Url, bool)
ORVANTA_CHANNEL_CALL(Launch, "launch", Url, bool)
}  // namespace url_launcher

namespace uni_links {
inline constexpr const char* kThisChannel = kUniLinksChannel;
ORVANTA_CHANNEL_CALL(GetInitialLink, "getInitialLink", NoArgs, std::optional<QString>)
ORVANTA_CHANNEL_CALL(Listen, "listen", NoArgs, void)
}  // namespace uni_links

#undef ORVANTA_CHANNEL_CALL

// Every call, for the table test: X(Call).
// clang-format off
#define ORVANTA_CHANNEL_CALLS(X)                                                                   \
  X(window_manager::EnsureInitialized) X(window_manager::WaitUntilReadyToShow)                     \
  X(window_manager::Show) X(window_manager::Hide) X(window_manager::Focus)                         \
  X(window_manager::Blur) X(window_manager::Minimize) X(window_manager::Restore)                   \
  X(window_manager::Unmaximize) X(window_manager::Maximize) X(window_manager::Center)              \
  X(window_manager::Close) X(window_manager::Destroy) X(window_manager::StartDragging)             \
  X(window_manager::StartResizing) X(window_manager::IsVisible) X(window_manager::IsFocused)       \
  X(window_manager::IsMaximized) X(window_manager::IsMinimized) X(window_manager::IsFullScreen)    \
  X(window_manager::IsAlwaysOnTop) X(window_manager::IsSkipTaskbar)                                \
  X(window_manager::IsPreventClose) X(window_manager::IsResizable)                                 \
  X(window_manager::SetFullScreen) X(window_manager::SetAlwaysOnTop)                               \
  X(window_manager::SetSkipTaskbar) X(window_manager::SetPreventClose)                             \
  X(window_manager::SetResizable) X(window_manager::SetTitleBarStyle)                              \
  X(window_manager::SetOpacity) X(window_manager::GetOpacity) X(window_manager::SetTitle)          \
  X(window_manager::GetTitle) X(window_manager::SetMinimumSize) X(window_manager::SetMaximumSize)  \
  X(window_manager::SetSize) X(window_manager::SetPosition) X(window_manager::GetBounds)           \
  X(window_manager::SetBounds)                                                                     \
  X(sub_windows::CreateWindow) X(sub_windows::GetAllSubWindowIds) X(sub_windows::Show)             \
  X(sub_windows::Hide) X(sub_windows::Close) X(sub_windows::Focus) X(sub_windows::Center)          \
  X(sub_windows::Minimize) X(sub_windows::Maximize) X(sub_windows::Unmaximize)                     \
  X(sub_windows::StartDragging) X(sub_windows::IsMaximized) X(sub_windows::IsMinimized)            \
  X(sub_windows::IsHidden) X(sub_windows::SetFrame) X(sub_windows::GetFrame)                       \
  X(sub_windows::SetTitle) X(sub_windows::SetFullscreen) X(sub_windows::SetPreventClose)           \
  X(sub_windows::ShowTitleBar) X(sub_windows::SetInitBackgroundColor)                              \
  X(sub_windows::StartResizing)                                                                    \
  X(screen_retriever::GetPrimaryDisplay) X(screen_retriever::GetAllDisplays)                       \
  X(screen_retriever::GetCursorScreenPoint)                                                        \
  X(window_size::GetScreenList) X(window_size::GetWindowInfo) X(window_size::SetWindowFrame)       \
  X(rgba_texture::CreateTexture) X(rgba_texture::GetTexturePtr) X(rgba_texture::CloseTexture)      \
  X(gpu_texture::RegisterTexture) X(gpu_texture::Output) X(gpu_texture::UnregisterTexture)         \
  X(custom_cursor::CreateCursor) X(custom_cursor::SetCursor) X(custom_cursor::DeleteCursor)        \
  X(custom_cursor::SetSystemCursor)                                                                \
  X(secure_storage::Read) X(secure_storage::Write) X(secure_storage::Delete)                       \
  X(secure_storage::ContainsKey) X(secure_storage::ReadAll) X(secure_storage::DeleteAll)           \
  X(url_launcher::CanLaunch) X(url_launcher::Launch)                                               \
  X(uni_links::GetInitialLink) X(uni_links::Listen)
// clang-format on

// A channel's answers on the native side: one handler per method, each given the decoded request
// (and the extra values that dispatch passes on) and returning the answer.
template <class... Extra>
class ChannelCallTable {
 public:
  explicit ChannelCallTable(const char* channel) : channel_(QString::fromLatin1(channel)) {}

  template <class Call, class F>
  ChannelCallTable& on(F handler) {
    entries_.insert(QString::fromLatin1(Call::kName),
                    [handler = std::move(handler)](const QVariant& arguments, Extra... extra) {
                      auto request = Call::decodeRequest(arguments);
                      if constexpr (std::is_void_v<typename Call::Answer>) {
                        handler(std::move(request), extra...);
                        return QVariant();
                      } else {
                        return Call::encodeAnswer(handler(std::move(request), extra...));
                      }
                    });
    return *this;
  }

  bool handles(const QString& method) const { return entries_.contains(method); }
  const QString& channel() const { return channel_; }

  // The answer to the call; a method the table does not know is answered MissingPluginError.
  QVariant dispatch(const MethodCall& call, Extra... extra) const {
    const auto it = entries_.constFind(call.method);
    if (it == entries_.cend()) throw MissingPluginError(channel_, call.method);
    return (*it)(call.arguments, extra...);
  }

 private:
  QString channel_;
  QHash<QString, std::function<QVariant(const QVariant&, Extra...)>> entries_;
};

namespace detail {
template <class Call>
QCoro::Task<typename Call::Answer> decodeChannelAnswer(QCoro::Task<QVariant> call) {
  const QVariant answer = co_await std::move(call);
  if constexpr (std::is_void_v<typename Call::Answer>) {
    co_return;
  } else {
    co_return Call::decodeAnswer(answer);
  }
}
}  // namespace detail

// Asks the engine's plugin; its decoded answer. Errors of the plugin (MethodCallError,
// MissingPluginError) reach the caller.
template <class Call>
QCoro::Task<typename Call::Answer> callChannel(Engine& engine,
                                               const typename Call::Request& request = {}) {
  return detail::decodeChannelAnswer<Call>(
      MethodChannel(engine, QString::fromLatin1(Call::kChannel))
          .invokeMethod(QString::fromLatin1(Call::kName), Call::encodeRequest(request)));
}

}  // namespace orvanta::plugins

#include "plugin_call_codecs.h"  // IWYU pragma: keep
