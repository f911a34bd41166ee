/*
 * Builds the toolbar that floats over a session page: a row of action buttons and a narrow strip
 * with the drag handle, full screen and collapse. Observed values report their changes to
 * scheduleRebuild(), which gathers them and calls rebuild() only if rowSignature() has changed;
 * rebuild() throws the child widgets away and makes new ones. place() turns the docking's edge and
 * fraction into pixels, and measure() hands the laid-out size back to the docking. A drag runs
 * pressHandle(), startDrag(), updateDrag() and endDrag() in that order, and moves only a preview
 * until endDrag() commits the new place.
 */
#include "remote/ui/remote_toolbar.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "base/spawn.h"
#include "connection_manager/model/chat_model.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "remote/model/canvas_model.h"
#include "remote/model/recording_model.h"
#include "remote/ui/toolbar_menus.h"
#include "remote/ui/toolbar_monitors.h"
#include "remote/ui/toolbar_state.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"
#include "shell/dialogs/conn_end_note.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/menu/popup_menu.h"
#include "shell/menu/toolbar_buttons.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_data.h"
#include "shell/widgets/audio_input.h"
#include "shell/widgets/corner_path.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// The wait between triggerAutoHide() and the check in debouncerHideProc() that may collapse the
// toolbar.
constexpr std::chrono::milliseconds kAutoHideDelay{5000};
constexpr int kStripThickness = 20;

enum class StripGlyph { handleDots, handleBars, fullscreen, exitFullscreen, minimize, chevron };

// A 20 px button of the strip: transparent, tinted while hovered, drawing its glyph.
class StripButton : public QPushButton {
 public:
  // The glyph also picks the cursor: the two handle glyphs get the move cursor, the others the
  // hand. chevron counts only for the chevron glyph.
  StripButton(StripGlyph glyph, QColor color, QString tooltip,
              ChevronDirection chevron = ChevronDirection::up)
      : glyph_(glyph), color_(color), chevron_(chevron) {
    setFlat(true);
    setFixedSize(kStripThickness, kStripThickness);
    setPlainToolTip(this, tooltip);
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() reads
    // underMouse(), so without a repaint the tint could lag behind the pointer.
    setAttribute(Qt::WA_Hover);
    setCursor(glyph == StripGlyph::handleDots || glyph == StripGlyph::handleBars
                  ? Qt::SizeAllCursor
                  : Qt::PointingHandCursor);
  }
  ChevronDirection chevron() const { return chevron_; }

 protected:
  // Draws the whole button without calling QPushButton's painting, so no style background, text or
  // focus frame appears. The glyph coordinates are offsets from the centre, which is (10, 10) in a
  // 20 px button.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QColor tint(toolbar_theme::kBlue);
      tint.setAlphaF(0.15);
      p.fillRect(rect(), tint);
    }
    p.setPen(QPen(color_, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(rect()).center();
    switch (glyph_) {
      case StripGlyph::handleDots:
        p.setBrush(color_);
        p.setPen(Qt::NoPen);
        // Three columns by two rows, 5 px apart: in a 20 px button the dots sit at x 5, 10 and 15
        // and at y 7.5 and 12.5.
        for (int row = 0; row < 2; ++row)
          for (int col = 0; col < 3; ++col)
            p.drawEllipse(QPointF(c.x() - 5 + 5 * col, c.y() - 2.5 + 5 * row), 1.5, 1.5);
        break;
      case StripGlyph::handleBars:
        p.drawLine(QPointF(c.x() - 6, c.y() - 2.5), QPointF(c.x() + 6, c.y() - 2.5));
        p.drawLine(QPointF(c.x() - 6, c.y() + 2.5), QPointF(c.x() + 6, c.y() + 2.5));
        break;
      case StripGlyph::fullscreen:
        // Four corner marks whose arms run back toward the middle. For sx = sy = 1 the corner is
        // (16, 16), with arms to (12.5, 16) and (16, 12.5).
        for (int sx : {-1, 1})
          for (int sy : {-1, 1}) {
            const QPointF corner(c.x() + sx * 6, c.y() + sy * 6);
            p.drawLine(corner, corner - QPointF(sx * 3.5, 0));
            p.drawLine(corner, corner - QPointF(0, sy * 3.5));
          }
        break;
      case StripGlyph::exitFullscreen:
        // The same four marks turned inside out: the corners lie near the centre and the arms run
        // outward. For sx = sy = 1 the corner is (12.5, 12.5), with arms to (16, 12.5) and (12.5,
        // 16).
        for (int sx : {-1, 1})
          for (int sy : {-1, 1}) {
            const QPointF corner(c.x() + sx * 2.5, c.y() + sy * 2.5);
            p.drawLine(corner, corner + QPointF(sx * 3.5, 0));
            p.drawLine(corner, corner + QPointF(0, sy * 3.5));
          }
        break;
      case StripGlyph::minimize:
        p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
        break;
      case StripGlyph::chevron: {
        // The chevron is drawn around the origin, pointing up. Translating before rotating makes
        // it turn about the button's centre; in the other order it would swing around the widget's
        // top left corner. Positive angles turn clockwise on screen, so 90 points right.
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(chevron_ == ChevronDirection::up      ? 0
                 : chevron_ == ChevronDirection::right ? 90
                 : chevron_ == ChevronDirection::down  ? 180
                                                       : 270);
        p.setTransform(t);
        p.drawPolyline(QPolygonF{QPointF(-5, 2.5), QPointF(0, -2.5), QPointF(5, 2.5)});
        break;
      }
    }
  }

 private:
  StripGlyph glyph_;
  QColor color_;
  ChevronDirection chevron_;
};

// The drag handle: press, move and release reach the toolbar.
class DragHandle : public StripButton {
 public:
  DragHandle(RemoteToolbar* toolbar, bool horizontal, QColor color)
      : StripButton(horizontal ? StripGlyph::handleDots : StripGlyph::handleBars, color, {}),
        toolbar_(toolbar) {
    setObjectName(QStringLiteral("toolbar-drag-handle"));
  }

