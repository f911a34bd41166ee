// The bridge holder of one window engine: opens the core library, builds the window's core
// bridge (which all other code reaches through core(context)), introduces the window to the
// core in its role, runs the window's global event stream and routes each event to the handlers
// registered under its name or to the one fallback callback, and reads the frames that the core
// keeps. Each window context has exactly one.
#pragma once

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/tied_task.h"
#include "bridge/core_bridge_base.h"
#include "bridge/core_library.h"
#include "bridge/pendrell.h"

namespace orvanta {

class DeviceInfo;
class Engine;
class WindowContext;
class WindowsBuildQuery;

class PlatformFFI : public QObject {
  Q_OBJECT
 public:
  // A global event handler: gets the event (a JSON object) and may await.
  using EventHandler = std::function<QCoro::Task<void>(QJsonObject event)>;
  // The same for a callback that reads the event as the session's events are read.
  using EventObjectHandler = std::function<QCoro::Task<void>(nlohmann::ordered_json event)>;
  // Builds the bridge on the opened library. The default builds the generated PendrellImpl; a
  // test may hand in its own implementation of the interface.
  using BridgeFactory = std::function<std::unique_ptr<Pendrell>(Engine&, const CoreLibrary&)>;

  explicit PlatformFFI(WindowContext& context);
  ~PlatformFFI() override;

  // The core library as init opens it: "libpendrell.so", the bare file name, so that the
  // loader finds the instance that the launcher has already loaded. Process-wide: the process
  // has one core. A full path serves where nothing has loaded the library yet.
  static void setDefaultCoreLibraryPath(const QString& path);
  static QString defaultCoreLibraryPath();
  // This window's choice, before init.
  void setCoreLibraryPath(const QString& path) { libraryPath_ = path; }
  void setBridgeFactory(BridgeFactory factory) { bridgeFactory_ = std::move(factory); }
  void setDeviceInfo(std::unique_ptr<DeviceInfo> deviceInfo);
  void setWindowsBuildQuery(std::unique_ptr<WindowsBuildQuery> query);

  // Opens the core, builds the bridge, starts the global event stream and introduces the window
  // to the core. Fails only when the library cannot be opened (the loader's error) or when it
  // already ran in this window; later failures are printed and end the sequence.
  TiedTask<void> init(QString appType);

  const QString& appType() const { return appType_; }
  // Whether init has built the window's core bridge (core(context) raises before).
  bool hasFfiBind() const { return ffiBind_ != nullptr; }
  const QString& documentsDir() const { return documentsDir_; }
  // The text that the global event stream was opened with (empty before).
  const QString& globalStreamText() const { return streamText_; }

  // Adds handler under eventName and handlerName. An existing handlerName stays unless replace
  // is true; then the new handler takes its place in the order. True when stored.
  bool registerEventHandler(const QString& eventName, const QString& handlerName,
                            EventHandler handler, bool replace = false);
  // Runs the handlers of event["name"] in registration order, each awaited; false when there
  // are none. A handler's failure stops the run and fails the task.
  QCoro::Task<bool> tryHandle(QJsonObject event);
  // The callback for events that no handler takes; the last caller of either wins.
  QCoro::Task<void> setEventCallback(EventHandler callback);
  QCoro::Task<void> setEventObjectCallback(EventObjectHandler callback);

  QString translate(const QString& name, const QString& locale);

