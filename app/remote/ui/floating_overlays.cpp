/*
 * Provides what floats over the remote page: an overlay that holds dialogs and the chat window,
 * draggable panels with the mobile action buttons, and the quality monitor. The overlay watches
 * its child widgets and the blocked flag, and from them derives whether it shows and where it
 * takes input, so that the page beneath stays usable elsewhere. A draggable panel keeps its place
 * in a position object passed in by its creator. The monitor keeps a fixed list of rows and
 * repaints when a model change alters a value.
 */
#include "remote/ui/floating_overlays.h"

#include <QChildEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "session/draggable_positions.h"
#include "session/ffi.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

// BlockableOverlayState

BlockableOverlayState::BlockableOverlayState(QObject* parent) : ChatOverlayState(parent) {}

// Hands over the overlay widget as it is at this moment, so the overlay has to be constructed
// first; otherwise the dialog manager is given null.
void BlockableOverlayState::applyFfi(FFI& ffi) {
  ffi.dialogManager().setOverlayState(qobject_cast<QWidget*>(overlay.data()));
  ffi.model<ChatModel>().setOverlayState(this);
  // A press on the blocked page lifts the block. The weak pointer covers a callback that outlives
  // this state.
  onMiddleBlockedClick = [self = QPointer<BlockableOverlayState>(this)] {
    if (self) self->setMiddleBlocked(false);
  };
}

// BlockableOverlay

