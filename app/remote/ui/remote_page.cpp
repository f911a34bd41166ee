/*
 * Runs the view of one session in a tab, either a remote desktop or, with camera_ set, a peer's
 * camera. Construction creates the peer's shared states, starts the session and stacks the layers;
 * from then on signals about peer info, first image, display and cursor flags call the rebuild
 * methods, which replace or reorder those layers. Pointer, focus and window events go on to the
 * input model, with windowBlurred_ deciding whether a gained focus counts. The destructor removes
 * the widgets before the models they read and leaves the session's close to a coroutine that
 * outlives the page.
 */
#include "remote/ui/remote_page.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <cmath>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/wakelock_manager.h"
#include "context/window_context.h"
#include "remote/model/canvas_model.h"
#include "remote/model/cursor_model.h"
#include "remote/model/image_model.h"
#include "remote/model/input_model.h"
#include "remote/model/quality_monitor_model.h"
#include "remote/model/recording_model.h"
#include "remote/model/texture_model.h"
#include "remote/ui/cursor_paint.h"
#include "remote/ui/floating_overlays.h"
#include "remote/ui/image_paint.h"
#include "remote/ui/kb_layout_type_chooser.h"
#include "remote/ui/raw_touch_gesture_region.h"
#include "remote/ui/remote_input.h"
#include "remote/ui/remote_toolbar.h"
#include "remote/ui/toolbar_state.h"
#include "session/draggable_positions.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/session_pages_state.h"
#include "session/shared_state.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/session_dialogs.h"
#include "shell/widgets/chat_page.h"