  // Frames: the byte size of a display's current frame (0 when none); a view of its bytes in
  // the core's buffer, valid until nextRgba for that display; the acknowledgement.
  quint64 getRgbaSize(const QUuid& sessionId, int display);
  std::optional<std::span<const uint8_t>> getRgba(const QUuid& sessionId, int display,
                                                  quint64 size);
  void nextRgba(const QUuid& sessionId, int display);
  // The frame road of one EventToUI_Rgba notice, all on the calling thread: reads the size of
  // the display's current frame, reads the frame in place only when the size is width × height
  // × 4 (a mismatch is logged and skipped), converts it once into a paintable image
  // (Format_RGB32, so that painting converts nothing), and then
  // acknowledges the frame with nextRgba, exactly once on every path: the image, or nothing when
  // there is no frame (size 0, no buffer), the size does not fit or the copy failed. A core error
  // of the size query is raised after the acknowledgement.
  // reuse: the image that the new one replaces (one this function made); when nothing else
  // shares it and it has the frame's size, the frame is copied into its pixels and they move
  // into the result (reuse is left null). Otherwise reuse is left as it is, so that a frame that
  // cannot be used takes nothing from the image shown.
  // damage: when given, the frame is compared with the pixels of reuse while it is copied over
  // them, only what differs is written, and damage is set to where that is (empty: the frame
  // changed nothing); the whole image for a frame copied into a new image.
  std::optional<QImage> takeRgbaImage(const QUuid& sessionId, int display, int width, int height,
                                      QImage& reuse, QRegion* damage = nullptr);
  std::optional<QImage> takeRgbaImage(const QUuid& sessionId, int display, int width, int height);
  void registerGpuTexture(const QUuid& sessionId, int display, quint64 output);
  void registerPixelbufferTexture(const QUuid& sessionId, int display, quint64 texture);

  // Method calls to a mobile host; the desktop has none.
  QCoro::Task<bool> invokeMethod(QString method, QVariant arguments = {});

  // One text of the global event stream: decoded, then handed to the handlers of its name (or
  // the event callback). A text that does not decode is logged and dropped.
  static TiedTask<void> handleGlobalEvent(Tied<PlatformFFI> self, QString text);
  // A text of the stream from this long on is decoded on the thread pool: parsing megabytes
  // would hold up the window. The events after it wait their turn, so that all start in order.
  static constexpr qsizetype kPoolDecodeChars = 256 * 1024;

 private:
  // The bridge is reached through core(context) alone.
  friend Pendrell& core(WindowContext& context);
  // The window's core bridge; raises std::logic_error before init has built it.
  Pendrell& ffiBind() const;

  using HandlerPtr = std::shared_ptr<const EventHandler>;
  using HandlerTable = std::vector<std::pair<QString, HandlerPtr>>;

  void startGlobalEventStream();
  void receiveGlobalEvent(QString text);
  TiedTask<void> decodeWaitingInOrder();
  // object, when given, is event as the fallback reads it, read on the pool with it.
  static TiedTask<void> handleGlobalEventObject(
      Tied<PlatformFFI> self, QJsonObject event,
      std::shared_ptr<const nlohmann::ordered_json> object = nullptr);
  static QCoro::Task<bool> runHandlers(std::vector<HandlerPtr> handlers, QJsonObject event);
  // takeRgbaImage without the acknowledgement.
  std::optional<QImage> copyRgba(const QUuid& sessionId, int display, int width, int height,
                                 QImage& reuse, QRegion* damage);

  WindowContext& context_;
  QString libraryPath_;
  BridgeFactory bridgeFactory_;
  std::unique_ptr<DeviceInfo> deviceInfo_;
  std::unique_ptr<WindowsBuildQuery> windowsBuildQuery_;

  bool initStarted_ = false;
  QString appType_;
  QString documentsDir_;
  QString streamText_;
  // The library outlives the bridge that binds its symbols.
  std::unique_ptr<CoreLibrary> library_;
  std::unique_ptr<Pendrell> ffiBind_;
  session_get_rgba_fn frameAccessor_ = nullptr;
  CoreSubscription globalEvents_;
  // The texts that came while a long one was decoded on the pool, in order.
  std::deque<QString> waitingEvents_;
  bool decodingOnPool_ = false;

  std::vector<std::pair<QString, HandlerTable>> handlerTable_;
  struct Fallback {
    EventHandler json;
    EventObjectHandler object;
  };
  std::shared_ptr<const Fallback> fallbackCallback_;
};

}  // namespace orvanta

// Exported for the launcher (found by name in the loaded module): sets the process-wide core
// library path that PlatformFFI::init opens.
extern "C" Q_DECL_EXPORT void orvanta_set_core_library_path(const char* utf8Path);