 protected:
  // Does not call the base class, so the handle never becomes a pressed button and emits no click.
  // The press point is kept twice: here for the drag threshold, in the toolbar for the grab
  // offset.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressAt_ = event->globalPosition();
    dragging_ = false;
    if (toolbar_) toolbar_->pressHandle(event->globalPosition());
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressAt_ || !toolbar_) return;
    if (!dragging_) {
      // A press with a small wobble is no drag: a move of (1, 1) has length 2 and is ignored,
      // while (2, 1) has length 3 and starts one. The distance is taken from the press, so slow
      // moves add up.
      if ((event->globalPosition() - *pressAt_).manhattanLength() < 3) return;
      dragging_ = true;
      toolbar_->startDrag();
    }
    // The move that crosses the threshold is applied too, so the preview follows from the first
    // step.
    toolbar_->updateDrag(event->globalPosition());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressAt_.reset();
    // A press without a drag ends here and leaves the docking alone. endDrag() only schedules a
    // rebuild, so this handle, which a rebuild deletes, lives until its own event handler has
    // returned.
    if (dragging_ && toolbar_) {
      dragging_ = false;
      toolbar_->endDrag();
    }
  }

 private:
  QPointer<RemoteToolbar> toolbar_;
  std::optional<QPointF> pressAt_;
  bool dragging_ = false;
};

// The translucent box that shows where a drag lands.
class DragPreview : public QWidget {
 public:
  explicit DragPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolbar-drag-preview"));
    // The box is raised above the page during a drag, so mouse events have to pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = MyTheme::currentTheme(this).colorScheme.primary;
    QColor fill = primary;
    fill.setAlphaF(0.10);
    QColor line = primary;
    line.setAlphaF(0.55);
    p.setPen(QPen(line, 1.5));
    p.setBrush(fill);
    // The inset of 0.75 is half the pen's width of 1.5, which keeps the outline inside the widget
    // instead of cutting it in half at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
  }
};

// Single bits, to be combined with |. For example, 12 stands for both bottom corners.
constexpr int kTopLeft = 1, kTopRight = 2, kBottomRight = 4, kBottomLeft = 8;
constexpr int kAllCorners = kTopLeft | kTopRight | kBottomRight | kBottomLeft;

// The panels' drop shadow: blur radius 6, offset (0, 1.5), black at 60/255.
constexpr int kShadowBlur = 6;
constexpr double kShadowOffsetY = 1.5;
constexpr int kShadowAlpha = 60;
// The shadow image's margin around the panel: room for the blur.
constexpr int kShadowMargin = 2 * kShadowBlur;

// A corner missing from the mask gets radius 0 and so stays square. With kBottomLeft |
// kBottomRight, the strip's value at the top edge, only the two lower corners are rounded.
QPainterPath panelPath(const QRectF& r, double radius, int corners) {
  const auto rad = [&](int c) { return (corners & c) != 0 ? radius : 0.0; };
  return cornerRoundedPath(r, rad(kTopLeft), rad(kTopRight), rad(kBottomRight), rad(kBottomLeft));
}

// One pass of a box blur of radius r over the alpha of a black image, along rows (or columns).
void boxBlurAlpha(QImage& image, int r, bool rows) {
  const int w = image.width();
  const int h = image.height();
  const int lines = rows ? h : w;
  const int length = rows ? w : h;
  // A copy of the line's alpha values: results are written back into the image while the moving
  // window still needs the old values behind it.
  std::vector<int> line(size_t(length), 0);
  for (int l = 0; l < lines; ++l) {
    const auto at = [&](int i) -> QRgb& {
      return rows ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
    };
    for (int i = 0; i < length; ++i) line[size_t(i)] = qAlpha(at(i));
    int sum = 0;
    // The window of the first pixel reaches from -r to r; places outside the image count as
    // transparent.
    for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
    // The divisor is the full window even at the image's ends, so the alpha fades out there. With
    // r = 3 it is 7.
    const int width = 2 * r + 1;
    for (int i = 0; i < length; ++i) {
      at(i) = qRgba(0, 0, 0, sum / width);  // black, premultiplied
      // Slides the window by one pixel instead of adding it up again, so the cost does not grow
      // with r. With r = 3 and i = 3, line[0] leaves and line[7] enters, which gives the window 1
      // to 7 of pixel 4.
      const int out = i - r;
      const int in = i + r + 1;
      if (out >= 0) sum -= line[size_t(out)];
      if (in < length) sum += line[size_t(in)];
    }
  }
}

// A framed panel: background, 1 px border, some rounded corners. Its drop shadow is painted by
// the toolbar beneath the panels from an image made once per size (a graphics effect would
// render the panel and all its buttons again into a fresh image, and blur it, with every frame
// of the remote image below the toolbar).
class Panel : public QFrame {
 public:
  // corners: the rounded ones, kTopLeft | kTopRight | kBottomRight | kBottomLeft.
  Panel(QColor background, QColor border, double radius, int corners)
      : background_(background), border_(border), radius_(radius), corners_(corners) {}

  // Whether the toolbar paints the panel's shadow (not while the panel is taken off the screen).
  bool castsShadow() const { return isVisible() && graphicsEffect() == nullptr; }

  // Where the shadow goes, in the parent's coordinates.
  QPointF shadowOrigin() const {
    // The image starts one margin above and to the left of the panel, then drops by the shadow's
    // offset. A panel at (0, 30) has its shadow image at (-12, 19.5).
    return QPointF(pos()) + QPointF(-kShadowMargin, -kShadowMargin + kShadowOffsetY);
  }

  // The shadow: the panel's shape, blurred, in black at the shadow's alpha.
  const QImage& shadow() const {
    // Size is the only thing that can make the image stale: radius and corners are fixed at
    // construction, and the shadow does not depend on the panel's colours.
    if (shadow_.isNull() || shadowSize_ != size()) {
      shadowSize_ = size();
      // The margin goes on both sides: a panel of 100 by 30 gets an image of 124 by 54.
      QImage image(size() + QSize(2 * kShadowMargin, 2 * kShadowMargin),
                   QImage::Format_ARGB32_Premultiplied);
      // A new QImage holds undefined pixels, and the blur would spread them.
      image.fill(Qt::transparent);
      {
        // The painter lives in its own block so that it has finished with the image before the
        // blur reads and writes the pixels directly.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(QPointF(kShadowMargin, kShadowMargin), QSizeF(size()))
                             .adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath path = panelPath(r, radius_, corners_);
        p.fillPath(path, Qt::black);
        p.setPen(QPen(Qt::black, 1));
        p.drawPath(path);
      }
      // Two box passes each way come close to the Gaussian of the blur radius.
      for (int pass = 0; pass < 2; ++pass) {
        // Each pass spreads the alpha by 3 px, so two passes reach 6 px, which the 12 px margin
        // holds without cutting the shadow off.
        boxBlurAlpha(image, kShadowBlur / 2, true);
        boxBlurAlpha(image, kShadowBlur / 2, false);
      }
      for (int y = 0; y < image.height(); ++y) {
        // Scales the blurred alpha down to the shadow's strength: 255 becomes 60 and 128 becomes
        // 30. This comes after the blur, so that the blur works with the full range of values and
        // loses less to integer division.
        auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
          px[x] = qRgba(0, 0, 0, qAlpha(px[x]) * kShadowAlpha / 255);
      }
      shadow_ = image;
    }
    return shadow_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the 1 px border on pixel centres, so its straight sides stay
    // sharp and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = panelPath(r, radius_, corners_);
    p.fillPath(path, background_);
    p.setPen(QPen(border_, 1));
    p.drawPath(path);
    // A panel stacked above this one casts its shadow over this one too.
    QWidget* parent = parentWidget();
    if (parent == nullptr) return;
    const QObjectList& siblings = parent->children();
    // Qt keeps the children in stacking order, so later siblings lie above this one. Should the
    // panel not be found, i starts at 0 and the test i >= 1 ends the loop at once.
    for (qsizetype i = siblings.indexOf(this) + 1; i >= 1 && i < siblings.size(); ++i) {
      const auto* above = dynamic_cast<const Panel*>(siblings[i]);
      if (above == nullptr || !above->castsShadow()) continue;
      // The toolbar paints the shadows beneath its children, so this panel's background covers the
      // part that falls on it; that part is drawn again here, in the panel's own coordinates.
      const QPointF at = above->shadowOrigin() - QPointF(pos());
      if (QRectF(at, QSizeF(above->shadow().size())).intersects(QRectF(rect())))
        p.drawImage(at, above->shadow());
    }
  }