namespace orvanta {

namespace {

// A missing key and a null value both give nullopt, while a present but empty text comes back as
// an empty string, so "not given" and "given empty" stay apart.
std::optional<QString> textParam(const QVariantMap& params, const char* key) {
  const QVariant v = params.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString();
}

// Text that is no number gives nullopt instead of 0: "2" becomes 2, "x" becomes nothing.
std::optional<int> intParam(const QVariantMap& params, const char* key) {
  const QVariant v = params.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}

// A missing value stays distinct from false. QVariant turns the texts "", "0" and "false" into
// false and other text into true.
std::optional<bool> boolParam(const QVariantMap& params, const char* key) {
  const QVariant v = params.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toBool();
}

const char* boolText(bool v) {
  return v ? "true" : "false";
}

// Calls back when the pointer enters or leaves a widget.
class HoverWatcher : public QObject {
 public:
  // The target becomes the parent, so a caller can create the watcher and drop the pointer: it is
  // deleted together with the widget.
  HoverWatcher(QWidget* target, std::function<void(bool)> onHover)
      : QObject(target), onHover_(std::move(onHover)) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) onHover_(true);
    if (event->type() == QEvent::Leave) onHover_(false);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(bool)> onHover_;
};

// Calls back on every resize of a widget.
class ResizeWatcher : public QObject {
 public:
  // Qt stores the new geometry before it sends the resize event, so a callback that reads the
  // target's rect() already gets the new size.
  ResizeWatcher(QWidget* target, std::function<void()> onResize)
      : QObject(target), onResize_(std::move(onResize)) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onResize_;
};

// Runs a step that calls the core: a core that fails it (an error reply, a library without the
// operation) is reported on the debug output, not thrown into the page's event handling.
template <class F>
void guarded(const char* what, F&& step) {
  // Only what the step throws before it returns is caught here; a coroutine it spawns runs on
  // after this try has ended. Exceptions not derived from std::exception pass through.
  try {
    std::forward<F>(step)();
  } catch (const std::exception& e) {
    debugPrint(QLatin1String(what) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
  }
}

// What the window keeps for a closed page, once its session has closed; nothing when the window
// went meanwhile.
TiedTask<void> forgetSessionPage(Tied<WindowContext> ctx, std::shared_ptr<FFI> session,
                                 QString peer, QString key) {
  // The wakelock is keyed by page and not by peer, so it is released even when the check below
  // finds that another page has taken over the peer's session entry.
  ctx->wakelockManager().disable(key);
  // A page of the same peer opened meanwhile keeps its session object and its states.
  ServiceLocator& store = ctx->locator();
  if (store.get<FFI>(peer) != session) co_return;
  store.remove<FFI>(peer);
  removeSharedStates(store, peer);
}

}  // namespace

// Turns the loosely typed parameters of a new tab into arguments. The optional fields stay unset
// when their key is missing, and the session start receives them in that form.
SessionPageArgs SessionPageArgs::fromParams(const QVariantMap& params) {
  SessionPageArgs args;
  args.id = params.value(QStringLiteral("id")).toString();
  args.password = textParam(params, "password");
  args.isSharedPassword = boolParam(params, "isSharedPassword");
  args.forceRelay = boolParam(params, "forceRelay");
  if (const auto text = textParam(params, "session_id")) {
    // QUuid turns unreadable text into the null id, which is dropped, so a malformed session_id
    // counts the same as none.
    const QUuid id(*text);
    if (!id.isNull()) args.sessionId = id;
  }
  args.tabWindowId = intParam(params, "tab_window_id");
  args.display = intParam(params, "display");
  const QVariant displays = params.value(QStringLiteral("displays"));
  if (displays.isValid() && !displays.isNull()) {
    // A list that is present but empty is still stored, which differs from no list at all.
    QList<int> list;
    for (const QVariant& d : displays.toList()) list << d.toInt();
    args.displays = list;
  }
  args.switchUuid = textParam(params, "switch_uuid");
  args.connToken = textParam(params, "connToken");
  return args;
}

// The order of the body matters: the shared states and the overlay come first, because initState()
// binds the overlay to the session and builds layers that read those states. pageKey_ is fresh for
// each page, so two pages of the same peer hold separate wakelock entries.
SessionPage::SessionPage(WindowContext& context, SessionPageArgs args, bool camera,
                         ToolbarState* toolbarState, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      args_(std::move(args)),
      camera_(camera),
      toolbarState_(toolbarState),
      pageKey_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  setObjectName(camera ? QStringLiteral("ViewCameraPage") : QStringLiteral("RemotePage"));
  // The peer's shared states exist before the session starts: its events write them.
  ServiceLocator& store = context.locator();
  initSharedStates(store, args_.id);
  if (!camera_) {
    // Only a remote page binds these four; their later uses sit behind a check of camera_.
    showRemoteCursor_ = &ShowRemoteCursorState::find(store, args_.id);
    zoomCursor_ = &PeerBoolOption::find(store, args_.id, QStringLiteral("zoom-cursor"));
    remoteCursorMoved_ = &RemoteCursorMovedState::find(store, args_.id);
    keyboardEnabled_ = &KeyboardEnabledState::find(store, args_.id);
  }
  overlayState_ = std::make_unique<BlockableOverlayState>();
  overlay_ = new BlockableOverlay(*overlayState_, this);
  // Black shows wherever no layer paints, as before the peer has described itself. Child widgets
  // inherit the palette, so the quality panel's backdrop finds the same colour when there is no
  // image to draw.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  initState();
}

// A page answers for its own kind only: a camera page asked for a remote session gives nullptr,
// and so does a remote page asked for a camera.
FFI* SessionPage::tabSession(bool isCamera) const {
  return isCamera == camera_ ? ffi_.get() : nullptr;
}

bool SessionPage::tabSessionShowsDisplay(int display, bool isCamera) const {
  const FFI* session = tabSession(isCamera);
  return session != nullptr && session->ffiModel().pi().currentDisplay == display;
}

RemoteToolbar* SessionPage::toolbar() const {
  return toolbar_;
}

BlockableOverlay* SessionPage::overlay() const {
  return overlay_;
}

// Creates the session, starts it, builds the body and then attaches listeners. The first-image
// callback is registered before the start, so no early image can slip past it.
void SessionPage::initState() {
  WindowContext& context = *context_;
  Pendrell& core = orvanta::core(context);
  ffi_ = std::make_shared<FFI>(context, args_.sessionId);
  FFI& ffi = *ffi_;
  // Registered under the peer's id. forgetSessionPage() later compares this entry with its own
  // session to see whether a newer page has replaced it.
  context.locator().put<FFI>(ffi_, args_.id);
  const QUuid sessionId = ffi.sessionId();

  // The session can outlive the page, for instance while it closes, so callbacks stored in it hold
  // this guarded pointer and test it before touching the page.
  QPointer<SessionPage> self(this);
  ffi.model<ImageModel>().callbacksOnFirstImage.append([self, sessionId](const QString&) {
    if (!self) return;
    FFI& f = *self->ffi_;
    if (!self->camera_) f.model<CanvasModel>().activateLocalCursor();
    guarded("session_get_is_recording", [&] {
      f.model<RecordingModel>().updateStatus(
          orvanta::core(*self->context_).sessionGetIsRecording(sessionId));
    });
  });
  if (!camera_) ffi.model<CanvasModel>().initializeEdgeScrollFallback(context.clock());

  FFI::StartOptions options;
  options.forceRelay = args_.forceRelay;
  options.isSharedPassword = args_.isSharedPassword;
  options.password = args_.password;
  options.tabWindowId = args_.tabWindowId;
  options.display = args_.display;
  options.displays = args_.displays;
  // Each kind passes on its own extra argument: the connection token for a camera, the switch uuid
  // for a remote desktop. The other one is ignored even if it was given.
  if (camera_) {
    options.isViewCamera = true;
    options.connToken = args_.connToken;
  } else {
    options.switchUuid = args_.switchUuid;
  }
  guarded("session start",
          [&] { spawn(ffi.start(args_.id, std::move(options)), QStringLiteral("session start")); });

  buildBody();

  // After the first frame of the page: the remote cursor toggles, and the tab controller hears
  // which session its selected tab shows.
  QTimer::singleShot(0, this, [this] {
    // The timer is bound to the page and dies with it, but the window's context can go separately
    // and needs its own check.
    if (!context_) return;
    if (!camera_) {
      const QUuid id = ffi_->sessionId();
      Pendrell& bridge = orvanta::core(*context_);
      guarded("session_get_toggle_option_sync", [&] {
        // A changed value raises the flag's signal, and buildBody() has connected that to
        // rebuildCursorLayer(), so the cursor layer follows without a call here.
        if (showRemoteCursor_)
          showRemoteCursor_->setValue(readSessionToggle(bridge, id, kToggleShowRemoteCursor));
        if (zoomCursor_) zoomCursor_->setValue(readSessionToggle(bridge, id, kToggleZoomCursor));
      });
    }
    // The window's tab controller hears which session its selected tab shows.
    if (DesktopTabController* tabs = context_->mainTabs(); tabs != nullptr && tabs->onSelected)
      tabs->onSelected(args_.id);
  });

  // Held under pageKey_ until the window is minimized, taken again on restore or maximize, and
  // finally released by forgetSessionPage().
  guarded("keep awake", [&] { context.wakelockManager().enable(pageKey_); });
  ffi.ffiModel().updateEventListener(sessionId, args_.id);
  guarded("plugin_sync_ui", [&] {
    spawn(core.pluginSyncUi(QStringLiteral("remote")), QStringLiteral("plugin_sync_ui"));
  });
  guarded("checkShowQualityMonitor", [&] {
    spawn(ffi.model<QualityMonitorModel>().checkShowQualityMonitor(sessionId),
          QStringLiteral("checkShowQualityMonitor"));
  });
  guarded("loadMobileActionsOverlayVisible",
          [&] { ffi.dialogManager().loadMobileActionsOverlayVisible(); });
  DesktopMultiWindow::addListener(context, this);
  // The session's chat opens as the draggable floating window over this page.
  installChatWindowBuilder(context, ffi.model<ChatModel>());
  overlayState_->applyFfi(ffi);
  // The box that waits for the connection goes up at once, before any event of the session can
  // be handled: a prompt the core sends early (a password asked before the page's first turn)
  // must stay on top, not end up under this box. Its Cancel closes the window's selected tab.
  {
    QPointer<WindowContext> ctx = context_;
    ffi_->dialogManager().showLoading(QStringLiteral("Connecting..."), [ctx] {
      if (ctx) closeConnection(*ctx);
    });
  }
  if (!camera_) {
    // The model keeps this callback, so the destructor sets it back to nullptr; a session that
    // lives on in another window must not keep calling a page that is gone.
    ffi.model<InputModel>().onRelativeMouseDisabled = [self] {
      if (self) self->cancelPointerLockCenterDebounceTimer();
    };
    watchPeerInfo();
    // isSet belongs to the PeerInfo object, so a replaced object needs a connection of its own.
    connect(&ffi.ffiModel(), &FfiModel::peerInfoReplaced, this, &SessionPage::watchPeerInfo);
    // A peer that is already described raises no further change, so this case is started by hand.
    if (ffi.ffiModel().pi().isSet.value()) spawn(normalizeWaylandKeyboardModeIfNeeded());
  }
}

void SessionPage::watchPeerInfo() {
  // The worker of the Wayland keyboard mode: at every change of isSet to true.
  disconnect(peerInfoSetWorker_);
  // The lambda below can keep this raw pointer: its connection ends together with the isSet inside
  // the same PeerInfo.
  PeerInfo* pi = &ffi_->ffiModel().pi();
  peerInfoSetWorker_ = connect(&pi->isSet, &ObservableBase::changed, this, [this, pi] {
    if (pi->isSet.value()) spawn(normalizeWaylandKeyboardModeIfNeeded());
  });
}

// Takes the page apart in dependency order: timers and hooks, the toolbar, the body and the mobile
// bar, then the image and cursor data they painted. ffi_ keeps the session alive throughout, and
// what has to wait for the close is handed to the coroutine at the end.
SessionPage::~SessionPage() {
  WindowContext* context = context_;
  const QString peerId = args_.id;
  SessionPagesState* shared = context ? &sessionPagesState(*context) : nullptr;
  QHash<QString, bool>* closeMap =
      shared == nullptr
          ? nullptr
          : (camera_ ? &shared->cameraCloseSessionOnDispose : &shared->remoteCloseSessionOnDispose);
  // Absent: the session closes with its page.
  bool closeSession = true;
  // take() removes the entry, so the choice holds for one closing only. With false stored, this
  // page goes and the session stays; the next page of the peer finds no entry and closes its
  // session.
  if (closeMap != nullptr && closeMap->contains(peerId)) closeSession = closeMap->take(peerId);
  const QString sessionText = ffi_->sessionId().toString(QUuid::WithoutBraces);
  debugPrint((camera_ ? QStringLiteral("VIEW CAMERA PAGE dispose session ")
                      : QStringLiteral("REMOTE PAGE dispose session ")) +
             sessionText + QLatin1Char(' ') + peerId);
  FFI& ffi = *ffi_;
  if (context != nullptr && !camera_) {
    guarded("host_stop_system_key_propagate", [&] {
      // The page can go while the pointer is over the image, and the hover watcher then dies
      // without seeing a leave. This sends the same value that a leave would.
      spawn(core(*context).hostStopSystemKeyPropagate(true),
            QStringLiteral("host_stop_system_key_propagate"));
    });
  }
  // A pending recomputation of the pointer centre is dropped along with the worker for the
  // keyboard mode, since both act on this page.
  pointerLockCenterTimer_.cancel();
  disconnect(peerInfoSetWorker_);
  // The toolbar goes first: it reads the session and the page's hook.
  delete toolbar_;
  if (!camera_) {
    ffi.model<InputModel>().onRelativeMouseDisabled = nullptr;
    // A session that lives on in another window does not keep this window's pointer held.
    if (!closeSession && ffi.model<InputModel>().relativeMouseMode.value())
      ffi.model<InputModel>().setRelativeMouseMode(false);
  }
  guarded("texture dispose", [&] {
    spawn(camera_ ? ffi.model<TextureModel>().onViewCameraPageDispose(closeSession)
                  : ffi.model<TextureModel>().onRemotePageDispose(closeSession),
          QStringLiteral("texture dispose"));
  });
  if (closeSession) ffi.model<InputModel>().enterOrLeave(false);
  if (context != nullptr) DesktopMultiWindow::removeListener(*context, this);
  ffi.dialogManager().hideMobileActionsOverlay();
  // The views go before the models they read.
  delete body_;
  body_ = nullptr;
  delete mobileActions_;
  ffi.model<ImageModel>().disposeImage();
  ffi.model<CursorModel>().disposeImages();
  // A panel moved just before the page goes keeps its place.
  if (shared != nullptr) shared->draggablePositions.flush();
  if (closeSession && context != nullptr)
    clearWaylandKeyboardPromptSuppressedForConnection(*context, sessionText);
  // FfiModel lives on until the session has closed; without this, a signal raised during the rest
  // of the teardown could still reach the page.
  disconnect(&ffi.ffiModel(), nullptr, this, nullptr);

  // The rest waits for the session's close, after the page is gone.
  spawn(
      [](std::shared_ptr<FFI> session, QPointer<WindowContext> ctx, QString peer, QString key,
         bool close) -> QCoro::Task<void> {
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // kept in the coroutine's frame while captures would go with the temporary lambda. The
        // shared pointer among them keeps the session alive until close() has finished, and only
        // then are its dialogs and locator entries cleared.
        co_await session->close(close);
        session->dialogManager().dismissAll();
        co_await forgetSessionPage(ctx, session, peer, key);
      }(ffi_, context_, peerId, pageKey_, closeSession),
      QStringLiteral("session page dispose"));
}

// --- The body ------------------------------------------------------------------------------

QWidget* SessionPage::pointerRegion(QWidget* child, bool withHandlers) {
  // Wraps from the inside out: child, mouse region, touch region. The outermost widget is
  // returned, and the caller gives it a parent and a place. Mouse presses and touch presses arrive
  // by separate callbacks, but both end in onPointerDown().
  InputModel& input = ffi_->model<InputModel>();
  QPointer<SessionPage> self(this);
  PointerRegionCallbacks callbacks;
  callbacks.onPointerDown = [self](const PointerInput&) {
    if (self) self->onPointerDown();
  };
  // Without handlers the region still passes input to the peer, but crossing its border does not
  // run enterView() or leaveView(). The quality panel's region is built this way, the image's
  // regions are not.
  if (withHandlers) {
    callbacks.onEnter = [self] {
      if (self) self->enterView();
    };
    callbacks.onExit = [self](QPointF position) {
      if (self) self->leaveView(position);
    };
  }
  QWidget* pointer = camera_ ? static_cast<QWidget*>(new CameraRawPointerMouseRegion(
                                   input, child, std::move(callbacks)))
                             : new RawPointerMouseRegion(input, child, std::move(callbacks));
  // Fingers and pens over the image go through the gesture region; the mouse and the trackpad
  // reach the pointer region inside it.
  return new RawTouchGestureDetectorRegion(pointer, *ffi_, camera_, [self] {
    if (self) self->onPointerDown();
  });
}

// Builds two levels of layers. Inside the area lie the image holder, the remote cursor and the
// quality region; on the page itself lie the body, the mobile bar, the toolbar and the dialogs'
// overlay. Connections made here later call the rebuild methods for the parts that change.
void SessionPage::buildBody() {
  FFI& ffi = *ffi_;
  // The image area: image, remote cursor and quality panel.
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("image-area"));
  imageHolder_ = new QWidget(area);
  imageHolder_->setObjectName(QStringLiteral("image-holder"));
  if (!camera_) {
    QPointer<SessionPage> self(this);
    new HoverWatcher(imageHolder_, [self](bool entered) {
      if (!self || !self->context_) return;
      // Over the image the system's own key combinations go to the peer.
      guarded("host_stop_system_key_propagate", [&] {
        spawn(core(*self->context_).hostStopSystemKeyPropagate(!entered),
              QStringLiteral("host_stop_system_key_propagate"));
      });
    });
  }
  new ResizeWatcher(imageHolder_, [this] {
    // No layout manages the image widget, so it is stretched to the holder by hand before the view
    // style is worked out for the new size.
    if (imagePaint_) imagePaint_->setGeometry(imageHolder_->rect());
    scheduleViewStyleUpdate();
  });
  qualityMonitor_ = new QualityMonitor(ffi.model<QualityMonitorModel>());
  // The pointer over the panel is the peer's: its moves go straight to the region around it.
  qualityMonitor_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The panel paints the image and the remote cursor beneath it itself: opaque, a change of its
  // figures repaints the panel alone, not the pointer regions around it and the image below.
  qualityMonitor_->setBackdrop([this, area](QPainter& painter, const QRect& rect) {
    // Converts from panel to area coordinates. With the panel at (600, 10), a dirty rect at (0, 0)
    // becomes (600, 10) in the area, and the painter is shifted by (-600, -10), so drawing at area
    // coordinates lands in the right place on the panel.
    const QPoint at = qualityMonitor_->mapTo(area, QPoint(0, 0));
    const QRect inArea = rect.translated(at);
    painter.save();
    painter.translate(-at);
    if (imagePaint_ && imagePaint_->isVisible()) {
      const QPoint view = imagePaint_->mapTo(area, QPoint(0, 0));
      painter.translate(view);
      imagePaint_->paintImageOn(painter, inArea.translated(-view));
      // Undone so that the cursor's offset below starts from the area's origin again and not from
      // the image's.
      painter.translate(-view);
    } else {
      painter.fillRect(inArea, area->palette().brush(QPalette::Window));
    }
    if (auto* cursor = qobject_cast<CursorPaint*>(cursorLayer_.data());
        cursor != nullptr && cursor->isVisible()) {
      painter.translate(cursor->mapTo(area, QPoint(0, 0)));
      cursor->paintOn(painter);
    }
    painter.restore();
  });
  qualityRegion_ = pointerRegion(qualityMonitor_, false);
  qualityRegion_->setParent(area);
  qualityRegion_->setObjectName(QStringLiteral("quality-region"));
  const auto placeQuality = [this, area] {
    // isHidden() asks for the panel's own flag. isVisible() would also be false while the region
    // around it is hidden, and the region could then never come back.
    qualityRegion_->setVisible(!qualityMonitor_->isHidden());
    const QSize hint = qualityRegion_->sizeHint();
    // Keeps 10 px to the top and right edges: in an area 800 wide, a panel 200 wide starts at 800
    // - 10 - 200 = 590.
    qualityRegion_->setGeometry(area->width() - 10 - hint.width(), 10, hint.width(), hint.height());
    qualityRegion_->raise();
  };
  connect(&ffi.model<QualityMonitorModel>(), &QualityMonitorModel::changed, area, placeQuality);
  new ResizeWatcher(area, [this, area, placeQuality] {
    // Resizing the holder triggers its own watcher above, which resizes the image and schedules
    // the view style. The cursor layer is a sibling of the holder and has to be sized separately.
    imageHolder_->setGeometry(area->rect());
    if (cursorLayer_) cursorLayer_->setGeometry(area->rect());
    placeQuality();
  });
  placeQuality();

