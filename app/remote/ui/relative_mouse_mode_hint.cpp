/*
 * Shows a small badge, a mouse icon with a translated tip, while the selected tab's remote session
 * is in relative mouse mode. A change in the tab controller or in the window's relative-mouse map
 * runs rebuild(), which looks the session up afresh and keeps the outcome in shown_ and text_.
 * sizeHint() and paintEvent() read these two fields, so the room asked for and the drawing come
 * from the same state.
 */
#include "remote/ui/relative_mouse_mode_hint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "context/desktop_tab_controller.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

constexpr QRgb kHintColour = 0xFFF57C00;
constexpr QRgb kHintAccent = 0xFFFF9800;
constexpr int kIconSize = 14;
constexpr int kFontSize = 11;
constexpr int kPadH = 8;
constexpr int kPadV = 4;
constexpr int kRightMargin = 8;

QFont hintFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(kFontSize);
  return f;
}

}  // namespace

RelativeMouseModeHint::RelativeMouseModeHint(WindowContext& context,
                                             DesktopTabController& controller, QWidget* parent)
    : QWidget(parent), context_(&context), controller_(&controller) {
  setObjectName(QStringLiteral("relative-mouse-hint"));
  // Presses on the badge go to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&controller, &DesktopTabController::changed, this, &RelativeMouseModeHint::rebuild);
  connect(&context.stateGlobal().relativeMouseModeState(), &ObservableBase::changed, this,
          &RelativeMouseModeHint::rebuild);
  // The signals report later changes only, so the first state is read here. If it is "off",
  // rebuild() does not hide the widget; the empty sizeHint() and the early return in paintEvent()
  // keep it from showing.
  rebuild();
}

// Walks from the selected key to its page, its session and the map entry under the session's id. A
// gap at any of these steps, or a session without an entry, counts as "off".
void RelativeMouseModeHint::rebuild() {
  bool show = false;
  if (context_ && controller_ && controller_->length() > 0) {
    const std::optional<QString> key = controller_->selectedKey();
    // Only a remote page answers for a remote session (a camera page has none).
    auto* page = key ? dynamic_cast<TabSessionPage*>(controller_->page(*key)) : nullptr;
    FFI* session = page != nullptr ? page->tabSession(/*isCamera=*/false) : nullptr;
    if (session != nullptr)
      show = context_->stateGlobal().relativeMouseModeState().value().value(session->id(), false);
  }
  if (show && context_)
    text_ = translate(*context_, QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip"));
  if (show == shown_) {
    update();
    return;
  }
  // Set before updateGeometry(), because the layout then asks sizeHint(), which reads shown_.
  shown_ = show;
  updateGeometry();
  setVisible(show);
}

QSize RelativeMouseModeHint::sizeHint() const {
  if (!shown_) return {0, 0};
  const QFontMetrics metrics(hintFont(font()));
  // A text 50 px wide gives 8 + 14 + 4 + 50 + 8 + 8 = 92 px; the last 8 are the margin that
  // paintEvent() leaves unpainted.
  const int w = kPadH + kIconSize + 4 + metrics.horizontalAdvance(text_) + kPadH + kRightMargin;
  const int h = std::max(kIconSize, metrics.height()) + 2 * kPadV;
  return {w, h};
}

void RelativeMouseModeHint::paintEvent(QPaintEvent*) {
  if (!shown_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSize hint = sizeHint();
  // For a hint 92 px wide the box runs from x 0.5 to 83.5: the half pixel lets the 1 px border
  // fill whole pixels instead of blurring over two.
  const QRectF box(0.5, (height() - hint.height()) / 2.0 + 0.5, hint.width() - kRightMargin - 1,
                   hint.height() - 1);
  QColor fill = QColor::fromRgba(kHintAccent);
  fill.setAlphaF(0.2);
  QColor border = QColor::fromRgba(kHintAccent);
  border.setAlphaF(0.5);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRoundedRect(box, 4, 4);
  const QColor colour = QColor::fromRgba(kHintColour);
  // The mouse: a rounded body with the line between its buttons.
  const QRectF icon(box.left() + kPadH, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
  // The 14 px icon square shrinks to a body 8 wide and 12 high; the corner radius of 4, half the
  // width, rounds both ends fully.
  const QRectF body = icon.adjusted(3, 1, -3, -1);
  p.setPen(QPen(colour, 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(body, body.width() / 2, body.width() / 2);
  p.drawLine(QPointF(body.center().x(), body.top() + 1),
             QPointF(body.center().x(), body.top() + 5));
  p.setFont(hintFont(font()));
  p.setPen(colour);
  const QRectF text(icon.right() + 4, box.top(), box.right() - icon.right() - 4 - kPadH,
                    box.height());
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace orvanta
