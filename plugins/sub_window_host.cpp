#include "sub_window_host.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "engine_host.h"
#include "loop_delay.h"
#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

// The smallest part of a frame that must lie on a screen for the frame to count as on it.
constexpr int kMinVisible = 10;

// The top-level window of a sub-window: the app puts its root view into its layout. Until the
// app has put something there, the window shows its initial background colour.
class SubWindowFrame : public QWidget {
 public:
  SubWindowFrame() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the main window's close ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Until its UI sets its frame.
    resize(1280, 720);
  }

  void setInitBackgroundColor(const QColor& color) {
    initBackground_ = color;
    update();
  }
  const QColor& initBackgroundColor() const { return initBackground_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (initBackground_.isValid() && layout()->count() == 0) {
      QPainter(this).fillRect(rect(), initBackground_);
      return;
    }
    QWidget::paintEvent(event);
  }

 private:
  QColor initBackground_;
};

qint64 area(const QRect& r) {
  return r.isValid() ? qint64(r.width()) * r.height() : 0;
}

// The screen whose work area shares the most with frame, when it shares at least
// kMinVisible x kMinVisible pixels.
QScreen* screenHolding(const QRect& frame) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->availableGeometry().intersected(frame);
    if (common.width() < kMinVisible || common.height() < kMinVisible) continue;
    if (area(common) > bestArea) best = screen, bestArea = area(common);
  }
  return best;
}

QSize fitSize(QSize size, const QRect& workArea) {
  return QSize(std::clamp(size.width(), 1, std::max(1, workArea.width())),
               std::clamp(size.height(), 1, std::max(1, workArea.height())));
}

[[noreturn]] void windowNotFound(qint64 id) {
  throw MethodCallError(QStringLiteral("window_not_found"),
                        QStringLiteral("There is no window with id %1.").arg(id));
}

// The poll of a call that waits for a starting window's handler.
constexpr std::chrono::milliseconds kStartUpPoll{10};

// Delivers a call to the target window's UI side and hands its answer (or error) back. A call
// to a window that is still starting waits until the window can take it.
QCoro::Task<QVariant> routeCall(QPointer<SubWindowHost> host, qint64 fromWindowId,
                                MethodCall call) {
  const QVariantMap a = argumentMap(call);
  const std::optional<qint64> target = integerValue(a.value(QStringLiteral("targetWindowId")));
  if (!target)
    throw MethodCallError(QStringLiteral("bad_arguments"),
                          QStringLiteral("targetWindowId is not an integer."));
  while (host && host->isStarting(*target)) co_await delay(kStartUpPoll);
  Engine* engine = host ? host->engineOf(*target) : nullptr;
  if (engine == nullptr) windowNotFound(*target);
  QVariantMap forwarded;
  forwarded.insert(QStringLiteral("fromWindowId"), fromWindowId);
  forwarded.insert(QStringLiteral("arguments"), a.value(QStringLiteral("arguments")));
  const QString channel = QString::fromLatin1(kSubWindowEventChannel);
  // Built before the await: g++ 12 destroys brace-initialised temporaries of a co_await twice.
  MethodCall delivered{call.method, forwarded};
  co_return co_await engine->messenger().send(channel, ChannelSide::Platform, std::move(delivered));
}

}  // namespace

struct SubWindowHost::SubWindow {
  qint64 id = 0;
  QPointer<QWidget> window;
  std::unique_ptr<Engine> engine;
  bool preventClose = false;
  // Since the window was made; its UI's handler of calls has been seen.
  QElapsedTimer age;
  bool handlerSeen = false;
  // Maximized before it went full screen: leaving full screen maximizes it again.
  bool maximizedBeforeFullscreen = false;
};

SubWindowHost::SubWindowHost(Engine& mainEngine) : mainEngine_(&mainEngine), calls_(makeCalls()) {}

SubWindowHost::~SubWindowHost() {
  // The process is ending its main window: every sub-window goes with it, window first (its
  // content may still look up its engine), then the engine.
  for (auto& [id, sub] : windows_) {
    if (sub->window) {
      sub->window->removeEventFilter(this);
      delete sub->window;
    }
    sub->engine.reset();
  }
  windows_.clear();
}

void SubWindowHost::registerWith(const PluginRegistrar& registrar) {
  auto* host = new SubWindowHost(registrar.engine());
  if (!registrar.addPlugin(host)) return;
  host->installOn(registrar.engine(), 0);
}