  if (camera_) {
    body_ = area;
  } else {
    QPointer<SessionPage> self(this);
    // Only a remote page has a key scope; a camera page uses the bare area as its body, so no keys
    // go from it to the input model.
    keyScope_ = new RawKeyFocusScope(ffi.model<InputModel>(), area, [self](bool focused) {
      if (self) self->onFocusChange(focused);
    });
    // The filter sees a key before the scope hands it to the input model, which is how
    // eventFilter() can keep Back and the relative mouse shortcut from the peer.
    keyScope_->installEventFilter(this);
    body_ = keyScope_;
  }
  body_->setParent(this);
  body_->show();

  PeerInfo* pi = &ffi.ffiModel().pi();
  const auto watch = [this](PeerInfo* info) {
    // The peer has just been described, or is no longer: the image is created or dropped first,
    // then the overlay and the layer order follow.
    connect(&info->isSet, &ObservableBase::changed, this, [this] {
      rebuildImage();
      rebuildBody();
    });
  };
  watch(pi);
  connect(&ffi.ffiModel(), &FfiModel::peerInfoReplaced, this,
          [this, watch] { watch(&ffi_->ffiModel().pi()); });
  connect(&ffi.ffiModel().waitForFirstImage, &ObservableBase::changed, this,
          &SessionPage::rebuildBody);
  // With the session's first image, a Mac peer may need the local keyboard's layout (asked once).
  connect(&ffi.ffiModel().waitForFirstImage, &ObservableBase::changed, this,
          [this, asked = std::make_shared<bool>(false)] {
            // The exchange comes last in the condition, so the question is marked as asked only
            // once the first image is really there. If the session waits for an image again later,
            // it is not repeated.
            if (!ffi_ || ffi_->ffiModel().waitForFirstImage.value() || std::exchange(*asked, true))
              return;
            spawn(showKBLayoutTypeChooserIfNeeded(ffi_->ffiModel().pi().platform,
                                                  &ffi_->dialogManager()),
                  QStringLiteral("kb layout type"));
          });
  connect(&CurrentDisplayState::find(context_->locator(), args_.id), &ObservableBase::changed, this,
          &SessionPage::rebuildImage);
  if (!camera_) {
    for (Observable<bool>* flag : {showRemoteCursor_.data(), remoteCursorMoved_.data()}) {
      if (flag != nullptr)
        connect(flag, &ObservableBase::changed, this, &SessionPage::rebuildCursorLayer);
    }
  }
  connect(&ffi.dialogManager().mobileActionsVisible(), &ObservableBase::changed, this,
          &SessionPage::rebuildMobileActions);
  if (toolbarState_) {
    QPointer<SessionPage> self(this);
    RemoteToolbar::Hooks hooks;
    // The hooks hold the guarded page pointer, so a call that comes after the page has gone does
    // nothing.
    hooks.registerImageHoverHook = [self](const void* key, std::function<void(bool)> hook) {
      if (self) self->registerImageHoverHook(key, std::move(hook));
    };
    hooks.clearImageHoverHook = [self](const void* key) {
      if (self) self->removeImageHoverHook(key);
    };
    hooks.rebuildHostPage = [self] {
      if (self) self->rebuild();
    };
    toolbar_ = new RemoteToolbar(*context_, args_.id, ffi, *toolbarState_, std::move(hooks), this);
  }
  // The signals above report changes only, so the starting state is built by hand.
  rebuildImage();
  rebuildBody();
  layoutLayers();
}