 private:
  QColor background_;
  QColor border_;
  double radius_;
  int corners_;
  // The cache of shadow(), which is const and fills it on demand; shadowSize_ is the panel size it
  // was made for.
  mutable QImage shadow_;
  mutable QSize shadowSize_;
};

// The corners of the strip that face the inside of the page.
int innerCorners(ToolbarEdge edge) {
  switch (edge) {
    case ToolbarEdge::top:
      return kBottomLeft | kBottomRight;
    case ToolbarEdge::right:
      return kTopLeft | kBottomLeft;
    case ToolbarEdge::bottom:
      return kTopLeft | kTopRight;
    case ToolbarEdge::left:
      return kTopRight | kBottomRight;
  }
  return 0;
}

// The note dialog at the end of a connection, which may cancel the close; a session that went
// meanwhile asks nothing.
QCoro::Task<bool> endNoteCloseCanceled(QPointer<FFI> session) {
  if (!session) co_return false;
  co_return co_await showConnEndAuditDialogCloseCanceled(session.data());
}

}  // namespace

// Precondition: the state still exists. The other methods test state_ before they use it; this one
// hands out a reference.
ToolbarState& RemoteToolbar::state() {
  return *state_;
}

// parent is the page in which the toolbar docks and whose size place() uses. The context, the
// session and the state are not owned. Menu providers left out in hooks, and a null store, are
// replaced by the defaults.
RemoteToolbar::RemoteToolbar(WindowContext& context, QString id, FFI& ffi, ToolbarState& state,
                             Hooks hooks, QWidget* parent, std::shared_ptr<DockingStore> store)
    : QWidget(parent),
      context_(&context),
      id_(std::move(id)),
      ffi_(&ffi),
      state_(&state),
      hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("remote_toolbar_root"));
  if (!hooks_.menus.control) hooks_.menus.control = controlMenuEntries;
  if (!hooks_.menus.display) hooks_.menus.display = displayMenuEntries;
  if (!hooks_.menus.keyboard) hooks_.menus.keyboard = keyboardMenuEntries;
  if (!store) store = makeCoreDockingStore(context, ffi);
  docking_ = new ToolbarDocking(std::move(store), ToolbarDockingCache::of(context),
                                ffi.sessionId().toString(QUuid::WithoutBraces), this);
  // A child of the page, not of the toolbar, because it appears where the toolbar is not.
  // rebuild() therefore leaves it alone, and the destructor has to delete it.
  preview_ = new DragPreview(parent);
  preview_->hide();

  // The strip's bounds along the top and bottom edges; missing ones are stored as defaults.
  DockingStore& s = docking_->store();
  if (const auto left = parseFraction(s.localOption(QStringLiteral("remote-menubar-drag-left"))))
    dragLeft_ = *left;
  else
    s.setLocalOption(QStringLiteral("remote-menubar-drag-left"), fractionText(dragLeft_));
  if (const auto right = parseFraction(s.localOption(QStringLiteral("remote-menubar-drag-right"))))
    dragRight_ = *right;
  else
    s.setLocalOption(QStringLiteral("remote-menubar-drag-right"), fractionText(dragRight_));

  // Runs before rebuild() at the end of the constructor, so that the first build can use the
  // cached docking. Its result decides whether the sync in startUp() is forced.
  const bool force = docking_->applyCachedAtStart();
  QPointer<RemoteToolbar> self(this);
  // Waits for the event loop, so the start runs after the constructor has returned; the guarded
  // pointer covers a toolbar deleted before then.
  QTimer::singleShot(0, this, [self, force] {
    if (self) spawn(self->startUp(force), QStringLiteral("toolbar start"));
  });
  if (hooks_.registerImageHoverHook) {
    // Entering the image starts a new wait and sets the flag that debouncerHideProc() tests.
    // Leaving it only clears the flag: the timer still fires, but collapses nothing.
    hooks_.registerImageHoverHook(this, [self](bool entered) {
      if (!self) return;
      if (entered) {
        self->triggerAutoHide();
        self->cursorOverImage_ = true;
      } else {
        self->cursorOverImage_ = false;
      }
    });
  }
  // Lets eventFilter() see the page being resized.
  if (parent) parent->installEventFilter(this);

  // For values that decide which widgets exist or how they look. A new value of that kind also
  // belongs in rowSignature(), or the scheduled rebuild finds nothing changed and is skipped.
  const auto rebuildOn = [this](ObservableBase* o) {
    connect(o, &ObservableBase::changed, this, &RemoteToolbar::scheduleRebuild);
  };
  rebuildOn(&state.initialized);
  rebuildOn(&state.hide);
  rebuildOn(&state.collapse);
  rebuildOn(&state.pinState());
  rebuildOn(&docking_->edge);
  rebuildOn(&docking_->dockingOptionsLoaded);
  rebuildOn(&docking_->multiEdgeDockAllowed);
  // These values change where things lie, not what is built, so place() is enough. A drag writes
  // to several of them with its moves, and the handle that receives those moves must not be
  // replaced meanwhile.
  connect(&docking_->fraction, &ObservableBase::changed, this, &RemoteToolbar::place);
  connect(&docking_->dragging, &ObservableBase::changed, this, &RemoteToolbar::place);
  connect(&docking_->previewEdge, &ObservableBase::changed, this, &RemoteToolbar::place);
  connect(&docking_->previewFraction, &ObservableBase::changed, this, &RemoteToolbar::place);
  connect(&docking_->toolbarSize, &ObservableBase::changed, this, &RemoteToolbar::place);
  ServiceLocator& store2 = context.locator();
  rebuildOn(&CurrentDisplayState::find(store2, id_));
  rebuildOn(&PrivacyModeState::find(store2, id_));
  rebuildOn(&ffi.model<ChatModel>().callStatus());
  rebuildOn(&ffi.dialogManager().mobileActionsVisible());
  rebuildOn(&context.stateGlobal().fullscreen());
  connect(&ffi.model<RecordingModel>(), &RecordingModel::changed, this,
          &RemoteToolbar::scheduleRebuild);
  // The peer's description and permissions: a rebuild only when what the row shows changes.
  connect(&ffi.ffiModel(), &FfiModel::changed, this, &RemoteToolbar::scheduleRebuild);
  // Connects to the observables of the peer description that is current at the time of the call,
  // so it runs again after each peerInfoReplaced.
  const auto watchPeer = [this] {
    if (!ffi_) return;
    PeerInfo& pi = ffi_->ffiModel().pi();
    connect(&pi.displays, &ObservableBase::changed, this, &RemoteToolbar::scheduleRebuild);
    connect(&pi.displaysCount, &ObservableBase::changed, this, &RemoteToolbar::scheduleRebuild);
    connect(&pi.isSet, &ObservableBase::changed, this, [this] {
      // The first sync may have waited for the peer's description.
      if (ffi_ && ffi_->ffiModel().pi().isSet.value())
        spawn(docking_->syncDockingOptions(false), QStringLiteral("toolbar docking"));
      scheduleRebuild();
    });
  };
  watchPeer();
  connect(&ffi.ffiModel(), &FfiModel::peerInfoReplaced, this, watchPeer);
  // Called directly and not through scheduleRebuild(), so the toolbar is hidden or built, and
  // shownSignature_ set, before the constructor returns.
  rebuild();
}