SubWindowHost* SubWindowHost::of(Engine& mainEngine) {
  return PluginRegistrar::find<SubWindowHost>(mainEngine,
                                              QString::fromLatin1(kSubWindowHostPlugin));
}

QList<qint64> SubWindowHost::subWindowIds() const {
  QList<qint64> ids;
  for (const auto& [id, sub] : windows_) ids << id;
  return ids;
}

SubWindowHost::SubWindow* SubWindowHost::find(qint64 windowId) const {
  auto it = windows_.find(windowId);
  return it == windows_.end() ? nullptr : it->second.get();
}

SubWindowHost::SubWindow* SubWindowHost::findByWidget(const QObject* widget) const {
  for (const auto& [id, sub] : windows_)
    if (sub->window == widget) return sub.get();
  return nullptr;
}

bool SubWindowHost::isStarting(qint64 windowId) {
  SubWindow* sub = find(windowId);
  if (sub == nullptr || sub->handlerSeen) return false;
  if (sub->engine && sub->engine->messenger().hasHandler(
                         QString::fromLatin1(kSubWindowEventChannel), ChannelSide::Ui)) {
    sub->handlerSeen = true;
    return false;
  }
  return sub->age.elapsed() < startUpWait_.count();
}

Engine* SubWindowHost::engineOf(qint64 windowId) const {
  if (windowId == 0) return mainEngine_;
  SubWindow* sub = find(windowId);
  return sub ? sub->engine.get() : nullptr;
}

QWidget* SubWindowHost::windowOf(qint64 windowId) const {
  if (windowId == 0) return mainEngine_ ? mainEngine_->window() : nullptr;
  SubWindow* sub = find(windowId);
  return sub ? sub->window.data() : nullptr;
}

QRect SubWindowHost::placeOnScreens(const QRect& frame) {
  const QRect wanted(frame.topLeft(),
                     QSize(std::max(1, frame.width()), std::max(1, frame.height())));
  if (QScreen* screen = screenHolding(wanted))
    return QRect(wanted.topLeft(), fitSize(wanted.size(), screen->availableGeometry()));
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return wanted;
  const QRect workArea = primary->availableGeometry();
  QRect placed(QPoint(), fitSize(wanted.size(), workArea));
  placed.moveCenter(workArea.center());
  return placed;
}

void SubWindowHost::installOn(Engine& engine, qint64 windowId) {
  QPointer<SubWindowHost> self(this);
  setSyncHandler(engine.messenger(), QString::fromLatin1(kSubWindowChannel),
                 [self](const MethodCall& call) -> QVariant {
                   if (!self)
                     throw MethodCallError(QStringLiteral("window_not_found"),
                                           QStringLiteral("The sub-window host is gone."));
                   return self->handleWindowCall(call);
                 });
  engine.messenger().setHandler(QString::fromLatin1(kSubWindowEventChannel), ChannelSide::Platform,
                                [self, windowId](MethodCall call) -> QCoro::Task<QVariant> {
                                  return routeCall(self, windowId, std::move(call));
                                });
  if (windowId != 0) {
    // A sub-window's secure store is the main window's: one store and one copy of its map in
    // the process, so that what one window keeps every window reads, and no window's write
    // overwrites another's with an older map.
    engine.messenger().setHandler(QString::fromLatin1(kSecureStorageChannel), ChannelSide::Platform,
                                  [self](MethodCall call) -> QCoro::Task<QVariant> {
                                    return toMainSecureStore(self, std::move(call));
                                  });
  }
}

QCoro::Task<QVariant> SubWindowHost::toMainSecureStore(QPointer<SubWindowHost> self,
                                                       MethodCall call) {
  const QString channel = QString::fromLatin1(kSecureStorageChannel);
  Engine* main = self ? self->mainEngine_.data() : nullptr;
  if (main == nullptr || !main->messenger().hasHandler(channel, ChannelSide::Platform))
    throw MissingPluginError(channel, call.method);
  co_return co_await main->messenger().send(channel, ChannelSide::Ui, std::move(call));
}