// Replaces the image widget instead of updating it. Until the peer has described itself no new one
// is made, and the holder stays empty.
void SessionPage::rebuildImage() {
  if (!imageHolder_ || !ffi_) return;
  FFI& ffi = *ffi_;
  const PeerInfo& pi = ffi.ffiModel().pi();
  if (imagePaint_) delete imagePaint_;
  if (pi.isSet.value()) {
    // The texture model learns the selected display before the new widget is built on it.
    ffi.model<TextureModel>().updateCurrentDisplay(
        CurrentDisplayState::find(context_->locator(), args_.id).value());
    ImagePaint::Flags flags;
    if (!camera_) {
      flags.zoomCursor = zoomCursor_;
      flags.keyboardEnabled = keyboardEnabled_;
      flags.remoteCursorMoved = remoteCursorMoved_;
    }
    imagePaint_ = new ImagePaint(
        ffi, camera_, pointerOverImage_, flags,
        [this](QWidget* child) { return pointerRegion(child, true); }, imageHolder_);
    imagePaint_->setGeometry(imageHolder_->rect());
    imagePaint_->show();
  }
  rebuildCursorLayer();
}

// Creates or removes the remote cursor's layer to match the current flags. The layer exists only
// if the display does not embed its cursor, showing it is switched on, and the remote cursor has
// moved; if one of these fails, the layer is deleted.
void SessionPage::rebuildCursorLayer() {
  if (camera_ || !ffi_ || !imageHolder_) return;
  QWidget* area = imageHolder_->parentWidget();
  // A display that draws its cursor into the frames has no cursor layer at all.
  const bool embedded = ffi_->model<CanvasModel>().cursorEmbedded();
  const bool show = !embedded && showRemoteCursor_ && showRemoteCursor_->value() &&
                    remoteCursorMoved_ && remoteCursorMoved_->value();
  if (!show) {
    delete cursorLayer_;
    return;
  }
  if (!cursorLayer_) {
    cursorLayer_ = new CursorPaint(*ffi_, *zoomCursor_, area);
    cursorLayer_->setGeometry(area->rect());
    cursorLayer_->show();
  }
  // The cursor goes above the image, then the quality region above the cursor. The order of these
  // two raises matters, because the panel paints its own copy of the cursor beneath its figures.
  cursorLayer_->raise();
  if (qualityRegion_) qualityRegion_->raise();
}

