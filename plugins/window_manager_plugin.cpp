/*
 * Lets the UI drive its own top-level window and hear what happens to it. Calls arrive in handle,
 * which looks them up in the table built once by makeCalls and runs the matching lambda on the
 * live widget. Events travel the other way: the plugin filters the window's events and sends their
 * names back over the messenger. The two directions meet in the close flags, which the calls set
 * and the filter reads. The size bounds are remembered beside the widget's own, so that a fixed
 * window can become resizable again.
 */
#include "window_manager_plugin.h"

#include <QScreen>
#include <QWindow>

#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

// Matches by prefix and suffix, so corners combine: "topLeft" starts with "top" and ends with
// "eft", giving TopEdge and LeftEdge. Dropping the first letter lets "left" and "topLeft" share
// one test. An unknown or empty name gives no edges, which StartResizing answers with false.
Qt::Edges edgesOf(const QString& edge) {
  Qt::Edges edges;
  if (edge.startsWith(QLatin1String("top"))) edges |= Qt::TopEdge;
  if (edge.startsWith(QLatin1String("bottom"))) edges |= Qt::BottomEdge;
  if (edge.endsWith(QLatin1String("eft"))) edges |= Qt::LeftEdge;
  if (edge.endsWith(QLatin1String("ight"))) edges |= Qt::RightEdge;
  return edges;
}

}  // namespace

WindowManagerPlugin::WindowManagerPlugin(Engine& engine, QWidget* window)
    : engine_(engine), window_(window), calls_(makeCalls()) {
  if (window_) window_->installEventFilter(this);
}

void WindowManagerPlugin::registerWith(const PluginRegistrar& registrar) {
  addChannelPlugin(registrar, new WindowManagerPlugin(registrar.engine(), registrar.window()),
                   kWindowManagerChannel, &WindowManagerPlugin::handle);
}

WindowManagerPlugin* WindowManagerPlugin::of(Engine& engine) {
  return PluginRegistrar::find<WindowManagerPlugin>(engine,
                                                    QString::fromLatin1(kWindowManagerPlugin));
}

void WindowManagerPlugin::bringToFront() {
  if (!window_) return;
  // Clears only the minimized bit, so a maximized window comes back maximized.
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void WindowManagerPlugin::notify(const char* eventName) {
  notifyUi<window_manager::OnEvent>(engine_.messenger(), {QString::fromLatin1(eventName)});
}

bool WindowManagerPlugin::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (event->type() == QEvent::Close) {
    // Ignoring the event makes QWidget::close() leave the window open, and returning true keeps
    // the widget from seeing the event. The UI hears "close" and can decide; a later Destroy gets
    // past this check.
    if (preventClose_ && !closingForGood_) {
      event->ignore();
      notify("close");
      return true;
    }
    return false;
  }
  // Whatever sizes the UI set, the window shows inside its screen's work area.
  if (event->type() == QEvent::Show) keepInWorkArea(*window_);
  for (const char* name : windowEventNames(*window_, *event)) notify(name);
  return false;
}

QVariant WindowManagerPlugin::handle(const MethodCall& call) {
  // window_ is a QPointer and turns null when the widget is destroyed, so a late call gets an
  // error instead of a dangling reference.
  if (!window_)
    throw MethodCallError(QStringLiteral("no_window"), QStringLiteral("The window is gone."));
  return calls_.dispatch(call, *window_);
}

// Centers the frame, not just the contents, since move() places a window's frame corner. An
// 800x600 frame in a 1920x1040 work area at 0,0 lands at 560,220.
void WindowManagerPlugin::center(QWidget& w) {
  if (QScreen* screen = w.screen()) {
    QRect frame = w.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w.move(frame.topLeft());
  }
}