namespace {

// Catches every press on the page while the page is blocked.
class BlockingLayer : public QWidget {
 public:
  BlockingLayer(std::function<void()> onPress, QWidget* parent)
      : QWidget(parent), onPress_(std::move(onPress)) {
    setObjectName(QStringLiteral("blocking-layer"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  // Accepting the event keeps it from travelling on to the parent widget. The callback comes last,
  // since it may hide this layer.
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (onPress_) onPress_();
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }

 private:
  std::function<void()> onPress_;
};

}  // namespace

BlockableOverlay::BlockableOverlay(BlockableOverlayState& state, QWidget* parent)
    : QWidget(parent), state_(&state) {
  setObjectName(QStringLiteral("BlockableOverlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  state.overlay = this;
  // The state and the overlay can be deleted in either order, so the press handler checks that the
  // state is still there.
  QPointer<BlockableOverlayState> weak(&state);
  blocker_ = new BlockingLayer(
      [weak] {
        if (weak && weak->onMiddleBlockedClick) weak->onMiddleBlockedClick();
      },
      this);
  connect(&state.middleBlocked, &ObservableBase::changed, this, &BlockableOverlay::refresh);
  refresh();
}

// Tests isHidden() rather than isVisible(): a child of a hidden overlay is not visible even when
// it was asked to show, so the overlay would never come back for it.
bool BlockableOverlay::holdsSomething() const {
  if (state_ && state_->middleBlocked.value()) return true;
  // A hidden child (the chat window just closed, until it is deleted) holds nothing.
  for (QObject* child : children()) {
    if (child != blocker_ && child->isWidgetType() && !static_cast<QWidget*>(child)->isHidden())
      return true;
  }
  return false;
}

bool BlockableOverlay::event(QEvent* event) {
  // The blocking layer's own arrival comes while the overlay is being made.
  const bool child = event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved;
  if (child && blocker_ != nullptr) {
    // A dialog entry comes or goes; the layer shows exactly while it holds one.
    auto* child = static_cast<QChildEvent*>(event)->child();
    if (child != blocker_ && child->isWidgetType()) {
      if (event->type() == QEvent::ChildAdded) {
        // The filter reports the child's later moves, resizes, shows and hides, which do not reach
        // the overlay's own event handler.
        child->installEventFilter(this);
        show();
        // Queued, because the child is still being constructed when this event arrives and its
        // geometry is not settled yet.
        QMetaObject::invokeMethod(this, &BlockableOverlay::updateInputMask, Qt::QueuedConnection);
      } else {
        // Queued as well, so that the children are examined after the removal has finished.
        QMetaObject::invokeMethod(this, &BlockableOverlay::refresh, Qt::QueuedConnection);
      }
    }
  }
  return QWidget::event(event);
}

// Observes without consuming: events go on to the watched widget. The parent check ignores a
// widget that has moved to another parent but still carries this filter.
bool BlockableOverlay::eventFilter(QObject* watched, QEvent* event) {
  // A held widget that moves (the chat window dragged), resizes, shows or hides changes where
  // the overlay takes input.
  if (watched == blocker_ || watched->parent() != this) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      // Done at once so that the mask keeps up with a drag; a late mask would cut off part of the
      // moved widget.
      updateInputMask();
      break;
    // These two are sent for an explicit show or hide even while the overlay itself is hidden,
    // which plain Show and Hide are not. Without them a hidden overlay would miss a child being
    // shown again.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      QMetaObject::invokeMethod(this, &BlockableOverlay::refresh, Qt::QueuedConnection);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void BlockableOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The blocker is in no layout, so it has to be stretched over the overlay by hand.
  if (blocker_ != nullptr) blocker_->setGeometry(rect());
  updateInputMask();
}

// Brings the blocker, the overlay's visibility and the mask into line with the current state. The
// blocker goes first, because the mask depends on whether it is hidden.
void BlockableOverlay::refresh() {
  const bool blocked = state_ && state_->middleBlocked.value();
  blocker_->setVisible(blocked);
  // Beneath what the overlay holds: the dialogs and the chat window stay usable above it.
  if (blocked) blocker_->lower();
  setVisible(holdsSomething());
  updateInputMask();
}

// While the blocker shows, no mask is set and the whole overlay takes presses. Otherwise the mask
// is the union of the shown children's rectangles, so with only a 300 by 200 chat window open, a
// press outside it reaches the page. The mask clips painting too, so it must follow each change of
// a child's geometry.
void BlockableOverlay::updateInputMask() {
  if (blocker_ == nullptr) return;
  if (!blocker_->isHidden()) {
    clearMask();
    return;
  }
  QRegion held;
  for (QObject* child : children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w != nullptr && w != blocker_ && !w->isHidden()) held += w->geometry();
  }
  // An empty mask would mean none at all: the overlay is hidden then anyway.
  if (held.isEmpty()) {
    clearMask();
  } else {
    setMask(held);
  }
}

// Draggable

Draggable::Draggable(DraggableKeyPosition& position, double width, double height,
                     bool checkScreenSize, QWidget* parent)
    : QWidget(parent),
      position_(position),
      width_(width),
      height_(height),
      checkScreenSize_(checkScreenSize) {
  setObjectName(QStringLiteral("Draggable"));
  place();
}

// The position is adjusted to the parent's size before it is read, so the geometry set here
// already reflects the correction.
void Draggable::place() {
  if (checkScreenSize_ && parentWidget())
    position_.tryAdjust(width_, height_, 1, QSizeF(parentWidget()->size()));
  const QPointF pos = position_.pos();
  setGeometry(int(std::lround(pos.x())), int(std::lround(pos.y())), int(std::lround(width_)),
              int(std::lround(height_)));
}

// Moves the panel by the given distance but stops it at the parent's edges: in a parent 800 wide,
// a panel 200 wide that would land at x 650 ends at 600, and one that would land at -20 ends at 0.
// The stored position is updated first, because the placing step reads it back.
void Draggable::pan(QPointF delta) {
  const QSizeF screen = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(size());
  double x = position_.pos().x() + delta.x();
  if (x + width_ > screen.width()) {
    x = screen.width() - width_;
  } else if (x < 0) {
    x = 0;
  }
  double y = position_.pos().y() + delta.y();
  if (y + height_ > screen.height()) {
    y = screen.height() - height_;
  } else if (y < 0) {
    y = 0;
  }
  position_.update({x, y});
  place();
}

void Draggable::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Global coordinates, because the panel moves under the pointer and local ones would shift with
  // it.
  lastDrag_ = event->globalPosition();
}

void Draggable::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPointF now = event->globalPosition();
  pan(now - lastDrag_);
  // Advances even when the panel was stopped at an edge, so it moves again as soon as the pointer
  // turns back.
  lastDrag_ = now;
}

// The mobile actions

double mobileActionsScale(double canvasScale) {
  // Twice the canvas scale, but at least 0.85 so the buttons stay large enough: 0.3 gives 0.85 and
  // 0.6 gives 1.2.
  const double s = canvasScale * 2;
  return s < 0.85 ? 0.85 : s;
}

namespace {

// Handles no mouse events itself, so a press beside the buttons passes up to the draggable panel
// and can start a drag.
class MobileActionsBar : public QWidget {
 public:
  MobileActionsBar(double scale, QWidget* parent) : QWidget(parent), scale_(scale) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(0xFF0071FF);
    fill.setAlphaF(0.4F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 15 * scale_, 15 * scale_);
  }