// The preview and the drag image are children of the page and would stay behind on it, so they are
// deleted by hand. The image hover hook is cleared with the same key, this, under which it was
// registered.
RemoteToolbar::~RemoteToolbar() {
  docking_->dispose();
  if (hooks_.clearImageHoverHook) hooks_.clearImageHoverHook(this);
  delete preview_;
  delete dragImage_;
}

// Syncs the docking options before it starts the state; rebuild() keeps the toolbar hidden until
// both report that they are ready. state_ and ffi_ are tested after the wait because either may
// have gone during it.
TiedTask<void> RemoteToolbar::startUp(bool force) {
  co_await docking_->syncDockingOptions(force);
  if (state_ && ffi_) spawn(state_->init(ffi_->sessionId()), QStringLiteral("toolbar state"));
}

bool RemoteToolbar::pin() const {
  return state_ && state_->pin();
}

// Starts a fresh wait, puts its timer in place of the previous one in debouncerTimer_, and returns
// the number of calls so far. Without a context it only counts.
int RemoteToolbar::triggerAutoHide() {
  ++debouncerValue_;
  if (context_) {
    QPointer<RemoteToolbar> self(this);
    debouncerTimer_ = context_->clock().singleShot(kAutoHideDelay, [self] {
      if (self) self->debouncerHideProc();
    });
  }
  return debouncerValue_;
}

// Collapses the toolbar if it is unpinned, expanded, not being dragged and the pointer is over the
// remote image. Otherwise nothing happens and no new wait starts here: that takes the pointer
// entering the image again or a new build of the expanded strip.
void RemoteToolbar::debouncerHideProc() {
  if (!state_ || pin()) return;
  if (!state_->collapse.value() && cursorOverImage_ && !docking_->dragging.value())
    state_->collapse.setValue(true);
}

void RemoteToolbar::setFullscreen(bool value) {
  if (context_) context_->stateGlobal().setFullscreen(value);
}

TiedTask<void> RemoteToolbar::minimize() {
  if (!context_) co_return;
  co_await WindowController::fromWindowId(*context_, context_->stateGlobal().windowId()).minimize();
}

QSizeF RemoteToolbar::viewSize() const {
  return parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF();
}

// The docked place is stored as a fraction, so a resized page needs only new pixels, not a new
// docking. The event is passed on in either case.
bool RemoteToolbar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

// Packs what the row and the strip show into one text, which rebuild() stores and
// scheduleRebuild() compares. A new input of buildRow() or buildStrip() must be added here and its
// change connected to scheduleRebuild(), or the toolbar goes on showing the old value.
QString RemoteToolbar::rowSignature() const {
  if (!ffi_ || !context_ || !state_) return {};
  const FfiModel& model = ffi_->ffiModel();
  const PeerInfo& pi = model.pi();
  const auto& perms = model.permissions();
  QStringList parts{
      QString::number(state_->initialized.value()),
      QString::number(state_->hide.value()),
      QString::number(state_->collapse.value()),
      QString::number(state_->pin()),
      QString::number(int(docking_->edge.value())),
      QString::number(docking_->dockingOptionsLoaded.value()),
      QString::number(docking_->multiEdgeDockAllowed.value()),
      QString::number(pi.displayCount()),
      QString::number(pi.isSupportMultiUiSession),
      pi.platform,
      pi.version,
      QString::number(CurrentDisplayState::find(context_->locator(), id_).value()),
      PrivacyModeState::find(context_->locator(), id_).value(),
      QString::number(int(ffi_->model<ChatModel>().callStatus().value())),
      QString::number(ffi_->model<RecordingModel>().isRecording()),
      QString::number(perms.value(QStringLiteral("recording"), true)),
      QString::number(model.keyboard()),
      QString::number(ffi_->dialogManager().mobileActionsVisible().value()),
      QString::number(context_->stateGlobal().fullscreen().value()),
  };
  // The geometry counts as well as the number, so a display that is moved or resized leads to a
  // rebuild. A display of 1920 by 1080 at the origin adds "0,0,1920,1080".
  for (const Display& d : pi.displays.value())
    parts << QStringLiteral("%1,%2,%3,%4").arg(d.x).arg(d.y).arg(d.width).arg(d.height);
  return parts.join(QLatin1Char('|'));
}

void RemoteToolbar::paintEvent(QPaintEvent*) {
  // The panels' shadows, beneath the panels.
  QPainter p(this);
  // children() also holds objects that are no panels, such as the layout and the docking; the cast
  // skips them.
  for (QObject* child : children()) {
    const auto* panel = dynamic_cast<const Panel*>(child);
    if (panel != nullptr && panel->castsShadow())
      p.drawImage(panel->shadowOrigin(), panel->shadow());
  }
}