qint64 SubWindowHost::createWindow(const QString& argumentText) {
  const qint64 id = nextId_++;
  auto sub = std::make_unique<SubWindow>();
  sub->id = id;
  sub->age.start();
  sub->window = new SubWindowFrame;
  sub->window->installEventFilter(this);
  sub->engine = std::make_unique<Engine>();
  sub->engine->setWindow(sub->window);
  Engine& engine = *sub->engine;
  installOn(engine, id);
  windows_.emplace(id, std::move(sub));

  EngineHost::notifySubWindowEngineCreated(engine);
  const QStringList arguments{QStringLiteral("multi_window"), QString::number(id), argumentText};
  bool started = false;
  try {
    started = EngineHost::runApp(engine, arguments);
  } catch (const std::exception& e) {
    // The app's own start-up failed: the window stays hidden and empty, as the app left it.
    qWarning("sub-window %lld: the app's entry failed: %s", id, e.what());
    started = true;
  }
  if (!started) {
    dropWindow(id);
    throw MethodCallError(QStringLiteral("no_app"),
                          QStringLiteral("No app entry is set to run in a new window."));
  }
  return id;
}

void SubWindowHost::dropWindow(qint64 windowId) {
  auto it = windows_.find(windowId);
  if (it == windows_.end()) return;
  std::unique_ptr<SubWindow> sub = std::move(it->second);
  windows_.erase(it);
  // The call that closes a window may come from inside that window: its widgets and engine go
  // once the loop is back, window first, then engine.
  if (sub->window) {
    sub->window->removeEventFilter(this);
    sub->window->hide();
    sub->window->deleteLater();
  }
  sub->engine.release()->deleteLater();
}

void SubWindowHost::notify(SubWindow& window, const char* eventName) {
  if (!window.engine) return;
  notifyUi<sub_window_events::OnEvent>(window.engine->messenger(),
                                       {QString::fromLatin1(eventName)});
}

bool SubWindowHost::eventFilter(QObject* watched, QEvent* event) {
  SubWindow* sub = findByWidget(watched);
  if (sub == nullptr) return false;
  if (event->type() == QEvent::Close) {
    if (sub->preventClose) {
      event->ignore();
      notify(*sub, "close");
      return true;
    }
    dropWindow(sub->id);
    return false;
  }
  // Whatever sizes its UI set, the window shows inside its screen's work area.
  if (event->type() == QEvent::Show) keepInWorkArea(*sub->window);
  for (const char* name : windowEventNames(*sub->window, *event)) notify(*sub, name);
  return false;
}

QVariant SubWindowHost::handleWindowCall(const MethodCall& call) {
  if (!calls_.handles(call.method)) {
    // Refused as a window operation would be: a missing id or window first.
    const auto request = codec::Codec<sub_windows::OnWindow<NoArgs>>::decode(
        call.arguments, call.method.toUtf8().constData());
    if (windowOf(request.windowId) == nullptr) windowNotFound(request.windowId);
  }
  return calls_.dispatch(call);
}

QWidget& SubWindowHost::windowFor(qint64 windowId) const {
  QWidget* w = windowOf(windowId);
  if (w == nullptr) windowNotFound(windowId);
  return *w;
}