 private:
  double scale_;
};

QToolButton* actionButton(const QString& name, const QString& glyph, double scale,
                          std::function<void()> action, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(glyph);
  button->setAutoRaise(true);
  QFont font = button->font();
  // At scale 0.85 this is 15.3, rounded to 15 pixels. The floor of 1 is there because Qt rejects a
  // pixel size of zero or less.
  font.setPixelSize(std::max(1, int(std::lround(24 * scale * 0.75))));
  button->setFont(font);
  button->setStyleSheet(QStringLiteral("color: white; border: none; background: transparent;"));
  // The button is the connection's context and the action lives inside the connection, so both go
  // with the button. An empty action makes the click do nothing.
  QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

}  // namespace

// Builds the panel at 200 by 45 units times the scale, so 170 by 38 pixels at 0.85. Screen
// adjustment on placing is switched off, which leaves the limits applied during a drag. Each
// action is moved into its button, and the parent owns the result.
Draggable* makeDraggableMobileActions(double scale, DraggableKeyPosition& position,
                                      MobileActions actions, QWidget* parent) {
  auto* panel = new Draggable(position, 200 * scale, 45 * scale, false, parent);
  panel->setObjectName(QStringLiteral("DraggableMobileActions"));
  auto* bar = new MobileActionsBar(scale, panel);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(actionButton(QStringLiteral("mobile-back"), QStringLiteral("\u2190"), scale,
                              std::move(actions.onBackPressed), bar));
  row->addWidget(actionButton(QStringLiteral("mobile-home"), QStringLiteral("\u2302"), scale,
                              std::move(actions.onHomePressed), bar));
  row->addWidget(actionButton(QStringLiteral("mobile-recent"), QStringLiteral("\u22EE"), scale,
                              std::move(actions.onRecentPressed), bar));
  auto* divider = new QFrame(bar);
  divider->setFrameShape(QFrame::VLine);
  divider->setStyleSheet(QStringLiteral("color: white;"));
  row->addWidget(divider);
  row->addWidget(actionButton(QStringLiteral("mobile-hide"), QStringLiteral("\u2193"), scale,
                              std::move(actions.onHidePressed), bar));
  return panel;
}

// QualityMonitor

QList<QPair<QString, QString>> qualityMonitorLines(const QualityMonitorData& data) {
  // The rows must stay in the order of the labels set up in the monitor's constructor, because its
  // values are matched by index.
  const QString dash = QStringLiteral("-");
  const auto or_ = [&dash](const std::optional<QString>& v) { return v.value_or(dash); };
  QString delay;
  if (!data.delay) {
    delay = dash;
  } else {
    // No frames arriving (a rate of zeros only): nothing is late.
    QString fps = data.fps.value_or(QString());
    // Dropping spaces and zeros leaves nothing for "0 0", so the delay reads "0ms"; "30 0" leaves
    // "3" and keeps the real delay. A missing rate counts as no frames too.
    fps.remove(QLatin1Char(' ')).remove(QLatin1Char('0'));
    delay = fps.isEmpty() ? QStringLiteral("0") : *data.delay;
  }
  return {
      {QStringLiteral("Speed"), or_(data.speed)},
      {QStringLiteral("FPS"), or_(data.fps)},
      {QStringLiteral("Delay"), delay + QStringLiteral("ms")},
      {QStringLiteral("Target Bitrate"), or_(data.targetBitrate) + QStringLiteral("kb")},
      {QStringLiteral("Codec"), or_(data.codecFormat)},
      {QStringLiteral("Chroma"), or_(data.chroma)},
  };
}

namespace {

constexpr int kMonitorMargin = 8;
constexpr int kMonitorMaxWidth = 200;
const QColor kMonitorBackground(33, 33, 33, 150);
const QColor kMonitorLabel(0xD2, 0xD2, 0xD2);
const QColor kMonitorValue(Qt::white);
const QColor kMonitorDelay(0x4C, 0xAF, 0x50);

}  // namespace

QualityMonitor::QualityMonitor(QualityMonitorModel& model, QWidget* parent)
    : QFrame(parent), model_(&model) {
  setObjectName(QStringLiteral("QualityMonitor"));
  setMaximumWidth(kMonitorMaxWidth);
  setAutoFillBackground(false);
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);
  // All rows exist from the start with empty values, so the height is right before any data
  // arrives and later updates only replace values.
  for (const char* label : {"Speed", "FPS", "Delay", "Target Bitrate", "Codec", "Chroma"})
    lines_.append({QString::fromLatin1(label), QString()});
  measure();
  connect(&model, &QualityMonitorModel::changed, this, &QualityMonitor::rebuild);
  rebuild();
}