// Several changes within one turn of the event loop give a single rebuild. The delay also matters
// for clicks: the collapse button and the pin button change values that lead here, and an
// immediate rebuild would delete the button while its click is still being handled.
void RemoteToolbar::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared first, so that a change that arrives during the rebuild can schedule the next one.
    rebuildPending_ = false;
    // Not in the middle of a drag: the handle holds the pointer; the drag's end rebuilds.
    if (docking_->dragging.value()) return;
    if (rowSignature() != shownSignature_) rebuild();
  });
}

// Deletes the direct child widgets at once, and their children with them, so it must not be called
// from inside an event handler of one of these. The docking is no widget and survives; the preview
// and the drag image belong to the page.
void RemoteToolbar::rebuild() {
  shownSignature_ = rowSignature();
  const QList<QWidget*> old = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  qDeleteAll(old);
  // A widget holds one layout, and Qt refuses a second while the first exists, so the old one has
  // to go before the new one is made.
  delete layout();
  // The strip was deleted just now. On the early return below no new one is made, and place() and
  // startDrag() rely on null to tell them so.
  strip_ = nullptr;
  // Not ready, or hidden by the user's state: the toolbar stays empty and hidden. The values
  // tested here are connected to scheduleRebuild(), so the build is tried again when one of them
  // changes.
  if (!state_ || !ffi_ || !state_->initialized.value() || !docking_->dockingOptionsLoaded.value() ||
      state_->hide.value()) {
    hide();
    return;
  }
  const ToolbarEdge edge = docking_->edge.value();
  const bool horizontal = isHorizontalEdge(edge);
  auto* layout =
      new QBoxLayout(horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Ties the toolbar's size to the layout's size hint, so it shrinks to the strip when it is
  // collapsed.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  const Qt::Alignment across = horizontal ? Qt::AlignHCenter : Qt::AlignVCenter;
  QWidget* row = state_->collapse.value() ? nullptr : buildRow(edge, horizontal);
  QWidget* strip = buildStrip(edge, horizontal);
  // The strip lies on the side that faces the middle of the page.
  const bool rowFirst = edge == ToolbarEdge::top || edge == ToolbarEdge::left;
  if (rowFirst && row) layout->addWidget(row, 0, across);
  layout->addWidget(strip, 0, across);
  if (!rowFirst && row) layout->addWidget(row, 0, across);
  // Must come before place(), which does not position a hidden toolbar.
  show();
  raise();
  place();
  QPointer<RemoteToolbar> self(this);
  // The final size is read on the next turn of the event loop, once pending layout work is done.
  QTimer::singleShot(0, this, [self] {
    if (self) self->measure();
  });
}

// Gives the docking the toolbar's real size, which the preview and the drag calculations use. It
// is written only if it differs. The change calls place() once more, which does not write the size
// itself, so the two do not loop.
void RemoteToolbar::measure() {
  if (docking_->dragging.value() || isHidden()) return;
  place();
  const QSizeF size(this->size());
  if (docking_->toolbarSize.value() != std::optional<QSizeF>(size))
    docking_->toolbarSize.setValue(size);
}

// Brings the toolbar, the preview and the strip's visibility in line with the docking's current
// values. It keeps no state of its own between calls, so it can be called as often as needed.
void RemoteToolbar::place() {
  const QSizeF view = viewSize();
  if (!isHidden()) {
    // Applies pending layout changes now, so that adjustSize() does not work from an outdated size
    // hint.
    if (layout()) layout()->activate();
    adjustSize();
    const QSizeF size(this->size());
    const QPointF a = alignmentForEdge(docking_->edge.value(), docking_->fraction.value());
    // The alignment runs from -1 (left or top) through 0 (middle) to 1 (right or bottom) and
    // shares out the free space. In a view 1000 wide, a toolbar 200 wide gets x = 400 for 0 and x
    // = 800 for 1.
    move(int((view.width() - size.width()) * (a.x() + 1) / 2),
         int((view.height() - size.height()) * (a.y() + 1) / 2));
  }
  // The preview shows the edge and place under the pointer while dragging.
  const auto pe = docking_->previewEdge.value();
  const auto pf = docking_->previewFraction.value();
  // Needs all three values; startDrag() and endDrag() set them one after the other, and in between
  // the preview stays hidden.
  if (preview_ && docking_->dragging.value() && pe && pf) {
    const QSizeF size = toolbarSizeForEdge(*pe, docking_->toolbarSize.value());
    const QPointF a = alignmentForEdge(*pe, *pf);
    preview_->setGeometry(int((view.width() - size.width()) * (a.x() + 1) / 2),
                          int((view.height() - size.height()) * (a.y() + 1) / 2), int(size.width()),
                          int(size.height()));
    preview_->show();
    preview_->raise();
    // The order of the raise() calls sets the stacking: the preview above the page, the toolbar
    // above the preview, and the drag image on top of both at the end.
    raise();
  } else if (preview_) {
    preview_->hide();
  }
  if (strip_) {
    // Taken off the screen while dragging: kept in place, neither painted nor hit.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(strip_->graphicsEffect());
    const bool hidden = docking_->dragging.value();
    if (hidden && !effect) {
      // Zero opacity instead of hide(), because a hidden handle would no longer receive the moves
      // and the release that end the drag. The presence of an effect also makes castsShadow()
      // false.
      effect = new QGraphicsOpacityEffect(strip_);
      effect->setOpacity(0);
      strip_->setGraphicsEffect(effect);
      update();  // its shadow goes with it
    } else if (!hidden && effect) {
      // Qt deletes the effect when it is removed, so it needs no cleanup.
      strip_->setGraphicsEffect(nullptr);
      update();
    }
  }
  if (dragImage_ && dragImage_->isVisible()) dragImage_->raise();
}

// Precondition: the context, the session and the state exist; rebuild() tests the latter two. The
// row has no parent yet and becomes the toolbar's child when rebuild() adds it to the layout. The
// buttons are added in the order in which they appear.
QWidget* RemoteToolbar::buildRow(ToolbarEdge edge, bool horizontal) {
  WindowContext& context = *context_;
  FFI& ffi = *ffi_;
  const ThemeData& theme = MyTheme::currentTheme(this);
  auto* row = new Panel(theme.menuBarBackground, theme.colors.toolbarBorder, 4, kAllCorners);
  row->setObjectName(QStringLiteral("toolbar-row"));
  auto* layout =
      new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, row);
  layout->setContentsMargins(horizontal ? QMargins(4, 0, 4, 0) : QMargins(0, 4, 0, 4));
  layout->setSpacing(0);
  // Callbacks run long after the row was built, when the session or the window may have gone. They
  // capture these guarded pointers and test them, not the references above.
  QPointer<WindowContext> ctx(&context);
  QPointer<FFI> session(&ffi);
  QPointer<ToolbarState> state(state_);
  const PeerInfo& pi = ffi.ffiModel().pi();
  const bool switchAllowed = displaySwitchAllowed(context, ffi, id_);
  const auto add = [&](QWidget* w, const char* name) {
    if (!w) return;
    // The generic buttons take the row's name; the monitor widgets keep their own.
    const QString own = w->objectName();
    if (own.isEmpty() || own == QLatin1String("toolbar-icon-button") ||
        own == QLatin1String("toolbar-submenu-button"))
      w->setObjectName(QLatin1String(name));
    layout->addWidget(w, 0, Qt::AlignCenter);
  };
  const auto tr = [&](const char* key) { return translate(context, QLatin1String(key)); };

  // 1. Pin.
  {
    const bool pinned = pin();
    IconMenuButton::Options o;
    o.assetName =
        pinned ? QStringLiteral("assets/pinned.svg") : QStringLiteral("assets/unpinned.svg");
    o.tooltip = tr(pinned ? "Unpin Toolbar" : "Pin Toolbar");
    o.color = pinned ? toolbar_theme::kBlue : toolbar_theme::kInactive;
    o.hoverColor = pinned ? toolbar_theme::kHoverBlue : toolbar_theme::kHoverInactive;
    // The button does not change its own look: the new pin state schedules a rebuild, which makes
    // it again with the other icon and colour.
    o.onPressed = [state] {
      if (state) spawn(state->switchPin(), QStringLiteral("switchPin"));
    };
    add(new IconMenuButton(o), "toolbar-pin");
  }
  // 2. The row's display switch.
  if (switchAllowed && pi.displaysCount.value() >= 2 &&
      readOption(context, kAllowMonitorSwitchMainToolbar))
    add(makeMainMonitorSwitchButton(context, ffi, id_), "main-monitor-switch");
  // 3. Mobile actions.
  if (pi.platform == QLatin1String("Android")) {
    const bool visible = ffi.dialogManager().mobileActionsVisible().value();
    IconMenuButton::Options o;
    o.assetName = QStringLiteral("assets/actions_mobile.svg");
    o.tooltip = tr("Mobile Actions");
    o.color = visible ? toolbar_theme::kBlue : toolbar_theme::kInactive;
    o.hoverColor = visible ? toolbar_theme::kHoverBlue : toolbar_theme::kHoverInactive;
    o.onPressed = [session] {
      if (!session) return;
      OverlayDialogManager& dialogs = session->dialogManager();
      dialogs.setMobileActionsOverlayVisible(!dialogs.mobileActionsVisible().value());
    };
    add(new IconMenuButton(o), "toolbar-mobile-actions");
  }
  // 4. Monitors.
  if (switchAllowed && pi.displaysCount.value() >= 2)
    add(makeMonitorMenu(context, ffi, id_, edge), "monitor-menu");
  // 5-7. Control, display and keyboard: their entries come from the providers.
  const auto submenu = [&](const std::function<MenuEntries(FFI&)>& provider, const char* tooltip,
                           const char* asset, const char* name) {
    // This call only finds out whether there is anything to offer; a provider without entries gets
    // no button. The button's callback asks the provider again, so its menu shows the session as
    // it is then.
    if (!provider || provider(ffi).empty()) return;
    add(new IconSubmenuButton(
            &ffi,
            [provider, session](IconSubmenuButton&) {
              return session ? provider(*session) : MenuEntries{};
            },
            tr(tooltip), QLatin1String(asset)),
        name);
  };
  submenu(hooks_.menus.control, "Control Actions", "assets/actions.svg", "toolbar-control");
  submenu(hooks_.menus.display, "Display Settings", "assets/display.svg", "toolbar-display");
  // The keyboard menu needs the default connection type as well as the keyboard permission. The
  // permission is part of rowSignature(), so the button comes and goes with it.
  if (ffi.connType() == ConnType::defaultConn && ffi.ffiModel().keyboard())
    submenu(hooks_.menus.keyboard, "Keyboard Settings", "assets/keyboard_mouse.svg",
            "toolbar-keyboard");
  // 8. Chat.
  {
    auto* chat = new IconSubmenuButton(
        &ffi,
        [ctx, session, peer = id_](IconSubmenuButton& button) -> MenuEntries {
          MenuEntries entries;
          if (!ctx || !session) return entries;
          QPointer<IconSubmenuButton> anchor(&button);
          entries.push_back(std::make_shared<toolbar::MenuButton>(
              translate(*ctx, QStringLiteral("Text chat")),
              [session, anchor, peer] {
                if (!session) return;
                // The chat opens 12 px below the button's top left corner, in window coordinates:
                // a button at (300, 40) gives (300, 52). If a rebuild has deleted the button
                // meanwhile, the position stays empty.
                std::optional<QPointF> position;
                if (anchor && anchor->window())
                  position =
                      QPointF(anchor->mapTo(anchor->window(), QPoint(0, 0))) + QPointF(0, 12);
                ChatModel& chat = session->model<ChatModel>();
                // Selects this peer's conversation before the overlay is toggled, so that it does
                // not open on another one.
                chat.changeCurrentKey(MessageKey(peer, ChatModel::clientModeID));
                chat.toggleChatOverlay(position);
              },
              session));
          entries.push_back(std::make_shared<toolbar::MenuButton>(
              translate(*ctx, QStringLiteral("Voice call")),
              [ctx, session] {
                if (ctx && session)
                  spawn(core(*ctx).sessionRequestVoiceCall(session->sessionId()),
                        QStringLiteral("session_request_voice_call"));
              },
              session));
          return entries;
        },
        tr("Chat"), QStringLiteral("assets/chat.svg"));
    add(chat, "toolbar-chat");
  }
  // 9. Voice call.
  const VoiceCallStatus call = ffi.model<ChatModel>().callStatus().value();
  const auto closeCall = [ctx, session] {
    if (ctx && session)
      spawn(core(*ctx).sessionCloseVoiceCall(session->sessionId()),
            QStringLiteral("session_close_voice_call"));
  };
  // A call that waits for an answer gets a plain red button that ends it, and a connected one gets
  // a menu with the sound devices and "End call". In any other status there is no button.
  if (call == VoiceCallStatus::waitingForResponse) {
    IconMenuButton::Options o;
    o.assetName = QStringLiteral("assets/call_wait.svg");
    o.tooltip = tr("Waiting");
    o.color = toolbar_theme::kRed;
    o.hoverColor = toolbar_theme::kHoverRed;
    o.onPressed = closeCall;
    add(new IconMenuButton(o), "toolbar-call-waiting");
  } else if (call == VoiceCallStatus::connected) {
    add(new IconSubmenuButton(
            &ffi,
            [ctx, session, closeCall](IconSubmenuButton&) -> MenuEntries {
              MenuEntries entries;
              if (!ctx || !session) return entries;
              entries.push_back(std::make_shared<toolbar::WidgetEntry>([ctx, session]() {
                return new AudioInput(
                    *ctx,
                    [ctx, session](const QStringList& devices, const QString& current,
                                   AudioInput::SetDevice set) -> QWidget* {
                      auto* column = new QWidget;
                      auto* layout = new QVBoxLayout(column);
                      layout->setContentsMargins(0, 0, 0, 0);
                      layout->setSpacing(0);
                      for (const QString& device : devices) {
                        // The entry object lasts for one pass of the loop; the widgets it builds
                        // are put into the column's layout and live on with the column.
                        toolbar::RdoMenuButton entry(
                            device, device, current, [set](QString chosen) { set(chosen); },
                            session, true);
                        for (QWidget* w : entry.build(column, {})) layout->addWidget(w);
                      }
                      return column;
                    },
                    false, true);
              }));
              entries.push_back(std::make_shared<MenuEntryDivider>());
              entries.push_back(std::make_shared<toolbar::MenuButton>(
                  translate(*ctx, QStringLiteral("End call")), closeCall, session));
              return entries;
            },
            tr("Voice call"), QStringLiteral("assets/voice_call.svg")),
        "toolbar-voice-call");
  }
  // 10. Recording.
  {
    const bool recording = ffi.model<RecordingModel>().isRecording();
    const bool refused = !ffi.ffiModel().permissions().value(QStringLiteral("recording"), true);
    // A permission that the peer has not mentioned counts as granted. A running recording keeps
    // its button even after the permission is withdrawn, so that it can still be stopped.
    if (recording || !refused) {
      IconMenuButton::Options o;
      o.assetName = QStringLiteral("assets/rec.svg");
      o.tooltip = tr(recording ? "Stop session recording" : "Start session recording");
      o.color = recording ? toolbar_theme::kRed : toolbar_theme::kBlue;
      o.hoverColor = recording ? toolbar_theme::kHoverRed : toolbar_theme::kHoverBlue;
      o.onPressed = [session] {
        if (session) spawn(session->model<RecordingModel>().toggle(), QStringLiteral("recording"));
      };
      add(new IconMenuButton(o), "toolbar-record");
    }
  }
  // 11. Close.
  {
    IconMenuButton::Options o;
    o.assetName = QStringLiteral("assets/close.svg");
    o.tooltip = tr("Close");
    o.color = toolbar_theme::kRed;
    o.hoverColor = toolbar_theme::kHoverRed;
    const QString peer = id_;
    o.onPressed = [ctx, session, peer] {
      // The lambda captures nothing and takes its values as parameters: a coroutine keeps its
      // parameters for as long as it runs, whereas captures would die with the temporary lambda at
      // the end of this statement.
      spawn(
          [](Tied<WindowContext> c, QPointer<FFI> s, QString id) -> TiedTask<void> {
            const bool canceled = co_await endNoteCloseCanceled(s);
            // If the session has gone, endNoteCloseCanceled() returns false, so the connection is
            // closed without a question.
            if (!canceled) closeConnection(*c, id);
          }(ctx, session, peer),
          QStringLiteral("toolbar close"));
    };
    add(new IconMenuButton(o), "toolbar-close");
  }
  return row;
}