void SessionPage::rebuildMobileActions() {
  if (!ffi_ || !context_) return;
  FFI& ffi = *ffi_;
  const PeerInfo& pi = ffi.ffiModel().pi();
  const bool waiting = pi.isSet.value() && ffi.ffiModel().waitForFirstImage.value();
  const bool android = pi.platform == QLatin1String("Android");
  // The bar exists for Android peers only, and not while a described peer still owes its first
  // image. A later rebuild creates it again.
  if (waiting || !android) {
    delete mobileActions_;
    return;
  }
  if (!mobileActions_) {
    // The place belongs to the window and not to the page, so a bar dragged elsewhere keeps its
    // spot when another page creates its own.
    DraggableKeyPosition& position = draggablePositions(*context_).mobileActions;
    const double s = mobileActionsScale(ffi.model<CanvasModel>().scale());
    if (position.isInvalid()) {
      // Centred near the bottom, with the measures scaled by s. On a page of 1000 by 800, s = 1
      // gives (400, 675) and s = 0.5 gives (450, 737.5).
      position.update({(width() - 200 * s) / 2, height() - 125 * s});
    } else {
      position.tryAdjust(200, 45, s, QSizeF(size()));
    }
    // The buttons keep raw pointers to the models; this holds because the destructor deletes the
    // bar while the session is still alive.
    InputModel* input = &ffi.model<InputModel>();
    OverlayDialogManager* dialogs = &ffi.dialogManager();
    mobileActions_ = makeDraggableMobileActions(
        s, position,
        MobileActions{
            .onBackPressed = [input] { spawn(input->onMobileBack()); },
            .onHomePressed = [input] { spawn(input->onMobileHome()); },
            .onRecentPressed = [input] { spawn(input->onMobileApps()); },
            .onHidePressed = [dialogs] { dialogs->setMobileActionsOverlayVisible(false); },
        },
        this);
  }
  // Hidden, the bar stays in the page with its place.
  mobileActions_->setVisible(ffi.dialogManager().mobileActionsVisible().value());
  orderLayers();
}