QString QualityMonitor::valueOf(const QString& label) const {
  for (const auto& [l, v] : lines_) {
    if (l == label) return v;
  }
  return {};
}

QSize QualityMonitor::sizeHint() const {
  return hint_;
}

// Takes the widest label and the widest value: 60 and 80 give a width of 8 + 60 + 80 + 8 = 156,
// while wider texts stop at 200 and are cut when painted.
void QualityMonitor::measure() {
  const QFontMetrics metrics(font());
  labelWidth_ = 0;
  valueWidth_ = 0;
  for (const auto& [label, value] : std::as_const(lines_)) {
    labelWidth_ = std::max(labelWidth_, metrics.horizontalAdvance(label));
    valueWidth_ = std::max(valueWidth_, metrics.horizontalAdvance(value));
  }
  const QSize hint(std::min(kMonitorMaxWidth, 2 * kMonitorMargin + labelWidth_ + valueWidth_),
                   2 * kMonitorMargin + int(lines_.size()) * metrics.height());
  // An unchanged size does not disturb the surrounding layout. The column widths may still have
  // changed, so callers request the repaint themselves.
  if (hint == hint_) return;
  hint_ = hint;
  updateGeometry();
}

void QualityMonitor::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    measure();
    update();
  }
}

// With a backdrop set, Qt no longer paints what lies beneath this widget, so the backdrop has to
// cover the whole dirty area on each paint. Passing an empty one restores normal painting.
void QualityMonitor::setBackdrop(Backdrop backdrop) {
  backdrop_ = std::move(backdrop);
  setAttribute(Qt::WA_OpaquePaintEvent, bool(backdrop_));
  update();
}

void QualityMonitor::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (backdrop_) {
    const QRect dirty = event->rect();
    // Saved and restored so that the clip and any painter state the backdrop changes do not affect
    // the text.
    p.save();
    p.setClipRect(dirty);
    backdrop_(p, dirty);
    p.restore();
  }
  p.fillRect(rect(), kMonitorBackground);
  const QFontMetrics metrics(font());
  const int lineHeight = metrics.height();
  // Two columns of equal stretch around a narrow gap; narrower than both texts, each column
  // gives up its share and the texts are cut with an ellipsis.
  const int inner = std::max(0, width() - 2 * kMonitorMargin);
  const int natural = labelWidth_ + valueWidth_;
  int labelColumn = labelWidth_;
  int valueColumn = valueWidth_;
  if (natural > inner && natural > 0) {
    // With 184 available and widths of 80 and 150, the label gets 184 * 80 / 230 = 64 and the
    // value the remaining 120. Subtracting instead of dividing twice loses no pixel to rounding.
    labelColumn = inner * labelWidth_ / natural;
    valueColumn = inner - labelColumn;
  } else {
    const int extra = inner - natural;
    // Each column takes 8/17 of the spare width and the rest forms the gap: 44 spare pixels add 20
    // to each and leave 4 between them.
    labelColumn += extra * 8 / 17;
    valueColumn += extra * 8 / 17;
  }
  const int valueLeft = width() - kMonitorMargin - valueColumn;
  for (int row = 0; row < lines_.size(); ++row) {
    const auto& [label, value] = lines_[row];
    const int top = kMonitorMargin + row * lineHeight;
    p.setPen(kMonitorLabel);
    p.drawText(QRect(kMonitorMargin, top, labelColumn, lineHeight),
               Qt::AlignRight | Qt::AlignVCenter,
               metrics.elidedText(label, Qt::ElideRight, labelColumn));
    p.setPen(label == QLatin1String("Delay") ? kMonitorDelay : kMonitorValue);
    p.drawText(QRect(valueLeft, top, valueColumn, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(value, Qt::ElideRight, valueColumn));
  }
}

// Copies the model's values into the rows and repaints only when one differs. While the model says
// not to show, the old values stay in the rows and are compared again at the next change.
void QualityMonitor::rebuild() {
  if (!model_ || !model_->show()) {
    hide();
    return;
  }
  const auto lines = qualityMonitorLines(model_->data());
  bool changed = false;
  for (int i = 0; i < lines.size() && i < lines_.size(); ++i) {
    if (lines_[i].second == lines[i].second) continue;
    lines_[i].second = lines[i].second;
    changed = true;
  }
  if (changed) {
    measure();
    update();
  }
  // Checked on every pass, not only after a changed value, because the size hint can also change
  // with the font.
  if (size() != hint_) resize(hint_);
  show();
}

}  // namespace orvanta