// Also built while the toolbar is collapsed, when it is all that shows and its chevron is the way
// back to the row. Sets strip_, which place() hides and startDrag() photographs.
QWidget* RemoteToolbar::buildStrip(ToolbarEdge edge, bool horizontal) {
  WindowContext& context = *context_;
  const ThemeData& theme = MyTheme::currentTheme(this);
  const bool collapsed = state_->collapse.value();
  // Each build of the expanded toolbar restarts the auto-collapse wait.
  if (!collapsed && !docking_->dragging.value()) triggerAutoHide();
  auto* strip =
      new Panel(theme.menuBarBackground, theme.colors.toolbarBorder, 5, innerCorners(edge));
  strip->setObjectName(QStringLiteral("toolbar-strip"));
  auto* layout =
      new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, strip);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(new DragHandle(this, horizontal, theme.colors.dragHandle));
  FFI& ffi = *ffi_;
  // Offered while the row with its own display switch is out of sight. It needs the main toolbar's
  // option as well as its own, and more than one display.
  if (collapsed && readOption(context, kAllowMonitorSwitchMainToolbar) &&
      readOption(context, kAllowMonitorSwitchMinToolbar) &&
      ffi.ffiModel().pi().displayCount() > 1 && displaySwitchAllowed(context, ffi, id_))
    layout->addWidget(makeMinimizedMonitorSwitchButton(context, ffi, id_));
  const bool fullscreen = context.stateGlobal().fullscreen().value();
  const QColor glyph = theme.colors.dragHandle;
  auto* full =
      new StripButton(fullscreen ? StripGlyph::exitFullscreen : StripGlyph::fullscreen, glyph,
                      translate(context, fullscreen ? QStringLiteral("Exit Fullscreen")
                                                    : QStringLiteral("Fullscreen")));
  full->setObjectName(QStringLiteral("toolbar-fullscreen"));
  QPointer<RemoteToolbar> self(this);
  // Toggles the value found at the click, not the one the button was built with.
  connect(full, &QPushButton::clicked, this, [self] {
    if (self && self->context_)
      self->setFullscreen(!self->context_->stateGlobal().fullscreen().value());
  });
  layout->addWidget(full);
  if (fullscreen) {
    auto* min = new StripButton(StripGlyph::minimize, glyph,
                                translate(context, QStringLiteral("Minimize")));
    min->setObjectName(QStringLiteral("toolbar-minimize"));
    connect(min, &QPushButton::clicked, this, [self] {
      if (self) spawn(self->minimize(), QStringLiteral("minimize"));
    });
    layout->addWidget(min);
  }
  auto* chevron = new StripButton(StripGlyph::chevron, glyph,
                                  translate(context, collapsed ? QStringLiteral("Show Toolbar")
                                                               : QStringLiteral("Hide Toolbar")),
                                  collapseChevron(edge, collapsed));
  chevron->setObjectName(QStringLiteral("toolbar-collapse"));
  connect(chevron, &QPushButton::clicked, this, [self] {
    if (self && self->state_ && self->ffi_) self->state_->switchCollapse(self->ffi_->sessionId());
  });
  layout->addWidget(chevron);
  strip_ = strip;
  return strip;
}

