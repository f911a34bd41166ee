/*
 * Picks the screen work area for the launcher's window and runs the main UI engine inside that
 * window. create() applies title, flags and geometry, then onCreate() builds the engine, attaches
 * plugins and the host channel, and starts the app last. While the engine exists,
 * receiveHandOver() passes later launches to its plugins; without one, messages are dropped. The
 * Qt event overrides handle quitting, the one-time raise and the first-paint report.
 */
#include "ui_host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>

#include "host_channel.h"
#include "native_plugins.h"
#include "startup_marks.h"
#include "uni_links_plugin.h"
#include "window_manager_plugin.h"

namespace orvanta::launcher {

namespace {

Rect toRect(const QRect& r) {
  // QRect::right() is left + width - 1, so the exclusive edges come from the width and height: a
  // screen at 0 that is 1920 wide gives right = 1920, not 1919.
  return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Zero for a point inside the area. For an area spanning x 0 to 1919 and a point at x = 1925
// within its height, dx = 6 and dy = 0, so the result is 36. The squares are taken in 64 bits so
// that far-off points do not overflow.
qint64 distanceSquared(const QRect& area, const QPoint& p) {
  const qint64 dx = p.x() < area.left() ? area.left() - p.x() : std::max(0, p.x() - area.right());
  const qint64 dy = p.y() < area.top() ? area.top() - p.y() : std::max(0, p.y() - area.bottom());
  return dx * dx + dy * dy;
}

// On equal distances the earlier screen in Qt's list stays; null comes back only when there are no
// screens.
const QScreen* nearestScreen(const QPoint& p) {
  const QScreen* best = nullptr;
  qint64 bestDistance = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const qint64 d = distanceSquared(screen->geometry(), p);
    if (best == nullptr || d < bestDistance) best = screen, bestDistance = d;
  }
  return best;
}

}  // namespace

std::optional<Rect> QtWorkAreas::nearestToPoint(int32_t x, int32_t y) const {
  const QScreen* screen = nearestScreen(QPoint(x, y));
  if (screen == nullptr) return std::nullopt;
  // The screen is chosen by its full geometry, but the answer leaves out panels and docks.
  return toRect(screen->availableGeometry());
}

std::optional<Rect> QtWorkAreas::nearestToRect(Rect rect) const {
  // Rect's right and bottom are exclusive and QRect's corner is inclusive, hence the - 1: 100 to
  // 300 becomes 100 to 299, still 200 wide.
  const QRect wanted(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
  const QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(wanted);
    const qint64 area = qint64(common.width()) * common.height();
    // Starting from 0 with a strict comparison keeps best null when no screen overlaps the
    // rectangle; the nearest screen to its centre is then used.
    if (area > bestArea) best = screen, bestArea = area;
  }
  if (best == nullptr) best = nearestScreen(wanted.center());
  if (best == nullptr) return std::nullopt;
  return toRect(best->availableGeometry());
}

UiHostWindow::UiHostWindow(Project project, std::shared_ptr<CursorControl> cursor)
    : project_(std::move(project)),
      cursor_(cursor ? std::move(cursor) : std::make_shared<QtCursorControl>()) {
  // The app puts its root view into this layout.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  reportFirstPaint_ = qEnvironmentVariableIsSet("ORVANTA_REPORT_FIRST_PAINT");
}

// The engine holds a pointer to this widget, so it is released while the widget and its children
// still exist; ~QWidget deletes the children afterwards.
UiHostWindow::~UiHostWindow() {
  onDestroy();
}

bool UiHostWindow::create(const QString& title, Geometry geometry, bool showOnTaskbar) {
  onDestroy();
  setWindowTitle(title);
  // A tool window has no taskbar button.
  setWindowFlag(Qt::Tool, !showOnTaskbar);
  setGeometry(geometry.x, geometry.y, geometry.width, geometry.height);
  // The core asks for the new window to come to the front once, and only once.
  if (qgetenv("SET_FOREGROUND_WINDOW") == "1") {
    // Cleared at once so that a later create() in this process does not read "1" again. The raise
    // itself waits for showEvent(), because the window is still hidden here.
    qputenv("SET_FOREGROUND_WINDOW", "");
    foregroundOnShow_ = true;
  }
  return onCreate();
}

// Order matters: the engine gets its window, plugins, channel and initial link arguments before
// runApp(), so the app finds them in place from its first call. Without an app entry it returns
// before making an engine, and engine_ stays null.
bool UiHostWindow::onCreate() {
  if (EngineHost::appMain() == nullptr) return false;
  engine_ = std::make_unique<Engine>();
  engine_->setWindow(this);
  plugins::registerNativePlugins(*engine_);
  installHostChannel(engine_->messenger(), cursor_);
  EngineHost::setSubWindowEngineCreated(
      [](Engine& engine) { plugins::registerSubWindowPlugins(engine); });
  if (auto* links = plugins::UniLinksPlugin::of(*engine_))
    links->setInitialArguments(project_.entryArguments);
  return EngineHost::runApp(*engine_, project_.entryArguments);
}

void UiHostWindow::onDestroy() {
  // The engine's plugins and channels go with it; the window's content stays the app's.
  engine_.reset();
}

// engine_ is null before onCreate() and after onDestroy(), and a message arriving then is ignored.
// An action other than BringToFront is treated as arguments for the link plugin.
void UiHostWindow::receiveHandOver(const HandOver& message) {
  if (!engine_) return;
  if (message.action == InstanceAction::BringToFront) {
    if (auto* control = plugins::WindowManagerPlugin::of(*engine_)) control->bringToFront();
    return;
  }
  QStringList arguments;
  for (const std::string& arg : message.arguments) arguments << QString::fromStdString(arg);
  if (auto* links = plugins::UniLinksPlugin::of(*engine_)) links->receiveHandOver(arguments);
}

void UiHostWindow::closeEvent(QCloseEvent* event) {
  // Reached only when the close is not prevented (the window-control plugin stops the others).
  event->accept();
  // The explicit quit is needed because startUi() turns off Qt's quit on the last closed window.
  if (quitOnClose_) QCoreApplication::quit();
}

void UiHostWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (foregroundOnShow_) {
    // Cleared before raising, so hiding and showing the window again does not take the focus a
    // second time.
    foregroundOnShow_ = false;
    raise();
    activateWindow();
  }
}

bool UiHostWindow::event(QEvent* event) {
  if (event->type() == QEvent::Paint && !painted_) {
    // Set before the event goes on to QWidget, so the mark is made once, just ahead of the first
    // painting. The flush below lets a process reading stdout through a pipe see the line
    // immediately.
    painted_ = true;
    startupMark("first-paint");
    if (reportFirstPaint_) {
      std::fputs("first-paint\n", stdout);
      std::fflush(stdout);
    }
  }
  return QWidget::event(event);
}

}  // namespace orvanta::launcher