ChannelCallTable<QWidget&> WindowManagerPlugin::makeCalls() {
  using namespace window_manager;
  ChannelCallTable<QWidget&> t(kWindowManagerChannel);
  const auto state = [](QWidget& w, Qt::WindowState s) { return bool(w.windowState() & s); };
  t.on<EnsureInitialized>([](NoArgs, QWidget&) {});
  t.on<WaitUntilReadyToShow>([](const ReadyToShow& o, QWidget& w) {
    // A missing dimension keeps the current one: width 900 alone turns 1280x720 into 900x720.
    if (o.width || o.height)
      w.resize(int(o.width.value_or(w.width())), int(o.height.value_or(w.height())));
    // Absent options leave their flags alone, unlike the separate setters, where a missing value
    // clears the flag.
    if (o.alwaysOnTop) applyWindowFlag(w, Qt::WindowStaysOnTopHint, *o.alwaysOnTop);
    if (o.skipTaskbar) applyWindowFlag(w, Qt::Tool, *o.skipTaskbar);
    if (o.titleBarStyle)
      applyWindowFlag(w, Qt::FramelessWindowHint, *o.titleBarStyle == QLatin1String("hidden"));
    // Fitting comes before centering because center works from the frame's final size.
    keepInWorkArea(w);
    if (o.center) center(w);
  });
  t.on<Show>([](NoArgs, QWidget& w) { w.show(); });
  // A hidden window is withdrawn, neither minimized nor not: the toolkit would keep the minimized
  // state through the hide, so that showing it again brought back an icon and minimizing it
  // again changed nothing the UI hears of.
  t.on<Hide>([](NoArgs, QWidget& w) {
    // Hiding first keeps the state change off the screen; clearing the bit on a visible window
    // would restore it briefly.
    w.hide();
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
  });
  t.on<Focus>([](NoArgs, QWidget& w) { w.raise(), w.activateWindow(); });
  t.on<Blur>([](NoArgs, QWidget& w) { w.clearFocus(); });
  t.on<Minimize>([](NoArgs, QWidget& w) { w.showMinimized(); });
  t.on<Restore>([](NoArgs, QWidget& w) { w.showNormal(); });
  t.on<Unmaximize>([](NoArgs, QWidget& w) { w.showNormal(); });
  t.on<Maximize>([](NoArgs, QWidget& w) { w.showMaximized(); });
  t.on<Center>([](NoArgs, QWidget& w) {
    keepInWorkArea(w);
    center(w);
  });
  t.on<Close>([](NoArgs, QWidget& w) { w.close(); });
  t.on<Destroy>([this](NoArgs, QWidget& w) {
    // close() delivers its event before returning, so the flag needs to hold only for this call.
    // Resetting it puts preventClose_ back in force if the widget itself refuses to close.
    closingForGood_ = true;
    w.close();
    closingForGood_ = false;
  });
  t.on<StartDragging>([](NoArgs, QWidget& w) {
    // The native window handle is null until the window has been created.
    if (w.windowHandle()) w.windowHandle()->startSystemMove();
  });
  t.on<StartResizing>([](const auto& edge, QWidget& w) {
    const Qt::Edges edges = edgesOf(edge.value.value_or(QString()));
    return bool(w.windowHandle() && edges && w.windowHandle()->startSystemResize(edges));
  });
  t.on<IsVisible>([](NoArgs, QWidget& w) { return w.isVisible(); });
  t.on<IsFocused>([](NoArgs, QWidget& w) { return w.isActiveWindow(); });
  t.on<IsMaximized>([state](NoArgs, QWidget& w) { return state(w, Qt::WindowMaximized); });
  t.on<IsMinimized>([state](NoArgs, QWidget& w) { return state(w, Qt::WindowMinimized); });
  t.on<IsFullScreen>([state](NoArgs, QWidget& w) { return state(w, Qt::WindowFullScreen); });
  t.on<IsAlwaysOnTop>(
      [](NoArgs, QWidget& w) { return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint); });
  t.on<IsSkipTaskbar>([](NoArgs, QWidget& w) { return w.windowFlags().testFlag(Qt::Tool); });
  t.on<IsPreventClose>([this](NoArgs, QWidget&) { return preventClose_; });
  // Reads the widget's real bounds: setFixedSize makes minimum and maximum equal, and so does a UI
  // that sets both to the same size.
  t.on<IsResizable>([](NoArgs, QWidget& w) { return w.minimumSize() != w.maximumSize(); });
  t.on<SetFullScreen>([](const auto& on, QWidget& w) {
    on.value.value_or(false) ? w.showFullScreen() : w.showNormal();
  });
  t.on<SetAlwaysOnTop>([](const auto& on, QWidget& w) {
    applyWindowFlag(w, Qt::WindowStaysOnTopHint, on.value.value_or(false));
  });
  t.on<SetSkipTaskbar>(
      [](const auto& on, QWidget& w) { applyWindowFlag(w, Qt::Tool, on.value.value_or(false)); });
  t.on<SetTitleBarStyle>([](const auto& style, QWidget& w) {
    applyWindowFlag(w, Qt::FramelessWindowHint, style.value == QLatin1String("hidden"));
  });
  t.on<SetPreventClose>(
      [this](const auto& on, QWidget&) { preventClose_ = on.value.value_or(false); });
  t.on<SetResizable>([this](const auto& on, QWidget& w) {
    resizable_ = on.value.value_or(true);
    if (resizable_) {
      // Back to the bounds the UI gave, not to none.
      w.setMinimumSize(minimumSize_);
      w.setMaximumSize(maximumSize_);
      keepInWorkArea(w);
    } else {
      // Pins both widget bounds to the current size, while minimumSize_ and maximumSize_ keep the
      // UI's values for later.
      w.setFixedSize(w.size());
    }
  });
  t.on<SetOpacity>(
      [](const auto& opacity, QWidget& w) { w.setWindowOpacity(opacity.value.value_or(1.0)); });
  t.on<GetOpacity>([](NoArgs, QWidget& w) { return w.windowOpacity(); });
  t.on<SetTitle>(
      [](const auto& title, QWidget& w) { w.setWindowTitle(title.value.value_or(QString())); });
  t.on<GetTitle>([](NoArgs, QWidget& w) { return w.windowTitle(); });
  t.on<SetMinimumSize>([this](const Size& s, QWidget& w) {
    minimumSize_ = QSize(int(s.width.value_or(0)), int(s.height.value_or(0)));
    // While the window is fixed the new minimum is only stored, as applying it would undo the
    // pinning; SetResizable applies it later.
    if (resizable_) w.setMinimumSize(minimumSize_);
    // A larger minimum can grow the window past the work area.
    keepInWorkArea(w);
  });
  t.on<SetMaximumSize>([this](const Size& s, QWidget& w) {
    // QWIDGETSIZE_MAX is Qt's value for no limit, so a missing dimension is unbounded.
    maximumSize_ =
        QSize(int(s.width.value_or(QWIDGETSIZE_MAX)), int(s.height.value_or(QWIDGETSIZE_MAX)));
    if (resizable_) w.setMaximumSize(maximumSize_);
  });
  t.on<SetSize>([this](const Size& s, QWidget& w) {
    const QSize size(int(s.width.value_or(w.width())), int(s.height.value_or(w.height())));
    // A window that the user may not resize still takes the sizes its program sets.
    if (resizable_) {
      w.resize(size);
    } else {
      // A plain resize would be clamped to the old fixed size; this moves both bounds along with
      // it.
      w.setFixedSize(size);
    }
    keepInWorkArea(w);
  });
  t.on<SetPosition>([](const Bounds& b, QWidget& w) {
    w.move(int(b.x.value_or(w.x())), int(b.y.value_or(w.y())));
    keepInWorkArea(w);
  });
  // Mixes the frame's corner with the size of the contents, because move() and resize() take
  // exactly these. Returning the result through SetBounds therefore doesn't grow the window by its
  // title bar.
  t.on<GetBounds>([](NoArgs, QWidget& w) { return QRect(w.frameGeometry().topLeft(), w.size()); });
  t.on<SetBounds>([](const Bounds& b, QWidget& w) {
    w.move(int(b.x.value_or(w.x())), int(b.y.value_or(w.y())));
    w.resize(int(b.width.value_or(w.width())), int(b.height.value_or(w.height())));
    // Runs once after both steps, so the work area is checked against the final position and size
    // together.
    keepInWorkArea(w);
  });
  return t;
}

}  // namespace orvanta::plugins