void SessionPage::rebuildBody() {
  if (!ffi_ || !context_) return;
  FFI& ffi = *ffi_;
  const bool set = ffi.ffiModel().pi().isSet.value();
  const bool firstImage = !ffi.ffiModel().waitForFirstImage.value();
  if (set && firstImage) {
    SessionPagesState& shared = sessionPagesState(*context_);
    // While this answers false, the present overlay and its dialogs stay, and only the mobile bar
    // and the layers are brought up to date below.
    if (privacyToggleSettled(shared, context_->nowMs())) {
      // A fresh overlay for the running session: the dialogs of the connecting phase go.
      ffi.dialogManager().dismissAll();
      auto fresh = std::make_unique<BlockableOverlayState>();
      auto* overlay = new BlockableOverlay(*fresh, this);
      // An open chat window is no dialog: it moves to the new overlay with its block.
      auto* chat = qobject_cast<QWidget*>(ffi.model<ChatModel>().chatWindowEntry());
      // The chat has to leave the old overlay before that is deleted, or it would be deleted as
      // its child. Its blocking flag is copied along so that the new overlay treats the page
      // beneath the same way.
      if (chat != nullptr && overlay_ && chat->parentWidget() == overlay_) {
        fresh->setMiddleBlocked(overlayState_->middleBlocked.value());
        chat->setParent(overlay);
        // setParent() hides a widget, so it must be shown again.
        chat->show();
      }
      fresh->applyFfi(ffi);
      // The old overlay goes before the assignment of overlayState_ below, because that assignment
      // destroys the state the old overlay was built on.
      delete overlay_;
      overlay_ = overlay;
      overlayState_ = std::move(fresh);
    }
  }
  // The dialogs' overlay is the top layer in every phase: before the peer describes itself,
  // until the first image, and over the running session.
  rebuildMobileActions();
  orderLayers();
  layoutLayers();
}

void SessionPage::rebuild() {
  rebuildImage();
  rebuildBody();
}

void SessionPage::orderLayers() {
  // Bottom to top: the image area, the mobile-actions bar, the toolbar's layer, and the dialogs'
  // overlay above or below the toolbar's layer.
  if (body_) body_->lower();
  if (mobileActions_) mobileActions_->raise();
  if (toolbar_) {
    if (toolbar_->preview()) toolbar_->preview()->raise();
    toolbar_->raise();
  }
  // Each raise puts a widget above its siblings, so the last one called ends on top: here the
  // dialogs' overlay covers the toolbar.
  if (overlay_) overlay_->raise();
}

// The page has no layout manager. Body and overlay get the full page, while the mobile bar works
// out its own place.
void SessionPage::layoutLayers() {
  if (body_) body_->setGeometry(rect());
  if (overlay_) overlay_->setGeometry(rect());
  if (mobileActions_) mobileActions_->place();
}

void SessionPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void SessionPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Pairs with hideEvent(), which pauses the frames: a page hidden behind another tab keeps its
  // session but not its stream of frames.
  if (ffi_) ffi_->model<ImageModel>().setFramesPaused(false);
}

void SessionPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (ffi_) ffi_->model<ImageModel>().setFramesPaused(true);
}

// Runs on every resize of the image holder. The input model hears a new, non-empty size at once,
// while the costlier view style waits for the next turn of the event loop.
void SessionPage::scheduleViewStyleUpdate() {
  if (!ffi_ || !imageHolder_) return;
  const QSizeF size(imageHolder_->size());
  if (camera_) {
    // The camera view asks on every layout, on the next turn.
    QTimer::singleShot(0, this, [this] {
      if (ffi_)
        spawn(ffi_->model<CanvasModel>().updateViewStyle(), QStringLiteral("updateViewStyle"));
    });
    return;
  }
  if (!std::isfinite(size.width()) || !std::isfinite(size.height())) return;
  // A resize back to the size last seen has nothing to update.
  if (size == lastLaidOutSize_) return;
  // Relative mouse mode holds the pointer at the middle of the view as it is laid out now.
  if (!size.isEmpty()) ffi_->model<InputModel>().updateImageWidgetSize(size);
  lastLaidOutSize_ = size;
  // With widths of 800, 820 and 840 in one turn, the input model gets all three, but only the
  // first schedules a timer, and updateViewStyle() runs once with 840 laid out.
  if (viewStylePending_) return;
  viewStylePending_ = true;
  // Once after the frame, with the last size of a burst of resizes.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the update starts, so a resize that arrives while it runs schedules another
    // one.
    viewStylePending_ = false;
    if (ffi_ && !lastLaidOutSize_.isEmpty())
      spawn(ffi_->model<CanvasModel>().updateViewStyle(), QStringLiteral("updateViewStyle"));
  });
}

// --- Pointer, focus and the toolbar's hook -------------------------------------------------

void SessionPage::registerImageHoverHook(const void* key, std::function<void(bool)> hook) {
  // There is a single slot: a new registration replaces the one before it.
  imageHookKey_ = key;
  imageHook_ = std::move(hook);
}

void SessionPage::removeImageHoverHook(const void* key) {
  // If toolbar B has registered after toolbar A, a late removal by A carries the wrong key and
  // leaves B's hook in place.
  if (key != imageHookKey_) return;
  imageHookKey_ = nullptr;
  imageHook_ = nullptr;
}

void SessionPage::enterView() {
  if (!camera_) ffi_->model<CanvasModel>().rearmEdgeScroll();
  // Set before the hook runs, so the hook already finds the new state, and an exception from it
  // cannot prevent the change.
  pointerOverImage_.setValue(true);
  if (imageHook_) {
    try {
      imageHook_(true);
    } catch (...) {
      // The toolbar's trouble is not the page's.
    }
  }
}

void SessionPage::leaveView(QPointF position) {
  if (!camera_) {
    ffi_->model<CanvasModel>().disableEdgeScroll();
    // Done only while keyboard() holds. The position is the last one seen inside the region, since
    // a leave event carries none.
    if (ffi_->ffiModel().keyboard()) ffi_->model<InputModel>().tryMoveEdgeOnExit(position);
  }
  pointerOverImage_.setValue(false);
  if (imageHook_) {
    try {
      imageHook_(false);
    } catch (...) {
    }
  }
}

void SessionPage::onPointerDown() {
  if (windowBlurred_) {
    debugPrint(QStringLiteral(
        "Unexpected status: onPointerDown is triggered while the remote window is in blur status"));
    // A press shows that the window is in use, so a stale flag is corrected before the focus is
    // set. Otherwise the focus change raised below would be treated as one in a blurred window and
    // taken back at once.
    windowBlurred_ = false;
  }
  if (keyScope_ && !keyScope_->hasFocus()) keyScope_->setFocus(Qt::MouseFocusReason);
}

void SessionPage::onFocusChange(bool focused) {
  debugPrint(QStringLiteral("onFocusChange(window active:") +
             QLatin1String(boolText(!windowBlurred_)) + QStringLiteral(") ") +
             QLatin1String(boolText(focused)));
  // A focus gained while the window is blurred does not count: the model is told that input has
  // left, and the scope gives the focus up on the next turn, after the current focus event has
  // been handled.
  if (windowBlurred_) {
    QPointer<RawKeyFocusScope> scope = keyScope_;
    QTimer::singleShot(0, this, [scope] {
      if (scope) scope->clearFocus();
    });
    ffi_->model<InputModel>().enterOrLeave(false);
  } else {
    ffi_->model<InputModel>().enterOrLeave(focused);
  }
}

bool SessionPage::maybePop() {
  // Only starts the closing of the session. The false returned says that the page has not removed
  // itself.
  if (ffi_) spawn(clientClose(ffi_->sessionId(), *ffi_), QStringLiteral("clientClose"));
  return false;
}