ChannelCallTable<> SubWindowHost::makeCalls() {
  using namespace sub_windows;
  ChannelCallTable<> t(kSubWindowChannel);
  // The operations on one window: the window (null for the main window).
  const auto on = [this](const auto& request) {
    return std::pair(&windowFor(request.windowId), find(request.windowId));
  };
  const auto state = [this](qint64 id, Qt::WindowState s) {
    return bool(windowFor(id).windowState() & s);
  };
  t.on<CreateWindow>([this](const ArgumentText& a) { return std::optional(createWindow(a.text)); });
  t.on<GetAllSubWindowIds>([this](NoArgs) { return subWindowIds(); });
  t.on<Show>([this](const OnWindow<NoArgs>& r) { windowFor(r.windowId).show(); });
  t.on<Hide>([this](const OnWindow<NoArgs>& r) { windowFor(r.windowId).hide(); });
  t.on<Close>([this](const OnWindow<NoArgs>& r) { windowFor(r.windowId).close(); });
  t.on<Focus>([this](const OnWindow<NoArgs>& r) {
    QWidget& w = windowFor(r.windowId);
    if (w.windowState() & Qt::WindowMinimized)
      w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    w.raise();
    w.activateWindow();
  });
  t.on<Center>([this](const OnWindow<NoArgs>& r) {
    QWidget& w = windowFor(r.windowId);
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect workArea = screen->availableGeometry();
    const QSize margins = w.frameGeometry().size() - w.size();
    const QSize size = fitSize(w.size() + margins, workArea) - margins;
    w.resize(size);
    QRect frame(QPoint(), size + margins);
    frame.moveCenter(workArea.center());
    w.move(frame.topLeft());
  });
  t.on<Minimize>([this](const OnWindow<NoArgs>& r) { windowFor(r.windowId).showMinimized(); });
  t.on<Maximize>([this](const OnWindow<NoArgs>& r) { windowFor(r.windowId).showMaximized(); });
  t.on<Unmaximize>([this](const OnWindow<NoArgs>& r) {
    QWidget& w = windowFor(r.windowId);
    if (w.windowState() & Qt::WindowMaximized) w.showNormal();
  });
  t.on<StartDragging>([this](const OnWindow<NoArgs>& r) {
    QWidget& w = windowFor(r.windowId);
    if (w.windowHandle()) w.windowHandle()->startSystemMove();
  });
  t.on<IsMaximized>(
      [state](const OnWindow<NoArgs>& r) { return state(r.windowId, Qt::WindowMaximized); });
  t.on<IsMinimized>(
      [state](const OnWindow<NoArgs>& r) { return state(r.windowId, Qt::WindowMinimized); });
  t.on<IsHidden>([this](const OnWindow<NoArgs>& r) { return !windowFor(r.windowId).isVisible(); });
  t.on<SetFrame>([this](const OnWindow<Frame>& r) {
    QWidget& w = windowFor(r.windowId);
    const Frame& f = r.body;
    const QSize margins = w.frameGeometry().size() - w.size();
    const QRect wanted(int(f.left.value_or(w.x())), int(f.top.value_or(w.y())),
                       int(f.width.value_or(w.width())) + margins.width(),
                       int(f.height.value_or(w.height())) + margins.height());
    const QRect placed = placeOnScreens(wanted);
    w.resize(placed.size() - margins);
    w.move(placed.topLeft());
  });
  t.on<GetFrame>([this](const OnWindow<IdInMap>& r) {
    QWidget& w = windowFor(r.windowId);
    return QRectF(w.frameGeometry().topLeft(), QSizeF(w.size()));
  });
  t.on<SetTitle>(
      [this](const OnWindow<TitleText>& r) { windowFor(r.windowId).setWindowTitle(r.body.title); });
  t.on<SetFullscreen>([on](const auto& r) {
    const auto [w, sub] = on(r);
    const bool wanted = r.body.value.value_or(false);
    const bool now = w->windowState() & Qt::WindowFullScreen;
    if (wanted && !now) {
      if (sub) sub->maximizedBeforeFullscreen = w->windowState() & Qt::WindowMaximized;
      w->showFullScreen();
    } else if (!wanted && now) {
      if (sub && sub->maximizedBeforeFullscreen) {
        w->showMaximized();
      } else {
        w->showNormal();
      }
    }
  });
  t.on<SetPreventClose>([on](const auto& r) {
    // The main window's close prevention is the main-window control's.
    const auto [w, sub] = on(r);
    if (sub) sub->preventClose = r.body.value.value_or(false);
  });
  t.on<ShowTitleBar>([this](const auto& r) {
    applyWindowFlag(windowFor(r.windowId), Qt::FramelessWindowHint, !r.body.value.value_or(true));
  });
  t.on<SetInitBackgroundColor>([this](const OnWindow<Color>& r) {
    const auto part = [](qint64 v) { return int(std::clamp<qint64>(v, 0, 255)); };
    const Color& c = r.body;
    if (auto* frame = dynamic_cast<SubWindowFrame*>(&windowFor(r.windowId)))
      frame->setInitBackgroundColor(QColor(part(c.r), part(c.g), part(c.b), part(c.a)));
  });
  t.on<StartResizing>([this](const OnWindow<Edges>& r) {
    QWidget& w = windowFor(r.windowId);
    Qt::Edges edges;
    if (r.body.top) edges |= Qt::TopEdge;
    if (r.body.bottom) edges |= Qt::BottomEdge;
    if (r.body.left) edges |= Qt::LeftEdge;
    if (r.body.right) edges |= Qt::RightEdge;
    return bool(w.windowHandle() && edges && w.windowHandle()->startSystemResize(edges));
  });
  return t;
}

}  // namespace orvanta::plugins