// --- Dragging ------------------------------------------------------------------------------

void RemoteToolbar::pressHandle(QPointF global) {
  // The drag starts only after some pixels of movement, so the press point is kept: measuring from
  // the later point would make the toolbar jump by that distance.
  pointerDownPosition_ = global;
}

// The order matters: first the geometry and the picture of the strip are taken, and only then is
// dragging set, which makes place() turn the strip invisible.
void RemoteToolbar::startDrag() {
  docking_->markDragEpoch();
  if (pointerDownPosition_) {
    // The grab offset from the press, before the toolbar moves.
    const QPointF p = parentWidget() ? parentWidget()->mapFromGlobal(*pointerDownPosition_)
                                     : *pointerDownPosition_;
    const ToolbarEdge e = docking_->edge.value();
    dragToolbarSize_ = toolbarSizeForEdge(e, docking_->toolbarSize.value());
    // The distance from the toolbar's offset to the pointer. With the pointer at (460, 10) and the
    // toolbar at (400, 0) it is (60, 10), and at a horizontal edge 60 is kept as the part along
    // the edge.
    dragGrabOffset_ =
        p - toolbarOffsetForEdge(e, viewSize(), *dragToolbarSize_, docking_->fraction.value());
    dragGrabAlong_ = isHorizontalEdge(e) ? dragGrabOffset_->x() : dragGrabOffset_->y();
  }
  // The strip follows the pointer as the drag image.
  if (strip_ && parentWidget()) {
    // Made as a child of the page, so that it can move beyond the toolbar's rectangle; endDrag()
    // or the destructor deletes it.
    auto* image = plainLabel(parentWidget());
    image->setObjectName(QStringLiteral("toolbar-drag-image"));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must be taken before dragging is set, since the strip would be fully transparent afterwards.
    image->setPixmap(strip_->grab());
    image->adjustSize();
    image->move(strip_->mapTo(parentWidget(), QPoint(0, 0)));
    image->show();
    dragImage_ = image;
    // Where inside the picture the pointer holds it; updateDrag() subtracts this, so the picture
    // keeps its place under the pointer.
    dragImageGrab_ = pointerDownPosition_ ? parentWidget()->mapFromGlobal(*pointerDownPosition_) -
                                                QPointF(image->pos())
                                          : QPointF();
  }
  // Each of these three changes calls place(), and the last one makes the preview appear. It
  // starts at the docked place, so a drag that ends without an update commits the old place again.
  docking_->dragging.setValue(true);
  docking_->previewEdge.setValue(docking_->edge.value());
  docking_->previewFraction.setValue(docking_->fraction.value());
}