void SessionPage::keyPressEvent(QKeyEvent* event) {
  // Catches Back when the key arrives at the page itself, as on a camera page. On a remote page
  // the key scope has the focus and accepts every key, so eventFilter() handles Back there.
  if (event->key() == Qt::Key_Back) {
    event->accept();
    maybePop();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool SessionPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == keyScope_ && event->type() == QEvent::KeyPress && ffi_ && !camera_) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The back action is the page's, not a key for the peer.
    if (key->key() == Qt::Key_Back) {
      maybePop();
      return true;
    }
    // Only these three modifiers are compared, so a further one does not spoil the match.
    // Ctrl+Alt+Shift+R switches relative mouse mode on; while it is on, or when the key repeats,
    // the press goes on to the input model like other keys.
    const auto wanted = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    if (key->key() == Qt::Key_R && (key->modifiers() & wanted) == wanted && !key->isAutoRepeat() &&
        !ffi_->model<InputModel>().relativeMouseMode.value()) {
      ffi_->model<InputModel>().setRelativeMouseMode(true);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Window events -------------------------------------------------------------------------

void SessionPage::onWindowFocus() {
  // Cleared first, because setFocus() below can run onFocusChange() at once, and that checks this
  // flag.
  windowBlurred_ = false;
  if (context_) context_->stateGlobal().isFocused().setValue(true);
  if (!camera_ && ffi_->model<InputModel>().relativeMouseMode.value()) {
    // Only relative mouse mode gets the keyboard focus back here. Otherwise onPointerDown()
    // restores it at the next press on the image.
    if (keyScope_) keyScope_->setFocus(Qt::ActiveWindowFocusReason);
    ffi_->model<InputModel>().onWindowFocus();
  }
}

void SessionPage::onWindowBlur() {
  // Raised before clearFocus(), so that the focus change this causes is already handled as one in
  // a blurred window.
  windowBlurred_ = true;
  if (keyScope_) keyScope_->clearFocus();
  if (context_) context_->stateGlobal().isFocused().setValue(false);
  if (!camera_ && ffi_->model<InputModel>().relativeMouseMode.value())
    ffi_->model<InputModel>().onWindowBlur();
}

void SessionPage::onWindowMaximize() {
  // Minimizing released the wakelock, and a minimized window can come back maximized, so it is
  // taken here as well as on restore.
  if (context_) context_->wakelockManager().enable(pageKey_);
  updatePointerLockCenterIfNeeded();
}

void SessionPage::onWindowMinimize() {
  if (context_) context_->wakelockManager().disable(pageKey_);
  // A minimized window counts as a blurred one for relative mouse mode, which must not go on
  // holding the pointer for a view that cannot be seen.
  if (!camera_ && ffi_->model<InputModel>().relativeMouseMode.value())
    ffi_->model<InputModel>().onWindowBlur();
}

void SessionPage::onWindowRestore() {
  windowBlurred_ = false;
  if (context_) context_->wakelockManager().enable(pageKey_);
  updatePointerLockCenterIfNeeded();
}

void SessionPage::onWindowMove() {
  updatePointerLockCenterIfNeeded();
}

void SessionPage::onWindowResize() {
  updatePointerLockCenterIfNeeded();
}

void SessionPage::updatePointerLockCenterIfNeeded() {
  if (camera_ || !context_ || !ffi_->model<InputModel>().relativeMouseMode.value()) return;
  // A burst of moves and resizes recomputes the centre once, 100 ms after the last.
  QPointer<SessionPage> self(this);
  // With window events at 0, 40 and 90 ms, the centre is worked out once, at 190 ms.
  pointerLockCenterTimer_ = context_->clock().singleShot(std::chrono::milliseconds(100), [self] {
    // The mode can end and the page can go within the 100 ms, so both are checked again.
    if (!self || !self->ffi_->model<InputModel>().relativeMouseMode.value()) return;
    emit self->pointerLockCenterUpdateRequested();
    spawn(self->ffi_->model<InputModel>().updatePointerLockCenter(),
          QStringLiteral("updatePointerLockCenter"));
  });
}

void SessionPage::cancelPointerLockCenterDebounceTimer() {
  pointerLockCenterTimer_.cancel();
}

// --- Wayland keyboard mode -----------------------------------------------------------------

TiedTask<void> SessionPage::normalizeWaylandKeyboardModeIfNeeded() {
  // One flag means done, the other under way. The second is needed because peer info can change
  // again while a call below is awaited, and a second run would then overlap the first.
  if (waylandKeyboardModeNormalized_ || normalizingWaylandKeyboardMode_ || !context_) co_return;
  normalizingWaylandKeyboardMode_ = true;
  try {
    const PeerInfo& pi = ffi_->ffiModel().pi();
    // The done flag stays unset here, so a later description of the peer is checked anew.
    if (pi.platform != QLatin1String("Linux") || !pi.isWayland()) {
      normalizingWaylandKeyboardMode_ = false;
      co_return;
    }
    Pendrell& core = orvanta::core(*context_);
    const QUuid sessionId = ffi_->sessionId();
    if (!core.sessionIsKeyboardModeSupported(sessionId, QStringLiteral("map"))) {
      normalizingWaylandKeyboardMode_ = false;
      co_return;
    }
    const std::optional<QString> mode = co_await core.sessionGetKeyboardMode(sessionId);
    // The peer already uses the wanted mode: it is marked as done without writing the setting
    // again.
    if (mode == QStringLiteral("map")) {
      waylandKeyboardModeNormalized_ = true;
      normalizingWaylandKeyboardMode_ = false;
      co_return;
    }
    // The setting is written first and the input model refreshed after it, so that the model takes
    // up the new mode. The done flag follows only when both have succeeded.
    co_await orvanta::core(*context_).sessionSetKeyboardMode(sessionId, QStringLiteral("map"));
    co_await ffi_->model<InputModel>().updateKeyboardMode();
    waylandKeyboardModeNormalized_ = true;
  } catch (const OwnerGone&) {
    // The owner is gone, so the exception goes straight on: resetting the flag at the end would
    // write to a page that no longer exists.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to normalize Wayland keyboard mode: ") +
               QString::fromUtf8(e.what()));
    debugPrint(currentStackTrace());
  }
  // After a failure only this flag is reset, so the next time the peer info becomes set the change
  // is tried again.
  normalizingWaylandKeyboardMode_ = false;
}

}  // namespace orvanta