// Works out the edge and the fraction for the pointer's position and writes them to the preview
// values only; the docked place is untouched until endDrag().
void RemoteToolbar::updateDrag(QPointF global) {
  if (!docking_->dragging.value()) return;
  const QPointF p = parentWidget() ? parentWidget()->mapFromGlobal(global) : global;
  const QSizeF view = viewSize();
  const ToolbarEdge e = docking_->edge.value();
  // Without a press point, startDrag() left the grab offset open, and it is taken from the first
  // move instead.
  if (!dragGrabOffset_) {
    dragToolbarSize_ = toolbarSizeForEdge(e, docking_->toolbarSize.value());
    dragGrabOffset_ =
        p - toolbarOffsetForEdge(e, view, *dragToolbarSize_, docking_->fraction.value());
    dragGrabAlong_ = isHorizontalEdge(e) ? dragGrabOffset_->x() : dragGrabOffset_->y();
  }
  const bool multi = docking_->multiEdgeDockAllowed.value();
  const ToolbarEdge next = nearestToolbarEdge(p, view, multi, e, docking_->previewEdge.value());
  docking_->previewEdge.setValue(next);
  const QSizeF s = toolbarSizeForEdge(next, dragToolbarSize_);
  // Only the part of the grab offset along the edge is kept, as a single number, so it can be
  // carried over when the preview goes from a horizontal edge to a vertical one.
  const double g = dragGrabOffsetForEdge(next, dragGrabAlong_, s);
  // Along the top and bottom the toolbar is kept between the stored bounds dragLeft_ and
  // dragRight_; along the sides the bounds are 0 and 1, the full height.
  const double f =
      isHorizontalEdge(next)
          ? fractionForAlignedDrag(p.x(), g, dragLeft_, view.width(), dragRight_, s.width())
          : fractionForAlignedDrag(p.y(), g, 0, view.height(), 1, s.height());
  docking_->previewFraction.setValue(f);
  if (dragImage_) {
    const QPointF at = p - dragImageGrab_;
    // Without multi-edge docking the handle moves only sideways.
    dragImage_->move(multi ? at.toPoint() : QPoint(int(at.x()), dragImage_->y()));
    dragImage_->raise();
  }
}

void RemoteToolbar::endDrag() {
  // Copied before the preview values are cleared below, because the commit still needs them.
  const std::optional<ToolbarEdge> e = docking_->previewEdge.value();
  const std::optional<double> f = docking_->previewFraction.value();
  docking_->previewEdge.setValue(std::nullopt);
  docking_->previewFraction.setValue(std::nullopt);
  // Must come before the rebuild is scheduled: a rebuild that falls into a drag is dropped. The
  // change also calls place(), which makes the strip visible again.
  docking_->dragging.setValue(false);
  docking_->markDragEpoch();
  pointerDownPosition_.reset();
  dragGrabOffset_.reset();
  dragGrabAlong_.reset();
  dragToolbarSize_.reset();
  delete dragImage_;
  docking_->syncAfterDragIfNeeded();
  // Without a complete target the docked place stays as it was. The rebuild is still needed,
  // because those requested during the drag were dropped.
  if (!e || !f) {
    scheduleRebuild();
    return;
  }
  docking_->commit(*e, *f, docking_->multiEdgeDockAllowed.value());
  scheduleRebuild();
  // Moves the toolbar at once; the rebuild follows later, and only if the signature changed. A
  // drag along the same edge changes just the fraction, so it needs this call alone.
  place();
  QPointer<RemoteToolbar> self(this);
  // Scheduled after the rebuild, so that the size of the new widgets is measured: a move from the
  // top to a side turns a wide toolbar into a tall one.
  QTimer::singleShot(0, this, [self] {
    if (self) self->measure();
  });
}

}  // namespace orvanta
